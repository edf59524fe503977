/*
 * Breaks a row of items into lines, in one pass that serves both measuring and moving.
 * heightForWidth runs _place without touching the items and setGeometry runs it with `apply` on,
 * so the height reported for a width agrees with the later layout. The list owns its items until
 * takeAt hands one over.
 */
#include "platform/widgets/flow_layout.h"

#include <QWidget>

namespace platform {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing) : QLayout(parent), _hSpace(hSpacing), _vSpace(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return _place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The largest width and height, not a sum, since the items can wrap: 50x20 and 80x10 give
    // 80x20 plus the margins.
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _place(rect, true);
}

// Lays the items out in `rect` (moving them when `apply`); returns the height used.
int FlowLayout::_place(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        const int nextX = x + hint.width() + _hSpace;
        // The first item of a line stays there however wide it is. In a width of 100 with spacing
        // 8 and items 40 wide, the second ends at 88 and fits; the third would end at 136 and
        // wraps.
        if (x > area.x() && nextX - _hSpace > area.right() + 1) {
            x = area.x();
            y += lineHeight + _vSpace;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _hSpace;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace platform
