/*
 * Keeps the desktop's dark or light preference in one object, fed by the portal's answer to a
 * first question and by its later change signals. Both routes go through schemeToDark into _set,
 * which announces only real changes. The static query asks separately, blocks for its answer and
 * leaves the stored preference alone.
 */
#include "platform/appearance/desktop_appearance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>

namespace platform {

namespace {
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
}  // namespace

// Returns null while there is no application object. The application owns the instance, and the
// QPointer turns null when it is deleted with it.
DesktopAppearance* DesktopAppearance::instance() {
    static QPointer<DesktopAppearance> appearance;
    if (!appearance && QCoreApplication::instance()) appearance = new DesktopAppearance(QCoreApplication::instance());
    return appearance.data();
}

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent) {
    auto bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is retried, so the preference stays empty for this object's
    // lifetime.
    if (!bus.isConnected()) return;
    // Subscribed before asking: a change announced while the question is out is not lost
    // (the answer that follows carries the same value).
    // The slot's argument type must be known by name before the bus looks the slot up.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath), QString::fromLatin1(kPortalSettings),
                QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(readMessage(), 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error or timeout leaves the stored preference as it was.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        _set(schemeToDark(reply.arguments().constFirst()));
    });
}

std::optional<bool> DesktopAppearance::schemeToDark(const QVariant& v) {
    // Works on a copy, peeling off D-Bus variants until a plain value remains, however deeply it
    // is wrapped.
    QVariant value = v;
    while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // Not convertible to a number, an invalid variant included: treated as no preference.
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    // 0 and any number above 2 also count as no preference.
    return std::nullopt;
}

// Builds the message without sending it, so that callers can choose a blocking or an asynchronous
// call.
QDBusMessage DesktopAppearance::readMessage() {
    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kPortalSettings), QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    return read;
}

std::optional<bool> DesktopAppearance::query(int timeoutMs) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    // A plain call with a short timeout: no introspection round trip, and a desktop
    // without the portal answers with an error at once.
    const QDBusMessage reply = bus.call(readMessage(), QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return schemeToDark(reply.arguments().constFirst());
}

void DesktopAppearance::onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The signal also carries other settings; they must not reach _set.
    if (ns == QLatin1String(kAppearance) && key == QLatin1String(kColorScheme)) _set(schemeToDark(value.variant()));
}

void DesktopAppearance::_set(std::optional<bool> prefersDark) {
    // An announcement repeating the value already answered stops here, so changed() is not emitted
    // twice for it.
    if (prefersDark == _prefersDark) return;
    // Stored before the signal, so that a slot calling prefersDark() reads the new value.
    _prefersDark = prefersDark;
    Q_EMIT changed();
}

}  // namespace platform
