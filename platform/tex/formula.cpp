/*
 * Turns formula source into positioned glyphs and rules, then paints them. Formula::layout parses
 * the source, runs the Layouter over the parsed list and groups the resulting glyphs into runs;
 * paint replays those runs and rules at a given origin. Inside the Layouter, list lays out a
 * sequence through node, which takes the base from nucleus and hands it to scripts or limits; the
 * builders for fractions, radicals, arrays and the like call list again for their parts. Sizes and
 * styles travel down in a Ctx, measurements travel up in a Box. Font data is in font units with y
 * upwards, while boxes are in pixels with y downwards, so lengths pass through the scale k and
 * vertical signs flip.
 */
#include "platform/tex/formula.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/tex/tex_parser.h"

namespace tex {

namespace {

using C = hb_ot_math_constant_t;

// A laid-out piece: origin at the left end of its baseline, y downwards.
struct Box {
    // Width, height above the baseline and depth below it, in pixels. The depth can be negative
    // for something that floats wholly above the baseline, such as a small glyph after
    // centerOnAxis.
    qreal w = 0, h = 0, d = 0;
    std::vector<FormulaGlyph> glyphs;
    std::vector<FormulaRule> rules;
    qreal italic = 0;                 // italic correction of a single glyph
    std::optional<GlyphRef> single;   // the glyph when the box is one character
    // Minus one means unknown; accent then centres the mark over the base instead of aligning
    // attachment points.
    qreal accentX = -1;               // top accent attachment (px), when known
    // The pixel size at which `single` was drawn, needed to scale font data of that glyph later,
    // when the Ctx it came from is gone.
    qreal singleSize = 0;

    // Copies the pieces of `b` moved by (dx, dy) but leaves w, h and d alone, so whoever calls
    // this must set the measurements. The glyph's ink rectangle has to move together with its
    // origin.
    void add(const Box& b, qreal dx, qreal dy) {
        for (FormulaGlyph g : b.glyphs) {
            g.origin += QPointF(dx, dy);
            g.ink.translate(dx, dy);
            glyphs.push_back(g);
        }
        for (FormulaRule r : b.rules) {
            r.rect.translate(dx, dy);
            rules.push_back(r);
        }
    }
    // Places `b` at the right end, on the baseline shifted by dy (down positive).
    void append(const Box& b, qreal dy = 0) {
        // Uses the old width as the offset, so this must come before w grows.
        add(b, w, dy);
        w += b.w;
        // A downward shift takes from the height and adds to the depth: with h 5, d 1 and dy 2,
        // the piece reaches 3 above and 3 below this baseline.
        h = std::max(h, b.h - dy);
        d = std::max(d, b.d + dy);
    }
};

// The settings a list is laid out with. Methods receive it by const reference and change a copy,
// so a style or colour set for one part cannot leak to its siblings.
struct Ctx {
    Style style = Style::text;
    // Cramped material gets the smaller superscript shift; denominators, radicands, subscripts and
    // accented bases are laid out this way.
    bool cramped = false;
    // Pixel size of display and text style. Script sizes are derived from it in size(), so it
    // stays the same however deep the nesting goes.
    qreal base = 16;
    QColor color;
    qreal middleTarget = 0;  // the size of \middle delimiters inside \left … \right
};

// Relies on the Style values running from display through text and script to scriptScript. The
// smallest style maps to itself, so deep nesting stops shrinking.
Style scriptStyleOf(Style s) { return s <= Style::text ? Style::script : Style::scriptScript; }
// Goes one step down per level, unlike scripts: a fraction in display style has text style parts,
// and a fraction inside those has script style parts.
Style fractionStyleOf(Style s) {
    switch (s) {
    case Style::display: return Style::text;
    case Style::text: return Style::script;
    default: return Style::scriptScript;
    }
}

// Maps a plain character to its code point in the Unicode mathematical alphabets, by its offset
// from the start of a contiguous range. Normal 'b' becomes 0x1D44E + 1 = 0x1D44F. Characters
// without a counterpart come back unchanged, and charBox copes with fonts that lack the mapped
// one.
char32_t mapVariant(char32_t c, Variant v) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
    const bool greekLower = c >= 0x3B1 && c <= 0x3C9, greekUpper = c >= 0x391 && c <= 0x3A9;
    switch (v) {
    case Variant::normal:
        // Italic h is encoded apart from the other italic letters, so this test must come before
        // the lower case range.
        if (c == 'h') return 0x210E;
        if (upper) return 0x1D434 + (c - 'A');
        if (lower) return 0x1D44E + (c - 'a');
        if (greekLower) return 0x1D6FC + (c - 0x3B1);
        // These Greek symbol forms and the dotless i and j lie outside the contiguous ranges and
        // need their own entries. Capital Greek and digits fall through to the default and stay
        // upright.
        switch (c) {
        case 0x3F5: return 0x1D716;
        case 0x3D1: return 0x1D717;
        case 0x3F0: return 0x1D718;
        case 0x3D5: return 0x1D719;
        case 0x3F1: return 0x1D71A;
        case 0x3D6: return 0x1D71B;
        case 0x131: return 0x1D6A4;
        case 0x237: return 0x1D6A5;
        default: return c;
        }
    case Variant::upright: return c;
    case Variant::bold:
        if (upper) return 0x1D400 + (c - 'A');
        if (lower) return 0x1D41A + (c - 'a');
        if (digit) return 0x1D7CE + (c - '0');
        if (greekUpper) return 0x1D6A8 + (c - 0x391);
        if (greekLower) return 0x1D6C2 + (c - 0x3B1);
        return c;
    case Variant::boldItalic:
        if (upper) return 0x1D468 + (c - 'A');
        if (lower) return 0x1D482 + (c - 'a');
        // Unicode has no bold italic digits, so the plain bold ones stand in.
        if (digit) return 0x1D7CE + (c - '0');
        if (greekLower) return 0x1D736 + (c - 0x3B1);
        return c;
    case Variant::doubleStruck: {
        // These letters were encoded outside the alphabet's block, which leaves gaps in it. The
        // lookup must precede the offset arithmetic, or C would land on an unassigned code point.
        static const QHash<char32_t, char32_t> holes{{'C', 0x2102}, {'H', 0x210D}, {'N', 0x2115}, {'P', 0x2119},
                                                     {'Q', 0x211A}, {'R', 0x211D}, {'Z', 0x2124}};
        if (holes.contains(c)) return holes.value(c);
        if (upper) return 0x1D538 + (c - 'A');
        if (lower) return 0x1D552 + (c - 'a');
        if (digit) return 0x1D7D8 + (c - '0');
        return c;
    }
    case Variant::calligraphic: {
        // More gaps of the same kind, here in lower case as well. Digits have no form in this
        // alphabet and are returned as they are.
        static const QHash<char32_t, char32_t> holes{{'B', 0x212C}, {'E', 0x2130}, {'F', 0x2131}, {'H', 0x210B},
                                                     {'I', 0x2110}, {'L', 0x2112}, {'M', 0x2133}, {'R', 0x211B},
                                                     {'e', 0x212F}, {'g', 0x210A}, {'o', 0x2134}};
        if (holes.contains(c)) return holes.value(c);
        if (upper) return 0x1D49C + (c - 'A');
        if (lower) return 0x1D4B6 + (c - 'a');
        return c;
    }
    case Variant::sansSerif:
        if (upper) return 0x1D5A0 + (c - 'A');
        if (lower) return 0x1D5BA + (c - 'a');
        if (digit) return 0x1D7E2 + (c - '0');
        return c;
    case Variant::monospace:
        if (upper) return 0x1D670 + (c - 'A');
        if (lower) return 0x1D68A + (c - 'a');
        if (digit) return 0x1D7F6 + (c - '0');
        return c;
    }
    return c;
}

// Inter-atom spacing in mu: positive always, negative only in display and text styles.
constexpr int kSpacing[8][8] = {
    {0, 3, -4, -5, 0, 0, 0, -3},     // ord
    {3, 3, 0, -5, 0, 0, 0, -3},      // op
    {-4, -4, 0, 0, -4, 0, 0, -4},    // bin
    {-5, -5, 0, 0, -5, 0, 0, -5},    // rel
    {0, 0, 0, 0, 0, 0, 0, 0},        // open
    {0, 3, -4, -5, 0, 0, 0, -3},     // close
    {-3, -3, 0, -3, -3, -3, -3, -3}, // punct
    {-3, 3, -4, -5, -3, 0, -3, -3},  // inner
};

// Does the layout for one font. It keeps a reference to that font and no other state, so the font
// must outlive it and the result depends on the arguments alone.
class Layouter {
public:
    explicit Layouter(const MathFont& font) : _f(font) {}

