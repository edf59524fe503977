// The AI answer screen: splitting answers into Markdown and formulas, the safe Markdown
// conversion, and the bounded cache of what answers are made of.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTextBlock>

#include <memory>
#include <ostream>

#include "config/app_config.h"
#include "platform/tex/formula_view.h"
#include "platform/tex/math_font.h"
#include "view/chat_gpt_response_formatter.h"

// Follows an answer from text to widgets: the splitter cuts it into Markdown and formula pieces,
// the delimiters are stripped, the Markdown is converted to restricted HTML, and formatResponse
// builds the view. That view belongs to the caller, so the tests hold it in a smart pointer or
// delete it. The cache of prepared answers is shared by all formatters in the process, so its size
// is compared with an earlier reading rather than a fixed number.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

using F = ChatGPTResponseFormatter;

// Shows formulas as M[...] and Markdown as T[...]. The content keeps its delimiters at this stage,
// since they are removed in a separate step.
QString pieces(const QString& text) {
    QStringList out;
    for (const auto& p : F::_splitTextWithMath(text)) out.append((p.isMath ? QStringLiteral("M[") : QStringLiteral("T[")) + p.content + u']');
    return out.join(u' ');
}

struct SplitCase {
    const char* text;
    const char* pieces;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class SplitTextWithMath : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitTextWithMath, GivesMarkdownAndFormulaPiecesInOrder) {
    EXPECT_EQ(pieces(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().pieces));
}
// A single dollar pairs with the next one on the same line, so "$5 and $" becomes a formula here,
// while $$ may span lines. Text of only spaces between two formulas is dropped, but an empty
// answer still gives one empty piece.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitTextWithMath,
    ::testing::Values(SplitCase{"$x$ is $y$", "M[$x$] T[ is ] M[$y$]"},
                      SplitCase{"costs $5 and $6", "T[costs ] M[$5 and $] T[6]"},
                      SplitCase{"$a$   $b$", "M[$a$] M[$b$]"}, SplitCase{"no maths", "T[no maths]"}, SplitCase{"", "T[]"},
                      SplitCase{"see $$a\nb$$ and \\(c\\) or \\[d\\]", "T[see ] M[$$a\nb$$] T[ and ] M[\\(c\\)] T[ or ] M[\\[d\\]]"},
                      SplitCase{"$a\nb$", "T[$a\nb$]"}));

TEST(StripDelimiters, RemovesOnePairAndTrims) {
    // The double dollar has to be tried before the single one, or this would leave $a$.
    EXPECT_EQ(F::_stripDelimiters(QStringLiteral("$$a$$")), QStringLiteral("a"));
    EXPECT_EQ(F::_stripDelimiters(QStringLiteral("\\(a+b\\)")), QStringLiteral("a+b"));
    EXPECT_EQ(F::_stripDelimiters(QStringLiteral("\\[ y \\]")), QStringLiteral("y"));
    EXPECT_EQ(F::_stripDelimiters(QStringLiteral("$ x $")), QStringLiteral("x"));
    EXPECT_EQ(F::_stripDelimiters(QStringLiteral("x")), QStringLiteral("x"));
}

TEST(MarkdownToHtml, DropsRawHtmlAndEmptiesUnsafeLinks) {
    // One text carries a raw tag, two links with refused schemes and one allowed link, so the test
    // shows that the filter removes the first three without losing the last. The single line feed
    // between a and b must become a line break.
    const QString html = F::_markdownToHtml(QStringLiteral(
        "a\nb\n\n<script>alert(1)</script>\n\n[x](javascript:alert(1)) [f](file:///etc/passwd) [ok](https://example.org)"));
    EXPECT_TRUE(html.contains(QStringLiteral("a<br")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:")));
    EXPECT_FALSE(html.contains(QStringLiteral("file:")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org\"")));
}

TEST(FormatResponse, HeadingsAreShownAtBodySize) {
    // A static setting that the pixel size below is checked under; it stays set for tests that run
    // later in the same process.
    AppConfig::tabletMode = true;
    std::unique_ptr<QWidget> view(F(QStringLiteral("# 标题\n\n正文")).formatResponse());
    auto* markdown = qobject_cast<MarkdownTextView*>(view.get());
    // An answer without formulas comes back as the text view itself, not inside a container, which
    // is why the cast is made on the returned widget.
    ASSERT_NE(markdown, nullptr);
    const QTextBlock heading = markdown->document()->begin();
    EXPECT_EQ(heading.text(), QStringLiteral("标题"));
    // A Chinese answer on the desktop: 17 + 2, and 5 more for the body text.
    EXPECT_EQ(heading.charFormat().font().pixelSize(), 24);
    // 600 is the demi-bold weight, so the heading must not look bold either.
    EXPECT_LT(heading.charFormat().fontWeight(), 600);
}

TEST(FormatResponse, EveryFormulaStandsOnItsOwnLine) {
    if (!tex::MathFont::instance()) GTEST_SKIP() << "no maths font installed";
    std::unique_ptr<QWidget> view(F(QStringLiteral("设 $x$ 为 $$\\frac{1}{2}$$ 的两倍")).formatResponse());
    const auto formulas = view->findChildren<tex::FormulaView*>();
    ASSERT_EQ(formulas.size(), 2);
    EXPECT_FALSE(formulas[0]->hasError());
    // Two formulas cut the sentence into five pieces, leaving three texts around them.
    EXPECT_EQ(view->findChildren<MarkdownTextView*>().size(), 3);
}

// Answers are remembered as data, so that a view that went with its dialog never comes back.
TEST(FormatResponse, CachesDataNotViewsAndStaysBounded) {
    const QString text = QStringLiteral("cache me $y$ please");
    // Earlier tests may already have filled part of the cache. The + 1 below holds as long as it
    // is not full at this point.
    const int before = F::cachedAnswers();
    QPointer<QWidget> first = F(text).formatResponse();
    EXPECT_EQ(F::cachedAnswers(), before + 1);
    // Deleting the first view stands for its dialog closing; the second call must then build a new
    // widget without adding a cache entry.
    delete first.data();
    std::unique_ptr<QWidget> second(F(text).formatResponse());
    EXPECT_EQ(F::cachedAnswers(), before + 1);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->findChildren<MarkdownTextView*>().isEmpty());

    // Distinct texts, ten more than the capacity, so older entries have to be dropped. Each view
    // is deleted at once because nothing else owns it.
    for (int i = 0; i < F::kCacheCapacity + 10; ++i) delete F(QStringLiteral("answer %1").arg(i)).formatResponse();
    EXPECT_LE(F::cachedAnswers(), F::kCacheCapacity);
}

TEST(ResponseDisplayScreen, HoldsTheFormattedAnswer) {
    ResponseDisplayScreen screen(QStringLiteral("**粗体** 和 $a^2$"));
    screen.resize(600, 400);
    EXPECT_FALSE(screen.findChildren<MarkdownTextView*>().isEmpty());
}

}  // namespace
