#pragma once
// The main window: owns the view controller (and with it the engine running the
// application library), registers the native plug-ins, embeds the engine's view and
// shows itself once the engine has drawn its first frame.
#include <memory>

#include "host/native_window.h"
#include "platform/channel/method_channel.h"
#include "platform/engine/view_controller.h"
#include "platform/plugins/text_recognition_channel.h"

class EngineHostWindow : public NativeWindow {
    Q_OBJECT
public:
    explicit EngineHostWindow(const platform::EngineProject& project);
    ~EngineHostWindow() override;

    platform::ViewController* viewController() const { return _viewController.get(); }
    // Why OnCreate failed, for the one line the program prints.
    const QString& error() const { return _error; }

    // Channel of the text-recognition service offered to the application.
    static constexpr const char* kVisionChannel = platform::kTextRecognitionChannel;

protected:
    bool HandleWindowMessage(QEvent* event) override;
    bool OnCreate() override;
    void OnWindowDestroyed() override;

private:
    void SetupOcrMethodChannel();

    platform::EngineProject _project;
    std::unique_ptr<platform::ViewController> _viewController;
    QString _error;
};