    Box list(const MathList& items, const Ctx& ctx, AtomType* firstType = nullptr, AtomType* lastType = nullptr);

private:
    const MathFont& _f;

    // The font states script sizes as percentages of the base: with base 20 and a script
    // percentage of 70, script style is 14 px.
    qreal size(const Ctx& c) const {
        switch (c.style) {
        case Style::script: return c.base * _f.constant(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0;
        case Style::scriptScript: return c.base * _f.constant(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN) / 100.0;
        default: return c.base;
        }
    }
    // Pixels per font unit at the size of this context.
    qreal k(const Ctx& c) const { return size(c) / _f.unitsPerEm(); }
    // Reads a font constant as pixels at the size of `c`, so it matters which context is passed:
    // scripts uses the script's context for the baseline drops and the base's for the shifts. A
    // constant of 250 at 10 px with 1000 units per em gives 2.5 px. Percentage constants must be
    // read from the font directly.
    qreal con(const Ctx& c, C which) const { return _f.constant(which) * k(c); }
    qreal em(const Ctx& c) const { return size(c); }

    // Copies base size and colour into a new style. The \middle target is cleared because it was
    // measured for the enclosing list, not for a script or a fraction part inside it.
    static Ctx withStyle(const Ctx& c, Style s, bool cramped) {
        Ctx n = c;
        n.style = s;
        n.cramped = cramped;
        n.middleTarget = 0;
        return n;
    }

    // Measures one glyph and makes it the single content of a box. Height and depth come from the
    // ink, width from the advance. A `pixelSize` that is not positive means the size of the
    // context.
    Box glyphBox(GlyphRef g, const Ctx& c, qreal pixelSize = -1) const {
        const qreal px = pixelSize > 0 ? pixelSize : size(c);
        const qreal s = px / _f.unitsPerEm();
        const QRectF ink = _f.inkBox(g);
        Box b;
        b.w = _f.advance(g) * s;
        b.h = std::max<qreal>(0, ink.bottom() * s);  // inkBox is y-up: bottom() is the top edge
        // Clamped at zero, as the height is, so a glyph wholly above the baseline has depth 0
        // rather than a negative one.
        b.d = std::max<qreal>(0, -ink.top() * s);
        b.italic = _f.italicCorrection(g) * s;
        b.single = g;
        b.singleSize = px;
        b.accentX = _f.topAccentAttachment(g) * s;
        FormulaGlyph fg;
        fg.slot = g.slot;
        fg.glyph = g.glyph;
        fg.size = px;
        fg.color = c.color;
        // Flips the ink box to y downwards: ink from -200 to 700 units at a scale of 0.01 becomes
        // a rectangle from y -7 to y 2.
        fg.ink = QRectF(QPointF(ink.left() * s, -ink.bottom() * s), QPointF(ink.right() * s, -ink.top() * s));
        b.glyphs.push_back(fg);
        return b;
    }

    // Tries the styled code point, then the plain character, then the replacement character
    // U+FFFD. If the font has none of them the box is empty, so the formula is still laid out.
    Box charBox(char32_t cp, Variant v, const Ctx& c) const {
        const char32_t mapped = mapVariant(cp, v);
        std::optional<GlyphRef> g = _f.glyphFor(mapped);
        if (!g && mapped != cp) g = _f.glyphFor(cp);
        if (!g) g = _f.glyphFor(0xFFFD);
        if (!g) return Box{};
        return glyphBox(*g, c);
    }

    // `top` is the upper edge, negative above the baseline. The box reports no size of its own, so
    // callers add the rule's thickness to their measurements themselves.
    static Box rule(qreal x, qreal top, qreal w, qreal t, const QColor& color) {
        Box b;
        b.rules.push_back(FormulaRule{QRectF(x, top, w, t), color});
        return b;
    }

    // Moves the box so that its middle lies on the maths axis, the height of a fraction bar. With
    // h 10, d 2 and axis 3 the shift is 1, giving h 9 and d 3, whose middle is again 3. The total
    // extent does not change.
    static void centerOnAxis(Box& b, qreal axis) {
        const qreal shift = (b.h - b.d) / 2 - axis;  // move down by shift
        Box moved;
        moved.add(b, 0, shift);
        moved.w = b.w;
        moved.h = b.h - shift;
        moved.d = b.d + shift;
        moved.single = b.single;
        moved.italic = b.italic;
        b = std::move(moved);
    }

    // A glyph grown to at least `target` (vertical: height + depth; horizontal: width).
    Box stretched(char32_t cp, qreal target, bool vertical, const Ctx& c) const;
    Box delimiter(char32_t cp, qreal target, const Ctx& c) const {
        // Code point 0 stands for an absent delimiter, which still takes a small blank width.
        if (cp == 0) {
            Box b;
            b.w = 0.12 * em(c);
            return b;
        }
        Box b = stretched(cp, target, true, c);
        centerOnAxis(b, con(c, HB_OT_MATH_CONSTANT_AXIS_HEIGHT));
        return b;
    }

    Box node(const Node& n, const Ctx& c, AtomType& type);
    Box nucleus(const Node& n, const Ctx& c, AtomType& type, bool& limitsDisplay);
    Box scripts(Box base, const Node& n, const Ctx& c, bool isLargeOp);
    Box limits(Box base, const Node& n, const Ctx& c);
    Box fraction(const Node& n, const Ctx& c);
    Box radical(const Node& n, const Ctx& c);
    Box delimited(const Node& n, const Ctx& c);
    Box accent(const Node& n, const Ctx& c);
    Box array(const Node& n, const Ctx& c);
    Box stack(const Node& n, const Ctx& c);
    Box text(const QString& s, Variant v, const Ctx& c);
    Box large(const Node& n, const Ctx& c);
};

// Tries ever more costly ways to reach the target: a ready-made larger variant first, then an
// assembly of repeated pieces, and failing both the last variant, which may fall short. The result
// can therefore be smaller or larger than asked, and callers must measure it.
Box Layouter::stretched(char32_t cp, qreal target, bool vertical, const Ctx& c) const {
    const std::optional<GlyphRef> base = _f.glyphFor(cp);
    if (!base) return Box{};
    // Variants and assemblies are looked up for the math font only, so a glyph found in another
    // slot keeps its normal size.
    if (base->slot != FontSlot::math) return glyphBox(*base, c);
    const qreal s = k(c);
    const auto variants = _f.variants(base->glyph, vertical);
    // Takes the first variant that is long enough, which is the smallest one as long as the font
    // lists them in ascending order. A target of 0 picks the first entry.
    for (const auto& [glyph, advance] : variants) {
        if (advance * s >= target) return glyphBox(GlyphRef{FontSlot::math, glyph}, c);
    }
    const auto parts = _f.assembly(base->glyph, vertical);
    if (parts.empty()) return glyphBox(GlyphRef{FontSlot::math, variants.empty() ? base->glyph : variants.back().first}, c);

    // Repeat the extenders until the assembly can reach the target with the least overlap.
    const qreal overlapMin = _f.minConnectorOverlap(vertical);
    // From here on lengths are in font units, like the parts' advances and connectors.
    const qreal goal = target / s;
    int repeats = 0;
    std::vector<AssemblyPart> seq;
    // Adds one more copy of the extenders per round. With ends of 500, an extender of 300, a least
    // overlap of 50 and a goal of 1500, the totals are 950, 1200, 1450 and 1700, so it stops at
    // three repeats. The cap ends the loop when extenders are absent or add no length.
    for (;; ++repeats) {
        seq.clear();
        for (const AssemblyPart& p : parts) {
            if (!p.extender) seq.push_back(p);
            else
                for (int r = 0; r < repeats; ++r) seq.push_back(p);
        }
        qreal total = 0;
        for (const AssemblyPart& p : seq) total += p.fullAdvance;
        // The size is converted before subtracting, so an empty sequence gives -1, clamped to 0,
        // instead of wrapping round as an unsigned number would.
        total -= overlapMin * std::max<qreal>(0, qreal(seq.size()) - 1);
        if (total >= goal || repeats > 200) break;
    }
    qreal sum = 0;
    for (const AssemblyPart& p : seq) sum += p.fullAdvance;
    // Spreads the surplus evenly over the joints. In the example above the five pieces sum to
    // 1900, so (1900 - 1500) / 4 = 100 units overlap at each joint and the assembly measures
    // exactly 1500.
    qreal overlap = seq.size() > 1 ? (sum - goal) / (seq.size() - 1) : 0;
    overlap = std::max(overlap, overlapMin);
    // No overlap may exceed the shorter of the connectors that meet.
    qreal maxOverlap = 1e9;
    for (size_t i = 1; i < seq.size(); ++i)
        maxOverlap = std::min(maxOverlap, std::min(seq[i - 1].endConnector, seq[i].startConnector));
    // The upper limit is itself kept from falling below the font's minimum, so that minimum wins
    // over connectors that are too short. When the connectors limit the overlap, the assembly
    // turns out longer than the goal.
    if (seq.size() > 1) overlap = std::min(overlap, std::max(maxOverlap, overlapMin));

    Box b;
    qreal cursor = 0;  // font units along the direction
    qreal minPerp = 0, maxPerp = 0;
    for (const AssemblyPart& p : seq) {
        Box g = glyphBox(GlyphRef{FontSlot::math, p.glyph}, c);
        const QRectF ink = _f.inkBox(GlyphRef{FontSlot::math, p.glyph});
        if (vertical) {
            // The piece's ink bottom sits at the cursor (y up from the assembly's bottom).
            const qreal dy = -(cursor - ink.top()) * s;  // move the glyph baseline
            // A piece whose ink starts 200 units below its own baseline is lifted by 200 units at
            // cursor 0, so that its ink rather than its baseline starts there.
            b.add(g, 0, dy);
            b.w = std::max(b.w, g.w);
        } else {
            b.add(g, cursor * s, 0);
            minPerp = std::min(minPerp, -g.d);
            maxPerp = std::max(maxPerp, g.h);
        }
        cursor += p.fullAdvance - overlap;
    }
    // The loop subtracted an overlap after the last piece too, where nothing follows; this gives
    // it back.
    cursor += overlap;
    if (vertical) {
        // A vertical assembly stands wholly on the baseline. Callers position it afterwards:
        // delimiter centres it on the axis, and radical aligns its top with the bar.
        b.h = cursor * s;
        b.d = 0;
    } else {
        b.w = cursor * s;
        b.h = maxPerp;
        b.d = -minPerp;
    }
    return b;
}

Box Layouter::text(const QString& s, Variant v, const Ctx& c) {
    Box b;
    // Converted to whole code points, since the mathematical letters lie beyond 16 bits and a
    // surrogate half has no glyph.
    const std::u32string chars = s.toStdU32String();
    for (char32_t ch : chars) {
        // Spaces become blank widths and never reach the font: a third of an em for ordinary and
        // no-break spaces, and below a full em or a sixth for the em and thin space.
        if (ch == ' ' || ch == 0xA0) {
            Box space;
            space.w = em(c) / 3;
            b.append(space);
            continue;
        }
        if (ch == 0x2003 || ch == 0x2009) {
            Box space;
            space.w = ch == 0x2003 ? em(c) : em(c) / 6;
            b.append(space);
            continue;
        }
        const Variant mapped = v == Variant::normal ? Variant::normal : v == Variant::upright ? Variant::upright : v;
        b.append(charBox(ch, mapped, c));
    }
    b.single.reset();
    return b;
}

// Outside display style the operator keeps its normal glyph. In display style it takes the first
// variant of at least the font's minimum height, or the last one when none is tall enough.
Box Layouter::large(const Node& n, const Ctx& c) {
    const std::optional<GlyphRef> base = _f.glyphFor(n.cp);
    if (!base) return Box{};
    GlyphRef g = *base;
    if (c.style == Style::display && base->slot == FontSlot::math) {
        const qreal minHeight = _f.constant(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT);
        const auto variants = _f.variants(base->glyph, true);
        for (const auto& [glyph, advance] : variants) {
            g = GlyphRef{FontSlot::math, glyph};
            // Both values are in font units, so no scaling is needed. `g` is set before the test,
            // which is what leaves the last variant in place when the loop runs out.
            if (advance >= minHeight) break;
        }
    }
    Box b = glyphBox(g, c);
    const qreal italic = b.italic;
    centerOnAxis(b, con(c, HB_OT_MATH_CONSTANT_AXIS_HEIGHT));
    b.italic = italic;
    return b;
}

// Lays out a node without its scripts. It reports through `type` the atom type used for spacing,
// and through `limitsDisplay` whether scripts would by default go above and below.
Box Layouter::nucleus(const Node& n, const Ctx& c, AtomType& type, bool& limitsDisplay) {
    type = n.atom;
    limitsDisplay = false;
    switch (n.kind) {
    case Node::symbol: return charBox(n.cp, n.variant, c);
    case Node::group: {
        Box b = list(n.body, c);
        if (n.body.size() == 1 && n.body.front()->kind == Node::symbol && !n.body.front()->sup && !n.body.front()->sub) {
            // Keep what accents and scripts need to know of a single character.
            Box one = charBox(n.body.front()->cp, n.body.front()->variant, c);
            b.single = one.single;
            b.italic = one.italic;
            b.accentX = one.accentX;
        }
        if (type == AtomType::op) limitsDisplay = c.style == Style::display;
        return b;
    }
    case Node::textRun: return text(n.text, n.variant, c);
    case Node::opName: {
        Box b = text(n.text, Variant::upright, c);
        // For named and large operators `stretchy` says that they take limits in display style; it
        // has nothing to do with growing the glyph.
        limitsDisplay = n.stretchy && n.atom == AtomType::op && c.style == Style::display;
        return b;
    }
    case Node::large: {
        limitsDisplay = n.stretchy && c.style == Style::display;
        return large(n, c);
    }
    case Node::fraction: return fraction(n, c);
    case Node::radical: return radical(n, c);
    case Node::delimited: return delimited(n, c);
    case Node::middle: {
        // The target is 0 outside \left and \right and during the first pass of delimited, which
        // yields the smallest variant.
        const qreal target = c.middleTarget > 0 ? c.middleTarget : 0;
        return delimiter(n.cp, target, c);
    }
    case Node::bigDelimiter: {
        // Heights in ems for sizes 1 to 4, with values outside that range clamped. Size 3 at 10 px
        // asks for a delimiter of 24 px.
        static const qreal sizes[] = {1.2, 1.8, 2.4, 3.0};
        return delimiter(n.cp, sizes[std::clamp(n.size, 1, 4) - 1] * em(c), c);
    }
    case Node::accent: {
        Box b = accent(n, c);
        limitsDisplay = n.atom == AtomType::op;  // braces take their label as a limit
        return b;
    }
    case Node::rule: {
        const Box inner = list(n.body, withStyle(c, c.style, true));
        Box b;
        b.add(inner, 0, 0);
        b.w = inner.w;
        b.h = inner.h;
        b.d = inner.d;
        if (!n.under) {
            const qreal gap = con(c, HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP);
            const qreal t = con(c, HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS);
            // The bar's upper edge lies a gap and a thickness above the content, and negative y is
            // up. The extra ascender added below is blank room over the bar, so stacked bars keep
            // apart.
            b.add(rule(0, -(inner.h + gap + t), inner.w, t, c.color), 0, 0);
            b.h = inner.h + gap + t + con(c, HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER);
        } else {
            const qreal gap = con(c, HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP);
            const qreal t = con(c, HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS);
            b.add(rule(0, inner.d + gap, inner.w, t, c.color), 0, 0);
            b.d = inner.d + gap + t + con(c, HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER);
        }
        return b;
    }
    case Node::space: {
        Box b;
        b.w = n.amount * em(c);
        return b;
    }
    case Node::phantom: {
        const Box inner = list(n.body, c);
        Box b;
        // Takes the measurements but not the glyphs, so space is reserved and nothing is painted.
        // Width and height are kept independently.
        b.w = n.phantomWidth ? inner.w : 0;
        b.h = n.phantomHeight ? inner.h : 0;
        b.d = n.phantomHeight ? inner.d : 0;
        return b;
    }
    case Node::boxed: {
        const Box inner = list(n.body, c);
        const qreal pad = 0.3 * em(c);
        // At least half a pixel, so the frame does not fade away at small sizes.
        const qreal t = std::max<qreal>(0.5, con(c, HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS));
        Box b;
        // The content moves right by padding and frame but stays on its baseline. At 10 px with a
        // frame of 0.5, a content width of 20 gives a box of 20 + 2 * 3.5 = 27.
        b.add(inner, pad + t, 0);
        b.w = inner.w + 2 * (pad + t);
        b.h = inner.h + pad + t;
        b.d = inner.d + pad + t;
        b.add(rule(0, -b.h, b.w, t, c.color), 0, 0);
        b.add(rule(0, b.d - t, b.w, t, c.color), 0, 0);
        b.add(rule(0, -b.h, t, b.h + b.d, c.color), 0, 0);
        b.add(rule(b.w - t, -b.h, t, b.h + b.d, c.color), 0, 0);
        return b;
    }
    case Node::colored: {
        // Copies the whole context rather than using withStyle, so the \middle target survives a
        // colour change inside \left and \right.
        Ctx inner = c;
        inner.color = n.color;
        return list(n.body, inner);
    }
    case Node::styleChange: return list(n.body, withStyle(c, *n.style, c.cramped));
    case Node::array: return array(n, c);
    case Node::stack: return stack(n, c);
    }
    return Box{};
}

// Adds scripts to a nucleus in one of two ways. A `limits` value of -1 forces them to the side and
// 1 forces them above and below an operator; otherwise the nucleus decides, normally by display
// style.
Box Layouter::node(const Node& n, const Ctx& c, AtomType& type) {
    bool limitsDisplay = false;
    Box base = nucleus(n, c, type, limitsDisplay);
    if (!n.sup && !n.sub) return base;
    const bool useLimits = (limitsDisplay && n.limits != -1) || (n.limits == 1 && (type == AtomType::op));
    if (useLimits) return limits(std::move(base), n, c);
    return scripts(std::move(base), n, c, n.kind == Node::large);
}

// Sets superscript and subscript to the right of the base. It first finds both baseline shifts
// from font constants and collision rules, then places the boxes and widens the result.
Box Layouter::scripts(Box base, const Node& n, const Ctx& c, bool isLargeOp) {
    const Ctx supCtx = withStyle(c, scriptStyleOf(c.style), c.cramped);
    const Ctx subCtx = withStyle(c, scriptStyleOf(c.style), true);
    std::optional<Box> sup, sub;
    if (n.sup) sup = list(*n.sup, supCtx);
    if (n.sub) sub = list(*n.sub, subCtx);

    const bool charBase = base.single.has_value() && !isLargeOp;
    // Scripts on a single character start from the font's standard shifts. On a composite or large
    // base they hang from its top and bottom edges, so that a tall bracket carries its exponent
    // near its upper corner.
    qreal up = charBase ? 0 : base.h - con(supCtx, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX);
    qreal down = charBase ? 0 : base.d + con(subCtx, HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN);
    if (sup) {
        // The largest demand wins: the edge of the base, the standard shift, or the shift that
        // keeps the superscript's bottom at its least height above the baseline.
        up = std::max({up,
                       con(c, c.cramped ? HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED : HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP),
                       sup->d + con(c, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN)});
    }
    if (sub && !sup) {
        down = std::max({down, con(c, HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN), sub->h - con(c, HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX)});
    }
    if (sub && sup) {
        down = std::max(down, con(c, HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN));
        const qreal gapMin = con(c, HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN);
        const qreal gap = (up - sup->d) - (sub->h - down);
        // First the subscript moves down to open the gap, then both move up together if the
        // superscript's bottom is still low. With up 5, superscript depth 1, subscript height 4,
        // down 2 and a least gap of 3, the gap is 2, so down becomes 3. A bottom limit of 4.5 then
        // lifts both by 0.5, to 5.5 and 2.5, and the gap stays 3.
        if (gap < gapMin) {
            down += gapMin - gap;
            const qreal maxBottom = con(c, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT);
            const qreal lift = maxBottom - (up - sup->d);
            if (lift > 0) {
                up += lift;
                down -= lift;
            }
        }
    }
    const qreal italic = base.italic;
    Box b = std::move(base);
    const qreal baseW = b.w;
    // With scripts attached this is no longer one character, so outer scripts and accents must not
    // treat it as such.
    b.single.reset();
    qreal right = baseW;
    if (sup) {
        qreal kern = 0;
        if (b.glyphs.size() == 1 && charBase) {
            const GlyphRef g{b.glyphs.front().slot, b.glyphs.front().glyph};
            // The font's kerning is looked up at the height of the superscript's bottom edge,
            // converted to font units for the query and back to pixels afterwards.
            kern = _f.kerning(g, HB_OT_MATH_KERN_TOP_RIGHT, (up - sup->d) / k(c)) * k(c);
        }
        // After a large operator the superscript starts at its advance and the subscript moves
        // left by the italic correction; after a letter the superscript moves right by it.
        const qreal x = baseW + (charBase ? italic : 0) + kern;
        b.add(*sup, x, -up);
        b.h = std::max(b.h, up + sup->h);
        b.d = std::max(b.d, sup->d - up);
        right = std::max(right, x + sup->w);
    }
    if (sub) {
        const qreal x = baseW - (isLargeOp ? italic : 0);
        b.add(*sub, x, down);
        b.d = std::max(b.d, down + sub->d);
        b.h = std::max(b.h, sub->h - down);
        // The two scripts share the space beside the base, so the wider one decides the width and
        // they are not added up.
        right = std::max(right, x + sub->w);
    }
    b.w = right + con(c, HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT);
    b.italic = 0;
    return b;
}

// Stacks the scripts above and below the base, centred on the widest of the three. The baseline
// stays that of the base.
Box Layouter::limits(Box base, const Node& n, const Ctx& c) {
    const Ctx sctx = withStyle(c, scriptStyleOf(c.style), c.cramped);
    std::optional<Box> sup, sub;
    if (n.sup) sup = list(*n.sup, sctx);
    if (n.sub) sub = list(*n.sub, withStyle(c, scriptStyleOf(c.style), true));
    const qreal italic = base.italic;
    const qreal width = std::max({base.w, sup ? sup->w : 0, sub ? sub->w : 0});
    Box b;
    b.w = width;
    const qreal baseX = (width - base.w) / 2;
    b.add(base, baseX, 0);
    b.h = base.h;
    b.d = base.d;
    if (sup) {
        // Satisfies two minimums at once: the distance from the top of the base to the limit's
        // baseline, and the clear gap under the limit's lowest ink. The second one wins for limits
        // with deep descenders.
        const qreal shift = std::max(con(c, HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN) + base.h,
                                     base.h + con(c, HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN) + sup->d);
        // A slanted operator such as an integral leans right at the top, so the upper limit moves
        // right by half its italic correction and the lower one left by as much.
        b.add(*sup, (width - sup->w) / 2 + italic / 2, -shift);
        b.h = shift + sup->h;
    }
    if (sub) {
        const qreal shift = std::max(con(c, HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN) + base.d,
                                     base.d + con(c, HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN) + sub->h);
        b.add(*sub, (width - sub->w) / 2 - italic / 2, shift);
        b.d = shift + sub->d;
    }
    return b;
}

// Places numerator and denominator around the maths axis, with a bar or without, and then adds
// delimiters if the node asks for them. An explicit style on the node replaces the surrounding one
// before anything is measured.
Box Layouter::fraction(const Node& n, const Ctx& outer) {
    Ctx c = outer;
    if (n.style) c = withStyle(outer, *n.style, outer.cramped);
    // `under` marks a continued fraction, whose parts stay in display style instead of shrinking
    // with each level.
    const Ctx numCtx = n.under ? withStyle(c, Style::display, c.cramped) : withStyle(c, fractionStyleOf(c.style), c.cramped);
    const Ctx denCtx = n.under ? withStyle(c, Style::display, true) : withStyle(c, fractionStyleOf(c.style), true);
    Box num = list(n.body, numCtx);
    const Box den = list(n.body2, denCtx);
    if (n.under) {  // a continued fraction's numerator stands on a strut
        num.h = std::max(num.h, 0.7 * em(c) * 1.2);
        num.d = std::max(num.d, 0.3 * em(c) * 1.2);
    }
    const bool display = c.style == Style::display;
    const qreal axis = con(c, HB_OT_MATH_CONSTANT_AXIS_HEIGHT);
    // A negative thickness means the font's own, 0 means no bar, and a positive value is used as
    // it stands.
    const qreal t = n.thickness < 0 ? con(c, HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS) : n.thickness;
    qreal up, down;
    if (t > 0) {
        up = con(c, display ? HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP);
        down = con(c, display ? HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN
                              : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN);
        const qreal gapNum = con(c, display ? HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN);
        const qreal gapDen = con(c, display ? HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN);
        // Keeps the least gap between the bar's edges and both parts. With axis 4, bar 1, gaps 1,
        // numerator depth 2 and denominator height 6, `up` is at least 4 + 0.5 + 1 + 2 = 7.5 and
        // `down` at least 6 + 1 + 0.5 - 4 = 3.5.
        up = std::max(up, axis + t / 2 + gapNum + num.d);
        down = std::max(down, den.h + gapDen + t / 2 - axis);
    } else {
        up = con(c, display ? HB_OT_MATH_CONSTANT_STACK_TOP_DISPLAY_STYLE_SHIFT_UP : HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP);
        down = con(c, display ? HB_OT_MATH_CONSTANT_STACK_BOTTOM_DISPLAY_STYLE_SHIFT_DOWN : HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN);
        const qreal gapMin = con(c, display ? HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN : HB_OT_MATH_CONSTANT_STACK_GAP_MIN);
        // Without a bar just the distance between the parts counts, and a shortfall is split
        // evenly: a gap of 3 where 5 is needed moves each part by 1.
        const qreal gap = (up - num.d) - (den.h - down);
        if (gap < gapMin) {
            up += (gapMin - gap) / 2;
            down += (gapMin - gap) / 2;
        }
    }
    const qreal pad = 0.12 * em(c);
    const qreal inner = std::max(num.w, den.w);
    Box b;
    b.w = inner + 2 * pad;
    b.add(num, pad + (inner - num.w) / 2, -up);
    b.add(den, pad + (inner - den.w) / 2, down);
    if (t > 0) b.add(rule(pad, -(axis + t / 2), inner, t, c.color), 0, 0);
    b.h = up + num.h;
    b.d = down + den.d;
    if (n.left || n.right) {
        // Delimiters are centred on the axis, so they must cover twice the larger reach from it.
        // With h 12, d 6 and axis 4 the reaches are 8 and 10, hence a target of 20.
        const qreal target = 2 * std::max(b.h - axis, b.d + axis);
        Box out;
        out.append(delimiter(n.left, target, c));
        out.append(b);
        out.append(delimiter(n.right, target, c));
        return out;
    }
    return b;
}

// Measures the content, picks a surd tall enough for it, and then adjusts the gap to the surd it
// got. The bar is a separate rule joined to the surd's right end.
Box Layouter::radical(const Node& n, const Ctx& c) {
    const Box inner = list(n.body, withStyle(c, c.style, true));
    const bool display = c.style == Style::display;
    qreal gap = con(c, display ? HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP : HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP);
    const qreal t = con(c, HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS);
    const qreal needed = inner.h + inner.d + gap + t;
    Box surd = stretched(0x221A, needed, true, c);
    const qreal surdTotal = surd.h + surd.d;
    // A surd taller than needed would leave the surplus below the content, so half of it goes into
    // the gap above. With 12 needed and 16 received, the gap grows by 2.
    if (surdTotal > needed) gap += (surdTotal - needed) / 2;
    // The surd's top meets the bar's top.
    const qreal barTop = inner.h + gap + t;
    const qreal shift = surd.h - barTop;  // move the surd down by this
    Box b;
    qreal x = 0;
    if (!n.body2.empty()) {
        const Box degree = list(n.body2, withStyle(c, Style::scriptScript, false));
        const qreal before = con(c, HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE);
        const qreal after = con(c, HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE);
        // The raise is a percentage of the surd's full height, so it is read without con. The
        // degree's lowest ink then lies that far above the surd's bottom.
        const qreal raise = _f.constant(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT) / 100.0 * surdTotal;
        const qreal surdBottom = surd.d + shift;  // below the baseline
        const qreal degreeBaseline = surdBottom - raise - degree.d;
        b.add(degree, before, degreeBaseline);
        b.h = std::max(b.h, degree.h - degreeBaseline);
        // The kern after the degree is normally negative and tucks the surd under it. The clamp
        // keeps the surd from starting left of the box when the degree is narrow.
        x = std::max<qreal>(0, before + degree.w + after);
    }
    b.add(surd, x, shift);
    x += surd.w;
    b.add(rule(x, -barTop, inner.w, t, c.color), 0, 0);
    b.add(inner, x, 0);
    b.w = x + inner.w;
    b.h = std::max(b.h, barTop + con(c, HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER));
    b.d = std::max({inner.d, surd.d + shift, 0.0});
    return b;
}

// Lays out the body first, because the delimiters' size depends on it, and then surrounds it with
// delimiters.
Box Layouter::delimited(const Node& n, const Ctx& c) {
    const bool hasMiddle = std::any_of(n.body.begin(), n.body.end(), [](const NodePtr& x) { return x->kind == Node::middle; });
    Ctx inner = c;
    inner.middleTarget = 0;
    Box body = list(n.body, inner);
    const qreal axis = con(c, HB_OT_MATH_CONSTANT_AXIS_HEIGHT);
    const qreal delta = std::max(body.h - axis, body.d + axis);
    // Lets delimiters fall slightly short of tall content, by about a tenth or by half an em in
    // total, whichever is less. At 16 px a reach of 10 gives 18.02, by the first rule; a reach of
    // 50 gives 92, by the second.
    const qreal target = std::max(2 * delta * 0.901, 2 * delta - 0.5 * em(c));
    // The first pass used the smallest \middle delimiters because the target was unknown. A second
    // pass lays the body out again now that it is known; the target itself is not recomputed.
    if (hasMiddle) {
        inner.middleTarget = target;
        body = list(n.body, inner);
    }
    Box b;
    b.append(delimiter(n.left, target, c));
    b.append(body);
    b.append(delimiter(n.right, target, c));
    return b;
}

Box Layouter::accent(const Node& n, const Ctx& c) {
    Box base = list(n.body, withStyle(c, c.style, true));
    if (n.body.size() == 1 && n.body.front()->kind == Node::symbol && !n.body.front()->sup && !n.body.front()->sub) {
        const Box one = charBox(n.body.front()->cp, n.body.front()->variant, c);
        base.accentX = one.accentX;
        base.single = one.single;
    }
    // Braces and arrows span the full base and stand clear of it by a gap. Other stretchy marks
    // aim at nine tenths of the width and sit close to the base.
    const bool braceLike = n.cp == 0x23DE || n.cp == 0x23DF || n.cp == 0x2192 || n.cp == 0x2190 || n.cp == 0x2194;
    Box acc;
    if (n.stretchy) acc = stretched(n.cp, base.w * (braceLike ? 1.0 : 0.9), false, c);
    else acc = charBox(n.cp, Variant::upright, c);
    // The new box carries no single glyph, so scripts on an accented character are placed from its
    // edges, clear of the accent.
    Box b;
    b.w = base.w;
    b.add(base, 0, 0);
    b.h = base.h;
    b.d = base.d;
    if (n.under) {
        const qreal gap = 0.15 * em(c);
        // The mark's top, not its baseline, is to lie a gap below the base, so its own height is
        // included.
        const qreal y = base.d + gap + acc.h;
        b.add(acc, (base.w - acc.w) / 2, y);
        b.d = y + acc.d;
        return b;
    }
    qreal x;
    if (!n.stretchy && base.single && base.accentX >= 0) {
        // Lines up the attachment points of accent and base, which puts a hat over the top of a
        // slanted letter rather than over its middle. The accent's point is scaled by the size it
        // was drawn at; without a known glyph its middle is used.
        const qreal accAttach = acc.single ? _f.topAccentAttachment(*acc.single) * (acc.singleSize / _f.unitsPerEm()) : acc.w / 2;
        x = base.accentX - accAttach;
    } else {
        x = (base.w - acc.w) / 2;
    }
    qreal y;
    if (braceLike) {
        const qreal gap = 0.15 * em(c);
        y = -(base.h + gap + acc.d);
    } else {
        const qreal accentBase = con(c, HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT);
        // Fonts draw accents to fit bases up to the accent base height. With that at 6.5, a base 9
        // high raises the accent by 2.5, while one 5 high leaves it where the font drew it.
        y = -std::max<qreal>(0, base.h - accentBase);
    }
    b.add(acc, x, y);
    b.h = std::max(b.h, acc.h - y);
    b.w = std::max(b.w, x + acc.w);
    return b;
}

// Puts labels above and below either a normal base or an arrow stretched to fit them. The labels
// must be measured first, because the arrow's length follows from them.
Box Layouter::stack(const Node& n, const Ctx& c) {
    const Ctx sctx = withStyle(c, scriptStyleOf(c.style), c.cramped);
    const std::optional<Box> over = n.body2.empty() ? std::nullopt : std::optional<Box>(list(n.body2, sctx));
    const std::optional<Box> under = n.body3.empty() ? std::nullopt : std::optional<Box>(list(n.body3, withStyle(sctx, sctx.style, true)));
    Box base;
    if (n.stretchy) {
        const qreal labels = std::max(over ? over->w : 0, under ? under->w : 0);
        // The arrow extends past the wider label by 0.8 em in all and is at least 1.2 em long: at
        // 10 px, a label of 20 gives 28 and one of 2 gives 12.
        const qreal width = std::max(labels + 0.8 * em(c), 1.2 * em(c));
        base = stretched(n.cp, width, false, c);
        if (base.w < width) {  // a longer arrow from an assembly was not available: centre it
            Box padded;
            padded.add(base, (width - base.w) / 2, 0);
            padded.w = width;
            padded.h = base.h;
            padded.d = base.d;
            base = std::move(padded);
        }
    } else {
        base = list(n.body, c);
    }
    const qreal width = std::max({base.w, over ? over->w : 0, under ? under->w : 0});
    Box b;
    b.w = width;
    b.add(base, (width - base.w) / 2, 0);
    b.h = base.h;
    b.d = base.d;
    const qreal gapAbove = n.stretchy ? con(c, HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_ABOVE_MIN) : con(c, HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN);
    const qreal gapBelow = n.stretchy ? con(c, HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_BELOW_MIN) : con(c, HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN);
    if (over) {
        const qreal shift = base.h + gapAbove + over->d;
        b.add(*over, (width - over->w) / 2, -shift);
        b.h = shift + over->h;
    }
    if (under) {
        const qreal shift = base.d + gapBelow + under->h;
        b.add(*under, (width - under->w) / 2, shift);
        b.d = shift + under->d;
    }
    return b;
}

// Works in passes: lay out the cells to learn column widths and row heights, place the columns,
// place the rows, draw the lines, and finally centre the grid and add delimiters. Until the
// centring, y 0 is the top of the grid, not a baseline.
Box Layouter::array(const Node& n, const Ctx& c) {
    Style cellStyle = n.cellStyle.value_or(c.style == Style::display ? Style::text : c.style);
    if (n.small) cellStyle = Style::script;
    if (n.cellStyle == Style::display && c.style > Style::display && !n.alignedPairs && !n.casesLayout) cellStyle = Style::display;
    const Ctx cctx = withStyle(c, cellStyle, false);
    const size_t rowsCount = n.rows.size();
    size_t cols = 0;
    for (const auto& row : n.rows) cols = std::max(cols, row.size());
    std::vector<std::vector<Box>> cells(rowsCount);
    std::vector<qreal> colW(cols, 0), rowH(rowsCount, 0), rowD(rowsCount, 0);
    // Each row gets at least 0.84 em above and 0.36 em below its baseline, together 1.2 em, so
    // rows of short cells are spaced evenly and an empty row keeps its height.
    const qreal strutH = 0.7 * 1.2 * em(c), strutD = 0.3 * 1.2 * em(c);
    for (size_t r = 0; r < rowsCount; ++r) {
        rowH[r] = strutH;
        rowD[r] = strutD;
        for (size_t k2 = 0; k2 < n.rows[r].size(); ++k2) {
            // A copy, so that the atom inserted below does not end up in the parsed tree.
            MathList items = n.rows[r][k2];
            if (n.alignedPairs && k2 % 2 == 1) {
                auto lead = std::make_shared<Node>();
                lead->kind = Node::group;
                items.insert(items.begin(), lead);  // "&=" spaces the relation as after an ordinary atom
            }
            Box cell = list(items, cctx);
            colW[k2] = std::max(colW[k2], cell.w);
            rowH[r] = std::max(rowH[r], cell.h);
            rowD[r] = std::max(rowD[r], cell.d);
            cells[r].push_back(std::move(cell));
        }
    }
    const qreal rowGap = (n.alignedPairs || n.cellStyle == Style::display) ? 0.3 * em(c) : (n.casesLayout ? 0.15 * em(c) : 0.0);
    const qreal colGap = n.small ? 0.5 * em(c) : n.columnGap * em(c);
    Box grid;
    std::vector<qreal> colX(cols, 0);
    qreal x = 0;
    for (size_t k2 = 0; k2 < cols; ++k2) {
        // Aligned columns come in pairs that touch inside and stand 2 em apart. At 10 px, widths
        // 30, 40, 30 and 40 start at 0, 30, 90 and 120, for a total of 160.
        if (k2 > 0) x += n.alignedPairs ? (k2 % 2 == 0 ? 2 * em(c) : 0) : colGap;
        colX[k2] = x;
        x += colW[k2];
    }
    grid.w = x;
    qreal y = 0;  // top of the current row, from the top of the grid
    // Where horizontal lines may go: entry r lies above row r, halfway into the gap between rows,
    // and the last entry is the bottom edge. That makes one more entry than there are rows.
    std::vector<qreal> boundaries;
    for (size_t r = 0; r < rowsCount; ++r) {
        if (r > 0) {
            boundaries.push_back(y + rowGap / 2);
            y += rowGap;
        } else {
            boundaries.push_back(y);
        }
        const qreal baseline = y + rowH[r];
        // Runs over the row's own cells, since a row may have fewer of them than the grid has
        // columns.
        for (size_t k2 = 0; k2 < cells[r].size(); ++k2) {
            const Box& cell = cells[r][k2];
            QChar align = u'c';
            if (n.alignedPairs) align = k2 % 2 == 0 ? u'r' : u'l';
            else if (!n.columns.isEmpty()) align = n.columns.at(std::min<qsizetype>(k2, n.columns.size() - 1));
            const qreal slack = colW[k2] - cell.w;
            const qreal dx = align == u'l' ? 0 : align == u'r' ? slack : slack / 2;
            grid.add(cell, colX[k2] + dx, baseline);
        }
        y = baseline + rowD[r];
    }
    boundaries.push_back(y);
    const qreal total = y;
    const qreal t = con(c, HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS);
    for (int line : n.vlines) {
        // Line i stands before column i, and the column count means the right edge. Positions
        // outside the grid are skipped.
        if (line < 0 || line > static_cast<int>(cols)) continue;
        // Lines at the edges are drawn inside the grid, so they add no width; inner ones are
        // centred in the column gap.
        const qreal x = line == 0 ? 0 : line == static_cast<int>(cols) ? grid.w - t : colX[size_t(line)] - colGap / 2 - t / 2;
        grid.add(rule(x, 0, t, total, c.color), 0, 0);
    }
    for (int line : n.hlines) {
        if (line < 0 || line >= static_cast<int>(boundaries.size())) continue;
        grid.add(rule(0, boundaries[line] - t / 2, grid.w, t, c.color), 0, 0);
    }
    // Centre the grid on the axis.
    const qreal axis = con(c, HB_OT_MATH_CONSTANT_AXIS_HEIGHT);
    // Half the height goes above the axis and half below. A total of 40 with axis 4 gives h 24 and
    // d 16, whose middle is 4.
    const qreal top = total / 2 + axis;
    Box b;
    b.add(grid, 0, -top);
    b.w = grid.w;
    b.h = top;
    b.d = total - top;
    if (!n.left && !n.right) {
        if (n.atom == AtomType::inner || n.alignedPairs || n.cellStyle) return b;
        return b;
    }
    const qreal target = 2 * std::max(b.h - axis, b.d + axis);
    Box out;
    const qreal pad = n.casesLayout ? 0.15 * em(c) : 0.1 * em(c);
    // When only the right delimiter is set, this one is 0 and adds its small blank width.
    out.append(delimiter(n.left, target, c));
    Box padding;
    padding.w = pad;
    out.append(padding);
    out.append(b);
    // Without a right delimiter nothing is added on this side, not even padding, so a cases layout
    // ends flush with its content.
    if (n.right) {
        out.append(padding);
        out.append(delimiter(n.right, target, c));
    }
    return out;
}

// Lays out a sequence in three steps: box every node, correct the types of binary operators from
// their neighbours, then join the boxes with the spacing those types call for. The correction
// needs all types first, because an operator also depends on what follows it.
Box Layouter::list(const MathList& items, const Ctx& c, AtomType* firstType, AtomType* lastType) {
    struct Piece {
        Box box;
        AtomType type;
        bool spacing;  // takes part in inter-atom spacing
    };
    std::vector<Piece> pieces;
    pieces.reserve(items.size());
    for (const NodePtr& n : items) {
        AtomType type = n->atom;
        Box b = node(*n, c, type);
        // Explicit spaces take no part in spacing or type correction, so in a sequence like a,
        // space, = the relation is still spaced as following the a.
        const bool spacing = n->kind != Node::space && n->kind != Node::styleChange && n->kind != Node::colored;
        if (n->kind == Node::colored || n->kind == Node::styleChange) {
            // These wrap the rest of the list and are spaced as an ordinary atom.
            pieces.push_back({std::move(b), AtomType::ord, !n->body.empty()});
            continue;
        }
        pieces.push_back({std::move(b), type, spacing});
    }
    // Binary operators with nothing to combine become ordinary.
    AtomType prev = AtomType::open;  // "nothing before" behaves like an opening
    bool hasPrev = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].spacing) continue;
        AtomType& t = pieces[i].type;
        if (t == AtomType::bin) {
            // A leading minus or the minus in "a+-b" is a sign and not an operation. In that
            // example the plus stays binary and the minus becomes ordinary, so there is space
            // around the plus but none between minus and b.
            if (!hasPrev || prev == AtomType::bin || prev == AtomType::op || prev == AtomType::rel || prev == AtomType::open ||
                prev == AtomType::punct)
                t = AtomType::ord;
        }
        // Looks at the other side: in "a+=b" or "(a+)" the plus has no right operand. The search
        // goes backwards because boxes without spacing may lie in between.
        if ((t == AtomType::rel || t == AtomType::close || t == AtomType::punct) && hasPrev && prev == AtomType::bin) {
            for (size_t j = i; j-- > 0;) {
                if (pieces[j].spacing) {
                    pieces[j].type = AtomType::ord;
                    break;
                }
            }
        }
        // `t` refers to the stored type, so a binary operator just turned ordinary counts as
        // ordinary for the next one.
        prev = t;
        hasPrev = true;
    }
    // The last binary operator of a list is ordinary too.
    for (size_t j = pieces.size(); j-- > 0;) {
        if (!pieces[j].spacing) continue;
        if (pieces[j].type == AtomType::bin) pieces[j].type = AtomType::ord;
        break;
    }

    Box out;
    const bool script = c.style >= Style::script;
    // Spacing is measured in mu, eighteenths of an em at the current size.
    const qreal mu = em(c) / 18;
    // Points into `pieces`, which no longer grows from here on, so the pointer stays valid.
    const Piece* last = nullptr;
    qreal italic = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        if (p.spacing && last) {
            // The enum values index the table directly, so the order of AtomType must match its
            // rows and columns. An ordinary atom before a relation gives -5: at 18 px that is 5 px
            // in display and text style and nothing in scripts. An operator before an ordinary
            // atom gives 3, which applies in scripts too.
            const int s = kSpacing[static_cast<int>(last->type)][static_cast<int>(p.type)];
            if (s > 0 || (s < 0 && !script)) {
                Box space;
                space.w = std::abs(s) * mu;
                out.append(space);
            }
        }
        out.append(p.box);
        if (p.spacing) last = &p;
        italic = p.box.italic;
    }
    if (firstType) *firstType = pieces.empty() ? AtomType::ord : pieces.front().type;
    if (lastType) *lastType = last ? last->type : AtomType::ord;
    // A list with one piece passes on its italic correction, glyph and attachment point, so braces
    // round a single letter do not change where its scripts and accents go.
    out.italic = pieces.size() == 1 ? italic : 0;
    if (pieces.size() == 1) {
        out.single = pieces.front().box.single;
        out.accentX = pieces.front().box.accentX;
        out.singleSize = pieces.front().box.singleSize;
    }
    return out;
}

}  // namespace

