#pragma once
// The desktop's light or dark preference, as the freedesktop appearance portal
// (org.freedesktop.portal.Settings, "color-scheme") states it, followed as it changes.
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

#include "platform/export.h"

class QDBusMessage;

namespace platform {

class FERROLUX_PLATFORM_EXPORT DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // The one instance, made on first use on the UI thread. It asks the portal without
    // waiting and then follows the portal's change announcements.
    static DesktopAppearance* instance();

    // True: the desktop prefers dark; false: light; empty: it says nothing (no portal, no
    // preference, or no answer yet).
    std::optional<bool> prefersDark() const { return _prefersDark; }

    // The portal's value (0 no preference, 1 prefer dark, 2 prefer light, possibly wrapped
    // in variants) as a preference.
    static std::optional<bool> schemeToDark(const QVariant& value);
    // The portal call that reads the colour scheme.
    static QDBusMessage readMessage();
    // Asks the portal and waits for its answer (at most `timeoutMs`); empty without one.
    static std::optional<bool> query(int timeoutMs = 500);

Q_SIGNALS:
    // The preference changed (an answer or an announcement that differs from the last).
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    explicit DesktopAppearance(QObject* parent);
    void _set(std::optional<bool> prefersDark);

    std::optional<bool> _prefersDark;
};

}  // namespace platform
