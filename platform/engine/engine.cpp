/*
 * Loads a shared library through QLibrary, resolves its entry symbol and calls it to obtain the
 * root widget. load() has to succeed before runEntrypoint() can give a view, and both leave their
 * failure text in the same error string. Plug-in registrars are made on demand and live as long as
 * the engine.
 */
#include "platform/engine/engine.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QWidget>

#include "platform/assets/assets.h"

namespace platform {

namespace {
Engine* g_current = nullptr;
}

BinaryMessenger* PluginRegistrar::messenger() const { return _engine->messenger(); }

Engine::Engine(EngineProject project) : _project(std::move(project)) {
    // The newest engine takes over the pointer. The destructor clears it only if it still names
    // that engine, so destroying an older one leaves a newer one current.
    g_current = this;
    QFileInfo assets(_project.assetsPath);
    // absolutePath() gives the directory holding the path, so /srv/data/assets makes /srv/data the
    // root.
    if (!_project.assetsPath.isEmpty()) Assets::setRoot(assets.absolutePath());
}

Engine::~Engine() {
    shutdown();
    if (g_current == this) g_current = nullptr;
}

Engine* Engine::current() { return g_current; }

bool Engine::load() {
    if (!QFileInfo::exists(_project.aotLibraryPath)) {
        _error = QStringLiteral("application library not found: %1").arg(_project.aotLibraryPath);
        return false;
    }
    _library.setFileName(_project.aotLibraryPath);
    // Lets libraries loaded later resolve symbols against this one; the hint has to be set before
    // load().
    _library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!_library.load()) {
        _error = QStringLiteral("cannot load the application library: %1").arg(_library.errorString());
        return false;
    }
    const char* symbol = _project.entrypoint.empty() ? kAppEntrySymbol : _project.entrypoint.c_str();
    _entry = reinterpret_cast<AppEntryFunction>(_library.resolve(symbol));
    if (!_entry) {
        _error = QStringLiteral("the application library has no entry point %1").arg(QString::fromUtf8(symbol));
        return false;
    }
    return true;
}

PluginRegistrar* Engine::registrarForPlugin(const std::string& name) {
    auto it = _registrars.find(name);
    if (it != _registrars.end()) return it->second.get();
    // Reached only on the first request for a name, so a repeated request adds no second entry and
    // returns the same pointer.
    _registrationOrder.push_back(name);
    auto* r = new PluginRegistrar(this, name);
    _registrars.emplace(name, std::unique_ptr<PluginRegistrar>(r));
    return r;
}

QWidget* Engine::runEntrypoint() {
    if (!_entry) {
        // A message left by a failed load() is kept, since it names the real cause.
        if (_error.isEmpty()) _error = QStringLiteral("the application library is not loaded");
        return nullptr;
    }
    std::vector<const char*> argv;
    argv.reserve(_project.entrypointArguments.size() + 1);
    for (const auto& a : _project.entrypointArguments) argv.push_back(a.c_str());
    // The terminating null is not counted: two arguments give argc 2 and three pointers. The array
    // dies when this method returns, so the entry point must not keep argv.
    argv.push_back(nullptr);
    QWidget* view = _entry(this, static_cast<int>(_project.entrypointArguments.size()), argv.data());
    if (!view) _error = QStringLiteral("the application's entry point gave no view");
    return view;
}

void Engine::reloadSystemFonts() {
    // Qt reads fontconfig's configuration again when the application font is reset.
    QApplication::setFont(QApplication::font());
    for (QWidget* w : QApplication::allWidgets()) w->update();
    Q_EMIT fontsReloaded();
}

void Engine::shutdown() { _messenger.shutdown(); }

}  // namespace platform
