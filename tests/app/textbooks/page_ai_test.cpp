// The page tools' cache keys, what their cache keeps, and the page's question-and-answer record.
#include <gtest/gtest.h>

#include "utils/pdf_page_cache.h"
#include "view/pdf/my_pdf_viewer.h"

namespace {

// Each dot of the file name becomes an underscore, not just the last one, and the page number
// follows: "a.b.c.pdf" on page 12 gives a_b_c_pdf_Page_12.
TEST(PageAiKeys, BaseFromNameAndPageAndQuestionsByTheirWholeText) {
    EXPECT_EQ(MyPdfViewer::msgIdBase(QStringLiteral("数学.pdf"), 3), QStringLiteral("数学_pdf_Page_3"));
    EXPECT_EQ(MyPdfViewer::msgIdBase(QStringLiteral("a.b.c.pdf"), 12), QStringLiteral("a_b_c_pdf_Page_12"));
    const QString base = MyPdfViewer::msgIdBase(QStringLiteral("数学.pdf"), 3);
    // Two questions that begin alike get answers of their own.
    const QString q1 = MyPdfViewer::questionKey(base, QStringLiteral("这一页的第一道题怎么做？"));
    const QString q2 = MyPdfViewer::questionKey(base, QStringLiteral("这一页的第一道题答案是什么？"));
    // The two questions share their first eight characters, so a key made from a short beginning
    // of the text would give one question the other's answer.
    EXPECT_NE(q1, q2);
    EXPECT_TRUE(q1.startsWith(base + QLatin1Char('_')));
    EXPECT_EQ(q1, MyPdfViewer::questionKey(base, QStringLiteral("这一页的第一道题怎么做？")));
    // Another page's key never matches.
    EXPECT_NE(q1, MyPdfViewer::questionKey(MyPdfViewer::msgIdBase(QStringLiteral("数学.pdf"), 4),
                                           QStringLiteral("这一页的第一道题怎么做？")));
}

// The result of set() tells whether the value was kept, and get() has to agree with it. Blank
// text, "Error" and the try-again message are refused.
TEST(PageAiCache, FailureValuesAreNeverKept) {
    auto& cache = PdfPageCache::instance();
    struct Case {
        const char* value;
        bool kept;
    };
    const Case cases[] = {{"", false}, {"  ", false}, {"Error", false}, {"请稍后再试。。。", false}, {"光合作用需要阳光", true}};
    int n = 0;
    for (const Case& c : cases) {
        // A key for each case, so a value kept by one case cannot answer for another.
        const QString key = QStringLiteral("test_failure_%1").arg(n++);
        EXPECT_EQ(cache.set(key, QString::fromUtf8(c.value)), c.kept) << c.value;
        EXPECT_EQ(cache.get(key).has_value(), c.kept) << c.value;
    }
    // A later failure does not replace a good answer.
    ASSERT_TRUE(cache.set(QStringLiteral("test_keep"), QStringLiteral("好答案")));
    // A refused set() leaves the older entry as it was and does not clear it.
    EXPECT_FALSE(cache.set(QStringLiteral("test_keep"), QStringLiteral("Error")));
    EXPECT_EQ(cache.get(QStringLiteral("test_keep")), QStringLiteral("好答案"));
}

TEST(PageAiRecord, TheViewersRecordEndsWithTheClosingMarker) {
    const QString record = MyPdfViewer::_formatQAContent(QStringLiteral("问"), QStringLiteral("答"));
    // The whole block is compared, blank lines included, so a change of spacing fails here too.
    EXPECT_EQ(record, QStringLiteral("\n\n--- AI问答记录 ---\n\n❓ 问题：问\n\n💡 回答：\n答\n\n--- 记录结束 ---"));
}

}  // namespace
