/*
 * Lays pages side by side and scrolls them by one number, _offset, from which _place derives the
 * position of each page. Drags set _offset directly; keys, wheel, callers and the end of a drag go
 * through _settle, which limits the index, announces it and slides or jumps there. Mouse events
 * reach the same three drag methods from the view itself and, through the event filter, from the
 * widgets on the pages.
 */
#include "platform/widgets/page_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

namespace platform {

PageView::PageView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);
}

PageView::~PageView() {
    // The animation is a child object and would outlive the members its callback uses, so it is
    // stopped first.
    if (_animation) _animation->stop();
}

void PageView::setPages(const QList<QWidget*>& pages) {
    if (_animation) _animation->stop();
    // The old pages are deleted before the new ones are taken in, so `pages` must not contain one
    // of them. Returning to the first page here does not emit currentChanged.
    qDeleteAll(_pages);
    _pages = pages;
    for (QWidget* page : _pages) {
        page->setParent(this);
        // Drags that start on a page's own widgets turn the page too.
        page->installEventFilter(this);
        // Covers the widgets that exist now, at any depth; children added to a page later are not
        // watched.
        for (QWidget* child : page->findChildren<QWidget*>()) child->installEventFilter(this);
        page->show();
    }
    _current = 0;
    _offset = 0;
    _place();
}

bool PageView::isAnimating() const { return _animation && _animation->state() == QAbstractAnimation::Running; }

void PageView::_place() {
    const int w = width();
    // With a width of 400 and an offset of 100, page 0 sits at -100 and page 1 at 300.
    for (int i = 0; i < _pages.size(); ++i) _pages[i]->setGeometry(qRound(i * w - _offset), 0, w, height());
}

void PageView::_setCurrent(int index) {
    if (index == _current) return;
    _current = index;
    Q_EMIT currentChanged(index);
}

void PageView::_settle(int index, int durationMs, const QEasingCurve& curve) {
    if (_pages.isEmpty()) return;
    // Callers may pass one before the first or one past the last page; the view then settles on
    // the nearest page.
    index = std::clamp(index, 0, static_cast<int>(_pages.size()) - 1);
    if (_animation) _animation->stop();
    // The index changes before the slide, so further key presses or wheel notches during it count
    // from the page being approached.
    _setCurrent(index);
    const double target = static_cast<double>(index) * width();
    if (durationMs <= 0 || std::abs(target - _offset) < 0.5) {
        _offset = target;
        _place();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    // Starts from the present offset, so a slide that interrupts another, or follows a drag, goes
    // on without a jump.
    animation->setStartValue(_offset);
    animation->setEndValue(target);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toDouble();
        _place();
    });
    _animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageView::animateToPage(int index, int durationMs, const QEasingCurve& curve) { _settle(index, durationMs, curve); }

void PageView::jumpToPage(int index) { _settle(index, 0, QEasingCurve::Linear); }

void PageView::resizeEvent(QResizeEvent*) {
    // At rest the offset follows the width, so the same page keeps filling the view: page 2 goes
    // from 800 to 1000 when the width grows from 400 to 500.
    if (!isAnimating()) _offset = static_cast<double>(_current) * width();
    _place();
}

void PageView::_pressAt(const QPointF& globalPos) {
    _pressed = true;
    _dragging = false;
    // Global positions, because the pages move under the pointer and the events come from
    // different widgets. A press that is passed up from child to parent may arrive here more than
    // once; repeating it sets the same state.
    _pressPos = globalPos;
    if (_animation) _animation->stop();
    _pressOffset = _offset;
}

bool PageView::_moveTo(const QPointF& globalPos) {
    if (!_pressed) return false;
    const double dx = globalPos.x() - _pressPos.x();
    // Below 8 pixels it is still a click, and the event goes on to the widget under the pointer.
    if (!_dragging && std::abs(dx) < 8) return false;
    _dragging = true;
    const double maxOffset = std::max(0.0, static_cast<double>(_pages.size() - 1) * width());
    // The row stops at its ends: three pages of 400 allow offsets from 0 to 800.
    _offset = std::clamp(_pressOffset - dx, 0.0, maxOffset);
    _place();
    return true;
}

bool PageView::_releaseAt(const QPointF& globalPos) {
    if (!_pressed) return false;
    _pressed = false;
    if (!_dragging) return false;
    _dragging = false;
    const double dx = globalPos.x() - _pressPos.x();
    int target = _current;
    // Turns at most one page, however long the drag. At a width of 400 the limit is 80: -90 goes
    // to the next page, -80 slides back.
    if (dx < -kTurnShare * width()) target = _current + 1;
    if (dx > kTurnShare * width()) target = _current - 1;
    _settle(target, 250, QEasingCurve::OutCubic);
    return true;
}

void PageView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    _pressAt(event->globalPosition());
}

void PageView::mouseMoveEvent(QMouseEvent* event) { _moveTo(event->globalPosition()); }

void PageView::mouseReleaseEvent(QMouseEvent* event) { _releaseAt(event->globalPosition()); }

bool PageView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            _pressAt(static_cast<QMouseEvent*>(event)->globalPosition());
            break;
        case QEvent::MouseMove:
            // Once a drag is under way the moves are kept from the page's widget; presses always
            // pass through, so buttons still work.
            if (_moveTo(static_cast<QMouseEvent*>(event)->globalPosition())) return true;
            break;
        case QEvent::MouseButtonRelease:
            // A release that ends a drag is not a click on the page's button.
            if (_releaseAt(static_cast<QMouseEvent*>(event)->globalPosition())) return true;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void PageView::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // The stronger axis counts, so a sideways wheel or touchpad turns pages too.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    _wheelDelta += step;
    // One notch (120) turns one page; wheels with finer steps add up to it.
    if (_wheelDelta <= -120) {
        // The remainder is dropped, so one large step still turns a single page. Three steps of
        // -40 turn to the next page.
        _wheelDelta = 0;
        animateToPage(_current + 1);
    } else if (_wheelDelta >= 120) {
        _wheelDelta = 0;
        animateToPage(_current - 1);
    }
    event->accept();
}

void PageView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_PageDown: animateToPage(_current + 1); break;
        case Qt::Key_Left:
        case Qt::Key_PageUp: animateToPage(_current - 1); break;
        case Qt::Key_Home: animateToPage(0); break;
        case Qt::Key_End: animateToPage(count() - 1); break;
        // Other keys go to the base class and skip the accept below, so a parent widget can still
        // handle them.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace platform
