// The screen renderer: inline spans, formula source cleaning and its plain approximation,
// the size limits, and the views built for each block kind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>

#include <ostream>

#include "platform/tex/formula_text_object.h"
#include "platform/tex/formula_view.h"
#include "platform/tex/math_font.h"
#include "view/chat_gpt_response_formatter.h"
#include "widgets/markdown_renderer.h"

// Checks the renderer at two depths. Its static helpers are run as tables of input and expected
// text, which needs no widget; then whole renderers are built from Markdown and inspected through
// findChildren, by widget type and object name. Checks that need formulas laid out are mostly
// guarded by mathFont(), since layout depends on an installed font. The last test draws two
// complete screens and writes them as pictures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

using R = MarkdownRenderer;

// Input and expected output as UTF-8 literals, shared by the three parameterised suites below. A
// backslash is doubled in the literal, so four of them mean two in the text.
struct TextCase {
    const char* in;
    const char* out;
};
// Needed in this namespace so that the test library finds it for TextCase; it names a failing case
// by its input.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "\"" << c.in << "\""; }

class CleanMathContent : public ::testing::TestWithParam<TextCase> {};
TEST_P(CleanMathContent, ReplacesWholeCommandsOnly) {
    EXPECT_EQ(R::_cleanMathContent(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}
// A name ends at the first character that cannot belong to it, so \times2 gives ×2 while \leqslant
// is not cut to its shorter prefix. The last rows pin a difference in backslashes: cdots after two
// of them becomes ⋯, but after a single one it is left as written.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanMathContent,
    ::testing::Values(TextCase{"  \\alpha+\\beta  ", "α+β"}, TextCase{"\\infty", "∞"}, TextCase{"x \\in A", "x ∈ A"},
                      TextCase{"\\int_0^1", "∫_0^1"}, TextCase{"\\sqrt{2}", "√{2}"}, TextCase{"\\pi r^2", "π r^2"},
                      TextCase{"2\\pi2", "2π2"}, TextCase{"\\cosθ", "\\cosθ"},
                      // A longer command name is left whole (the TeX rule).
                      TextCase{"\\leqslant", "\\leqslant"}, TextCase{"\\subseteq", "\\subseteq"}, TextCase{"\\inf", "\\inf"},
                      TextCase{"\\top", "\\top"}, TextCase{"\\pmod{3}", "\\pmod{3}"}, TextCase{"\\times2", "×2"},
                      TextCase{"a\\\\pm b", "a± b"}, TextCase{"\\\\cdots", "⋯"}, TextCase{"\\cdots", "\\cdots"}));

class MathFallback : public ::testing::TestWithParam<TextCase> {};
TEST_P(MathFallback, ApproximatesInPlainText) {
    EXPECT_EQ(R::_renderMathAsFallback(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}
// The fraction's parts get parentheses so the grouping survives in plain text. Digits and some
// letters become raised or lowered characters, as in y_{10} to y₁₀. In a^{b} the marker and braces
// go and the b stays plain, while \alpha^2 keeps its caret.
INSTANTIATE_TEST_SUITE_P(Table, MathFallback,
                         ::testing::Values(TextCase{"\\frac{1}{2}", "(1)/(2)"}, TextCase{"x^2+y_{10}", "x²+y₁₀"},
                                           TextCase{"\\sqrt{x}", "√(x)"}, TextCase{"a^{b}", "ab"},
                                           TextCase{"x_i^n", "xᵢⁿ"}, TextCase{"\\alpha^2", "α^2"}));

TEST(MathSizeLimits, FollowTheWindow) {
    // Wraps a size as an optional, so the cases can pass std::nullopt for the situation where no
    // window is known.
    const auto window = [](qreal w, qreal h) { return std::optional<QSizeF>(QSizeF(w, h)); };
    // With true as the second argument the results fit half the window height held between 120 and
    // 1600: 1000 gives 500, 200 would give 100 and is raised to 120, and 4000 would give 2000 and
    // is cut to 1600.
    EXPECT_EQ(R::_resolveMathContentHeight(std::nullopt, true, window(800, 1000)), 500);
    EXPECT_EQ(R::_resolveMathContentHeight(std::nullopt, true, window(800, 200)), 120);
    EXPECT_EQ(R::_resolveMathContentHeight(std::nullopt, true, window(800, 4000)), 1600);
    EXPECT_EQ(R::_resolveMathContentHeight(std::nullopt, false, window(800, 1000)), 300);
    // An explicit limit wins over the window: 21 * 12 = 252 comes back unchanged. It is the same
    // twelvefold rule that the inline formula test below measures.
    EXPECT_EQ(R::_resolveMathContentHeight(21.0 * 12, false, window(800, 4000)), 252);
    EXPECT_EQ(R::_resolveMathContentHeight(std::nullopt, true, std::nullopt), 800);
    EXPECT_EQ(R::_resolveMathContentHeight(std::nullopt, false, std::nullopt), 240);
    // NaN counts as no limit given, so the result equals the nullopt case above it.
    EXPECT_EQ(R::_resolveMathContentHeight(std::numeric_limits<qreal>::quiet_NaN(), false, std::nullopt), 240);
    // A width of 0 means none was given. The window then loses 48 pixels, 1000 to 952, but at 40
    // that would be negative, so the whole window width is used.
    EXPECT_EQ(R::_resolveMathContentWidth(0, window(40, 100)), 40);
    EXPECT_EQ(R::_resolveMathContentWidth(0, window(1000, 100)), 952);
    EXPECT_EQ(R::_resolveMathContentWidth(300, window(1000, 100)), 300);
    EXPECT_EQ(R::_resolveMathContentWidth(std::numeric_limits<qreal>::infinity(), std::nullopt), 600);
    // The inline width takes off 32 pixels instead: 40 leaves 8, while 20 would go below zero and
    // is kept whole.
    EXPECT_EQ(R::_resolveInlineDisplayWidth(window(40, 100)), 8);
    EXPECT_EQ(R::_resolveInlineDisplayWidth(window(20, 100)), 20);
    EXPECT_EQ(R::_resolveInlineDisplayWidth(std::nullopt), 600);
    // An infinite maximum, as from an unbounded parent, is replaced by the window width; a finite
    // one is kept even when the window is wider.
    EXPECT_EQ(R::_resolveMathMaxWidth(std::numeric_limits<qreal>::infinity(), window(700, 100)), 700);
    EXPECT_EQ(R::_resolveMathMaxWidth(350, window(700, 100)), 350);
}

// Inline spans of a text: each kept match as kind(content), in order.
QString spans(const QString& text) {
    // Indexed by the numeric value of the match type, so the names must follow that enumeration's
    // order, and a new type needs a name here or the lookup runs past the array.
    static const char* names[] = {"math", "display", "bold", "italic", "code", "link", "image"};
    QStringList out;
    // The order matters. Preparing first hides escaped characters behind placeholders so they
    // cannot open or close a span, and restoring last puts the plain characters back into the
    // content.
    for (const auto& m : R::_findFormatting(R::_prepareInlineText(text)))
        out.append(QStringLiteral("%1(%2)").arg(QLatin1String(names[int(m.type)]), R::_restoreEscapedPlaceholders(m.content)));
    return out.join(u' ');
}

class InlineSpans : public ::testing::TestWithParam<TextCase> {};
TEST_P(InlineSpans, AreFoundFirstComeFirstKept) { EXPECT_EQ(spans(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out)); }
// Two escaped dollars around a formula still count as delimiters, but a single one does not. The
// prices $5 and $6 do not pair up, unlike in the answer splitter's tests. A formula is taken
// whole, so the star in $a*b$ cannot close an emphasis opened outside it.
INSTANTIATE_TEST_SUITE_P(
    Table, InlineSpans,
    ::testing::Values(TextCase{"\\*x\\* and \\_y\\_", ""}, TextCase{"a \\$ sign", ""}, TextCase{"\\$x+1\\$", "math(x+1)"},
                      TextCase{"costs $5 and $6", ""}, TextCase{"$a_1$ and $b_2$", "math(a_1) math(b_2)"},
                      TextCase{"see $$x^2$$ here", "display(x^2)"}, TextCase{"\\[a\nb\\] \\(c\\)", "display(a\nb) math(c)"},
                      TextCase{"**bold** and *italic*", "bold(bold) italic(italic)"}, TextCase{"***", ""},
                      TextCase{"__b__ _i_ `c*d`", "bold(b) italic(i) code(c*d)"},
                      TextCase{"![chart](a.png) [site](target)", "image(chart) link(site)"},
                      TextCase{"*c* $a*b$", "italic(c) math(a*b)"},            // emphasis markers inside a formula stay
                      TextCase{"$x \\_ y$", "math(x _ y)"},                      // an escaped "_" reaches the formula bare
                      TextCase{"**a\nb**", "bold(a\nb)"}));

// The instance is null when no suitable font was found, and the formula tests then skip instead of
// failing.
bool mathFont() { return tex::MathFont::instance() != nullptr; }

// Counts formulas embedded in a document. Neighbouring characters with equal formats can share one
// fragment, so the fragment length is added rather than 1, each object taking one character.
int formulaObjects(QTextDocument* doc) {
    int n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().objectType() == tex::FormulaTextObject::kFormat) n += it.fragment().length();
    return n;
}

TEST(RichText, ShowsEscapesBareAndFormulasAsObjects) {
    // The renderer owns its child widgets, so the pointers from findChildren are valid only while
    // it is in scope.
    R renderer(QStringLiteral("a \\$ sign, \\*x\\* and \\_y\\_"), 21, Qt::white, Qt::black);
    auto texts = renderer.findChildren<MarkdownRichText*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0]->document()->toPlainText(), QStringLiteral("a $ sign, *x* and _y_"));
    // Plain text alone would not show a star pair that had been taken as emphasis, so the format
    // of each fragment is checked too.
    for (QTextBlock b = texts[0]->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().fontItalic());

    // Skipping here rather than at the top keeps the escape checks above running on a machine
    // without the font.
    if (!mathFont()) GTEST_SKIP() << "no maths font installed";
    R formulas(QStringLiteral("$a_1$ and $b_2$, then\n$$x^2+\\frac{1}{2}$$\nafter"), 21, Qt::white, Qt::black);
    texts = formulas.findChildren<MarkdownRichText*>();
    // The display formula splits the paragraph in two, leaving one text before it and one after.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(formulaObjects(texts[0]->document()), 2);
    // Only the end is compared, because the start holds object characters instead of readable
    // text. It also shows that no line break is left over before the display formula.
    EXPECT_EQ(texts[0]->document()->toPlainText().right(6), QStringLiteral(", then"));
    EXPECT_EQ(texts[1]->document()->toPlainText(), QStringLiteral("after"));
    // The display formula stands on its own line between the two, in display style.
    const auto views = formulas.findChildren<tex::FormulaView*>();
    ASSERT_EQ(views.size(), 1);
    // The expected height comes from laying out the same source at 21 * 1.3 = 27.3 pixels, so the
    // test follows whichever font is installed instead of fixing a number.
    EXPECT_NEAR(views[0]->formula().height(), tex::Formula::layout(QStringLiteral("x^2+\\frac{1}{2}"), 21 * 1.3, true).height(), 1e-6);
}

