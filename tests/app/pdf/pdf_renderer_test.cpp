// The typesetter of works and answers: block looks, inline runs, formula geometry, plain-text
// conversion of TeX, and the document a reader gets back.
#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "pdf_support.h"
#include "platform/assets/assets.h"
#include "support/log_capture.h"
#include "widgets/markdown_parser.h"
#include "widgets/pdf_exporter.h"
#include "widgets/pdf_renderer.h"

using namespace platform::pdf;
using pdf_test::bars;

namespace {

// The fonts are loaded once per suite, before its first test, and the fixture FormulaBars inherits
// this. They stay in static state of the renderer, so later tests in the same process find them
// loaded; the font test at the end of the file skips itself for that reason.
class PdfRenderer : public testing::Test {
protected:
    static void SetUpTestSuite() { pdf_test::useProgramFonts(); }
};

// The blue set here is the colour the bar tests expect as the fill, which shows that a fraction
// line or root line takes its colour from the text style it is built with.
TextStyle mathStyle(double size) {
    TextStyle s;
    s.size = size;
    s.color = QColor(0x15, 0x65, 0xC0);
    return s;
}

TEST_F(PdfRenderer, FontsComeFromTheAssets) {
    EXPECT_EQ(PDFRenderer::regularFont(), QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_TRUE(PDFRenderer::_fallbackFonts().contains(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(PDFRenderer::_fallbackFonts().contains(QStringLiteral("Symbola")));
}

struct BarCase {
    const char* formula;
    double size;
    double width, thickness;
};

class FormulaBars : public PdfRenderer, public testing::WithParamInterface<BarCase> {};

// The bars of all pieces are gathered first, because a formula may be split into text pieces
// around the one that holds the bar. Exactly one must be found before its sizes are read.
TEST_P(FormulaBars, BarsHaveTheEstimatedWidthAndThickness) {
    const BarCase c = GetParam();
    const auto pieces = PDFRenderer::_buildMathInlinePieces(QString::fromUtf8(c.formula), mathStyle(c.size));
    std::vector<const Box*> found;
    for (const ItemPtr& p : pieces)
        for (const Box* b : bars(p)) found.push_back(b);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(*found[0]->width, c.width, 1e-9);
    EXPECT_NEAR(*found[0]->height, c.thickness, 1e-9);
    EXPECT_EQ(found[0]->fill, QColor(0x15, 0x65, 0xC0));
}

// Each expected width is four estimated characters of 0.6 × size, plus 0.36 × size for a root: at
// size 30 that is 72 + 10.8 = 82.8. Fraction thickness is 0.08 × size held between 1.0 and 1.8, so
// size 12 gives 0.96 and is raised to 1.0, while size 40 gives 3.2 and is cut to 1.8. The root is
// capped lower, at 1.6. Text before a root, such as "a+", adds nothing to the bar. The last
// literal holds three backslashes before "frac".
INSTANTIATE_TEST_SUITE_P(
    Cases, FormulaBars,
    testing::Values(BarCase{"\\frac{1}{2}", 12, 28.8, 1.0},           // one piece each: 4 × 0.6 × 12
                    BarCase{"\\frac{1}{2}", 14, 33.6, 1.12},          // 0.08 × 14
                    BarCase{"\\frac {a} {b}", 12, 28.8, 1.0},         // spaces before the groups
                    BarCase{"a+\\sqrt{x}", 12, 33.12, 1.0},           // 28.8 + 0.36 × 12
                    BarCase{"\\sqrt{x}", 30, 82.8, 1.6},              // 72 + 0.36 × 30; thickness clamped
                    BarCase{"\\frac{1}{2}", 40, 96, 1.8},             // thickness clamped
                    BarCase{"\\frac{abcdefghijklmnopqrstuvwxyz0123456789}{2}", 12, 200, 1.0},  // width clamped
                    BarCase{"\\\\\\frac{1}{2}", 12, 28.8, 1.0}));    // a run of backslashes counts as one

// A fraction needs two braced groups and a root needs one. When a group is missing no bar may be
// drawn, and the source must come through unchanged as a single piece of text instead of losing
// its command or braces.
TEST_F(PdfRenderer, FractionsWithoutTheirGroupsStayText) {
    for (const char* source : {"\\frac{a}b", "\\sqrt x"}) {
        const auto pieces = PDFRenderer::_buildMathInlinePieces(QString::fromUtf8(source), mathStyle(12));
        std::size_t count = 0;
        for (const ItemPtr& p : pieces) count += bars(p).size();
        EXPECT_EQ(count, 0u) << source;
    }
    const auto plain = PDFRenderer::_buildMathInlinePieces(QStringLiteral("\\frac{a}b"), mathStyle(12));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(pdf_test::texts(plain[0]), QStringList{QStringLiteral("\\frac{a}b")});
}

// The numerator is nested 400 times, deeper than the cap. Each level that is typeset adds one bar,
// so a count equal to the cap shows both that the levels up to it are drawn and that the rest adds
// no bars.
TEST_F(PdfRenderer, DeepNestingStopsAtTheDepthCap) {
    QString formula = QStringLiteral("x");
    for (int i = 0; i < 400; ++i) formula = QStringLiteral("\\frac{") + formula + QStringLiteral("}{2}");
    const auto pieces = PDFRenderer::_buildMathInlinePieces(formula, mathStyle(12));
    std::size_t count = 0;
    for (const ItemPtr& p : pieces) count += bars(p).size();
    EXPECT_EQ(count, std::size_t(PDFRenderer::maxFormulaDepth));
}

// The frame is recognised by its visible top border in one particular blue, since the tree may
// hold other boxes. The command is accepted with and without its backslash, and the content is
// spaced on the way: "x=5" prints as "x = 5".
TEST_F(PdfRenderer, BoxedContentIsFramed) {
    for (const char* source : {"\\boxed{x=5}", "boxed{x=5}"}) {
        // The tree is held here for the whole loop step, because the frame found below is a bare
        // pointer into it.
        const ItemPtr w = PDFRenderer::_buildMathWidget(QString::fromUtf8(source));
        const Box* frame = nullptr;
        pdf_test::walk(w, [&](const Item& i) {
            auto* b = dynamic_cast<const Box*>(&i);
            if (b && b->top.visible() && b->top.color == QColor(0x42, 0xA5, 0xF5)) frame = b;
        });
        ASSERT_NE(frame, nullptr) << source;
        EXPECT_EQ(frame->fill, QColor(Qt::white));
        EXPECT_EQ(pdf_test::texts(frame->child), QStringList{QStringLiteral("x = 5")});
    }
}

// The expected side is UTF-16, so symbols such as ≤ can be written directly; the TeX side is read
// as UTF-8.
struct TexCase {
    const char* tex;
    const char16_t* plain;
};

class TexToText : public testing::TestWithParam<TexCase> {};

TEST_P(TexToText, Converts) {
    EXPECT_EQ(PDFRenderer::_renderMathFormula(QString::fromUtf8(GetParam().tex)), QString::fromUtf16(GetParam().plain));
}

// A power keeps parentheses when its group has several characters: x^{10} gives x^(10), but x^{2}
// gives x^2. A subscript loses its underscore in both forms. In the cases with \t the literal
// holds a real tab, so "\times" reads as a tab followed by "imes". That remainder becomes × where
// it stands as a word of its own, with the tab kept, while "imesb" is left alone. A digit ends a
// command name, so \pi2 is π followed by 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TexToText,
    testing::Values(TexCase{"x^{10}", u"x^(10)"}, TexCase{"x^{2}", u"x^2"}, TexCase{"a_{12}", u"a(12)"},
                    TexCase{"a_1", u"a1"}, TexCase{"\\alpha \\leq \\beta", u"α ≤ β"}, TexCase{"\\cdots", u"..."},
                    TexCase{"\\rightarrow", u"→"}, TexCase{"\\left( x \\right)", u"( x )"},
                    TexCase{"\\frac{a+1}{b}", u"(a+1)/(b)"}, TexCase{"\\text{ cm }", u" cm "},
                    TexCase{"a\timesb", u"a\timesb"}, TexCase{"2 \timesb", u"2 \timesb"},
                    TexCase{"2\timesb", u"2\timesb"}, TexCase{"3\t imes 4", u"3\t × 4"}, TexCase{"3 times 4", u"3 times 4"},
                    // The TeX rule: a command is not the start of a longer one.
                    TexCase{"\\inf", u"\\inf"}, TexCase{"\\subseteq", u"\\subseteq"}, TexCase{"\\top", u"\\top"},
                    TexCase{"\\leqslant", u"\\leqslant"}, TexCase{"\\in A", u"∈ A"}, TexCase{"\\pi2", u"π2"},
                    TexCase{"\\sqrt{x}", u"√(x)"}, TexCase{"50\\%", u"50%"}));

struct InlineCase {
    const char* text;
    // Each segment as "kind:value", kind one of plain, bold, italic, code, link, math, display.
    std::vector<const char*> segments;
};

// Math is tested first, then code, link, bold and italic, and the first flag set names the
// segment. Bold is added to the name for math alone, so a bold formula reads "math+bold". A link
// also shows its target after an arrow.
QString describe(const InlineSegment& s) {
    QString kind = s.math ? (s.display ? QStringLiteral("display") : QStringLiteral("math"))
                   : s.code ? QStringLiteral("code")
                   : s.link ? QStringLiteral("link")
                   : s.bold ? QStringLiteral("bold")
                   : s.italic ? QStringLiteral("italic")
                              : QStringLiteral("plain");
    if (s.math && s.bold) kind += QStringLiteral("+bold");
    return kind + QLatin1Char(':') + s.value + (s.url ? QStringLiteral(" -> ") + *s.url : QString());
}

class InlineSegments : public testing::TestWithParam<InlineCase> {};

// Whole lists are compared, so a missing, extra or reordered segment fails as well as a wrong one.
TEST_P(InlineSegments, SplitAsTheRunsRead) {
    QStringList got, want;
    for (const auto& s : PDFRenderer::_parseInlineSegments(QString::fromUtf8(GetParam().text))) got << describe(s);
    for (const char* s : GetParam().segments) want << QString::fromUtf8(s);
    EXPECT_EQ(got, want);
}

// Markers without a partner stay in the text, as in "**word", and of three stars on each side the
// outer one is left as plain text. Dollar signs around prices, or with a line break between them,
// do not open a formula, while \$x\$ does. Nothing inside backticks is interpreted. An image
// becomes a bracketed label, with its alternative text if it has one. Empty input still gives one
// plain segment with an empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineSegments,
    testing::Values(
        InlineCase{"**bold** and *it*", {"bold:bold", "plain: and ", "italic:it"}},
        InlineCase{"__b__ and _i_", {"bold:b", "plain: and ", "italic:i"}},
        InlineCase{"**word", {"plain:**word"}},
        InlineCase{"***w***", {"plain:*", "bold:w", "plain:*"}},
        InlineCase{"**$x^2$**", {"math+bold:x^2"}},
        InlineCase{"$5 and $6", {"plain:$5 and $6"}},
        InlineCase{"\\$x\\$", {"math:x"}},
        InlineCase{"$a\nb$", {"plain:$a\nb$"}},
        InlineCase{"snake_case_name", {"plain:snake", "italic:case", "plain:name"}},
        InlineCase{"![图](a.png) ![](b.png)", {"plain:[图片:图]", "plain: ", "plain:[图片]"}},
        InlineCase{"[文档](https://e.com/x)", {"link:文档 -> https://e.com/x"}},
        InlineCase{"`a*b*c`", {"code:a*b*c"}},
        InlineCase{"\\(a\\) and \\[b\\]", {"math:a", "plain: and ", "display:b"}},
        InlineCase{"", {"plain:"}}));

struct SanitizeCase {
    const char16_t* in;
    const char16_t* out;
};

class Sanitize : public testing::TestWithParam<SanitizeCase> {};

TEST_P(Sanitize, CleansWhatTheFontsCannotShow) {
    EXPECT_EQ(PDFRenderer::_sanitize(QString::fromUtf16(GetParam().in)), QString::fromUtf16(GetParam().out));
}

// Symbols are replaced by words or simpler signs. The invisible variation selector that may follow
// an emoji goes with it, so a tick with one and a tick without both give OK. A tab becomes a space
// and other control characters vanish, but a line break is kept because it carries layout.
INSTANTIATE_TEST_SUITE_P(Cases, Sanitize,
                         testing::Values(SanitizeCase{u"✅ done", u"OK done"}, SanitizeCase{u"⚠️注意", u"Warning:注意"},
                                         SanitizeCase{u"½", u"1/2"}, SanitizeCase{u"a\tb", u"a b"},
                                         SanitizeCase{u"a\u0008b\nc", u"ab\nc"}, SanitizeCase{u"⬜", u"□"},
                                         SanitizeCase{u"✔️✔", u"OKOK"}));

// A cell is one plain string, so its formulas go through the plain-text conversion instead of
// being stacked. The conversion is limited to the delimited parts: a_1 between dollars loses its
// underscore, while file_name outside them keeps it.
TEST(PdfTableCells, FormulasFollowTheRunningTextsDollarRule) {
    EXPECT_EQ(PDFRenderer::_renderTableCell(QStringLiteral("$x^{10}$")), QStringLiteral("x^(10)"));
    EXPECT_EQ(PDFRenderer::_renderTableCell(QStringLiteral("$x^{2}$ 与 \\$a_1\\$")), QStringLiteral("x^2 与 a1"));
    EXPECT_EQ(PDFRenderer::_renderTableCell(QStringLiteral("$5 and $6")), QStringLiteral("$5 and $6"));
    EXPECT_EQ(PDFRenderer::_renderTableCell(QStringLiteral("file_name")), QStringLiteral("file_name"));
}

// Each whitespace character at an edge turns into one ordinary space, so the ideographic space and
// the line break of the last case give two. A line break between words is not touched.
TEST(PdfBoundarySpaces, EdgesBecomePlainSpaces) {
    EXPECT_EQ(PDFRenderer::_preserveBoundarySpaces(QStringLiteral("\na b\n")), QStringLiteral(" a b "));
    EXPECT_EQ(PDFRenderer::_preserveBoundarySpaces(QStringLiteral("a\nb")), QStringLiteral("a\nb"));
    EXPECT_EQ(PDFRenderer::_preserveBoundarySpaces(QStringLiteral("\u3000\n")), QStringLiteral("  "));
}

// The lines of every page, header and footer included.
std::vector<QStringList> pageLines(const QString& markdown) {
    // The pages are read from the layout itself, without writing a PDF, so the tests see the texts
    // in the order they are placed.
    std::vector<QStringList> out;
    for (const PageSummary& p : PDFRenderer::buildDocument(MarkdownParser::parse(markdown))->layoutPages()) out.push_back(p.texts());
    return out;
}

TEST_F(PdfRenderer, BlocksLookAsTheirKind) {
    // The sample has one block of each kind with markup that must or must not be interpreted. The
    // heading and the code block print theirs literally, list items keep the numbers 3 and 7 as
    // written, and a link in a cell shows just its label. The fraction without dollars in the last
    // line stays source text.
    const auto pages = pageLines(QStringLiteral(
        "# 标题 **$x$**\n3. 第三\n7. 第七\n\n- 甲\n- 乙\n\n```python\ncode **x** $y$\n```\n"
        "| 列一 | 列二 | 列三 |\n|---|---|---|\n| $x^{10}$ | file_name | [文档](https://e.com) |\n"
        "普通 file_name 和 $\\frac{a}{b}$ 以及 \\frac{c}{d}"));
    ASSERT_EQ(pages.size(), 1u);
    const QStringList l = pages[0];
    const QStringList want{QStringLiteral("米澜AI棠溪"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                           QStringLiteral("标题 **$x$**"), QStringLiteral("3."), QStringLiteral("第三"), QStringLiteral("7."),
                           QStringLiteral("第七"), QStringLiteral("•"), QStringLiteral("甲"), QStringLiteral("•"),
                           QStringLiteral("乙"), QStringLiteral("python"), QStringLiteral("code **x** $y$"),
                           QStringLiteral("列一"), QStringLiteral("列二"), QStringLiteral("列三"), QStringLiteral("x^(10)"),
                           QStringLiteral("file_name"), QStringLiteral("文档")};
    // Besides the listed texts there must be at least three more: the paragraph line and the two
    // footer texts. This keeps the indexes used below in range.
    ASSERT_GE(l.size(), want.size() + 3);
    for (int i = 0; i < want.size(); ++i) EXPECT_EQ(l[i], want[i]) << i;
    // The paragraph: plain runs print as written, the formula as a stacked fraction (a, b).
    EXPECT_EQ(l[want.size()], QStringLiteral("普通 file_name 和 ab 以及 \\frac{c}{d}"));
    EXPECT_EQ(l[l.size() - 2], QStringLiteral("由米澜AI生成"));
    EXPECT_EQ(l.back(), QStringLiteral("第 1 页 / 共 1 页"));
}

TEST_F(PdfRenderer, AnEmptyTextIsOnePageWithHeaderAndFooter) {
    // The four texts are the two of the header and the two of the footer, with nothing between
    // them.
    const auto pages = pageLines(QString());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].size(), 4);
    EXPECT_EQ(pages[0].back(), QStringLiteral("第 1 页 / 共 1 页"));
}

// A long answer: sections of paragraphs, lists, formulas, a table, code, a quote and a rule.
QString longAnswer(int sections) {
    // Sections differ only in their number, so the length of the document can be tuned by the
    // section count alone.
    QString t;
    for (int s = 1; s <= sections; ++s) {
        t += QStringLiteral("## 第%1节 二次函数\n").arg(s);
        t += QStringLiteral("设函数 $f(x)=x^2+2x+1$，求它的最小值。我们先配方，得到 $f(x)=(x+1)^2$，"
                            "因此当 $x=-1$ 时取得最小值 0。The minimum is reached at x = -1.\n\n");
        t += QStringLiteral("$$\n\\frac{-b}{2a} = \\frac{-2}{2} = -1\n$$\n");
        t += QStringLiteral("1. 先求导数\n2. 令导数为零\n3. 检验 \\(f''(x) > 0\\)\n\n");
        t += QStringLiteral("| x | f(x) |\n|---|---|\n| 0 | 1 |\n| -1 | 0 |\n\n");
        t += QStringLiteral("> 注意：配方法适用于所有二次函数。\n\n```python\ndef f(x):\n    return x**2 + 2*x + 1\n```\n---\n");
    }
    return t;
}

TEST_F(PdfRenderer, ATenPageExportIsTenPagesWithTheSourceTextAndCountsEveryPage) {
    // The smallest count that reaches ten pages is searched for by laying out ever longer answers,
    // so the test does not depend on exact font metrics or spacing. One more section could in
    // principle jump from nine pages to eleven, which is why exactly ten is asserted afterwards.
    int sections = 1;
    auto pagesOf = [](const QString& text) {
        return int(PDFRenderer::buildDocument(MarkdownParser::parse(text))->layoutPages().size());
    };
    while (pagesOf(longAnswer(sections)) < 10) ++sections;
    const QString answer = longAnswer(sections);
    ASSERT_EQ(pagesOf(answer), 10) << "no section count gives 10 pages";
    // From here on the written file is examined, not the layout, so both have to agree on the page
    // count.
    const QByteArray pdf = QCoro::waitFor(PDFExporter::renderMarkdown(answer));
    const pdf_test::Extracted e = pdf_test::readBack(pdf);
    ASSERT_EQ(e.pages, 10);
    const QString all = e.pageTexts.join(QLatin1Char('\n'));
    // Line wrapping and text extraction may put breaks or spaces anywhere in a sentence. All
    // whitespace is removed before searching, and the expected strings are written without any.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString squeezed = QString(all).remove(space);
    for (const QString& sentence : {QStringLiteral("我们先配方，得到"), QStringLiteral("Theminimumisreachedatx=-1."),
                                    QStringLiteral("注意：配方法适用于所有二次函数。"), QStringLiteral("returnx**2+2*x+1")})
        EXPECT_TRUE(squeezed.contains(sentence)) << sentence.toStdString();
    // The footer is checked on each page with its own number and the total, for example 第3页/共10页
    // on the third.
    for (int i = 0; i < e.pages; ++i)
        EXPECT_TRUE(QString(e.pageTexts[i]).remove(space).contains(QStringLiteral("第%1页/共%2页").arg(i + 1).arg(e.pages))) << i;
}

}  // namespace

