/*
 * Paints a selectable tile in one of three looks and reports a tap through a callback. The tile
 * does not change its own chosen state: the owner reacts to the tap by building new tiles.
 * clearLayout is the other half of that pattern and empties the old layout first.
 */
#include "view/onboarding/choice_tile.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

#include "config/theme_store.h"

ChoiceTile::ChoiceTile(Look look, QStringList lines, bool chosen, double ratio, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _look(look), _lines(std::move(lines)), _chosen(chosen), _ratio(ratio), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height follows from the width and the ratio: at a ratio of 2.5, a tile 100 wide asks for
    // a height of 40.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setObjectName(QStringLiteral("choiceTile"));
}

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ThemeColor::colorPrimary.value();
    const bool goal = _look == Look::goal;
    const double border = goal && !_chosen ? 1 : 2;
    // A pen is centred on its path, so the box is pulled in by half the border; otherwise the
    // outer half would be clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor fill = ThemeColor::surface1.value();
    QColor stroke = QColor(Qt::lightGray);
    if (_chosen) {
        stroke = primary;
        fill = primary;
        // A chosen goal tile gets a 10 % tint and keeps its dark text; the other looks are filled
        // solid and switch to white text.
        if (goal) fill.setAlphaF(0.1);
    }
    p.setPen(QPen(stroke, border));
    p.setBrush(fill);
    p.drawRoundedRect(box, 12, 12);
    const QColor text = _chosen && !goal ? QColor(Qt::white) : ThemeColor::text1.value();
    QFont font = this->font();
    if (_look == Look::goal) {
        const QRectF inner = box.adjusted(14, 12, -14, -12);
        font.setPixelSize(18);
        font.setBold(true);
        p.setFont(font);
        p.setPen(text);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignTop, _lines.value(0));
        font.setPixelSize(13);
        font.setBold(false);
        p.setFont(font);
        p.setPen(ThemeColor::text2.value());
        const QFontMetrics fm(font);
        // The description, cut to two lines.
        QString description = _lines.value(1);
        // Starts 34 pixels down, below the title, and is two text lines high with 2 pixels to
        // spare.
        const QRectF lines(inner.left(), inner.top() + 34, inner.width(), fm.lineSpacing() * 2 + 2);
        const QRect needed = fm.boundingRect(lines.toRect(), Qt::TextWordWrap, description);
        if (needed.height() > lines.height()) {
            // The ellipsis is measured along with the text, since adding it afterwards could push
            // the last word onto a third line.
            while (!description.isEmpty() &&
                   fm.boundingRect(lines.toRect(), Qt::TextWordWrap, description + QStringLiteral("…")).height() > lines.height())
                description.chop(1);
            description += QStringLiteral("…");
        }
        p.drawText(lines, Qt::TextWordWrap, description);
        if (_chosen) {
            font.setPixelSize(20);
            p.setFont(font);
            p.setPen(primary);
            p.drawText(inner, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("\u2714"));
        }
    } else if (_look == Look::subject) {
        font.setPixelSize(32);
        p.setFont(font);
        p.setPen(text);
        // The upper line sits on the 65 % mark and the lower one starts at 68 %: in a box 100
        // high, at 65 and 68.
        const QRectF top = box.adjusted(0, 0, 0, -box.height() * 0.35);
        p.drawText(top, Qt::AlignHCenter | Qt::AlignBottom, _lines.value(0));
        font.setPixelSize(16);
        p.setFont(font);
        p.drawText(box.adjusted(4, box.height() * 0.68, -4, 0), Qt::AlignHCenter | Qt::AlignTop, _lines.value(1));
    } else {
        font.setPixelSize(15);
        p.setFont(font);
        p.setPen(text);
        p.drawText(box, Qt::AlignCenter, _lines.value(0));
    }
}

// Accepting the press makes this widget the one that receives the release.
void ChoiceTile::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ChoiceTile::mouseReleaseEvent(QMouseEvent* event) {
    // Sliding off the tile before letting go cancels the tap.
    if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own layout item: it is emptied first, and the delete below then
        // removes it too.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}