// Does all the work that painting would otherwise repeat. If no font is available or the source
// does not parse, the formula comes back with an error text and without being marked valid, and
// paint then draws nothing.
Formula Formula::layout(const QString& source, qreal fontSize, bool display, const QColor& color) {
    Formula f;
    f._source = source;
    const MathFont* font = MathFont::instance();
    if (!font) {
        f._error = QStringLiteral("No maths font is installed");
        return f;
    }
    ParseResult parsed = parse(source);
    if (!parsed.error.isEmpty()) {
        f._error = parsed.error;
        return f;
    }
    Layouter layouter(*font);
    Ctx ctx;
    ctx.style = display ? Style::display : Style::text;
    // A size of zero or less falls back to 16 px.
    ctx.base = fontSize > 0 ? fontSize : 16;
    ctx.color = color;
    Box b = layouter.list(parsed.list, ctx);
    f._valid = true;
    f._width = b.w;
    f._ascent = b.h;
    f._descent = b.d;
    f._glyphs = std::move(b.glyphs);
    f._rules = std::move(b.rules);

    // Glyph runs per font, size and colour, made once for painting.
    struct Key {
        FontSlot slot;
        qreal size;
        QRgb color;
        bool operator==(const Key& o) const { return slot == o.slot && size == o.size && color == o.color; }
    };
    std::vector<std::pair<Key, std::pair<QList<quint32>, QList<QPointF>>>> groups;
    for (const FormulaGlyph& g : f._glyphs) {
        const Key key{g.slot, g.size, g.color.rgba()};
        // A linear search is enough, as a formula has few distinct combinations of font, size and
        // colour.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == key; });
        if (it == groups.end()) {
            groups.push_back({key, {}});
            // Adding a group may move the vector's storage, so the iterator is taken afresh.
            it = std::prev(groups.end());
        }
        it->second.first.append(g.glyph);
        // Positions are relative to the left end of the formula's baseline, which lets paint draw
        // the same run at different places.
        it->second.second.append(g.origin);
    }
    for (auto& [key, data] : groups) {
        QGlyphRun run;
        run.setRawFont(font->rawFont(key.slot, key.size));
        run.setGlyphIndexes(data.first);
        run.setPositions(data.second);
        f._runs.push_back(Run{run, QColor::fromRgba(key.color)});
    }
    return f;
}

// `origin` is the left end of the baseline, not the top left corner; the formula reaches its
// ascent above that point and its descent below.
void Formula::paint(QPainter& painter, QPointF origin) const {
    if (!_valid) return;
    // Glyph runs are drawn with the pen's colour, so the caller's pen is saved here and put back
    // at the end. Rules are filled with an explicit colour and leave the pen untouched.
    const QPen saved = painter.pen();
    for (const Run& r : _runs) {
        painter.setPen(r.color);
        painter.drawGlyphRun(origin, r.run);
    }
    for (const FormulaRule& r : _rules) painter.fillRect(r.rect.translated(origin), r.color);
    painter.setPen(saved);
}

}  // namespace tex
