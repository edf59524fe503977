#pragma once
// Message lookup by locale: the registered message tables, the process-wide default locale
// and the fallback between locale names ("zh_CN" -> "zh").
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

#include "app_export.h"

namespace intl {

// One locale's table. The map is built on first use and kept.
class APP_EXPORT MessageLookup {
public:
    explicit MessageLookup(QString localeName) : _localeName(std::move(localeName)) {}
    virtual ~MessageLookup() = default;
    const QString& localeName() const { return _localeName; }
    const QHash<QString, QString>& messages() const;

protected:
    virtual QHash<QString, QString> _notInlinedMessages() const = 0;

private:
    QString _localeName;
    mutable std::optional<QHash<QString, QString>> _messages;
};

// Canonical form: language in small letters, a region of up to three letters in capitals,
// "-" read as "_" ("zh-tw" -> "zh_TW", "en_us" -> "en_US").
APP_EXPORT QString canonicalizedLocale(const QString& name);
// The language alone: the part before the first "-" or "_".
APP_EXPORT QString shortLocale(const QString& name);
// The first of `name`, its canonical form and its language alone for which `exists` holds;
// empty when none does.
APP_EXPORT QString verifiedLocale(const QString& name, const std::function<bool(const QString&)>& exists);

// The process-wide default locale ("" until set).
APP_EXPORT QString defaultLocale();
APP_EXPORT void setDefaultLocale(const QString& name);

// The composite lookup of the registered tables.
APP_EXPORT void ensureMessageLookup();
APP_EXPORT bool isRegistered(const QString& localeName);
APP_EXPORT void registerTable(const QString& localeName, const MessageLookup* table);
// The text of `key` in the default locale ("en_US" when none was set), or `fallback` when
// no table serves that locale or the table lacks the key.
APP_EXPORT QString lookup(const QString& key, const QString& fallback);

}  // namespace intl
