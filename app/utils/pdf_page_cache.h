#pragma once
// The textbook viewer's page caches (page texts, answers of the page tools): one SQLite
// database in the cache folder, each entry written on its own, so that a growing answer never
// rewrites the preferences file. Values that are failures (empty, "Error") are never stored.
#include <QString>
#include <optional>

#include "app_export.h"

class APP_EXPORT PdfPageCache {
public:
    static PdfPageCache& instance();

    std::optional<QString> get(const QString& key);
    // False when the value is a failure or the database refuses it.
    bool set(const QString& key, const QString& value);
    // Whether `value` may be kept or shown as an answer.
    static bool isUsableAnswer(const QString& value);

    // The database file (in the app's cache folder).
    static QString path();

private:
    PdfPageCache();
    bool _open();
    QString _connection;
    bool _ready = false;
};
