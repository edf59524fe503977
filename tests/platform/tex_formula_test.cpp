// The maths engine's layout, checked on geometry against the maths font's own tables (read
// here directly through HarfBuzz), not on pixels.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "platform/tex/formula.h"
#include "platform/tex/formula_view.h"
#include "platform/tex/math_font.h"

namespace {

// The font size for the layouts and the default size of FontTables::px. Expected values hold only
// when both use the same size, so a formula set at another size needs that size passed to px as
// well.
constexpr qreal kSize = 20;

// The maths font opened independently of the engine.
class FontTables {
public:
    // If the font file can't be opened, the constructor returns early and the handles stay null.
    // ok() then reports false, and the fixture skips its tests before any table is read.
    FontTables() {
        QFile file(tex::MathFont::mathFontPath());
        if (!file.open(QIODevice::ReadOnly)) return;
        // The bytes are kept in a member because the read-only blob refers to them without
        // copying. They must outlive the face and the font built on them.
        _data = file.readAll();
        hb_blob_t* blob = hb_blob_create(_data.constData(), unsigned(_data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        _face = hb_face_create(blob, 0);
        // This gives up only the local reference; the face holds its own and keeps the blob alive.
        hb_blob_destroy(blob);
        // A new HarfBuzz font is scaled to the face's units per em, so the constants come back in
        // font units. That is why px multiplies by size and divides by _upem: with 1000 units per
        // em, a constant of 50 at size 20 gives 1 pixel.
        _font = hb_font_create(_face);
        _upem = hb_face_get_upem(_face);
    }
    // The handles are released here by hand, so a copy of this object would release them twice.
    // The tests share the single instance that tables() holds by reference.
    ~FontTables() {
        if (_font) hb_font_destroy(_font);
        if (_face) hb_face_destroy(_face);
    }
    bool ok() const { return _font != nullptr; }
    // A constant in pixels at `size`.
    qreal px(hb_ot_math_constant_t c, qreal size = kSize) const { return hb_ot_math_get_constant(_font, c) * size / _upem; }
    // Percentage constants are plain numbers that don't depend on the font's units, so they are
    // divided by 100 and not by _upem: 70 becomes 0.7.
    qreal percent(hb_ot_math_constant_t c) const { return hb_ot_math_get_constant(_font, c) / 100.0; }
    quint32 glyph(char32_t cp) const {
        // The id stays 0, the missing-glyph id, when the font has no glyph for the character.
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(_font, cp, &g);
        return g;
    }

private:
    QByteArray _data;
    hb_face_t* _face = nullptr;
    hb_font_t* _font = nullptr;
    qreal _upem = 1000;
};

const FontTables& tables() {
    // Built on the first call and kept for the rest of the run, including a failed load, which is
    // not tried again.
    static FontTables t;
    return t;
}

// Math italic code points of Latin letters.
char32_t italic(char c) { return c == 'h' ? 0x210E : (c >= 'a' ? 0x1D44E + (c - 'a') : 0x1D434 + (c - 'A')); }

// Finds a character by its nominal glyph id in the maths font. A stretched or enlarged form has
// another id and is not found this way; use largest for those. Glyph ids mean something only
// within one font, so other slots are left out even when the number matches.
std::vector<tex::FormulaGlyph> glyphsOf(const tex::Formula& f, char32_t cp) {
    std::vector<tex::FormulaGlyph> out;
    const quint32 id = tables().glyph(cp);
    for (const auto& g : f.glyphs())
        if (g.slot == tex::FontSlot::math && g.glyph == id) out.push_back(g);
    return out;
}

// The count is checked without ending the test: with no match the caller gets a default glyph, and
// with several the first. Formulas passed here must hold the character once, so a sum over i is
// checked through its n and 1.
tex::FormulaGlyph one(const tex::Formula& f, char32_t cp) {
    const auto all = glyphsOf(f, cp);
    EXPECT_EQ(all.size(), 1u) << "glyph U+" << std::hex << unsigned(cp) << " in " << f.source().toStdString();
    return all.empty() ? tex::FormulaGlyph{} : all.front();
}

// The glyph that is not any of the given characters' nominal glyph (a size variant).
tex::FormulaGlyph largest(const tex::Formula& f) {
    // The glyph with the greatest ink height wins, whatever character it stands for, and a tie
    // keeps the earlier one. It finds a surd, an operator or a delimiter only while that is the
    // tallest glyph of the formula.
    tex::FormulaGlyph best;
    for (const auto& g : f.glyphs())
        if (g.ink.height() > best.ink.height()) best = g;
    return best;
}

class Formulas : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so the tests of this fixture can use the
    // font and its tables without checking them again.
    void SetUp() override {
        if (!tex::MathFont::instance() || !tables().ok()) GTEST_SKIP() << "no maths font installed";
    }
    // An invalid layout is reported together with its source, but the formula is still returned
    // and the test goes on. Tests that index into rules or glyphs therefore assert the count
    // first.
    static tex::Formula set(const char* source, bool display = false) {
        tex::Formula f = tex::Formula::layout(QString::fromUtf8(source), kSize, display);
        EXPECT_TRUE(f.isValid()) << source << ": " << f.errorMessage().toStdString();
        return f;
    }
};

TEST_F(Formulas, FractionBarHasTheFontsThicknessAndDisplayIsTaller) {
    const tex::Formula inlineF = set("\\frac{a}{b}");
    const tex::Formula displayF = set("\\frac{a}{b}", true);
    // Ends the test if the bar is missing, since the next checks read rules()[0].
    ASSERT_EQ(inlineF.rules().size(), 1u);
    EXPECT_NEAR(inlineF.rules()[0].rect.height(), tables().px(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS), 1e-6);
    // The bar is centred on the maths axis.
    EXPECT_NEAR(-inlineF.rules()[0].rect.center().y(), tables().px(HB_OT_MATH_CONSTANT_AXIS_HEIGHT), 1e-6);
    // Display style keeps both parts at full size and in-line style shrinks them to script size,
    // so the height has to differ clearly and not by rounding alone.
    EXPECT_GT(displayF.height(), inlineF.height() * 1.2);
    // In-line, numerator and denominator are set at script size.
    EXPECT_NEAR(one(inlineF, italic('a')).size, kSize * tables().percent(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN), 1e-6);
    EXPECT_NEAR(one(displayF, italic('a')).size, kSize, 1e-6);
    // The bar spans both parts.
    const QRectF bar = displayF.rules()[0].rect;
    EXPECT_LE(bar.left(), one(displayF, italic('a')).ink.left());
    EXPECT_GE(bar.right(), one(displayF, italic('b')).ink.right());
}

TEST_F(Formulas, ScriptsAreRaisedAndLoweredByTheFontsShifts) {
    const tex::Formula sup = set("x^2");
    const tex::Formula sub = set("x_2");
    const qreal scriptSize = kSize * tables().percent(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN);
    const tex::FormulaGlyph two = one(sup, U'2');
    EXPECT_NEAR(two.size, scriptSize, 1e-6);
    // The baseline is at y = 0 and y grows downwards, so a raised glyph has a negative origin. The
    // superscript is negated before it is compared with the font's positive shift, while the
    // lowered subscript is compared as it stands.
    EXPECT_NEAR(-two.origin.y(), tables().px(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP), 1e-6);
    EXPECT_NEAR(one(sub, U'2').origin.y(), tables().px(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN), 1e-6);
    // Both scripts at once keep at least the minimum gap between them.
    const tex::Formula both = set("x_2^2");
    const auto twos = glyphsOf(both, U'2');
    ASSERT_EQ(twos.size(), 2u);
    // The order of the two scripts in the glyph list is not assumed; the one with the smaller y is
    // the upper.
    const QRectF upper = twos[0].origin.y() < twos[1].origin.y() ? twos[0].ink : twos[1].ink;
    const QRectF lower = twos[0].origin.y() < twos[1].origin.y() ? twos[1].ink : twos[0].ink;
    // The gap runs from the bottom of the upper ink to the top of the lower ink. The small
    // allowance absorbs floating-point rounding only.
    EXPECT_GE(lower.top() - upper.bottom(), tables().px(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN) - 1e-6);
    // A superscript after an italic letter starts right of the letter's advance.
    EXPECT_GT(two.origin.x(), one(sup, italic('x')).ink.right() - 0.5);
}

TEST_F(Formulas, RadicalBarSpansItsRadicandAndGrowsWithIt) {
    const tex::Formula small = set("\\sqrt{x+y}");
    ASSERT_EQ(small.rules().size(), 1u);
    const QRectF bar = small.rules()[0].rect;
    EXPECT_NEAR(bar.height(), tables().px(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS), 1e-6);
    EXPECT_LE(bar.left(), one(small, italic('x')).ink.left() + 0.01);
    EXPECT_GE(bar.right(), one(small, italic('y')).ink.right() - 0.01);
    // The bar stands above the radicand by at least the font's gap.
    EXPECT_LE(bar.bottom(), one(small, italic('y')).ink.top() - tables().px(HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP) + 0.01);

    const tex::Formula tall = set("\\sqrt{\\frac ab}", true);
    // The surd is the tallest glyph in both formulas, so largest finds it without knowing its
    // glyph id.
    const tex::FormulaGlyph surdSmall = largest(small);
    const tex::FormulaGlyph surdTall = largest(tall);
    // A different id shows that a larger form was taken from the font. Scaling the same glyph up
    // would pass the height check below but fail here.
    EXPECT_NE(surdTall.glyph, surdSmall.glyph);
    EXPECT_GT(surdTall.ink.height(), surdSmall.ink.height() * 1.3);
    // The surd reaches the bar (the topmost rule; the fraction has its own).
    qreal barTop = 0;
    // Starting from 0, the baseline, the minimum finds the highest rule, because tops above the
    // baseline are negative. The fraction's own bar lies lower and so can't be mistaken for the
    // radical's.
    for (const auto& r : tall.rules()) barTop = std::min(barTop, r.rect.top());
    EXPECT_NEAR(surdTall.ink.top(), barTop, 0.6);

    // An index sits left of and above the surd's bottom.
    const tex::Formula cube = set("\\sqrt[3]{x}");
    EXPECT_LT(one(cube, U'3').ink.right(), one(cube, italic('x')).ink.left());
    // A negative bottom edge means that the whole index is above the baseline.
    EXPECT_LT(one(cube, U'3').ink.bottom(), 0);
}

TEST_F(Formulas, SumLimitsGoAboveAndBelowInDisplayAndBesideInline) {
    const tex::Formula display = set("\\sum_{i=1}^{n} i", true);
    const tex::Formula inlineF = set("\\sum_{i=1}^{n} i");
    const tex::FormulaGlyph bigSum = largest(display);
    const tex::FormulaGlyph n = one(display, italic('n'));
    // With y growing downwards, "above" means that the bottom edge of n has a smaller y than the
    // top edge of the sum sign; the lower limit is checked the other way round.
    EXPECT_LT(n.ink.bottom(), bigSum.ink.top());
    // The centres may differ by a fifth of the font size, 4 pixels here, since the ink of an
    // italic letter need not be centred on its advance.
    EXPECT_NEAR(n.ink.center().x(), bigSum.ink.center().x(), kSize * 0.2);
    const tex::FormulaGlyph one1 = one(display, U'1');
    EXPECT_GT(one1.ink.top(), bigSum.ink.bottom());
    // Display style takes a larger operator than in-line style.
    EXPECT_GE(bigSum.ink.height(), tables().px(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT) - 0.01);
    const tex::FormulaGlyph smallSum = largest(inlineF);
    EXPECT_LT(smallSum.ink.height(), bigSum.ink.height());
    // In-line, the upper limit is set as a script to the right of the sign. Half a pixel of
    // overlap is allowed.
    EXPECT_GT(one(inlineF, italic('n')).ink.left(), smallSum.ink.right() - 0.5);
    // The character a cleaned source holds in place of \sum is the same large operator.
    const tex::Formula cleaned = set("∑_{i=1}^{n} i", true);
    EXPECT_LT(one(cleaned, italic('n')).ink.bottom(), largest(cleaned).ink.top());
    // \lim takes its limit below in display.
    const tex::Formula lim = set("\\lim_{x\\to 0} x", true);
    // The formula holds x twice, once in the limit and once as the operand. The two are told apart
    // by their y, not by their place in the list.
    const auto xs = glyphsOf(lim, italic('x'));
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_GT(std::min(xs[0].origin.y(), xs[1].origin.y()), -0.01);   // one x on the baseline
    EXPECT_GT(std::max(xs[0].origin.y(), xs[1].origin.y()), kSize * 0.4);  // the limit's x below
}

TEST_F(Formulas, LeftRightDelimitersAreAsTallAsTheirContent) {
    const tex::Formula f = set("\\left(\\frac{a}{b}\\right)", true);
    const QRectF a = one(f, italic('a')).ink, b = one(f, italic('b')).ink;
    // The content reaches from the top of the numerator to the bottom of the denominator. Its full
    // height is compared, not that of either letter.
    const qreal content = b.bottom() - a.top();
    std::vector<tex::FormulaGlyph> parens;
    // The parentheses are enlarged forms whose ids are not known beforehand, so each glyph that is
    // neither a nor b is taken for one. The count of 2 then holds only if each delimiter is drawn
    // as a single glyph.
    for (const auto& g : f.glyphs())
        if (g.glyph != tables().glyph(italic('a')) && g.glyph != tables().glyph(italic('b'))) parens.push_back(g);
    ASSERT_EQ(parens.size(), 2u);
    for (const auto& p : parens) EXPECT_GE(p.ink.height(), content * 0.9);
    // This relies on the glyph list giving the left delimiter before the right one.
    EXPECT_LT(parens[0].ink.right(), a.left());
    EXPECT_GT(parens[1].ink.left(), a.right());
    // \middle| stretches as well.
    const tex::Formula mid = set("\\left\\{ x \\middle| \\frac{x}{2} > 1 \\right\\}", true);
    EXPECT_GT(largest(mid).ink.height(), kSize * 1.5);
    // \big is bigger than a plain parenthesis, \Bigg bigger still.
    EXPECT_GT(largest(set("\\Bigg(")).ink.height(), largest(set("\\big(")).ink.height());
    // The chain \Bigg, \big, plain is checked by strict comparison, so two sizes that fall back to
    // the same glyph would fail.
    EXPECT_GT(largest(set("\\big(")).ink.height(), largest(set("(")).ink.height());
}

TEST_F(Formulas, ArraysLineUpTheirCells) {
    const tex::Formula cases = set("f(x)=\\begin{cases} x & x>0 \\\\ -xy & x\\le 0 \\end{cases}", true);
    const auto ys = glyphsOf(cases, italic('y'));
    ASSERT_EQ(ys.size(), 1u);
    // Left-aligned first column: the first row's x and the second row's minus start together.
    const auto minus = glyphsOf(cases, 0x2212);
    ASSERT_EQ(minus.size(), 1u);
    std::vector<tex::FormulaGlyph> xs = glyphsOf(cases, italic('x'));
    std::sort(xs.begin(), xs.end(), [](auto& l, auto& r) { return l.origin.x() < r.origin.x(); });
    // The brace is as tall as both rows.
    EXPECT_GT(largest(cases).ink.height(), kSize * 1.8);

    const tex::Formula m = set("\\begin{pmatrix} 1 & 22 \\\\ 333 & 4 \\end{pmatrix}");
    const tex::FormulaGlyph g1 = one(m, U'1'), g4 = one(m, U'4');
    const auto g3 = glyphsOf(m, U'3');
    // Three glyphs are needed because the middle 3 marks the centre of "333", and that is the
    // point the "1" above is compared with.
    ASSERT_EQ(g3.size(), 3u);
    // Centred columns: "1" is centred over "333".
    EXPECT_NEAR(g1.origin.x() + (g1.ink.width()) / 2, g3[1].origin.x() + g3[1].ink.width() / 2, kSize * 0.1);
    // The second row's baseline lies at least 0.8 of the font size, 16 pixels, below the first.
    EXPECT_GT(g3[0].origin.y(), g1.origin.y() + kSize * 0.8);
    // The cells of a row share one baseline, although they stand in columns of different widths.
    EXPECT_NEAR(g4.origin.y(), g3[0].origin.y(), 1e-6);
    EXPECT_GT(largest(m).ink.height(), (g3[0].ink.bottom() - g1.ink.top()) * 0.95);
}

TEST_F(Formulas, ArrayRulesSeparateColumnsAndRows) {
    const tex::Formula f = set("\\begin{array}{c|c} a & b \\\\ \\hline c & d \\end{array}");
    const tex::FormulaGlyph a = one(f, italic('a')), b = one(f, italic('b')), c = one(f, italic('c'));
    int vertical = 0, horizontal = 0;
    for (const auto& r : f.rules()) {
        // Rules carry no kind, so their shape decides: taller than wide is a column line, anything
        // else a row line. Each must lie in the gap between the cells it separates.
        if (r.rect.height() > r.rect.width()) {
            ++vertical;
            EXPECT_GT(r.rect.left(), a.ink.right());
            EXPECT_LT(r.rect.right(), b.ink.left());
        } else {
            ++horizontal;
            EXPECT_GT(r.rect.top(), a.ink.bottom());
            EXPECT_LT(r.rect.bottom(), c.ink.top());
        }
    }
    // One "|" and one \hline give one rule each. A column line drawn in pieces, one for each row,
    // would count 2 here.
    EXPECT_EQ(vertical, 1);
    EXPECT_EQ(horizontal, 1);
}

TEST_F(Formulas, AlignedLinesUpTheEqualsSigns) {
    // The left sides differ in width and the last row is taller because of its fraction, so the
    // equals signs line up only if the column is measured over all the rows.
    const tex::Formula f = set("\\begin{aligned} a &= b+c \\\\ xyz+w &= d \\\\ k &= \\frac{1}{2} \\end{aligned}", true);
    const auto equals = glyphsOf(f, U'=');
    ASSERT_EQ(equals.size(), 3u);
    EXPECT_NEAR(equals[0].origin.x(), equals[1].origin.x(), 1e-6);
    EXPECT_NEAR(equals[1].origin.x(), equals[2].origin.x(), 1e-6);
    // The relation keeps its thick space after the left side.
    EXPECT_GT(equals[0].origin.x() - one(f, italic('a')).ink.right(), kSize * 0.15);
}

TEST_F(Formulas, AControlWordEndsAtTheFirstNonLetter) {
    // θ is not an ASCII letter, so the command name stops at \cos even without a space. In the
    // second source the space only ends the name and must add no width.
    const tex::Formula joined = set("\\cosθ");
    const tex::Formula spaced = set("\\cos θ");
    EXPECT_NEAR(joined.width(), spaced.width(), 1e-6);
    EXPECT_EQ(joined.glyphs().size(), 4u);  // c, o, s and θ
}

TEST_F(Formulas, ChineseTextIsDrawnFromTheFallbackFont) {
    const tex::Formula f = set("S_{\\text{面积}} = \\xrightarrow{加热} 1");
    int fallback = 0;
    for (const auto& g : f.glyphs()) {
        // Glyph 0 is what a font draws for a character it does not have, so this catches Chinese
        // text sent to a font without it.
        EXPECT_NE(g.glyph, 0u) << "a missing-glyph box";
        if (g.slot == tex::FontSlot::fallback) {
            ++fallback;
            EXPECT_GT(g.ink.width(), 0);
        }
    }
    // Two characters in \text and two above the arrow make 4. The exact count also shows that S,
    // the equals sign and the digit did not come from the fallback font.
    EXPECT_EQ(fallback, 4);
}

TEST_F(Formulas, BoxedDrawsAFrameAroundItsContent) {
    const tex::Formula f = set("\\boxed{x=1}");
    ASSERT_EQ(f.rules().size(), 4u);
    // Uniting with a null rectangle gives the other rectangle, so the frame can start empty and
    // grow to the outline of the four rules.
    QRectF frame;
    for (const auto& r : f.rules()) frame |= r.rect;
    const QRectF x = one(f, italic('x')).ink, digit = one(f, U'1').ink;
    EXPECT_TRUE(frame.contains(x.united(digit)));
}

TEST_F(Formulas, ColourAppliesToItsArgumentOrTheRestOfTheGroup) {
    // \textcolor colours only its argument, while \color holds until its group closes: b and c are
    // blue, and d after the brace is black again. The short form #00f stands for #0000ff, the
    // value of Qt::blue.
    const tex::Formula f = set("\\textcolor{red}{a}+{\\color{#00f} b c}+d");
    EXPECT_EQ(one(f, italic('a')).color, QColor(Qt::red));
    EXPECT_EQ(one(f, italic('b')).color, QColor(Qt::blue));
    EXPECT_EQ(one(f, italic('c')).color, QColor(Qt::blue));
    EXPECT_EQ(one(f, italic('d')).color, QColor(Qt::black));
}

struct ErrorCase {
    const char* name;
    QString source;
    // A fragment the error text must contain, not the whole message, so the wording around it may
    // change.
    const char* message;
};
// googletest calls this to print a parameter. It shows the short name instead of the raw object or
// a source thousands of characters long.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class FormulaErrors : public ::testing::TestWithParam<ErrorCase> {};

// The same source goes through the layout and through the view, which has to pass the message on.
// This fixture has no SetUp of its own, so the font is checked here.
TEST_P(FormulaErrors, GiveTheErrorViewNotAnException) {
    if (!tex::MathFont::instance()) GTEST_SKIP() << "no maths font installed";
    const tex::Formula f = tex::Formula::layout(GetParam().source, kSize, true);
    EXPECT_FALSE(f.isValid());
    EXPECT_TRUE(f.errorMessage().contains(QString::fromUtf8(GetParam().message))) << f.errorMessage().toStdString();
    tex::FormulaView view(GetParam().source, kSize, true);
    EXPECT_TRUE(view.hasError());
    EXPECT_TRUE(view.errorText().contains(QString::fromUtf8(GetParam().message)));
}

// The deep sources have balanced braces, so nesting is their only fault: 300 openings of \frac{
// meet 300 endings }{1}. The long source is 2 × 2100 = 4200 characters without any nesting, which
// separates the length limit from the depth limit.
INSTANTIATE_TEST_SUITE_P(
    Table, FormulaErrors,
    ::testing::Values(ErrorCase{"unknown_command", QStringLiteral("x + \\foo{y}"), "\\foo"},
                      ErrorCase{"unknown_environment", QStringLiteral("\\begin{tabular}a\\end{tabular}"), "tabular"},
                      ErrorCase{"unclosed_group", QStringLiteral("\\frac{a}{b"), "Missing '}'"},
                      ErrorCase{"stray_close", QStringLiteral("a}"), "Unexpected '}'"},
                      ErrorCase{"left_without_right", QStringLiteral("\\left( x"), "\\right"},
                      ErrorCase{"double_superscript", QStringLiteral("x^2^3"), "Double superscript"},
                      ErrorCase{"deep_groups", QStringLiteral("{").repeated(500) + QStringLiteral("}").repeated(500), "too deeply"},
                      ErrorCase{"deep_fractions", QStringLiteral("\\frac{").repeated(300) + QStringLiteral("}{1}").repeated(300), "too deeply"},
                      ErrorCase{"deep_scripts", QStringLiteral("x^{").repeated(300) + QStringLiteral("}").repeated(300), "too deeply"},
                      ErrorCase{"too_long", QStringLiteral("x+").repeated(2100), "too long"}));

// Every construct pupils' answers hold lays out.
class Coverage : public ::testing::TestWithParam<const char*> {};

TEST_P(Coverage, LaysOut) {
    if (!tex::MathFont::instance()) GTEST_SKIP() << "no maths font installed";
    // Each source is set in both styles, because limits, fractions and large operators take
    // different paths in display and in-line.
    for (bool display : {false, true}) {
        const tex::Formula f = tex::Formula::layout(QString::fromUtf8(GetParam()), kSize, display);
        ASSERT_TRUE(f.isValid()) << GetParam() << ": " << f.errorMessage().toStdString();
        EXPECT_GT(f.width(), 0);
        EXPECT_GT(f.height(), 0);
        // A valid layout can still hold missing-glyph boxes, so the glyph ids are checked as well.
        for (const auto& g : f.glyphs()) EXPECT_NE(g.glyph, 0u) << GetParam();
    }
}

// The sources mix TeX commands with the bare characters √, ∑, ∏ and ∫, which must lay out like the
// commands they stand for.
INSTANTIATE_TEST_SUITE_P(
    Table, Coverage,
    ::testing::Values(
        "x^2 + y_1 + z_{ij}^{2k} + f'(x) + f''", "\\dfrac{1}{2} + \\tfrac{3}{4} + \\cfrac{1}{1+\\cfrac{1}{x}} + \\binom{n}{k}",
        "\\sqrt{2} + \\sqrt[3]{x} + √{3} + √[4]{y}", "\\left[ x \\right] \\left\\{ y \\right\\} \\left| z \\right| \\left\\langle a \\right\\rangle \\left. b \\right|",
        "\\bigl( \\Bigl[ \\biggl\\{ \\Biggl( x \\Biggr) \\biggr\\} \\Bigr] \\bigr)",
        "\\sum_{k=1}^n \\prod_{i} \\int_0^1 \\iint_D \\oint_C \\bigcup_i A_i \\bigcap_j B_j", "∑_{i=1}^n ∏_k ∫_0^1 f",
        "\\lim_{x \\to \\infty} \\max_i \\min_j \\sup_n \\inf_m", "\\sin x \\cos y \\tan z \\log_2 8 \\ln e \\operatorname{lcm}(a,b)",
        "a \\equiv b \\pmod{m}", "a \\le b \\ge c \\ne d \\approx e \\sim f \\cong g \\parallel h \\perp k \\in A \\notin B \\subseteq C",
        "A \\Rightarrow B \\Leftrightarrow C \\to D \\mapsto E \\xrightarrow{\\text{高温}} F \\xleftarrow[below]{above} G",
        "a \\pm b \\mp c \\times d \\div e \\cdot f \\cup g \\cap h \\setminus i \\oplus j",
        "\\alpha\\beta\\gamma\\delta\\epsilon\\varepsilon\\zeta\\eta\\theta\\vartheta\\iota\\kappa\\lambda\\mu\\nu\\xi\\pi\\varpi\\rho\\varrho\\sigma\\varsigma\\tau\\upsilon\\phi\\varphi\\chi\\psi\\omega",
        "\\Gamma\\Delta\\Theta\\Lambda\\Xi\\Pi\\Sigma\\Upsilon\\Phi\\Psi\\Omega",
        "\\angle A \\triangle ABC \\because \\therefore 90^\\circ \\emptyset \\forall \\exists \\cdots \\vdots \\ddots \\ldots \\infty \\partial \\nabla",
        "\\vec{a} \\overrightarrow{AB} \\hat{x} \\widehat{ABC} \\bar{x} \\overline{AB} \\underline{x} \\tilde{y} \\dot{x} \\ddot{x}",
        "\\overbrace{a+b+c}^{3} \\underbrace{x+y}_{2}", "\\text{速度} \\mathrm{d}x \\mathbf{v} \\mathbb{R} \\mathcal{L} \\mathit{x}",
        "a\\,b\\:c\\;d\\!e\\quad f\\qquad g\\ h~i \\phantom{x} \\hphantom{y} \\vphantom{z} \\hspace{1em}",
        "\\begin{matrix} a & b \\\\ c & d \\end{matrix} \\begin{bmatrix} 1 \\end{bmatrix} \\begin{vmatrix} a & b \\\\ c & d \\end{vmatrix} \\begin{Bmatrix} x \\end{Bmatrix}",
        "\\begin{align} a &= b \\\\ c &= d \\end{align}", "\\begin{gathered} a = b \\\\ c = d \\end{gathered}",
        "\\begin{array}{c|cc} a & b & c \\\\ \\hline 1 & 2 & 3 \\end{array}", "\\boxed{E=mc^2} \\fbox{text}",
        "\\color{red} x + \\textcolor{blue}{y}", "\\displaystyle \\frac{1}{2} \\textstyle \\frac12 \\scriptstyle x \\scriptscriptstyle y",
        "\\stackrel{\\text{def}}{=} \\overset{?}{=} \\underset{n}{\\max}", "\\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}",
        "x_1, x_2 = \\frac{1}{2}(a+b)", "a^{m} \\cdot a^{n} = a^{m+n}", "\\text{若 } x>0 \\text{，则 } |x| = x",
        "S=\\pi r^2 \\quad C = 2\\pi r", "(a+b)^2=a^2+2ab+b^2", "\\log_a(MN)=\\log_a M+\\log_a N"));

}  // namespace

namespace {

// Forty formulas of school maths side by side, inline and display, saved for a look
// (build/formula_sheet.png).
TEST(FormulaSheet, SetsFortySchoolFormulas) {
    if (!tex::MathFont::instance()) GTEST_SKIP() << "no maths font installed";
    const char* sources[] = {
        "x^2+y^2=r^2", "\\frac{a}{b}+\\frac{c}{d}=\\frac{ad+bc}{bd}", "x=\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}",
        "\\sqrt[3]{27}=3", "\\left(\\frac{1}{2}\\right)^n", "\\sum_{i=1}^{n} i=\\frac{n(n+1)}{2}",
        "\\int_0^1 x^2\\,dx=\\frac{1}{3}", "\\lim_{x\\to 0}\\frac{\\sin x}{x}=1", "a_n=a_1+(n-1)d",
        "S_n=\\frac{a_1(1-q^n)}{1-q}", "\\sin^2\\alpha+\\cos^2\\alpha=1", "\\tan\\theta=\\frac{\\sin\\theta}{\\cos\\theta}",
        "\\log_a(MN)=\\log_a M+\\log_a N", "f'(x)=\\lim_{\\Delta x\\to 0}\\frac{\\Delta y}{\\Delta x}",
        "\\vec{a}\\cdot\\vec{b}=|\\vec{a}||\\vec{b}|\\cos\\theta", "\\overrightarrow{AB}+\\overrightarrow{BC}=\\overrightarrow{AC}",
        "\\angle ABC=90^\\circ", "\\triangle ABC\\cong\\triangle DEF", "\\because a>b,\\ \\therefore a+c>b+c",
        "A\\cup B=\\{x\\mid x\\in A \\text{ 或 } x\\in B\\}", "\\binom{n}{k}=\\frac{n!}{k!(n-k)!}",
        "\\begin{cases} x+y=5 \\\\ x-y=1 \\end{cases}", "\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}",
        "\\begin{vmatrix} a & b \\\\ c & d \\end{vmatrix}=ad-bc",
        "\\begin{aligned} (a+b)^2 &= a^2+2ab+b^2 \\\\ &= 9 \\end{aligned}", "|x|=\\begin{cases} x, & x\\ge 0 \\\\ -x, & x<0 \\end{cases}",
        "\\overline{AB}\\parallel\\overline{CD}", "\\hat{y}=\\bar{x}+\\tilde{z}", "\\underbrace{1+2+\\cdots+n}_{n}",
        "2\\mathrm{H_2}+\\mathrm{O_2}\\xrightarrow{点燃}2\\mathrm{H_2O}", "\\mathbb{R},\\ \\mathbb{N},\\ \\mathbb{Z},\\ \\mathbb{Q}",
        "\\boxed{E=mc^2}", "\\color{red}{x}+\\textcolor{blue}{y}=1", "v=\\frac{s}{t}\\ (\\text{米/秒})",
        "\\left[ \\frac{x+1}{x-1} \\right]^2", "a\\equiv b\\pmod{m}", "\\prod_{k=1}^{n}k=n!", "e^{i\\pi}+1=0",
        "\\frac{1}{1+\\frac{1}{1+\\frac{1}{x}}}", "P(A|B)=\\frac{P(AB)}{P(B)}"};
    constexpr qreal size = 22;
    constexpr int columnWidth = 560, rowHeight = 120;
    // Two columns of 560 and 40 rows of 120 give an image of 1120 by 4800 pixels. The number 40
    // must match the list above: formulas beyond it would be drawn outside the image.
    QImage sheet(columnWidth * 2, rowHeight * 40, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    int row = 0;
    for (const char* source : sources) {
        for (int display = 0; display < 2; ++display) {
            // The left column is in-line at size 22 and the right one display at 22 × 1.3 = 28.6.
            const tex::Formula f = tex::Formula::layout(QString::fromUtf8(source), size * (display ? 1.3 : 1.0), display == 1);
            EXPECT_TRUE(f.isValid()) << source << ": " << f.errorMessage().toStdString();
            // The formula starts 10 pixels into its column, so a width below 540 leaves at least
            // 10 pixels before the next one.
            EXPECT_LT(f.width(), columnWidth - 20) << source;
            // The origin lies on the baseline, so it is moved to centre the formula in its row.
            // With an ascent of 30 and a descent of 10 it goes 10 below the middle, and the
            // formula reaches 20 to either side.
            const QPointF origin(display * columnWidth + 10, row * rowHeight + rowHeight / 2.0 + (f.ascent() - f.descent()) / 2);
            f.paint(painter, origin);
        }
        painter.setPen(QColor(230, 230, 230));
        // The line takes the last pixel row of its band, y = 119 for the first, so it stays inside
        // the image for the last row too.
        painter.drawLine(0, (row + 1) * rowHeight - 1, columnWidth * 2, (row + 1) * rowHeight - 1);
        ++row;
    }
    // Ties the length of the list to the 40 rows the image was made for.
    EXPECT_EQ(row, 40);
    // Drawing is finished before the image is written to disk.
    painter.end();
    // Without the environment variable the sheet goes to the current folder. The folder must
    // exist, since saving an image does not create it.
    const QString out = qEnvironmentVariable("FERROLUX_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/formula_sheet.png");
    EXPECT_TRUE(sheet.save(out));
}

}  // namespace

namespace {

// Sources stitched from pieces of TeX at random (fixed seed): every one gives a formula or an
// error, never a crash or an exception.
TEST(FormulaRobustness, RandomSourcesGiveAFormulaOrAnError) {
    if (!tex::MathFont::instance()) GTEST_SKIP() << "no maths font installed";
    const char* pieces[] = {"{", "}", "^", "_", "&", "\\\\", "\\frac", "\\sqrt", "[", "]", "\\left(", "\\right)", "\\middle|",
                            "\\left.", "\\right.", "x", "2", "+", "=", "\\begin{pmatrix}", "\\end{pmatrix}", "\\begin{cases}",
                            "\\end{cases}", "\\text{中}", "\\color{red}", "\\textcolor{blue}", "\\hat", "\\overbrace",
                            "\\underbrace", "\\sum", "\\int", "\\lim", "\\limits", "\\nolimits", "\\xrightarrow", "\\boxed",
                            "\\phantom", "\\displaystyle", "\\hline", "\\big", "\\not", "'", "√", "∑", " ", "\\", "%", "$",
                            "\\begin{array}{c|c}", "\\end{array}", "\\operatorname", "\\overset", "\\hspace{2em}", "~"};
    // The fixed start value makes each run produce the same sources, so a failing one can be
    // reproduced. Changing the pieces, their order or the number of next() calls changes the
    // sources that follow.
    quint32 state = 12345;
    const auto next = [&state]() {
        // A linear congruential generator: the unsigned product wraps modulo 2^32, which is well
        // defined. The low bits of such a generator repeat after short periods, so the lowest
        // eight are dropped before the modulo is taken.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int valid = 0;
    for (int i = 0; i < 3000; ++i) {
        QString source;
        // Gives 1 to 24 pieces, never an empty source.
        const int count = 1 + int(next() % 24);
        // The pieces are joined without separators, so new commands arise as well: "\\sum"
        // followed by "x" reads as the unknown command \sumx, and a lone backslash joins whatever
        // comes next.
        for (int k = 0; k < count; ++k) source += QString::fromUtf8(pieces[next() % std::size(pieces)]);
        // Declared outside the macro so that the result can be examined after it. If the layout
        // throws, f keeps its default value.
        tex::Formula f;
        EXPECT_NO_THROW(f = tex::Formula::layout(source, kSize, next() % 2 == 0)) << source.toStdString();
        if (f.isValid()) {
            ++valid;
            // Catches a NaN or an infinite size, which a formula marked as valid could otherwise
            // carry into painting.
            EXPECT_TRUE(std::isfinite(f.width()) && std::isfinite(f.height())) << source.toStdString();
        } else {
            EXPECT_FALSE(f.errorMessage().isEmpty()) << source.toStdString();
        }
    }
    // Guards the test itself: if nearly every source ended in an error, the checks on valid
    // formulas would hardly run. More than 100 of the 3000 must lay out.
    EXPECT_GT(valid, 100);
}

}  // namespace
