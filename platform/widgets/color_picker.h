#pragma once
// A colour picker: pages of swatches (primary and accent colours) and a colour wheel with
// a value slider. Picking only changes the picker's colour; the caller decides what to
// do with it.
#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "platform/export.h"

class QSlider;
class QTabWidget;
class QLabel;

namespace platform {

// Hue and saturation on a disc; the value comes from outside.
class FERROLUX_PLATFORM_EXPORT ColorWheel : public QWidget {
    Q_OBJECT
public:
    explicit ColorWheel(QWidget* parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    // The colour at a point of the widget (the nearest point of the disc when outside).
    QColor colorAt(const QPointF& position) const;
    QSize sizeHint() const override { return QSize(220, 220); }

Q_SIGNALS:
    void colorPicked(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRectF _disc() const;
    void _renderDisc();
    QColor _color = Qt::white;
    QImage _cache;
};

class FERROLUX_PLATFORM_EXPORT ColorPicker : public QWidget {
    Q_OBJECT
public:
    // `pageTitles`: the titles of the primary, accent and wheel pages.
    explicit ColorPicker(const QColor& initial, const QStringList& pageTitles = {}, QWidget* parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor& color);

    static const QList<QColor>& primaryColors();
    static const QList<QColor>& accentColors();

    // One more page of swatches, after the others; its index.
    int addSwatchPage(const QList<QColor>& colors, const QString& title);

    QTabWidget* pages() const { return _pages; }
    ColorWheel* wheel() const { return _wheel; }
    QSlider* valueSlider() const { return _value; }

Q_SIGNALS:
    void colorChanged(const QColor& color);

private:
    QWidget* _swatchPage(const QList<QColor>& colors);
    void _pick(const QColor& color, bool fromWheel = false);
    void _refresh();

    QColor _color;
    QTabWidget* _pages;
    ColorWheel* _wheel;
    QSlider* _value;
    QLabel* _preview;
    QLabel* _hex;
    QList<QWidget*> _swatches;
};

}  // namespace platform
