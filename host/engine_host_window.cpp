#include "host/engine_host_window.h"

#include <QEvent>
#include <QLoggingCategory>

#include <new>

#include "host/plugin_registrant.h"
#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand_services.h"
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
    platform::MethodChannel channel(_viewController->engine()->messenger(), kVisionChannel);
    channel.setMethodCallHandler(
        [](const platform::MethodCall& call, std::unique_ptr<platform::MethodResult> result) {
            if (call.method != "extractTextFromImage") {
                result->notImplemented();
                return;
            }
            const auto* arguments = call.arguments.tryAs<platform::EncodableMap>();
            const auto entry = arguments ? arguments->find(platform::EncodableValue("image")) : platform::EncodableMap::const_iterator();
            const auto* image = arguments && entry != arguments->end() ? entry->second.tryAs<std::vector<uint8_t>>() : nullptr;
            if (!image) {
                result->error("INVALID_ARGUMENTS", "Invalid arguments for extractTextFromImage");
                return;
            }
            ExtractTextFromImage(*image, std::move(result));
        });
}

void EngineHostWindow::ExtractTextFromImage(const std::vector<uint8_t>& image, std::unique_ptr<platform::MethodResult> result) {
    // The answer goes from the recogniser's thread; the messenger delivers it on its own and
    // drops it once the engine has shut down.
    std::shared_ptr<platform::MethodResult> owner(std::move(result));
    try {
        std::shared_ptr<platform::TextRecognizer> recognizer = platform::Services::get<platform::TextRecognizer>();
        if (!recognizer) {
            owner->error("OCR_ENGINE_ERROR", "Failed to create OCR engine");
            return;
        }
        QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
        recognizer->recognize(std::move(bytes), [owner](platform::TextRecognitionResult r) {
            if (r.ok()) owner->success(platform::EncodableValue(std::move(r.text)));
            else owner->error(r.code, r.message);
        });
    } catch (const std::bad_alloc&) {
        owner->error("SETUP_EXCEPTION", "bad allocation");
    } catch (...) {
        owner->error("SETUP_UNKNOWN_ERROR", "Unknown setup error");
    }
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
