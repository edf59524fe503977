#pragma once
// A staggered ("masonry") grid of cells of different heights in equal-width columns: each
// item goes to the column that ends highest. Only the cells that intersect the visible part
// of the enclosing scroll area (and a margin around it) exist as widgets; the others are
// built when scrolled into view and dropped when scrolled out.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

#include "platform/export.h"

class QAbstractScrollArea;

namespace platform {

class FERROLUX_PLATFORM_EXPORT StaggeredGrid : public QWidget {
    Q_OBJECT
public:
    // Makes the cell of an item (the grid takes ownership).
    using Builder = std::function<QWidget*(int index)>;
    // The height of an item's cell for a column width.
    using Extent = std::function<int(int index, int columnWidth)>;

    explicit StaggeredGrid(QWidget* parent = nullptr);
    ~StaggeredGrid() override;

    void setColumns(int columns);
    int columns() const { return _columns; }
    // `mainSpacing` between cells of a column, `crossSpacing` between columns, `padding` around.
    void setSpacing(int mainSpacing, int crossSpacing);
    void setPadding(int padding);
    void setBuilder(Builder builder) { _builder = std::move(builder); }
    void setExtent(Extent extent) { _extent = std::move(extent); }
    // How far beyond the visible part cells are kept, in pixels (half a screen by default).
    void setOverscan(int pixels) { _overscan = pixels; }

    // Drops every cell and lays out `count` items again.
    void reset(int count);
    // Items were added at the end: the cells built so far stay.
    void append(int count);
    // Item `index` changed in place (same size): its cell, when built, is built again.
    void rebuild(int index);
    int itemCount() const { return _count; }

    // The place of an item inside the grid (empty for an index outside).
    QRect cellRect(int index) const { return _rects.value(index); }
    // The built cell of an item, or null when it is not built now.
    QWidget* cellAt(int index) const { return _cells.value(index); }
    int builtCount() const { return static_cast<int>(_cells.size()); }
    // The items that have a built cell, in order.
    QList<int> builtIndexes() const { return _cells.keys(); }
    // The height all cells need at the current width.
    int contentHeight() const { return _height; }

Q_SIGNALS:
    // After cells were built or dropped.
    void cellsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _attach();
    void _layout(int from);
    void _sync();
    QRect _visibleRect() const;
    void _drop(int index);

    int _columns = 2;
    int _mainSpacing = 0;
    int _crossSpacing = 0;
    int _padding = 0;
    int _overscan = -1;
    int _count = 0;
    int _height = 0;
    int _laidWidth = -1;
    QList<QRect> _rects;
    QList<int> _columnEnds;
    QMap<int, QWidget*> _cells;
    Builder _builder;
    Extent _extent;
    QPointer<QAbstractScrollArea> _area;
    QPointer<QWidget> _viewport;
};

}  // namespace platform
