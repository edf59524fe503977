/*
 * Builds the requests for work categories and sends them through Api: reads use getServerFirst,
 * changes use put or post. Replies are handed on as JSON, with the user's id taken from the
 * repository helpers when the caller gives none.
 */
#include "network/category_repository.h"

#include "models/model_json.h"
#include "network/base/api.h"
#include "network/repository_common.h"

using repository::seg;
using Json = nlohmann::ordered_json;

QCoro::Task<Json> CategoryRepository::allCat() {
    QString id = repository::userId();
    // Keeps the path from ending in an empty segment when there is no user id.
    if (id.isEmpty()) id = QStringLiteral("0");
    co_return co_await Api().getServerFirst(Resource(QStringLiteral("/api/MyWorkCategories/GetAllWorkCategory/") + seg(id)));
}

QCoro::Task<Json> CategoryRepository::cateList(std::optional<QString> userId) {
    // Only nullopt falls back to the current user; an empty string is used as given.
    Json reply = co_await Api().getServerFirst(Resource(QStringLiteral("/api/MyWorkCategories/") + seg(userId.value_or(repository::userId()))));
    if (!reply.is_object()) throw ModelTypeError("cateList: the reply is not a JSON object");
    co_return reply;
}

QCoro::Task<Json> CategoryRepository::changeCate(qint64 id, QString cate) {
    // The encoded name must go in last: a later arg() could take its percent signs, as in "%20",
    // for place markers.
    co_return co_await Api().put(Resource(QStringLiteral("/api/MyWorks/%1?Cat=%2").arg(id).arg(encodeQueryValue(cate))));
}

QCoro::Task<Json> CategoryRepository::changeStatus(qint64 id, qint64 status) {
    co_return co_await Api().put(Resource(QStringLiteral("/api/MyWorks/ChangeStatus/%1?Status=%2").arg(id).arg(status)));
}

QCoro::Task<Json> CategoryRepository::addCate(QString name, std::optional<QString> userId) {
    Json body = Json::object();
    body["id"] = 0;
    body["userID"] = userId.value_or(repository::userId()).toStdString();
    body["status"] = 0;
    body["name"] = name.toStdString();
    try {
        co_return co_await Api().post(Resource(QStringLiteral("/api/MyWorkCategories"), nullptr, body));
    } catch (const ApiException&) {
        // Only ApiException becomes true; any other exception still reaches the caller.
        co_return Json(true);
    }
}