TEST(RichText, AnInlineFormulaIsCutToTwelveTimesTheTextSize) {
    if (!mathFont()) GTEST_SKIP() << "no maths font installed";
    QString rows;
    // Builds a matrix of 20 rows, far taller than the limit of 12 * 10 = 120 pixels; the second
    // formula, $x$, shows that a small one is not stretched to it.
    for (int i = 0; i < 20; ++i) rows += QStringLiteral("%1 \\\\ ").arg(i);
    R renderer(QStringLiteral("tall $\\begin{matrix} %1 \\end{matrix}$ and $x$").arg(rows), 10, Qt::white, Qt::black);
    const auto texts = renderer.findChildren<MarkdownRichText*>();
    ASSERT_EQ(texts.size(), 1);
    QTextDocument* doc = texts[0]->document();
    // The handler is asked for the size directly, since that is the room the text layout gives the
    // formula in its line.
    auto* handler = tex::FormulaTextObject::install(doc);
    std::vector<qreal> heights;
    // Walking only the first block is enough because the source is a single line.
    for (auto it = doc->begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (f.objectType() == tex::FormulaTextObject::kFormat)
            heights.push_back(handler->intrinsicSize(doc, it.fragment().position(), f).height());
    }
    // Checked before the indexing below; a formula that failed to become an object would otherwise
    // read past the vector.
    ASSERT_EQ(heights.size(), 2u);
    EXPECT_EQ(heights[0], 120);
    EXPECT_LT(heights[1], 20);
}

