#pragma once
// A TeX formula laid out with the maths font: parse and layout in one step, then paint at
// any place. A source that cannot be set gives an invalid formula with an error message.
#include <QColor>
#include <QGlyphRun>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

#include "platform/export.h"
#include "platform/tex/math_font.h"

class QPainter;

namespace tex {

// One glyph of a laid-out formula. Coordinates: x to the right from the formula's left
// edge, y downwards from its baseline.
struct FormulaGlyph {
    FontSlot slot = FontSlot::math;
    quint32 glyph = 0;
    qreal size = 0;      // pixel size of the font
    QPointF origin;      // the glyph's own origin (its baseline's left end)
    QRectF ink;          // the glyph's inked area
    QColor color;
};

struct FormulaRule {
    QRectF rect;
    QColor color;
};

class FERROLUX_PLATFORM_EXPORT Formula {
public:
    Formula() = default;

    // Lays out `source` at `fontSize` pixels, in display or in-line (text) style.
    static Formula layout(const QString& source, qreal fontSize, bool display, const QColor& color = Qt::black);

    bool isValid() const { return _valid; }
    QString errorMessage() const { return _error; }
    QString source() const { return _source; }

    qreal width() const { return _width; }
    qreal ascent() const { return _ascent; }
    qreal descent() const { return _descent; }
    qreal height() const { return _ascent + _descent; }

    // Paints with the baseline's left end at `origin`.
    void paint(QPainter& painter, QPointF origin) const;

    const std::vector<FormulaGlyph>& glyphs() const { return _glyphs; }
    const std::vector<FormulaRule>& rules() const { return _rules; }

private:
    bool _valid = false;
    QString _error;
    QString _source;
    qreal _width = 0, _ascent = 0, _descent = 0;
    std::vector<FormulaGlyph> _glyphs;
    std::vector<FormulaRule> _rules;
    struct Run {
        QGlyphRun run;
        QColor color;
    };
    std::vector<Run> _runs;
};

}  // namespace tex
