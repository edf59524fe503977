/*
 * Keeps a stack of page widgets and ties each one to a result that a caller may await. Pushing and
 * opening both go through _insert. A page leaves through _removeAt, or through _onPageDestroyed
 * when something else deletes it, and both complete the route's result. _updateVisibility works
 * out from the stack alone which pages are drawn, while _animate moves or fades one page and then
 * runs a callback. A page that is animating out has already left the stack.
 */
#include "platform/navigator/navigator.h"

#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QVariantAnimation>

#include "platform/async/async.h"

namespace platform {

namespace {
// The QPointer turns null when the navigator is destroyed, so global() then returns null and not a
// dangling pointer.
QPointer<Navigator>& globalNavigator() {
    static QPointer<Navigator> navigator;
    return navigator;
}
}  // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator() {
    for (auto& animation : _animations) {
        if (animation) animation->stop();
    }
    // Pages go away with this widget; their awaiting callers get an empty value.
    auto routes = std::move(_routes);
    _routes.clear();
    for (auto& route : routes) {
        // The base class deletes the child pages after this class's members are gone; still
        // connected, they would call _onPageDestroyed on a half-destroyed navigator.
        if (route.page) disconnect(route.page, nullptr, this, nullptr);
        route.result.complete({});
    }
}

Navigator* Navigator::global() { return globalNavigator().data(); }

void Navigator::setGlobal(Navigator* navigator) { globalNavigator() = navigator; }

Navigator* Navigator::of(const QWidget* widget) {
    // The search starts at the parent, so passing a navigator finds the one around it, not itself.
    for (QObject* o = widget ? widget->parent() : nullptr; o; o = o->parent()) {
        if (auto* navigator = qobject_cast<Navigator*>(o)) return navigator;
    }
    return nullptr;
}

QWidget* Navigator::top() const { return _routes.empty() ? nullptr : _routes.back().page.data(); }

QList<QWidget*> Navigator::pages() const {
    QList<QWidget*> list;
    for (const auto& route : _routes) list.append(route.page.data());
    return list;
}

bool Navigator::isAnimating() const {
    for (const auto& animation : _animations) {
        if (animation && animation->state() == QAbstractAnimation::Running) return true;
    }
    return false;
}

RouteResult Navigator::_insert(QWidget* page, const RouteOptions& options, std::function<void()> entered) {
    Q_ASSERT(page);
    page->setParent(this);
    page->setGeometry(rect());
    connect(page, &QObject::destroyed, this, &Navigator::_onPageDestroyed);
    Route route{page, options, RouteResult()};
    // Copied before the route is moved into the stack; both copies share one state, so the
    // caller's copy sees the completion.
    RouteResult result = route.result;
    // The route is in the stack before the signals go out, so a slot already finds the new page as
    // top().
    _routes.push_back(std::move(route));
    page->show();
    page->raise();
    Q_EMIT pagePushed(page);
    Q_EMIT topChanged(page);
    if (options.transition == RouteTransition::None || options.durationMs <= 0) {
        _updateVisibility();
        page->setFocus();
        if (entered) entered();
    } else {
        QPointer<QWidget> guard(page);
        // Visibility is settled when the transition ends, so the page below stays drawn while the
        // new one comes in over it.
        _animate(page, options, true, [this, guard, entered = std::move(entered)] {
            _updateVisibility();
            if (guard) guard->setFocus();
            if (entered) entered();
        });
    }
    return result;
}

// Not a coroutine itself: the route is in place before this returns, and the awaited part
// holds no parameters.
QCoro::Task<QVariant> Navigator::push(QWidget* page, RouteOptions options) {
    return _insert(page, options).wait();
}

QCoro::Task<QVariant> Navigator::push(QWidget* page) { return push(page, RouteOptions()); }

void Navigator::open(QWidget* page, RouteOptions options) { _insert(page, options); }

void Navigator::open(QWidget* page) { _insert(page, RouteOptions()); }