TEST(Blocks, TablesListsHeadingsAndFormulas) {
    // The table has one row too short and one too long, the list starts at 3 and jumps to 7, "1)"
    // is not a list marker, and the text ends in several blank lines that must not add views.
    const QString text = QStringLiteral(
        "## **Title with $x$**\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 |\n| 4 | 5 | 6 | 7 |\n\n3. three\n7. seven\n\n"
        "1) not a list\n\n- dot\n\n```\n  indented\n```\n\n$$\n\\frac{1}{2}\n$$\n\n\n\n");
    R renderer(text, 21, Qt::white, Qt::black);
    const auto headings = renderer.findChildren<QLabel*>(QStringLiteral("heading2"));
    ASSERT_EQ(headings.size(), 1);
    // The bold markers are stripped, but the formula in a heading stays as its source text, which
    // is why only one formula view is expected further down.
    EXPECT_EQ(headings[0]->text(), QStringLiteral("Title with $x$"));
    // 21 * 1.35 = 28.35, rounded to 28 pixels.
    EXPECT_EQ(headings[0]->font().pixelSize(), qRound(21 * 1.35));

    const auto grids = renderer.findChildren<QGridLayout*>();
    ASSERT_EQ(grids.size(), 1);
    EXPECT_EQ(grids[0]->columnCount(), 3);
    // The header and two data rows; the separator line is not a row.
    EXPECT_EQ(grids[0]->rowCount(), 3);
    EXPECT_EQ(grids[0]->count(), 9);  // short rows filled, long rows cut

    QStringList labels;
    for (QLabel* l : renderer.findChildren<QLabel*>(QStringLiteral("listLabel"))) labels.append(l->text());
    // The written numbers are kept instead of counting up from 3, and the line starting with "1)"
    // adds no label.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("3."), QStringLiteral("7."), QStringLiteral("•")}));

    const auto code = renderer.findChildren<QLabel*>(QStringLiteral("code"));
    ASSERT_EQ(code.size(), 1);
    // Leading spaces and the final line feed are kept.
    EXPECT_EQ(code[0]->text(), QStringLiteral("  indented\n"));

    if (!mathFont()) GTEST_SKIP() << "no maths font installed";
    const auto views = renderer.findChildren<tex::FormulaView*>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_FALSE(views[0]->hasError());
    EXPECT_NEAR(views[0]->formula().ascent() + views[0]->formula().descent(),
                tex::Formula::layout(QStringLiteral("\\frac{1}{2}"), 21 * 1.3, true).height(), 1e-6);
}

