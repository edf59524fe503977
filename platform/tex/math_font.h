#pragma once
// The maths font (Latin Modern Math) read through HarfBuzz: its MATH table constants, glyph
// variants and assemblies, italic corrections, accent attachments and kerning, plus raw
// fonts to draw its glyphs at any size. Characters it lacks (CJK text) come from a fallback
// font. Loaded once, on first use, and kept for the process; used from the UI thread only.
#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <hb-ot.h>
#include <hb.h>

#include <optional>
#include <vector>

#include "platform/export.h"

namespace tex {

// Which font a glyph comes from.
enum class FontSlot { math = 0, fallback = 1 };

struct GlyphRef {
    FontSlot slot = FontSlot::math;
    quint32 glyph = 0;
    bool valid() const { return glyph != 0 || slot == FontSlot::fallback; }
};

// One piece of a stretched glyph assembly, in font units.
struct AssemblyPart {
    quint32 glyph = 0;
    qreal startConnector = 0;
    qreal endConnector = 0;
    qreal fullAdvance = 0;
    bool extender = false;
};

class FERROLUX_PLATFORM_EXPORT MathFont {
public:
    // The process-wide font; nullptr when no maths font is installed.
    static MathFont* instance();
    // Where the maths font file was found (empty when none).
    static QString mathFontPath();

    qreal unitsPerEm() const { return _upem; }
    // A MATH constant in font units (percentages as they stand).
    qreal constant(hb_ot_math_constant_t which) const;

    // The glyph for a code point: the maths font's, else the fallback font's; nothing when neither has it.
    std::optional<GlyphRef> glyphFor(char32_t codePoint) const;

    // Metrics in font units (scaled for fallback glyphs to the maths font's units).
    qreal advance(GlyphRef g) const;
    // Ink box in font units, y upwards: left, bottom, right, top.
    QRectF inkBox(GlyphRef g) const;
    qreal italicCorrection(GlyphRef g) const;
    // The horizontal position of the top accent attachment, or the centre of the advance.
    qreal topAccentAttachment(GlyphRef g) const;
    // Kerning at a corner for a height, in font units.
    qreal kerning(GlyphRef g, hb_ot_math_kern_t corner, qreal correctionHeight) const;

    // Larger versions of a glyph, smallest first (the glyph itself first), with their
    // advances in the given direction (vertical: height + depth; horizontal: width).
    std::vector<std::pair<quint32, qreal>> variants(quint32 glyph, bool vertical) const;
    std::vector<AssemblyPart> assembly(quint32 glyph, bool vertical) const;
    qreal minConnectorOverlap(bool vertical) const;

    // A raw font of the slot at a pixel size, cached.
    const QRawFont& rawFont(FontSlot slot, qreal pixelSize) const;

    ~MathFont();

private:
    MathFont() = default;
    bool _load();

    QByteArray _data;
    hb_blob_t* _blob = nullptr;
    hb_face_t* _face = nullptr;
    hb_font_t* _font = nullptr;
    qreal _upem = 1000;
    QRawFont _mathBase;
    QRawFont _fallbackBase;
    mutable QHash<qint64, QRawFont> _sized;
    mutable QHash<char32_t, std::optional<GlyphRef>> _glyphCache;
};

}  // namespace tex
