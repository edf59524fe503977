#pragma once
// The grade, subject and unit tree, the recent list, a category's playlist, audio lists,
// publishing a work, adding and deleting a subject, deleting a work.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "network/base/api.h"

class ApiPublishWorkBody;

class APP_EXPORT HomeRepository {
public:
    using Json = nlohmann::ordered_json;
    static QCoro::Task<Json> getGrades();
    static QCoro::Task<Json> getSubject(qint64 gradeId);
    static QCoro::Task<Json> getDetailBySubject(qint64 subjectId);
    static QCoro::Task<Json> addSubject(qint64 gradeId, QString name);
    static QCoro::Task<Json> deleteSubject(qint64 id);
    static QCoro::Task<Json> myRecentList(QString userId);
    static QCoro::Task<Json> getMyPlaylist(QString catName, qint64 pageNumber);
    // Cache first: the answer is shared with the response store (read it, do not change it).
    static QCoro::Task<SharedAnswer> audiosList(QString catPath);
    // Multipart: the body's fields, "File" = the image, "FileTran" = the translated image
    // (each only when given); null fields are not sent.
    static QCoro::Task<Json> publish(const ApiPublishWorkBody& body, QString imageFile, QString tranImageFile = {});
    static QCoro::Task<Json> delMyWork(qint64 id);
};
