#pragma once
// One request to the app server: a path (beginning with "/"), query parameters and a body.
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "app_export.h"

// A multipart form: text fields and file fields, in order.
struct APP_EXPORT MultipartForm {
    struct Field {
        QString name;
        QString text;      // a text part
        QString filePath;  // a file part when not empty
        QString fileName;  // the part's file name (the file's own name when empty)
    };
    QList<Field> fields;

    void addText(const QString& name, const QString& value) { fields.append({name, value, {}, {}}); }
    void addFile(const QString& name, const QString& path, const QString& fileName = {}) { fields.append({name, {}, path, fileName}); }
    bool has(const QString& name) const;
};

class APP_EXPORT Resource {
public:
    using Body = std::variant<std::monostate, nlohmann::ordered_json, MultipartForm>;

    QString path;
    // Query parameters: a JSON object whose values are sent as their text form; null: none.
    nlohmann::ordered_json queryParameters;
    Body data;

    Resource() = default;
    explicit Resource(QString path, nlohmann::ordered_json query = nullptr, Body body = {})
        : path(std::move(path)), queryParameters(std::move(query)), data(std::move(body)) {}

    // The query string ("a=1&b=x"), every key and value percent-encoded; "" without parameters.
    QString encodedQuery() const;
    // The body as text: JSON text, "" for none and for a form (forms are never stored).
    QString bodyText() const;
};

// Percent-encodes `value` as one path segment (RFC 3986 unreserved characters stay).
APP_EXPORT QString encodeSegment(const QString& value);
// Percent-encodes `value` as a query key or value ("+", "&", "=", "#" all encoded).
APP_EXPORT QString encodeQueryValue(const QString& value);