TEST(Blocks, AnUnreadableFormulaShowsTheEnginesErrorText) {
    if (!mathFont()) GTEST_SKIP() << "no maths font installed";
    // A bracket formula on one line is parsed as a block, so it gets a view of its own that can
    // carry the error.
    R renderer(QStringLiteral("\\[ \\unknowncommand{x} \\]"), 21, Qt::white, Qt::black);
    const auto views = renderer.findChildren<tex::FormulaView*>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_TRUE(views[0]->hasError());
    EXPECT_TRUE(views[0]->errorText().contains(QStringLiteral("\\unknowncommand")));
}

// A long code line or formula scrolls inside its block; the text beside it keeps the view's width.
TEST(Blocks, WideBlocksDoNotWidenThePage) {
    // 300 characters without a break, and a sum of 80 terms closed by a last a so that it does not
    // end in a plus sign; both are much wider than the 400 pixels set below.
    const QString text = QStringLiteral("```\n%1\n```\n\n$$\n%2\n$$\n\nplain words")
                             .arg(QStringLiteral("x").repeated(300), QStringLiteral("a+").repeated(80) + u'a');
    R renderer(text, 21, Qt::white, Qt::black);
    renderer.resize(400, 600);
    renderer.show();
    // Showing only schedules part of the layout; until the pending events are handled the widths
    // below are not final.
    QCoreApplication::processEvents();
    EXPECT_LE(renderer.body()->width(), renderer.viewport()->width());
    // 400 - 32 leaves 368 pixels for text inside the page margins.
    for (auto* t : renderer.findChildren<MarkdownRichText*>()) EXPECT_LE(t->width(), 400 - 32);
}

