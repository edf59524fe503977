/*
 * Keeps the current theme settings in a bindable property, loads them from the preferences at
 * construction and saves them after each change. Every change goes through _set(), which updates
 * the property first and then, for the global provider only, tells ThemeStore. Loading and saving
 * log their failures instead of passing them on, so the settings in memory stay in use without a
 * working preference store. ThemeStore gets its primary colour through a callback that looks up
 * the global provider each time.
 */
#include "providers/theme_provider.h"

#include <QPointer>

#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/log/log.h"
#include "platform/prefs/preferences.h"

namespace {
QPointer<ThemeProvider>& globalProvider() {
    // QPointer turns null when the provider is destroyed, so globalThemeProvider() returns null
    // from then on rather than a dangling pointer.
    static QPointer<ThemeProvider> provider;
    return provider;
}
}  // namespace

ThemeProvider* globalThemeProvider() { return globalProvider().data(); }

void setGlobalThemeProvider(ThemeProvider* provider) {
    globalProvider() = provider;
    // The theme's primary colour is the global provider's navigation colour.
    ThemeStore::setPrimaryColorSource([]() -> std::optional<QColor> {
        // The callback captures nothing and asks for the provider when it runs, so it follows a
        // later replacement; without a provider it gives no colour.
        if (ThemeProvider* global = globalThemeProvider()) return global->themeSettings().navigationColor;
        return std::nullopt;
    });
    // This comes after the pointer and the source are set, so that listeners reading the colour
    // now get the new provider's value.
    ThemeStore::notifyChanged();
}

ThemeProvider::ThemeProvider(platform::Preferences* preferences, QObject* parent)
    : QObject(parent), _preferences(preferences) {
    // The defaults go in before loading starts, as _loadSettings() leaves the value alone when
    // nothing is stored or reading fails.
    _themeSettings.setValue(ThemeSettingsModel::defaultTheme());
    // The binding recomputes the colour when _themeSettings changes, so no setter has to update
    // _navigationColor itself.
    _navigationColor.setBinding([this] { return _themeSettings.value().navigationColor; });
    platform::fireAndForget(_loadSettings(), "loading the theme settings");
}

ThemeProvider::~ThemeProvider() = default;

platform::Preferences* ThemeProvider::_prefs() {
    if (_preferences) return _preferences;
    try {
        return platform::Preferences::shared();
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("preferences unavailable: ") + QString::fromUtf8(e.what()));
        // Callers must handle null: _loadSettings() treats it as nothing stored, _saveSettings()
        // as a failed save.
        return nullptr;
    }
}

void ThemeProvider::_set(const ThemeSettingsModel& settings) {
    _themeSettings.setValue(settings);
    // A provider that is not the global one still changes its own property, but must not announce
    // a change of the application's theme.
    if (globalThemeProvider() == this) ThemeStore::notifyChanged();
}

QCoro::Task<> ThemeProvider::_loadSettings() {
    try {
        platform::Preferences* prefs = _prefs();
        const auto stored = prefs ? prefs->getString(QString::fromLatin1(kPreferenceKey)) : std::nullopt;
        if (stored) {
            const auto json = nlohmann::ordered_json::parse(stored->toStdString());
            _set(ThemeSettingsModel::fromJson(json));
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("加载主题配置失败: ") + QString::fromUtf8(e.what()));
    }
    // Set after a failure too; otherwise loaded() would wait forever on unreadable settings.
    _loaded = true;
    co_return;
}

QCoro::Task<> ThemeProvider::loaded() {
    // The provider can be deleted during a delay. The guarded pointer is checked again after each
    // one, so the loop ends instead of reading a destroyed object.
    QPointer<ThemeProvider> self(this);
    while (self && !self->_loaded) co_await platform::delay(5);
}

QCoro::Task<> ThemeProvider::_saveSettings() {
    try {
        platform::Preferences* prefs = _prefs();
        // Thrown only to reach the handler below, so both kinds of failed save are logged in one
        // place and the update methods still complete normally.
        if (!prefs) throw std::runtime_error("no preference store");
        const std::string text = themeSettings().toJson().dump();
        if (!prefs->setString(QString::fromLatin1(kPreferenceKey), QString::fromStdString(text))) {
            throw std::runtime_error("the preference file could not be written");
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("保存主题配置失败: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

QCoro::Task<> ThemeProvider::updateNavigationColor(QColor color) {
    _set(themeSettings().copyWith({.navigationColor = color}));
    platform::logLine(QStringLiteral("ThemeProvider: 导航栏颜色更新为 ") + color.name(QColor::HexArgb));
    co_await _saveSettings();
}

QCoro::Task<> ThemeProvider::updateButtonColor(QColor color) {
    _set(themeSettings().copyWith({.buttonColor = color}));
    co_await _saveSettings();
}

QCoro::Task<> ThemeProvider::updateBackgroundImage(QString path) {
    // Choosing an image also switches it on, so no toggleBackgroundImage(true) is needed
    // afterwards.
    _set(themeSettings().copyWith({.backgroundImagePath = path, .useBackgroundImage = true}));
    co_await _saveSettings();
}

QCoro::Task<> ThemeProvider::toggleBackgroundImage(bool enabled) {
    _set(themeSettings().copyWith({.useBackgroundImage = enabled}));
    co_await _saveSettings();
}

QCoro::Task<> ThemeProvider::clearBackgroundImage() {
    _set(themeSettings().copyWith({.useBackgroundImage = false, .clearBackgroundImage = true}));
    co_await _saveSettings();
}

QCoro::Task<> ThemeProvider::resetToDefault() {
    // The defaults are saved like any other settings; the stored entry is overwritten, not
    // removed.
    _set(ThemeSettingsModel::defaultTheme());
    co_await _saveSettings();
}
