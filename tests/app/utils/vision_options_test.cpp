// The image-analysis options and their narrowing per category.
#include <gtest/gtest.h>

#include "utils/utils2.h"

namespace {

// Checks the table of image-analysis options and how a category id narrows it. The helper turns
// options back into their places in the full table, counted from 1, so expectations read as entry
// numbers; an option not in the table would show as 0.
QList<int> positions(const QList<VisionOption>& kept) {
    QList<int> out;
    for (const auto& o : kept) out.append(int(Utils2::visionOptions().indexOf(o)) + 1);
    return out;
}

TEST(VisionOptions, TableShape) {
    const auto& all = Utils2::visionOptions();
    ASSERT_EQ(all.size(), 26);
    for (int i = 0; i < all.size(); ++i) {
        // Index 5 is entry 6, the one entry without a "prompt" key, hence five keys instead of
        // six.
        EXPECT_EQ(all[i].size(), i == 5 ? 5 : 6) << "entry " << i + 1;
        EXPECT_EQ(all[i].contains("prompt"), i != 5) << "entry " << i + 1;
    }
    EXPECT_TRUE(all[1]["prompt"].endsWith("content. "));
    EXPECT_EQ(all[0]["source"], QString());
    EXPECT_EQ(all[0]["prompt"], QString());
    for (int n : {9, 11, 16, 18, 24}) EXPECT_EQ(all[n - 1]["title"], all[n - 1]["title_en"]) << n;
    EXPECT_EQ(all[23]["type"], "22");
    EXPECT_EQ(all[24]["type"], "222");
    // Entries are unique, so positions() below can find each one.
    for (int i = 0; i < all.size(); ++i) EXPECT_EQ(all.indexOf(all[i]), i);
}

struct NarrowCase {
    int categoryId;
    QList<int> entries;
};

TEST(VisionOptions, NarrowedByCategory) {
    // Entries 2 and 26 belong to two categories, while 6, 24 and 25 appear in no narrowed list.
    const NarrowCase cases[] = {
        {131, {2, 12, 13, 19, 20, 21, 22, 23, 26}},
        {124, {2, 26}},
        {125, {7}},
        {220, {3, 4, 5}},
        {221, {8, 9, 10, 11, 17, 18}},
        {222, {14, 15, 16}},
        {224, {1}},
    };
    for (const auto& c : cases) EXPECT_EQ(positions(Utils2::visionOptionsForCategory(c.categoryId)), c.entries) << c.categoryId;
    // An id without a rule gets the full table, even 223, which lies between ids that have one.
    for (int other : {0, 123, -1, 223}) EXPECT_EQ(Utils2::visionOptionsForCategory(other).size(), 26) << other;
    // Narrowing leaves the table whole for the next reader.
    EXPECT_EQ(Utils2::visionOptions().size(), 26);
}

}  // namespace
