// The work cell: its height by position, where the text goes, the date badge, the learnt
// mark, the like control on one's own works and the hidden control of role 1.
#include <QTest>

#include "home_fixture.h"
#include "platform/dialog/dialog_service.h"
#include "platform/prefs/preferences.h"
#include "support/test_env.h"
#include "tools/publish_tools.h"
#include "tools/user_tools.h"
#include "view/home/widget/work_cell.h"

namespace {

// The coordinates are passed on as given, so std::nullopt stands for an unset one. The default
// text is not empty, which matters because an empty text gets no width limit.
AllWork work(qint64 id, std::optional<QString> x, std::optional<QString> y, std::optional<QString> text = QStringLiteral("文字")) {
    AllWork w;
    w.id = id;
    w.articleX = x;
    w.articleY = y;
    w.wenAn = text;
    return w;
}

class WorkCellTest : public HomeTest {};

TEST_F(WorkCellTest, OddPositionsAreSixtyPixelsTaller) {
    // 1244 / 6.63 is about 187.63, so odd positions come to about 247.63. Position 6 starts the
    // second row of a six column grid and still gets the base height: the index decides, not the
    // row.
    const double base = (1280.0 - 36) / 6.63;
    EXPECT_DOUBLE_EQ(WorkCell::cellHeight(0, 1280), base);
    EXPECT_DOUBLE_EQ(WorkCell::cellHeight(1, 1280), base + 60);
    EXPECT_DOUBLE_EQ(WorkCell::cellHeight(6, 1280), base);
}

TEST_F(WorkCellTest, TextPlaceReadsFractionsAndPixels) {
    // Half of the 1000 is 500, the width the text is placed in. A left of 0.5 gives 250, and the
    // limit is what remains less 10: 500 - 250 - 10 = 240.
    const QSizeF screen(1036, 800);  // W - 36 = 1000
    struct Case {
        const char* name;
        AllWork w;
        double left, top;
        std::optional<double> maxWidth;
        double size;
    };
    // Mixes the two forms: 0.2 is a fraction (0.2 * 500 = 100) and 300 is pixels (300 / 800 *
    // 863.33 = 323.75), so each coordinate has to be read on its own.
    AllWork sized = work(5, QStringLiteral("0.2"), QStringLiteral("300"));
    sized.fontSize = 30;
    // A left of 1 would leave 500 - 500 - 10 = -10, which is raised to 0. That differs from the
    // empty text, whose limit is absent.
    const Case cases[] = {
        {"fractions", work(1, QStringLiteral("0.5"), QStringLiteral("0.63")), 250, 500, 240, 8},
        {"pixels", work(2, QStringLiteral("200"), QStringLiteral("480")), 100, 480.0 / 800 * (1036 * 0.5 / 0.6), 488, 8},
        {"unreadable and unset", work(3, QStringLiteral("abc"), std::nullopt), 0, 0, 490, 8},
        {"empty text has no limit", work(4, QStringLiteral("0.5"), QStringLiteral("0"), QString()), 250, 0, std::nullopt, 8},
        {"a width below zero is none", work(6, QStringLiteral("1"), QStringLiteral("0")), 500, 0, 0, 8},
        {"font size", sized, 100, 300.0 / 800 * (1036 * 0.5 / 0.6), 390, 12},
    };
    for (const Case& c : cases) {
        const auto place = WorkCell::textPlace(c.w, screen);
        EXPECT_NEAR(place.left, c.left, 1e-9) << c.name;
        EXPECT_NEAR(place.top, c.top, 1e-9) << c.name;
        EXPECT_EQ(place.maxWidth.has_value(), c.maxWidth.has_value()) << c.name;
        // Both are checked before the dereference, since the EXPECT_EQ above does not stop the
        // test on a mismatch.
        if (place.maxWidth && c.maxWidth) {
            EXPECT_NEAR(*place.maxWidth, *c.maxWidth, 1e-9) << c.name;
        }
        EXPECT_NEAR(place.fontSize, c.size, 1e-9) << c.name;
    }
}

TEST_F(WorkCellTest, DateBadgeText) {
    AllWork w;
    // With no creation time a fixed date is shown. A time of day is cut off, and text that is no
    // date stays as it is.
    EXPECT_EQ(WorkCell::dateText(w), QStringLiteral("2000-10-10"));
    w.createTime = QStringLiteral("2026-03-12 08:02:00");
    EXPECT_EQ(WorkCell::dateText(w), QStringLiteral("2026-03-12"));
    w.createTime = QStringLiteral("yesterday");
    EXPECT_EQ(WorkCell::dateText(w), QStringLiteral("yesterday"));
}

TEST_F(WorkCellTest, LikeOnOnesOwnPublishAndTheHiddenControlOfRoleOne) {
    struct Case {
        qint64 role;
        bool ownWork;
        bool liked;
        bool hideControl;
    };
    // The second and third case both use the user's own work: role 0 is refused with a toast,
    // while role 1 may like it and also gets the hidden control.
    const Case cases[] = {{0, false, true, false}, {0, true, false, false}, {1, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        logIn(7, c.role);
        PublishTools* publish = QCoro::waitFor(PublishTools::getInstance());
        // The JSON maps a user id to the ids of that user's works. Key 7 is the user logged in
        // above and 42 the id of the work below, which together make it the user's own.
        platform::Preferences::shared()->setString(PublishTools::kLocalIdsKey, c.ownWork ? "{\"7\": [42]}" : "{}");
        (void)publish;
        AllWork w = work(42, QStringLiteral("0.1"), QStringLiteral("0.1"));
        w.status = 9;
        w.thumbUpCount = 3;
        int likes = 0, hides = 0;
        // Position 1, id 42 and a list of two are the numbers the DetailPage link carries further
        // down. The callbacks refer to this iteration's counters, so the clicks have to happen
        // within it.
        auto* cell = new WorkCell(1, {work(41, QStringLiteral("0"), QStringLiteral("0")), w}, w, [&] { ++likes; }, [&] { ++hides; });
        cell->resize(200, 300);
        navigator()->replaceAll(cell);
        QTest::qWait(50);
        EXPECT_TRUE(cell->showsText());
        EXPECT_TRUE(cell->showsLearnt());
        ASSERT_NE(cell->likeControl(), nullptr);
        // Clears any earlier toast, so the text checked below can only come from this click.
        platform::DialogService::instance().toast(QString());
        // The click is sent to the cell at the control's centre, not to the control, so it tests
        // how the cell itself tells its areas apart.
        const QPoint like = cell->likeControl()->mapTo(cell, cell->likeControl()->rect().center());
        QTest::mouseClick(cell, Qt::LeftButton, {}, like);
        EXPECT_EQ(likes, c.liked ? 1 : 0);
        if (!c.liked) {
            EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("不能给自己点赞"));
        }
        EXPECT_EQ(cell->hideControl() != nullptr, c.hideControl);
        // The top right corner: the hidden control for role 1 (after its confirmation), else the reader.
        const int readers = linksAsked().filter("DetailPage").size();
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() - 5, 5));
        if (c.hideControl) {
            QWidget* confirm = platform::DialogService::instance().topDialog();
            ASSERT_NE(confirm, nullptr);
            QTest::mouseClick(confirm->findChild<QWidget*>(QStringLiteral("confirmSure")), Qt::LeftButton);
            EXPECT_EQ(hides, 1);
            // The same corner opens the reader for other roles; the click on the hidden control
            // must not do both.
            EXPECT_EQ(linksAsked().filter("DetailPage").size(), readers);
        } else {
            ASSERT_EQ(linksAsked().filter("DetailPage").size(), readers + 1);
            EXPECT_EQ(linksAsked().filter("DetailPage").last(), QStringLiteral("DetailPage(1|42|2|null|null|null)"));
        }
        // The author bar opens that author's works.
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->authorBar()->mapTo(cell, QPoint(10, 10)));
        EXPECT_FALSE(linksAsked().filter("MyworkListPage").isEmpty());
    }
}

}  // namespace
