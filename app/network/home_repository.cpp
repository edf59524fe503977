/*
 * Builds the app server requests for the category tree, works, playlists and audio, and hands back
 * the answers without interpreting them. The methods are static and keep no state of their own:
 * the user id and language come from the repository helpers at the moment a path is built.
 * getGrades() also refreshes the shared language setting, so later tree requests and publish()
 * follow the language it stored. Tree and list reads ask the server first, while audiosList() goes
 * through the plain get().
 */
#include "network/home_repository.h"

#include "config/app_config.h"
#include "models/api_publish_work_body.h"
#include "network/base/api.h"
#include "network/repository_common.h"
#include "platform/log/log.h"
#include "tools/user_tools.h"

using repository::seg;
using Json = nlohmann::ordered_json;

namespace {
// Language and user are read on each call, so two calls can differ. For user 42 in "zh",
// treePath(2, 15) ends in /42/2/zh/15.
QString treePath(int level, qint64 parent) {
    return QStringLiteral("/api/MyWorkCategories/GetZuoYeCategory/%1/%2/%3/%4")
        .arg(seg(repository::userId()))
        .arg(level)
        .arg(seg(repository::lang()))
        .arg(parent);
}

// Strings are taken out bare because dump() would wrap them in JSON quotes: "abc" is sent as abc,
// while the number 5 becomes 5 and true becomes true.
QString textForm(const Json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump()); }
}  // namespace

QCoro::Task<Json> HomeRepository::getGrades() {
    const QString stored = UserTools::instance()->userLang();
    // This must run before treePath(), which reads AppConfig::localLang through
    // repository::lang(). An empty stored language leaves the setting as it is; a value other than
    // "en" or "zh_Hant", such as "fr", selects zh.
    if (!stored.isEmpty())
        AppConfig::localLang = stored == QLatin1String("en") ? veskLang::en : stored == QLatin1String("zh_Hant") ? veskLang::zh_Hant : veskLang::zh;
    co_return co_await Api().getServerFirst(Resource(treePath(1, 0)));
}

QCoro::Task<Json> HomeRepository::getSubject(qint64 gradeId) { co_return co_await Api().getServerFirst(Resource(treePath(2, gradeId))); }

QCoro::Task<Json> HomeRepository::getDetailBySubject(qint64 subjectId) {
    co_return co_await Api().getServerFirst(Resource(treePath(6, subjectId)));
}

QCoro::Task<Json> HomeRepository::addSubject(qint64 gradeId, QString name) {
    Json body = Json::object();
    body["id"] = 0;
    body["userID"] = repository::userId().toStdString();
    body["status"] = 0;
    body["type"] = 2;
    body["parentId"] = gradeId;
    body["name"] = name.toStdString();
    co_return co_await Api().post(Resource(QStringLiteral("/api/MyWorkCategories"), nullptr, body));
}

QCoro::Task<Json> HomeRepository::deleteSubject(qint64 id) {
    co_return co_await Api().delete_(Resource(QStringLiteral("/api/MyWorkCategories/") + seg(id)));
}

QCoro::Task<Json> HomeRepository::myRecentList(QString userId) {
    co_return co_await Api().getServerFirst(Resource(QStringLiteral("/api/MyWorks/%1/3/0").arg(seg(userId))));
}

QCoro::Task<Json> HomeRepository::getMyPlaylist(QString catName, qint64 pageNumber) {
    Json query = Json::object();
    query["userId"] = repository::userId().toStdString();
    query["catName"] = catName.toStdString();
    query["pageNumber"] = pageNumber;
    query["pageSize"] = 150;
    platform::logLine(QStringLiteral("home getMyPlaylist 请求参数：") + QString::fromStdString(query.dump()));
    co_return co_await Api().getServerFirst(Resource(QStringLiteral("/api/MyWorkCategories/GetMyPlaylist"), query));
}

QCoro::Task<SharedAnswer> HomeRepository::audiosList(QString catPath) {
    // Both values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign in an encoded catPath is not taken for a marker.
    co_return co_await Api().get(Resource(QStringLiteral("/api/Audios/%1/%2/0/100").arg(seg(repository::userId()), seg(catPath))));
}

QCoro::Task<Json> HomeRepository::publish(const ApiPublishWorkBody& body, QString imageFile, QString tranImageFile) {
    // The body is read before the first co_await, so the reference is not needed once the upload
    // is waiting. A non-empty path then replaces any value toJson() gave for that field; an empty
    // path leaves that value alone.
    Json fields = body.toJson();
    if (!imageFile.isEmpty()) fields["File"] = imageFile.toStdString();
    if (!tranImageFile.isEmpty()) fields["FileTran"] = tranImageFile.toStdString();
    MultipartForm form;
    for (const auto& [key, value] : fields.items()) {
        if (value.is_null()) continue;
        const QString name = QString::fromStdString(key);
        // For these two names the value is a file path passed to addFile(); the other fields
        // travel as text. The names must match the keys set above, or the path itself would be
        // sent as text.
        if (name == QLatin1String("File") || name == QLatin1String("FileTran"))
            form.addFile(name, textForm(value));
        else
            form.addText(name, textForm(value));
    }
    co_return co_await Api().post(Resource(QStringLiteral("/api/PublishWork?userLang=") + encodeQueryValue(repository::lang()), nullptr, form));
}

QCoro::Task<Json> HomeRepository::delMyWork(qint64 id) { co_return co_await Api().delete_(Resource(QStringLiteral("/api/MyWorks/") + seg(id))); }