void Navigator::replaceAll(QWidget* page) {
    RouteOptions options;
    options.transition = RouteTransition::None;
    replaceAll(page, options);
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(QWidget* page, std::function<bool(QWidget*)> keep) {
    return pushAndRemoveUntil(page, std::move(keep), RouteOptions());
}

bool Navigator::pop(const QVariant& result) {
    if (_routes.size() <= 1) return false;
    _removeAt(_routes.size() - 1, result, true);
    return true;
}

bool Navigator::popPage(QWidget* page, const QVariant& result) {
    for (size_t i = 0; i < _routes.size(); ++i) {
        if (_routes[i].page == page) {
            if (_routes.size() <= 1) return false;
            // Just the top page leaves with a transition: with three pages, index 1 gives 2 == 3,
            // so that page goes at once.
            _removeAt(i, result, i + 1 == _routes.size());
            return true;
        }
    }
    return false;
}

// A null `keep` leaves the first page alone. The popped pages complete with an empty value.
void Navigator::popUntil(const std::function<bool(QWidget*)>& keep) {
    while (_routes.size() > 1 && !(keep && keep(top()))) _removeAt(_routes.size() - 1, {}, true);
}

// The stack is emptied first, past the one-page floor that pop() keeps. `page` must not be in the
// stack already, since removal queues a page for deletion.
void Navigator::replaceAll(QWidget* page, RouteOptions options) {
    while (!_routes.empty()) _removeAt(_routes.size() - 1, {}, false);
    _insert(page, options);
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(QWidget* page, std::function<bool(QWidget*)> keep,
                                                    RouteOptions options) {
    // The pages below go once the new one has fully come in and covers them.
    QPointer<QWidget> guard(page);
    QPointer<Navigator> self(this);
    auto removeBelow = [self, guard, keep] {
        if (!self || !guard) return;
        while (self->_routes.size() > 1) {
            // The new page stays last while the one under it is erased: with four routes index 2
            // goes, then index 1, then index 0.
            const size_t below = self->_routes.size() - 2;
            if (keep && keep(self->_routes[below].page)) break;
            self->_removeAt(below, {}, false);
        }
    };
    RouteResult result = _insert(page, options, removeBelow);
    return result.wait();
}

// Takes the route out of the stack first, so that everything after it, slots included, sees the
// stack without this page.
void Navigator::_removeAt(size_t index, const QVariant& result, bool animate) {
    Route route = std::move(_routes[index]);
    _routes.erase(_routes.begin() + static_cast<std::ptrdiff_t>(index));
    QWidget* page = route.page.data();
    // The deletion queued below is this method's own doing and must not be handled as a page lost
    // from outside.
    if (page) disconnect(page, &QObject::destroyed, this, &Navigator::_onPageDestroyed);
    _updateVisibility();
    if (page) {
        // The page leaves above what is now uncovered.
        page->raise();
        Q_EMIT pageRemoved(page);
        // The page is off the stack, so _updateVisibility left it as it was: a page that was
        // covered is still hidden here and skips the transition.
        const bool animated = animate && route.options.transition != RouteTransition::None &&
                              route.options.durationMs > 0 && page->isVisible();
        if (animated) {
            // While it leaves, clicks go through to the page it uncovers.
            page->setAttribute(Qt::WA_TransparentForMouseEvents);
            QPointer<QWidget> guard(page);
            _animate(page, route.options, false, [guard] {
                if (guard) guard->deleteLater();
            });
        } else {
            page->hide();
            page->deleteLater();
        }
    }
    // The size is read after the erase: removing index 2 of three leaves size 2, which means the
    // top page went.
    if (index == _routes.size()) {
        if (QWidget* now = top()) {
            now->setFocus();
            Q_EMIT topChanged(now);
        }
    }
    route.result.complete(result);
}

void Navigator::_onPageDestroyed(QObject* object) {
    for (size_t i = 0; i < _routes.size(); ++i) {
        // The QPointer has been cleared by the time destroyed() arrives, so an entry that is null
        // is taken for the dead page.
        if (_routes[i].page.isNull() || _routes[i].page.data() == object) {
            const bool wasTop = i + 1 == _routes.size();
            RouteResult result = _routes[i].result;
            _routes.erase(_routes.begin() + static_cast<std::ptrdiff_t>(i));
            _updateVisibility();
            if (wasTop && top()) Q_EMIT topChanged(top());
            result.complete({});
            return;
        }
    }
}

// Walks from the top down and hides what lies under the first opaque page. With A and B opaque and
// C see-through on top, C and B are shown and A is hidden.
void Navigator::_updateVisibility() {
    bool covered = false;
    for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
        if (!it->page) continue;
        it->page->setVisible(!covered);
        if (it->options.opaque) covered = true;
    }
}

void Navigator::_layoutPages() {
    for (auto& route : _routes) {
        if (route.page) route.page->setGeometry(rect());
    }
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _layoutPages();
}

// `t` is 1 when the page is in its place and 0 when it is out, so leaving plays entering
// backwards. At t = 0.25 a SlideLeft page in an 800 wide navigator stands at x = 600.
void Navigator::_animate(QWidget* page, const RouteOptions& options, bool entering, std::function<void()> done) {
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(options.durationMs);
    animation->setEasingCurve(options.curve);
    animation->setStartValue(entering ? 0.0 : 1.0);
    animation->setEndValue(entering ? 1.0 : 0.0);
    QPointer<QWidget> guard(page);
    QPointer<QGraphicsOpacityEffect> effect;
    if (options.transition == RouteTransition::Fade) {
        effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
    }
    const RouteTransition transition = options.transition;
    auto apply = [this, guard, effect, transition](double t) {
        if (!guard) return;
        switch (transition) {
            case RouteTransition::SlideLeft:
                guard->move(static_cast<int>((1.0 - t) * width()), 0);
                break;
            case RouteTransition::SlideUp:
                guard->move(0, static_cast<int>((1.0 - t) * height()));
                break;
            case RouteTransition::Fade:
                if (effect) effect->setOpacity(t);
                break;
            case RouteTransition::None:
                break;
        }
    };
    // Puts the page at its starting point now, so it does not flash in its final place before the
    // first tick.
    apply(entering ? 0.0 : 1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [apply](const QVariant& v) { apply(v.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, guard, entering, done, animation] {
        if (guard) {
            if (entering) {
                guard->move(0, 0);
                // Removing the effect deletes it and lets the page paint directly again.
                guard->setGraphicsEffect(nullptr);
            }
        }
        _animations.removeAll(animation);
        // Deleted later because this runs inside the animation's own signal.
        animation->deleteLater();
        done();
    });
    _animations.append(animation);
    animation->start();
}

}  // namespace platform