namespace {

// Its own process under ctest: the font slots are still empty there.
TEST(PdfFonts, WithoutTheFontAssetsTheDocumentIsStillMade) {
    // Once loaded, the fonts stay for the life of the process, so the case without them can be
    // tried only where no earlier test has loaded them.
    if (!PDFRenderer::regularFont().isEmpty()) GTEST_SKIP() << "the fonts of this process are already loaded";
    // An existing but empty folder as the asset root makes the font files impossible to find. The
    // root must be set, and the log capture started, before the export, which is what tries to
    // load the fonts.
    QTemporaryDir empty;
    platform::Assets::setRoot(empty.path());
    ferrolux_test::LogCapture log;
    const QByteArray pdf = QCoro::waitFor(PDFExporter::renderMarkdown(QStringLiteral("# Title\nplain text")));
    // The failed load is reported once for the whole export, and the font name stays empty. The
    // export must carry on with what it has and give a page whose text can still be extracted.
    EXPECT_EQ(log.text().count(QStringLiteral("Error loading Chinese fonts: ")), 1) << log.text().toStdString();
    EXPECT_TRUE(PDFRenderer::regularFont().isEmpty());
    const pdf_test::Extracted e = pdf_test::readBack(pdf);
    ASSERT_EQ(e.pages, 1);
    EXPECT_TRUE(e.pageTexts[0].contains(QStringLiteral("plain text")));
}

}  // namespace
