#pragma once
// Operations on one work: audio upload, view count, delete, thumbs-up, the user's
// playlist, adding text to a work, translation, update, copy, status, favourites.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "network/base/api.h"

class AllWork;
class CopyWork;
class Thumbup;
class ToWork;

class APP_EXPORT ArticleRepository {
public:
    using Json = nlohmann::ordered_json;
    // `sentName`: the file name the form gives the upload (the file's own name when empty).
    static QCoro::Task<Json> uploadAudio(qint64 workId, QString mp3File, QString lang, QString sentName = {});
    static QCoro::Task<Json> updateViewCount(qint64 id);
    static QCoro::Task<Json> delMyWork(qint64 id);
    static QCoro::Task<Json> delWork(qint64 id);
    static QCoro::Task<Json> thumbups(const Thumbup& thumbup);
    static QCoro::Task<Json> getMyPlaylist(QString catName, std::optional<QString> userId = std::nullopt);
    static QCoro::Task<Json> addTextToWork(const ToWork& toWork);
    static QCoro::Task<Json> instantTranslate(QString lang, QString targetLang, QString text);
    static QCoro::Task<Json> translate(qint64 id, QString text);
    static QCoro::Task<Json> updateArticle(const AllWork& work);
    static QCoro::Task<Json> copyWork(const CopyWork& copy);
    static QCoro::Task<Json> changeStatus(qint64 id, qint64 status);
    // Cache first: the answer is shared with the response store (read it, do not change it).
    static QCoro::Task<SharedAnswer> favList();
};
