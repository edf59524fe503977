/*
 * Finds and loads the maths font once per process and answers questions about its glyphs, taking
 * characters it lacks from a fallback text font. HarfBuzz supplies the maths font's metrics and
 * its MATH table data, while Qt raw fonts supply the fallback's metrics and the sized fonts for
 * painting. Metrics come back in the maths font's design units, so a caller scales them by pixel
 * size over units per em; only rawFont() deals in real pixel sizes. A GlyphRef's slot tells which
 * font its index belongs to, and the two must stay together.
 */
#include "platform/tex/math_font.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

#include <cmath>

namespace tex {

namespace {

// Asks fontconfig for the file of a family; empty when it only offers a substitute.
QString fontconfigFile(const char* family) {
    QString path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (!pattern) return path;
    // Both substitution steps have to precede the match, as fontconfig requires.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        FcChar8* found = nullptr;
        // A match usually comes back even when the family is not installed, so the found name is
        // compared with the requested one. The strings belong to the match, hence the path is
        // copied before the pattern is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
            QString::fromUtf8(reinterpret_cast<const char*>(found)).compare(QLatin1String(family), Qt::CaseInsensitive) == 0)
            path = QString::fromUtf8(reinterpret_cast<const char*>(file));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

QRawFont fallbackFont() {
    for (const char* family : {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "AR PL UMing CN"}) {
        QFont font(QString::fromLatin1(family));
        font.setStyleStrategy(QFont::NoFontMerging);
        QRawFont raw = QRawFont::fromFont(font);
        // Qt also substitutes silently for a missing family, so the name is checked here as well;
        // the system's general font is the last resort.
        if (raw.isValid() && raw.familyName().compare(QLatin1String(family), Qt::CaseInsensitive) == 0) return raw;
    }
    return QRawFont::fromFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

}  // namespace

QString MathFont::mathFontPath() {
    static const QString path = [] {
        for (const char* known : {"/usr/share/texmf/fonts/opentype/public/lm-math/latinmodern-math.otf",
                                  "/usr/share/fonts/opentype/lm-math/latinmodern-math.otf"}) {
            if (QFile::exists(QString::fromLatin1(known))) return QString::fromLatin1(known);
        }
        return fontconfigFile("Latin Modern Math");
    }();
    return path;
}

MathFont* MathFont::instance() {
    // The outcome is kept for the life of the process, failure included: a failed load is not
    // retried and callers must handle null.
    static MathFont* font = [] {
        auto* f = new MathFont();
        if (!f->_load()) {
            delete f;
            return static_cast<MathFont*>(nullptr);
        }
        return f;
    }();
    return font;
}

bool MathFont::_load() {
    QFile file(mathFontPath());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
    _data = file.readAll();
    // Read-only mode lets HarfBuzz use these bytes in place, so _data must stay unchanged for as
    // long as the blob lives.
    _blob = hb_blob_create(_data.constData(), static_cast<unsigned>(_data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    _face = hb_face_create(_blob, 0);
    // A font without a MATH table is refused; the destructor then releases the blob and face made
    // so far.
    if (!hb_ot_math_has_data(_face)) return false;
    _font = hb_font_create(_face);
    _upem = hb_face_get_upem(_face);
    // Scaling to the units per em makes one HarfBuzz unit equal one design unit. With 1000 units
    // per em, an advance of 500 is half an em.
    hb_font_set_scale(_font, static_cast<int>(_upem), static_cast<int>(_upem));
    _mathBase = QRawFont(_data, _upem);
    _fallbackBase = fallbackFont();
    // At a pixel size equal to the maths font's units per em, the fallback's measurements share
    // the same scale and can be mixed with HarfBuzz values.
    _fallbackBase.setPixelSize(_upem);
    return _mathBase.isValid();
}

MathFont::~MathFont() {
    if (_font) hb_font_destroy(_font);
    if (_face) hb_face_destroy(_face);
    if (_blob) hb_blob_destroy(_blob);
}

qreal MathFont::constant(hb_ot_math_constant_t which) const { return hb_ot_math_get_constant(_font, which); }

std::optional<GlyphRef> MathFont::glyphFor(char32_t codePoint) const {
    auto cached = _glyphCache.constFind(codePoint);
    if (cached != _glyphCache.constEnd()) return *cached;
    std::optional<GlyphRef> result;
    hb_codepoint_t glyph = 0;
    // Glyph 0 is the missing-glyph box, so it counts as not found in either font.
    if (hb_font_get_nominal_glyph(_font, codePoint, &glyph) && glyph != 0) {
        result = GlyphRef{FontSlot::math, glyph};
    } else if (_fallbackBase.isValid() && _fallbackBase.supportsCharacter(codePoint)) {
        const QString s = QString::fromUcs4(&codePoint, 1);
        QList<quint32> glyphs = _fallbackBase.glyphIndexesForString(s);
        if (!glyphs.isEmpty() && glyphs.first() != 0) result = GlyphRef{FontSlot::fallback, glyphs.first()};
    }
    // A miss is cached as an empty optional, which spares a second search for characters neither
    // font has.
    _glyphCache.insert(codePoint, result);
    return result;
}

qreal MathFont::advance(GlyphRef g) const {
    if (g.slot == FontSlot::math) return hb_font_get_glyph_h_advance(_font, g.glyph);
    const QList<QPointF> advances = _fallbackBase.advancesForGlyphIndexes(QList<quint32>{g.glyph});
    return advances.isEmpty() ? 0 : advances.first().x();
}

QRectF MathFont::inkBox(GlyphRef g) const {
    if (g.slot == FontSlot::math) {
        hb_glyph_extents_t e{};
        if (!hb_font_get_glyph_extents(_font, g.glyph, &e)) return {};
        // HarfBuzz measures y upwards with a negative height. A bearing of 700 and height of -900
        // give y from -200 to 700, so the rectangle's top() is the lower ink edge.
        return QRectF(QPointF(e.x_bearing, e.y_bearing + e.height), QPointF(e.x_bearing + e.width, e.y_bearing));
    }
    const QRectF r = _fallbackBase.boundingRect(g.glyph);  // y downwards
    // Qt's box is flipped to the same upward axis: -700 to 200 becomes -200 to 700.
    return QRectF(QPointF(r.left(), -r.bottom()), QPointF(r.right(), -r.top()));
}

qreal MathFont::italicCorrection(GlyphRef g) const {
    if (g.slot != FontSlot::math) return 0;
    return hb_ot_math_get_glyph_italics_correction(_font, g.glyph);
}

qreal MathFont::topAccentAttachment(GlyphRef g) const {
    if (g.slot == FontSlot::math) return hb_ot_math_get_glyph_top_accent_attachment(_font, g.glyph);
    // The fallback has no attachment data here, so an accent is centred on the advance.
    return advance(g) / 2;
}

qreal MathFont::kerning(GlyphRef g, hb_ot_math_kern_t corner, qreal correctionHeight) const {
    if (g.slot != FontSlot::math) return 0;
    // HarfBuzz positions are integers, so the height is rounded to the nearest design unit.
    return hb_ot_math_get_glyph_kerning(_font, g.glyph, corner, static_cast<hb_position_t>(std::lround(correctionHeight)));
}

std::vector<std::pair<quint32, qreal>> MathFont::variants(quint32 glyph, bool vertical) const {
    std::vector<std::pair<quint32, qreal>> out;
    hb_ot_math_glyph_variant_t buffer[32];
    unsigned offset = 0;
    for (;;) {
        // The count is capacity on the way in and the number written on the way out, so it is
        // reset each pass. Forty variants arrive as 32 and then 8; a pass that yields none also
        // ends the loop.
        unsigned count = 32;
        const unsigned total = hb_ot_math_get_glyph_variants(_font, glyph, vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR,
                                                             offset, &count, buffer);
        for (unsigned i = 0; i < count; ++i) out.emplace_back(buffer[i].glyph, buffer[i].advance);
        offset += count;
        if (count == 0 || offset >= total) break;
    }
    return out;
}

// Returns the pieces from which a stretched glyph is built, empty when the font defines none for
// that direction. Extenders are the pieces that may be repeated; the connector lengths bound how
// far neighbours may overlap, with minConnectorOverlap() as the least.
std::vector<AssemblyPart> MathFont::assembly(quint32 glyph, bool vertical) const {
    std::vector<AssemblyPart> out;
    hb_ot_math_glyph_part_t parts[16];
    unsigned count = 16;
    hb_position_t italic = 0;
    hb_ot_math_get_glyph_assembly(_font, glyph, vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR, 0, &count, parts, &italic);
    for (unsigned i = 0; i < count; ++i)
        out.push_back(AssemblyPart{parts[i].glyph, qreal(parts[i].start_connector_length), qreal(parts[i].end_connector_length),
                                   qreal(parts[i].full_advance), (parts[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
    return out;
}

qreal MathFont::minConnectorOverlap(bool vertical) const {
    return hb_ot_math_get_min_connector_overlap(_font, vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR);
}

const QRawFont& MathFont::rawFont(FontSlot slot, qreal pixelSize) const {
    // The size is keyed in 64ths of a pixel with the slot in the lowest bit: 16 pixels gives 2048
    // for maths and 2049 for the fallback. Sizes rounding to the same 64th share the font first
    // made.
    const qint64 key = (qint64(std::llround(pixelSize * 64)) << 1) | (slot == FontSlot::fallback ? 1 : 0);
    auto it = _sized.find(key);
    if (it == _sized.end()) {
        // Resizing a copy leaves the base font at its design-unit size, on which the metric
        // methods rely.
        QRawFont font = slot == FontSlot::math ? _mathBase : _fallbackBase;
        font.setPixelSize(pixelSize);
        it = _sized.insert(key, font);
    }
    return *it;
}

}  // namespace tex
