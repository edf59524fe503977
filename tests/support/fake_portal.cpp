/*
 * Puts the object on the session bus under the portal's path and name, and sends its change
 * signal. A test holds the lock from lockName for as long as the returned pointer lives,
 * registers, announces as it needs, then unregisters.
 */
#include "support/fake_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>

#include "support/test_env.h"

namespace ferrolux_test {

std::unique_ptr<QLockFile> FakePortal::lockName() {
    auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("ferrolux-portal-test.lock")));
    lock->lock();
    return lock;
}

bool FakePortal::registerOnBus() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The object goes up before the name, so a client that sees the name appear can already call
    // Read.
    if (!bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAllSlots)) return false;
    _registered = WaitUntil([&] { return bus.registerService(QString::fromLatin1(kService)); }, 2000);
    return _registered;
}

void FakePortal::unregisterFromBus() {
    auto bus = QDBusConnection::sessionBus();
    if (_registered) bus.unregisterService(QString::fromLatin1(kService));
    // Runs even when the name was not obtained, because registerOnBus leaves the object on the bus
    // in that case.
    bus.unregisterObject(QString::fromLatin1(kPath));
    _registered = false;
}

bool FakePortal::announce(uint newScheme) {
    scheme = newScheme;
    QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.portal.Settings"),
                                                      QStringLiteral("SettingChanged"));
    // The value travels in one variant here, whereas Read wraps it in two.
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(newScheme));
    return QDBusConnection::sessionBus().send(changed);
}

}  // namespace ferrolux_test
