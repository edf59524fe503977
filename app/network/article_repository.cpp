/*
 * Turns each operation on a work into one app-server request and hands back the decoded reply. A
 * method packs its arguments into a Resource (path, query, body) and awaits a temporary Api, which
 * chooses the server and moves on to the next when one fails; the temporary lives until the
 * awaited expression is complete. No state is kept here between calls: user id and language come
 * from the repository helpers.
 */
#include "network/article_repository.h"

#include "models/all_work.h"
#include "models/copy_work.h"
#include "models/thumbup.h"
#include "models/to_work.h"
#include "network/base/api.h"
#include "network/repository_common.h"
#include "platform/log/log.h"
#include "utils/utils.h"

using repository::seg;
using Json = nlohmann::ordered_json;

// Every operation writes a failure to the developer log and passes it on unchanged.
#define ARTICLE_CALL(name, expr)                    \
    try {                                           \
        co_return co_await(expr);                   \
    } catch (const std::exception& e) {             \
        repository::logFailure("ArticleRepository." name, e); \
        throw;                                      \
    }

// The form holds the path of the audio, not its bytes: buildForm opens the file afresh for each
// server tried, so the file must stay in place until the task ends.
QCoro::Task<Json> ArticleRepository::uploadAudio(qint64 workId, QString mp3File, QString lang, QString sentName) {
    MultipartForm form;
    form.addFile(QStringLiteral("File"), mp3File, sentName);
    form.addText(QStringLiteral("WorkId"), QString::number(workId));
    form.addText(QStringLiteral("Lang"), lang);
    try {
        co_return co_await Api().put(Resource(QStringLiteral("/api/PublishWork/") + seg(workId), nullptr, form));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("上传音频失败"));
        repository::logFailure("ArticleRepository.uploadAudio", e);
        throw;
    }
}

QCoro::Task<Json> ArticleRepository::updateViewCount(qint64 id) {
    // The macro evaluates its expression inside the try block, so an exception thrown while the
    // Resource is built is logged too. The name must be a string literal, as it is joined to the
    // prefix at compile time.
    ARTICLE_CALL("updateViewCount", Api().put(Resource(QStringLiteral("/api/MyWorks/AddViewCount/%1/6").arg(id))))
}

QCoro::Task<Json> ArticleRepository::delMyWork(qint64 id) {
    ARTICLE_CALL("delMyWork", Api().delete_(Resource(QStringLiteral("/api/MyWorks/") + seg(id))))
}

QCoro::Task<Json> ArticleRepository::delWork(qint64 id) {
    ARTICLE_CALL("delWork", Api().delete_(Resource(QStringLiteral("/api/PublishWork/") + seg(id))))
}

QCoro::Task<Json> ArticleRepository::thumbups(const Thumbup& thumbup) {
    // A QCoro task starts at once, so toJson() has run before the first suspension and the
    // reference is not needed afterwards.
    ARTICLE_CALL("thumbups", Api().post(Resource(QStringLiteral("/api/Thumbups"), nullptr, thumbup.toJson())))
}

QCoro::Task<Json> ArticleRepository::getMyPlaylist(QString catName, std::optional<QString> userId) {
    Json query = Json::object();
    // Only a missing userId falls back to repository::userId(); an empty string that was passed in
    // is sent as it is.
    query["userId"] = userId.value_or(repository::userId()).toStdString();
    query["catName"] = catName.toStdString();
    platform::logLine(QStringLiteral("getMyPlaylist 请求参数：") + QString::fromStdString(query.dump()));
    ARTICLE_CALL("getMyPlaylist", Api().getServerFirst(Resource(QStringLiteral("/api/MyWorkCategories/GetMyPlaylist"), query)))
}

QCoro::Task<Json> ArticleRepository::addTextToWork(const ToWork& toWork) {
    ARTICLE_CALL("addTextToWork", Api().post(Resource(QStringLiteral("/api/PublishWork/addTextToWork?userLang=") +
                                                          encodeQueryValue(repository::lang()),
                                                      nullptr, toWork.toJson())))
}

QCoro::Task<Json> ArticleRepository::instantTranslate(QString lang, QString targetLang, QString text) {
    Json body = Json::object();
    body["lang"] = lang.toStdString();
    body["targetLang"] = targetLang.toStdString();
    body["wenAn"] = text.toStdString();
    ARTICLE_CALL("instantTranslate", Api().post(Resource(QStringLiteral("/api/Translate"), nullptr, body)))
}

QCoro::Task<Json> ArticleRepository::translate(qint64 id, QString text) {
    // One test sets both ends, so source and target differ: text judged Chinese goes from zh to
    // en, other text is labelled en, whatever its language, and goes to zh.
    const bool zh = Utils::isChinese(text);
    Json body = Json::object();
    body["id"] = id;
    body["lang"] = zh ? "zh" : "en";
    body["wenAn"] = text.toStdString();
    body["targetLang"] = zh ? "en" : "zh";
    ARTICLE_CALL("translate", Api().put(Resource(QStringLiteral("/api/Articles/") + seg(id), nullptr, body)))
}

QCoro::Task<Json> ArticleRepository::updateArticle(const AllWork& work) {
    ARTICLE_CALL("updateArticle", Api().put(Resource(QStringLiteral("/api/PublishWork"), nullptr, work.toJson())))
}

QCoro::Task<Json> ArticleRepository::copyWork(const CopyWork& copy) {
    ARTICLE_CALL("copyWork", Api().post(Resource(QStringLiteral("/api/MyWorks/copyWork"), nullptr, copy.toJson())))
}

QCoro::Task<Json> ArticleRepository::changeStatus(qint64 id, qint64 status) {
    ARTICLE_CALL("changeStatus", Api().put(Resource(QStringLiteral("/api/MyWorks/ChangeStatus/%1?status=%2").arg(id).arg(status))))
}

QCoro::Task<SharedAnswer> ArticleRepository::favList() {
    // The user id is part of the URL from which the store key is built, so users do not share an
    // entry.
    ARTICLE_CALL("favList", Api().get(Resource(QStringLiteral("/api/Favorites/") + seg(repository::userId()))))
}
