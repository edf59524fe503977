/*
 * Sets formulas into a rich-text document as single object characters whose char format carries
 * all the data needed to lay them out. insert() only writes those properties and does no layout.
 * Later the document's layout calls intrinsicSize() for the room to reserve and drawObject() to
 * paint, and both fetch the same laid-out formula from the handler's cache. install() has to have
 * registered the handler on the document for these characters to be sized and painted.
 */
#include "platform/tex/formula_text_object.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

namespace tex {

FormulaTextObject* FormulaTextObject::install(QTextDocument* document) {
    // The handler is a child of its document, so this search finds an earlier install and avoids
    // registering a second one.
    if (auto* existing = document->findChild<FormulaTextObject*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    auto* handler = new FormulaTextObject(document);
    document->documentLayout()->registerHandler(kFormat, handler);
    return handler;
}

void FormulaTextObject::insert(QTextCursor& cursor, const QString& source, qreal fontSize, bool display, const QColor& color,
                               qreal maxWidth, qreal maxHeight) {
    QTextCharFormat format;
    format.setObjectType(kFormat);
    format.setProperty(sourceProperty, source);
    format.setProperty(sizeProperty, fontSize);
    format.setProperty(displayProperty, display);
    format.setProperty(colorProperty, color);
    // A limit is stored only when positive, because intrinsicSize() takes the mere presence of the
    // property as a limit; a stored 0 would shrink the object to nothing.
    if (maxWidth > 0) format.setProperty(maxWidthProperty, maxWidth);
    if (maxHeight > 0) format.setProperty(maxHeightProperty, maxHeight);
    // The object sits on the baseline: its ascent above and descent below (see intrinsicSize).
    format.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

const Formula& FormulaTextObject::_formulaFor(const QTextFormat& format) {
    const QString source = format.property(sourceProperty).toString();
    const qreal size = format.property(sizeProperty).toReal();
    const bool display = format.property(displayProperty).toBool();
    const QColor color = format.property(colorProperty).value<QColor>();
    // The source is substituted last, so a percent sign in it is not taken for a placeholder. An
    // in-line "x^2" in black at 16 pixels gives "16|0|4278190080|x^2". The size limits are left
    // out of the key since they only crop, never change the layout.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(size).arg(display).arg(color.rgba()).arg(source);
    auto it = _cache.find(key);
    // Invalid results are cached too, so a bad source is parsed once. The returned reference may
    // dangle after a later insertion rehashes the table, so use it before asking for another
    // formula.
    if (it == _cache.end()) it = _cache.insert(key, Formula::layout(source, size, display, color));
    return *it;
}

QSizeF FormulaTextObject::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    const Formula& f = _formulaFor(format);
    if (!f.isValid()) {
        // The room for a bad source is that of its raw text; the font must be set up as in
        // drawObject() or the text would not fit its rectangle.
        QFont font;
        font.setPixelSize(qRound(format.property(sizeProperty).toReal()));
        const QFontMetricsF metrics(font);
        return QSizeF(metrics.horizontalAdvance(format.property(sourceProperty).toString()), metrics.height());
    }
    // With baseline alignment the layout puts the object's descent below the line's
    // baseline; the object reports its ascent + descent and the document's layout places
    // its bottom at the baseline plus the descent we draw with (see drawObject).
    QSizeF size(f.width(), f.ascent() + f.descent());
    // With a limit of 200, a formula 300 wide reports 200, and the clip in drawObject() hides the
    // remaining 100 on the right.
    if (format.hasProperty(maxWidthProperty)) size.setWidth(std::min(size.width(), format.property(maxWidthProperty).toReal()));
    if (format.hasProperty(maxHeightProperty)) size.setHeight(std::min(size.height(), format.property(maxHeightProperty).toReal()));
    return size;
}

void FormulaTextObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) {
    const Formula& f = _formulaFor(format);
    if (!f.isValid()) {
        painter->save();
        QFont font;
        font.setPixelSize(qRound(format.property(sizeProperty).toReal()));
        painter->setFont(font);
        painter->setPen(QColor(0xC6, 0x28, 0x28));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, format.property(sourceProperty).toString());
        painter->restore();
        return;
    }
    // The painter is shared with the rest of the document, so hints and clip must be restored.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(rect, Qt::IntersectClip);
    // The baseline is measured from the top by the full ascent, so a height limit cuts the formula
    // from below.
    f.paint(*painter, QPointF(rect.left(), rect.top() + f.ascent()));
    painter->restore();
}

}  // namespace tex
