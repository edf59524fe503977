/*
 * Places items into columns from their computed heights and keeps widgets just for those near the
 * visible area. Geometry and widgets are separate steps: _layout fills _rects and the running
 * column ends, then _sync compares those rectangles with the visible one and drops or builds
 * cells. Changed columns, spacing, padding or width lay everything out from item 0, while append
 * carries on from the stored column ends. Scrolling and viewport resizes just run _sync, once a
 * show has attached the grid to an enclosing scroll area.
 */
#include "platform/widgets/staggered_grid.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace platform {

StaggeredGrid::StaggeredGrid(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
}

StaggeredGrid::~StaggeredGrid() = default;

void StaggeredGrid::setColumns(int columns) {
    // _layout divides by the column count and reads _columnEnds[0], so the count must stay at 1 or
    // more.
    columns = std::max(1, columns);
    if (columns == _columns) return;
    _columns = columns;
    reset(_count);
}

void StaggeredGrid::setSpacing(int mainSpacing, int crossSpacing) {
    _mainSpacing = mainSpacing;
    _crossSpacing = crossSpacing;
    reset(_count);
}

void StaggeredGrid::setPadding(int padding) {
    _padding = padding;
    reset(_count);
}

void StaggeredGrid::reset(int count) {
    // keys() returns a separate list, so _drop can take entries out of the map during the loop.
    for (int index : _cells.keys()) _drop(index);
    _count = std::max(0, count);
    _layout(0);
    _sync();
}

// `count` is the new total, not the number added: with 10 items, append(15) places items 10 to 14.
void StaggeredGrid::append(int count) {
    if (count < _count) {
        reset(count);
        return;
    }
    const int from = _count;
    _count = count;
    _layout(from);
    _sync();
}

void StaggeredGrid::rebuild(int index) {
    if (!_cells.contains(index)) return;
    _drop(index);
    _sync();
}

// Places the items from `from` on; earlier places stay as they are.
void StaggeredGrid::_layout(int from) {
    const int width = std::max(0, this->width());
    // With width 320, padding 10, two columns and cross spacing 20 this is (320 - 20 - 20) / 2 =
    // 140, so the columns start at x 10 and 170.
    const int columnWidth =
        std::max(1, (width - 2 * _padding - (_columns - 1) * _crossSpacing) / _columns);
    if (from == 0 || _columnEnds.size() != _columns) {
        from = 0;
        _rects.clear();
        _columnEnds = QList<int>(_columns, _padding);
    }
    _rects.resize(from);
    for (int i = from; i < _count; ++i) {
        int column = 0;
        // The strict comparison lets the leftmost column win a tie.
        for (int c = 1; c < _columns; ++c)
            if (_columnEnds[c] < _columnEnds[column]) column = c;
        const int height = _extent ? std::max(0, _extent(i, columnWidth)) : columnWidth;
        const int x = _padding + column * (columnWidth + _crossSpacing);
        const int y = _columnEnds[column] == _padding ? _padding : _columnEnds[column] + _mainSpacing;
        _rects.append(QRect(x, y, columnWidth, height));
        _columnEnds[column] = y + height;
    }
    int bottom = _padding;
    for (int end : _columnEnds) bottom = std::max(bottom, end);
    _height = _count == 0 ? 0 : bottom + _padding;
    // Stored before setFixedHeight, whose resize event compares it with the width: when they are
    // equal, resizeEvent runs _sync without laying out again.
    _laidWidth = width;
    if (height() != _height) setFixedHeight(_height);
    for (auto it = _cells.begin(); it != _cells.end(); ++it) it.value()->setGeometry(_rects.value(it.key()));
}

QRect StaggeredGrid::_visibleRect() const {
    if (!_area || !_area->viewport()) return rect();
    QWidget* viewport = _area->viewport();
    // Maps the viewport's corner into grid coordinates. Scrolled 300 down from the grid's top with
    // a 400 high viewport, the default margin of 200 gives y 100 to 900.
    const QRect seen(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    const int margin = _overscan >= 0 ? _overscan : viewport->height() / 2;
    return seen.adjusted(0, -margin, 0, margin);
}

void StaggeredGrid::_drop(int index) {
    QWidget* cell = _cells.take(index);
    if (!cell) return;
    // Later: the cell may be the one whose event started this change.
    cell->hide();
    cell->deleteLater();
}

void StaggeredGrid::_sync() {
    const QRect visible = _visibleRect();
    bool changed = false;
    for (int index : _cells.keys()) {
        // The count is tested first so that _rects is not read past its end.
        if (index >= _count || !_rects[index].intersects(visible)) {
            _drop(index);
            changed = true;
        }
    }
    if (_builder && visible.height() > 0) {
        for (int i = 0; i < _count; ++i) {
            const QRect& r = _rects[i];
            if (!r.intersects(visible) || _cells.contains(i)) continue;
            QWidget* cell = _builder(i);
            if (!cell) continue;
            // A widget is hidden by setParent, hence the show() below.
            cell->setParent(this);
            cell->setGeometry(r);
            cell->show();
            _cells.insert(i, cell);
            changed = true;
        }
    }
    if (changed) {
        // The grid draws nothing itself: what lies below shows through where cells went.
        update();
        Q_EMIT cellsChanged();
    }
}

void StaggeredGrid::_attach() {
    // Repeated shows must not connect twice; without a scroll area the next show searches again.
    if (_area) return;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
            _area = area;
            break;
        }
    }
    if (!_area) return;
    connect(_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _sync(); });
    _viewport = _area->viewport();
    _viewport->installEventFilter(this);
}

void StaggeredGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _attach();
    _sync();
}

void StaggeredGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() != _laidWidth) _layout(0);
    _sync();
}

bool StaggeredGrid::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the viewport kept at attach time: while the scroll area is being destroyed its
    // viewport still receives events, and the area is no longer a scroll area to ask.
    if (event->type() == QEvent::Resize && _viewport && watched == _viewport.data()) _sync();
    return QWidget::eventFilter(watched, event);
}

}  // namespace platform
