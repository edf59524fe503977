#include "host/engine_host_window.h"

#include <QEvent>
#include <QLoggingCategory>

#include "host/plugin_registrant.h"

namespace {
// Debug-level diagnostics of the host ("ferrolux.host.debug=true" in QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcHost, "ferrolux.host", QtWarningMsg)
}  // namespace

EngineHostWindow::EngineHostWindow(const platform::EngineProject& project) : _project(project) {}

EngineHostWindow::~EngineHostWindow() { _viewController.reset(); }

bool EngineHostWindow::OnCreate() {
    if (!NativeWindow::OnCreate()) return false;

    const QRect frame = ClientArea();
    _viewController = std::make_unique<platform::ViewController>(frame.width(), frame.height(), _project);
    if (!_viewController->engine() || !_viewController->view()) {
        _error = _viewController->error();
        return false;
    }
    _viewController->engine()->setHostWindow(window());
    RegisterEnginePlugins(_viewController->engine());
    EmbedChildView(_viewController->view());
    SetupOcrMethodChannel();

    if (!_viewController->runApplication()) {
        _error = _viewController->error();
        return false;
    }
    _viewController->view()->setNextFrameCallback([this] {
        qCDebug(lcHost) << "first frame drawn";
        ShowMainWindow();
    });
    _viewController->forceRedraw();
    return true;
}

void EngineHostWindow::SetupOcrMethodChannel() {
    platform::MethodChannel channel(_viewController->engine()->messenger(), kVisionChannel);
    channel.setMethodCallHandler([](const platform::MethodCall&, std::unique_ptr<platform::MethodResult> result) {
        // Text recognition is not offered by this build yet: every method is unknown.
        result->notImplemented();
    });
}

bool EngineHostWindow::HandleWindowMessage(QEvent* event) {
    // The desktop's fonts changed (the platform theme reports it as an application font
    // change); a font that the application sets on a widget is not such a change.
    if (event->type() == QEvent::ApplicationFontChange) {
        if (_viewController && _viewController->engine()) _viewController->engine()->reloadSystemFonts();
    }
    return NativeWindow::HandleWindowMessage(event);
}

void EngineHostWindow::OnWindowDestroyed() {
    if (_viewController) {
        auto controller = std::move(_viewController);
        controller.reset();
    }
    NativeWindow::OnWindowDestroyed();
}