TEST(Blocks, EmptyAndBlankGiveNoViews) {
    // Blank lines parse to a block, but it must not turn into an empty label or text view.
    R renderer(QStringLiteral("\n\n\n"), 21, Qt::white, Qt::black);
    EXPECT_TRUE(renderer.findChildren<MarkdownRichText*>().isEmpty());
    EXPECT_TRUE(renderer.findChildren<QLabel*>().isEmpty());
}

}  // namespace

namespace {

// A typical answer drawn at 800 pixels, saved for a look (build/markdown_answer.png).
TEST(Screenshot, DrawsATypicalAnswer) {
    // Mixes headings, both list kinds, a table with formulas in its cells, a quote, code, a rule,
    // a link, and display formulas in both delimiter styles, one of them in the middle of a
    // sentence.
    const QString answer = QStringLiteral(
        "# 二次函数的最值\n\n已知 $f(x)=ax^2+bx+c$（$a\\neq 0$），求它在 $x\\in[1,3]$ 上的**最大值**与*最小值*。\n\n"
        "## 解题步骤\n\n1. 配方：$f(x)=a\\left(x+\\frac{b}{2a}\\right)^2+\\frac{4ac-b^2}{4a}$\n"
        "2. 对称轴为 $x=-\\frac{b}{2a}$，比较端点的值。\n\n- 当 $a>0$ 时开口向上\n- 当 $a<0$ 时开口向下\n\n"
        "$$\n\\Delta = b^2-4ac,\\quad x_{1,2}=\\frac{-b\\pm\\sqrt{\\Delta}}{2a}\n$$\n\n"
        "| 条件 | 结论 | 公式 |\n|---|---|---|\n| $\\Delta>0$ | 两个实根 | $x_1\\neq x_2$ |\n| $\\Delta=0$ | 一个实根 | $x=-\\frac{b}{2a}$ |\n\n"
        "> 注意：端点也要代入检验。\n\n```python\ndef f(x):\n    return x ** 2 - 2 * x + 1\n```\n\n---\n\n"
        "用 `numpy` 也可以验证，参见 [教材](https://example.org)。所以 $$x=\\frac{-b}{2a}$$ 时取得最值。\n\n\\[\\begin{cases} x+y=5 \\\\ x-y=1 \\end{cases}\\]");
    MarkdownRenderer renderer(answer, 21, Qt::white, Qt::black);
    renderer.resize(800, 1800);
    renderer.show();
    // Covers only formulas with a view of their own; those inside running text are document
    // objects and are not found by this search.
    for (auto* view : renderer.findChildren<tex::FormulaView*>()) EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
    const QImage image = renderer.grab().toImage();
    // A grabbed picture is scaled by the device pixel ratio, so 800 holds at a ratio of 1.
    EXPECT_EQ(image.width(), 800);
    // Without the variable the picture goes to the current directory. Saving does not create
    // folders, so a path that does not exist makes the next check fail.
    const QString out = qEnvironmentVariable("FERROLUX_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/markdown_answer.png");
    EXPECT_TRUE(image.save(out));

    ResponseDisplayScreen screen(QStringLiteral("## 例题\n\n设 $x$ 满足 $$x^2-5x+6=0$$ 则 $x=2$ 或 $x=3$。"));
    screen.resize(600, 500);
    screen.show();
    EXPECT_TRUE(screen.grab().toImage().save(qEnvironmentVariable("FERROLUX_BUILD_DIR", QStringLiteral(".")) +
                                             QStringLiteral("/answer_screen.png")));
}

}  // namespace
