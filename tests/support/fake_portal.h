#pragma once
// A stand-in for the desktop's appearance portal on the session bus: answers the colour
// scheme's Read as xdg-desktop-portal does (a variant holding a variant) and announces
// changes with SettingChanged.
#include <QDBusVariant>
#include <QLockFile>
#include <QObject>
#include <memory>

namespace ferrolux_test {

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

    uint scheme = 0;  // 0 no preference, 1 dark, 2 light

    // Tests that own or miss the portal's bus name take this lock: ctest runs test
    // processes in parallel on one session bus.
    static std::unique_ptr<QLockFile> lockName();
    // Registers the object and (waiting up to 2 s for a name just released) the service
    // name; false without a session bus or when another portal holds the name.
    bool registerOnBus();
    void unregisterFromBus();
    // Sets the scheme and announces it, as the portal does when the desktop changes.
    bool announce(uint newScheme);

public Q_SLOTS:
    QDBusVariant Read(const QString&, const QString&) { return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))); }

private:
    bool _registered = false;
};

}  // namespace ferrolux_test
