/*
 * Finds the text for a message key in the table that best fits the default locale. Tables are
 * registered by locale name, and lookup() picks one through verifiedLocale(), remembers the choice
 * until the locale or the set of tables changes, and returns the caller's fallback when nothing
 * fits.
 */
#include "generated/intl/intl.h"

#include <QMap>
#include <QRegularExpression>

namespace intl {

const QHash<QString, QString>& MessageLookup::messages() const {
    if (!_messages) _messages = _notInlinedMessages();
    return *_messages;
}

QString canonicalizedLocale(const QString& name) {
    if (name == QLatin1String("C")) return QStringLiteral("en_ISO");
    QString n = name;
    n.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = n.split(QLatin1Char('_'));
    if (parts.size() < 2) return n.toLower();
    QStringList out;
    out << parts[0].toLower();
    for (int i = 1; i < parts.size(); ++i) {
        const QString& p = parts[i];
        // Only a short last part is taken as a region: "zh-hant-tw" gives "zh", then "Hant" by the
        // four-letter rule, then "TW", joined as "zh_Hant_TW".
        if (p.size() <= 3 && i == parts.size() - 1) {
            out << p.toUpper();
        } else if (p.size() == 4) {
            out << p.left(1).toUpper() + p.mid(1).toLower();  // a script: "Hant"
        } else {
            out << p;
        }
    }
    return out.join(QLatin1Char('_'));
}

QString shortLocale(const QString& name) {
    const int cut = name.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    return cut < 0 ? name : name.left(cut);
}

QString verifiedLocale(const QString& name, const std::function<bool(const QString&)>& exists) {
    // The order runs from exact to general, so a regional table wins over one for the language
    // alone.
    for (const QString& candidate : {name, canonicalizedLocale(name), shortLocale(name)}) {
        if (!candidate.isEmpty() && exists(candidate)) return candidate;
    }
    return QString();
}

namespace {
struct Composite {
    // The tables are not owned here and must outlive their registration.
    QMap<QString, const MessageLookup*> tables;
    QString lastLocale;
    const MessageLookup* lastTable = nullptr;
    bool hasLast = false;
};
std::optional<Composite>& composite() {
    static std::optional<Composite> value;
    return value;
}
QString& defaultLocaleName() {
    static QString name;
    return name;
}
}  // namespace

QString defaultLocale() { return defaultLocaleName(); }

void setDefaultLocale(const QString& name) { defaultLocaleName() = name; }

void ensureMessageLookup() {
    if (!composite()) composite().emplace();
}

bool isRegistered(const QString& localeName) { return composite() && composite()->tables.contains(localeName); }

void registerTable(const QString& localeName, const MessageLookup* table) {
    ensureMessageLookup();
    composite()->tables.insert(localeName, table);
    composite()->hasLast = false;  // a new table may serve the remembered locale
}

QString lookup(const QString& key, const QString& fallback) {
    if (!composite()) return fallback;
    Composite& c = *composite();
    const QString locale = defaultLocaleName().isEmpty() ? QStringLiteral("en_US") : defaultLocaleName();
    // A miss is remembered too, as a null table. With only "zh" registered, "zh_CN" fails twice,
    // then settles on "zh", and later calls skip the search.
    if (!c.hasLast || c.lastLocale != locale) {
        const QString found = verifiedLocale(locale, [&c](const QString& n) { return c.tables.contains(n); });
        c.lastLocale = locale;
        c.lastTable = found.isEmpty() ? nullptr : c.tables.value(found);
        c.hasLast = true;
    }
    // A key absent from the chosen table goes straight to the fallback; no other table is tried.
    if (!c.lastTable) return fallback;
    const auto& messages = c.lastTable->messages();
    const auto it = messages.constFind(key);
    return it == messages.constEnd() ? fallback : it.value();
}

}  // namespace intl
