#pragma once
// The one theme provider: holds the user's theme settings, stores them under
// "theme_settings" and tells every view when they change.
#include <QBindable>
#include <QColor>
#include <QObject>
#include <QProperty>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/theme_settings_model.h"

namespace platform {
class Preferences;
}

class APP_EXPORT ThemeProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(ThemeSettingsModel themeSettings READ themeSettings NOTIFY themeSettingsChanged BINDABLE bindableThemeSettings)
    Q_PROPERTY(QColor navigationColor READ navigationColor BINDABLE bindableNavigationColor)
public:
    static constexpr const char* kPreferenceKey = "theme_settings";

    // Starts with the defaults and starts loading the stored settings (not awaited).
    // Without `preferences`, the process-wide preference store is used.
    explicit ThemeProvider(platform::Preferences* preferences = nullptr, QObject* parent = nullptr);
    ~ThemeProvider() override;

    ThemeSettingsModel themeSettings() const { return _themeSettings.value(); }
    QBindable<ThemeSettingsModel> bindableThemeSettings() { return &_themeSettings; }
    // Computed, read-only: the navigation colour of the current settings.
    QColor navigationColor() const { return _navigationColor.value(); }
    QBindable<QColor> bindableNavigationColor() const { return &_navigationColor; }

    // Each makes new settings, notifies at once, then awaits the save.
    QCoro::Task<> updateNavigationColor(QColor color);
    QCoro::Task<> updateButtonColor(QColor color);
    QCoro::Task<> updateBackgroundImage(QString path);
    QCoro::Task<> toggleBackgroundImage(bool enabled);
    QCoro::Task<> clearBackgroundImage();
    QCoro::Task<> resetToDefault();

    // Completes when the stored settings have been read (at once if already read).
    QCoro::Task<> loaded();

Q_SIGNALS:
    void themeSettingsChanged();

private:
    QCoro::Task<> _loadSettings();
    QCoro::Task<> _saveSettings();
    void _set(const ThemeSettingsModel& settings);
    platform::Preferences* _prefs();

    platform::Preferences* _preferences = nullptr;
    bool _loaded = false;
    Q_OBJECT_BINDABLE_PROPERTY(ThemeProvider, ThemeSettingsModel, _themeSettings, &ThemeProvider::themeSettingsChanged)
    QProperty<QColor> _navigationColor;
};

// The provider the application made at start (null before); theme colours read it.
APP_EXPORT ThemeProvider* globalThemeProvider();
APP_EXPORT void setGlobalThemeProvider(ThemeProvider* provider);
