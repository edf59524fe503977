/*
 * Writes the request as JSON, with empty fields as null, and as one line of text that shows empty
 * fields as the word null.
 */
#include "models/thumbup.h"

#include "models/model_json.h"

using namespace model_json;

Json Thumbup::toJson() const {
    Json j = Json::object();
    j["id"] = write(id);
    j["userId"] = write(userId);
    j["thumbUpCount"] = write(thumbUpCount);
    j["workId"] = write(workId);
    j["createTime"] = write(createTime);
    return j;
}

QString Thumbup::toString() const {
    auto n = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    // The five texts go into one arg call, which substitutes in a single pass; with chained calls
    // a "%1" inside an earlier value could be replaced by a later one.
    return QStringLiteral("Thumbup[id=%1, userId=%2, thumbUpCount=%3, workId=%4, createTime=%5, ]")
        .arg(n(id), n(userId), n(thumbUpCount), n(workId), createTime ? *createTime : QStringLiteral("null"));
}
