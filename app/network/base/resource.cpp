/*
 * Turns a request's query parameters and body into text, percent-encoding what goes into the URL.
 */
#include "network/base/resource.h"

#include <QUrl>

bool MultipartForm::has(const QString& name) const {
    for (const auto& f : fields)
        if (f.name == name) return true;
    return false;
}

QString encodeSegment(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString encodeQueryValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

namespace {
QString textOf(const nlohmann::ordered_json& v) {
    // A string is taken as it is, since dump() would put it in quotes; a number or boolean uses
    // its JSON text, so 5 gives "5".
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return QString::fromStdString(v.dump());
}
}  // namespace

QString Resource::encodedQuery() const {
    if (!queryParameters.is_object()) return QString();
    QStringList parts;
    // A null value keeps its key and gives "a=".
    for (const auto& [key, value] : queryParameters.items())
        parts << encodeQueryValue(QString::fromStdString(key)) + QLatin1Char('=') + encodeQueryValue(textOf(value));
    return parts.join(QLatin1Char('&'));
}

QString Resource::bodyText() const {
    // A null JSON body counts as no body, not as the text "null".
    if (const auto* j = std::get_if<nlohmann::ordered_json>(&data)) return j->is_null() ? QString() : QString::fromStdString(j->dump());
    return QString();
}
