#pragma once
// The one way a work is published, shared by the capture pages (publish-confirm, book-confirm,
// AI publish) and the word card: the common form fields, the request, the three outcomes
// with their messages, the identity rule, the "publishSuccess" event and the work list of the
// chosen category over the main shell.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/api_publish_work_body.h"

class QWidget;

class APP_EXPORT PublishHelper {
public:
    using Json = nlohmann::ordered_json;

    enum class Outcome {
        published,  // code 0: announced, toast "发布成功"
        refused,    // the server answered with another code: its message, else "发布失败"
        failed,     // no answer (every server failed, an exception): "发布失败: " + the error
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        QString message;  // the toast that was shown
        Json reply;       // the server's envelope (null without one)
        bool ok() const { return outcome == Outcome::published; }
    };

    // "2024-03-05 07:08:09" in local time.
    static QString createTime(const QDateTime& now);
    // CreateTime, UserId (absent when the stored id is no number), UserName ("-" without one),
    // Title and WenAnCat "" and Status 10; the caller adds the work's own fields.
    static ApiPublishWorkBody commonBody(const QDateTime& now = QDateTime::currentDateTime());
    // PhotoCat = the last name of the path, MyWorkCategory = the names joined by ",".
    static void setCategory(ApiPublishWorkBody& body, const QStringList& categoryPath);

    // Sends the form, shows the outcome's toast, applies the identity rule and fires
    // "publishSuccess" on success. The caller keeps its own loading indicator.
    static QCoro::Task<Result> publish(ApiPublishWorkBody body, QString imageFile, QString tranImageFile = {});

    // After a successful publish: the reply's data.userId becomes the stored user only when the
    // work went out without a user, nobody is stored now, and the id is a positive integer.
    // True when it was stored.
    static bool adoptIdentity(const ApiPublishWorkBody& sent, const Json& reply);

    // Opens the work list of `categoryPath` (names joined by ",") titled `title` and removes
    // every page between it and the main shell. Without a work-list factory (or a navigator)
    // the current pages stay and false is returned.
    using WorkListFactory = std::function<QWidget*(const QString& title, const QStringList& tags)>;
    static void setWorkListFactory(WorkListFactory factory);
    static bool openWorkList(const QString& title, const QString& categoryPath);
};
