#pragma once
// A horizontal row of pages, each filling the view, of which one is shown. The pupil
// changes pages by dragging sideways, by turning the wheel (either direction) or with the
// arrow, Page Up/Down, Home and End keys; callers move it with animateToPage.
#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/export.h"

class QVariantAnimation;

namespace platform {

class FERROLUX_PLATFORM_EXPORT PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);
    ~PageView() override;

    // Replaces the pages (the view takes ownership) and shows the first.
    void setPages(const QList<QWidget*>& pages);
    int count() const { return static_cast<int>(_pages.size()); }
    QWidget* page(int index) const { return _pages.value(index); }
    int currentIndex() const { return _current; }

    // Slides to `index` over `durationMs`; currentChanged fires when it starts.
    void animateToPage(int index, int durationMs = 300, const QEasingCurve& curve = QEasingCurve::InOutCubic);
    // Shows `index` at once.
    void jumpToPage(int index);
    bool isAnimating() const;

    // A drag further than this share of the width turns the page.
    static constexpr double kTurnShare = 0.2;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();
    void _setCurrent(int index);
    void _settle(int index, int durationMs, const QEasingCurve& curve);
    void _pressAt(const QPointF& globalPos);
    bool _moveTo(const QPointF& globalPos);
    bool _releaseAt(const QPointF& globalPos);

    QList<QWidget*> _pages;
    int _current = 0;
    double _offset = 0;  // pixels scrolled from the first page
    QPointer<QVariantAnimation> _animation;
    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressPos;
    double _pressOffset = 0;
    int _wheelDelta = 0;
};

}  // namespace platform
