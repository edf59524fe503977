#pragma once
// The page stack. Pages are widgets laid over one another inside the navigator; the top
// page gets the input. A pushed page can be awaited for the value it is popped with.
#include <QEasingCurve>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/export.h"
#include "platform/navigator/route_result.h"

class QVariantAnimation;

namespace platform {

// How a route enters (and leaves, in reverse).
enum class RouteTransition {
    None,       // appears at once
    SlideLeft,  // the usual page push: from the right edge to its place
    SlideUp,    // from one full height below its place
    Fade,
};

// Options of a route. Not an aggregate on purpose: g++ 12 destroys a braced aggregate
// temporary inside a co_await expression twice, so options are made with the setters:
//   co_await navigator->push(page, RouteOptions().withTransition(RouteTransition::SlideUp));
struct FERROLUX_PLATFORM_EXPORT RouteOptions {
    RouteOptions() {}
    RouteTransition transition = RouteTransition::SlideLeft;
    int durationMs = 250;
    QEasingCurve curve = QEasingCurve::OutCubic;
    // A see-through route leaves the pages below it drawn (its own background decides what
    // shows through); an opaque one hides them while it covers them.
    bool opaque = true;
    QString name = QString();

    RouteOptions& withTransition(RouteTransition value) { transition = value; return *this; }
    RouteOptions& withDuration(int ms) { durationMs = ms; return *this; }
    RouteOptions& withCurve(const QEasingCurve& value) { curve = value; return *this; }
    RouteOptions& seeThrough(bool value = true) { opaque = !value; return *this; }
    RouteOptions& withName(const QString& value) { name = value; return *this; }
};

class FERROLUX_PLATFORM_EXPORT Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // Pushes `page` (the navigator takes ownership) and completes with the value it is
    // popped with; an empty value when it is removed otherwise.
    // (Overloads rather than default arguments: see RouteOptions.)
    QCoro::Task<QVariant> push(QWidget* page, RouteOptions options);
    QCoro::Task<QVariant> push(QWidget* page);
    // Pushes without anyone awaiting the result.
    void open(QWidget* page, RouteOptions options);
    void open(QWidget* page);

    // Pops the top page with `result`. The first page is never popped: false then.
    bool pop(const QVariant& result = {});
    // Pops `page` (wherever it is in the stack) with `result`.
    bool popPage(QWidget* page, const QVariant& result = {});
    // Pops until `keep` says yes for the top page (or only one page is left).
    void popUntil(const std::function<bool(QWidget*)>& keep);
    bool canPop() const { return _routes.size() > 1; }

    // Removes every page and shows `page` as the only one.
    void replaceAll(QWidget* page, RouteOptions options);
    void replaceAll(QWidget* page);  // without a transition
    // Pushes `page`, then removes the pages below it for which `keep` says no, from the
    // top down, stopping at the first it keeps (a null `keep` removes all of them).
    QCoro::Task<QVariant> pushAndRemoveUntil(QWidget* page, std::function<bool(QWidget*)> keep,
                                             RouteOptions options);
    QCoro::Task<QVariant> pushAndRemoveUntil(QWidget* page, std::function<bool(QWidget*)> keep);

    int depth() const { return static_cast<int>(_routes.size()); }
    QWidget* top() const;
    QList<QWidget*> pages() const;
    bool isAnimating() const;

    // The navigator that holds `widget` (its nearest ancestor navigator), or null.
    static Navigator* of(const QWidget* widget);
    // The application's main navigator, set by the application shell.
    static Navigator* global();
    static void setGlobal(Navigator* navigator);

Q_SIGNALS:
    void pagePushed(QWidget* page);
    void pageRemoved(QWidget* page);
    void topChanged(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Route {
        QPointer<QWidget> page;
        RouteOptions options;
        RouteResult result;
    };
    void _layoutPages();
    void _updateVisibility();
    void _animate(QWidget* page, const RouteOptions& options, bool entering, std::function<void()> done);
    void _removeAt(size_t index, const QVariant& result, bool animate);
    void _onPageDestroyed(QObject* page);
    // `entered` runs once the page has fully come in (at once without a transition).
    RouteResult _insert(QWidget* page, const RouteOptions& options, std::function<void()> entered = {});

    std::vector<Route> _routes;
    QList<QPointer<QVariantAnimation>> _animations;
};

}  // namespace platform
