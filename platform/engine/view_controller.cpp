/*
 * Joins the engine's root widget to a view and reports, through a one-shot callback, when a frame
 * has been drawn. A visible view reports after a paint event, a hidden one after rendering off
 * screen. The controller builds engine and view together, and neither exists if loading fails.
 */
#include "platform/engine/view_controller.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/engine/services.h"

namespace platform {

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, true);
}

void EngineView::setContent(QWidget* root) {
    if (_content) _content->deleteLater();
    _content = root;
    if (root) {
        root->setParent(this);
        layout()->addWidget(root);
        setFocusProxy(root);
    }
}

void EngineView::setNextFrameCallback(std::function<void()> callback) { _nextFrame = std::move(callback); }

void EngineView::forceRedraw() {
    // Requests are merged: three calls before the event loop runs again produce one frame.
    if (_redrawQueued) return;
    _redrawQueued = true;
    QTimer::singleShot(0, this, [this] {
        _redrawQueued = false;
        if (isVisible()) {
            update();
            return;
        }
        // Hidden: draw the frame off screen so the window can be shown with it.
        ensurePolished();
        // A hidden widget's layout may still be pending, so it is applied now to give the children
        // their geometry before grab().
        if (layout()) layout()->activate();
        (void)grab();
        // grab() also goes through paintEvent(), which queues another report; this direct call
        // takes the callback first, so the queued one finds none and returns.
        frameDrawn();
    });
}

void EngineView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Deferred to the event loop so that the callback runs after painting has finished, not inside
    // it.
    if (_nextFrame) QTimer::singleShot(0, this, [this] { frameDrawn(); });
}

void EngineView::frameDrawn() {
    if (!_nextFrame) return;
    // Emptied before the call, so the callback can install a new one for the following frame
    // without it being wiped.
    auto callback = std::move(_nextFrame);
    _nextFrame = nullptr;
    callback();
}

ViewController::ViewController(int width, int height, const EngineProject& project) {
    auto engine = std::make_unique<Engine>(project);
    if (!engine->load()) {
        _error = engine->error();
        return;
    }
    _engine = std::move(engine);
    _view = new EngineView();
    _view->resize(width, height);
}

ViewController::~ViewController() {
    if (_engine) _engine->shutdown();
    // The pointer is already null if a parent widget deleted the view earlier, and the delete then
    // does nothing.
    delete _view.data();  // the application's widgets go before its library
    // The plug-ins' services end with the engine that registered them.
    if (_engine && !_engine->registeredPlugins().empty()) Services::clear();
    _engine.reset();
}

bool ViewController::runApplication() {
    if (!_engine || !_view) return false;
    QWidget* root = _engine->runEntrypoint();
    if (!root) {
        _error = _engine->error();
        return false;
    }
    _view->setContent(root);
    return true;
}

void ViewController::forceRedraw() {
    if (_view) _view->forceRedraw();
}

}  // namespace platform
