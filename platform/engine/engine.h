#pragma once
// The engine: loads the application library, owns the messenger and the plug-in
// registrars, and runs the application's entry point, which returns its root view.
#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/channel/binary_messenger.h"
#include "platform/engine/engine_project.h"
#include "platform/export.h"

#include <QWidget>

namespace platform {

class Engine;

// What a plug-in receives at registration: its name, the messenger, and the engine.
class FERROLUX_PLATFORM_EXPORT PluginRegistrar {
public:
    PluginRegistrar(Engine* engine, std::string name) : _engine(engine), _name(std::move(name)) {}
    const std::string& name() const { return _name; }
    Engine* engine() const { return _engine; }
    BinaryMessenger* messenger() const;

private:
    Engine* _engine;
    std::string _name;
};

// The application's entry point: gets the engine and its arguments, returns the root view
// (owned by the caller from then on) or null when it cannot start.
using AppEntryFunction = QWidget* (*)(Engine* engine, int argc, const char* const* argv);

class FERROLUX_PLATFORM_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineProject project);
    ~Engine() override;

    // Loads the application library and finds its entry point. False with `error()` set
    // when the library or its entry symbol is missing.
    bool load();
    const QString& error() const { return _error; }

    BinaryMessenger* messenger() { return &_messenger; }
    const EngineProject& project() const { return _project; }

    // The registrar of a plug-in by registration name; the order of first requests is kept.
    PluginRegistrar* registrarForPlugin(const std::string& name);
    std::vector<std::string> registeredPlugins() const { return _registrationOrder; }

    // Runs the entry point; null (with `error()`) when it gives no view.
    QWidget* runEntrypoint();

    // The top-level window the application runs in (window management acts on it).
    void setHostWindow(QWidget* window) { _hostWindow = window; }
    QWidget* hostWindow() const { return _hostWindow; }

    // Re-reads the system fonts and repolishes every widget.
    void reloadSystemFonts();

    void shutdown();

    // The engine the application runs under; set while an engine is alive.
    static Engine* current();

Q_SIGNALS:
    void fontsReloaded();

private:
    EngineProject _project;
    QLibrary _library;
    AppEntryFunction _entry = nullptr;
    BinaryMessenger _messenger;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> _registrars;
    std::vector<std::string> _registrationOrder;
    QPointer<QWidget> _hostWindow;
    QString _error;
};

}  // namespace platform
