#include "host/engine_host_window.h"

#include <QEvent>
#include <QLoggingCategory>

#include "host/plugin_registrant.h"
#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand_services.h"
#include "platform/plugins/text_recognition_channel.h"
#include "platform/plugins/text_recognizer.h"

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
    // The recogniser's library is loaded on the first call, not at start-up. A recogniser
    // registered beforehand (a test's) is used as it is.
    if (!platform::Services::isProvided<platform::TextRecognizer>())
        platform::Services::provideFactory<platform::TextRecognizer>(&platform::makeOnDemandTextRecognizer);
    platform::installTextRecognitionChannel(_viewController->engine()->messenger());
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
