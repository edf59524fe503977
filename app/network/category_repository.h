#pragma once
// The user's own work categories and moving works between them.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT CategoryRepository {
public:
    using Json = nlohmann::ordered_json;
    static QCoro::Task<Json> allCat();
    // Throws ModelTypeError when the reply is not a JSON object.
    static QCoro::Task<Json> cateList(std::optional<QString> userId = std::nullopt);
    static QCoro::Task<Json> changeCate(qint64 id, QString cate);
    static QCoro::Task<Json> changeStatus(qint64 id, qint64 status);
    // Completes with true in place of a reply when every server failed.
    static QCoro::Task<Json> addCate(QString name, std::optional<QString> userId = std::nullopt);
};
