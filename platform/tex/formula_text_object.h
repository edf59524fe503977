#pragma once
// Formulas inside a QTextDocument: a character of the object-replacement kind carries a
// formula source, and this handler sizes and paints it on the text line (its baseline on the
// line's baseline).
#include <QHash>
#include <QObject>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextObjectInterface>

#include "platform/export.h"
#include "platform/tex/formula.h"

namespace tex {

class FERROLUX_PLATFORM_EXPORT FormulaTextObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kFormat = QTextFormat::UserObject + 17;
    enum Property {
        sourceProperty = QTextFormat::UserProperty + 170,
        sizeProperty,
        displayProperty,
        colorProperty,
        maxWidthProperty,
        maxHeightProperty
    };

    // Installs the handler on a document (once per document; the document owns it).
    static FormulaTextObject* install(QTextDocument* document);
    // Inserts a formula at the cursor; invalid sources show their source in red. A formula
    // larger than the limits (when given, in pixels) is cut to them.
    static void insert(QTextCursor& cursor, const QString& source, qreal fontSize, bool display, const QColor& color,
                       qreal maxWidth = 0, qreal maxHeight = 0);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

private:
    explicit FormulaTextObject(QObject* parent) : QObject(parent) {}
    const Formula& _formulaFor(const QTextFormat& format);
    QHash<QString, Formula> _cache;
};

}  // namespace tex
