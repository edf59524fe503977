/*
 * Publishes a work and reports how it went, then can show the list the work belongs to. A caller
 * fills a body with commonBody() and setCategory() and awaits publish(), which turns the reply or
 * an exception into a Result and shows its message as a toast. On success a user id from the reply
 * may be stored before the event goes out. openWorkList() is a separate step that depends on a
 * page factory registered beforehand.
 */
#include "tools/publish_helper.h"

#include <QPointer>
#include <QWidget>
#include <exception>

#include "config/app_config.h"
#include "models/main/user_info.h"
#include "network/home_repository.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "tools/user_tools.h"

namespace {

// Empty until setWorkListFactory() is called; openWorkList() tests for that.
PublishHelper::WorkListFactory& workListFactory() {
    static PublishHelper::WorkListFactory factory;
    return factory;
}

// A stored "0" is a number and comes back as 0, not nullopt; adoptIdentity() therefore tests for
// ids above 0.
std::optional<qint64> storedUserId() {
    bool ok = false;
    const qint64 id = AppConfig::userTools()->userId().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// A missing, non-text or blank message comes back empty, which makes publish() use its own
// wording.
QString serverMessage(const PublishHelper::Json& reply) {
    if (!reply.is_object() || !reply.contains("msg") || !reply["msg"].is_string()) return {};
    return QString::fromStdString(reply["msg"].get<std::string>()).trimmed();
}

}  // namespace

QString PublishHelper::createTime(const QDateTime& now) { return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

ApiPublishWorkBody PublishHelper::commonBody(const QDateTime& now) {
    ApiPublishWorkBody body;
    body.createTime = createTime(now);
    body.userId = storedUserId();
    const std::optional<UserInfo> user = AppConfig::userTools()->getUserData();
    const QString name = user && user->name ? *user->name : QString();
    body.userName = name.isEmpty() ? QStringLiteral("-") : name;
    body.title = QString();
    body.wenAnCat = QString();
    body.status = 10;
    return body;
}

void PublishHelper::setCategory(ApiPublishWorkBody& body, const QStringList& categoryPath) {
    // The path 语文, 作文 gives photoCat "作文" and myWorkCategory "语文,作文". openWorkList() splits at
    // commas, so a name must not contain one.
    body.photoCat = categoryPath.isEmpty() ? QString() : categoryPath.last();
    body.myWorkCategory = categoryPath.join(QLatin1Char(','));
}

bool PublishHelper::adoptIdentity(const ApiPublishWorkBody& sent, const Json& reply) {
    if (sent.userId && *sent.userId > 0) return false;  // the work went out as somebody
    const std::optional<qint64> now = storedUserId();
    if (now && *now > 0) return false;  // somebody logged in meanwhile
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object()) return false;
    const Json& data = reply["data"];
    if (!data.contains("userId")) return false;
    const Json& id = data["userId"];
    qint64 value = 0;
    // Must come before is_number_integer(), which is also true for unsigned values. The JSON
    // parser keeps non-negative integers as unsigned, and one above the qint64 maximum would not
    // survive the cast.
    if (id.is_number_unsigned()) {
        if (id.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return false;
        value = static_cast<qint64>(id.get<std::uint64_t>());
    } else if (id.is_number_integer()) {
        value = id.get<qint64>();
    } else {
        return false;  // texts, fractions, null: not an id
    }
    if (value < 1) return false;
    UserInfo user;
    user.id = value;
    return AppConfig::userTools()->setUserData(user).value_or(false);
}

// The parameters are taken by value so that the coroutine owns them while it is suspended; body is
// needed again after the reply.
QCoro::Task<PublishHelper::Result> PublishHelper::publish(ApiPublishWorkBody body, QString imageFile,
                                                          QString tranImageFile) {
    auto& dialogs = platform::DialogService::instance();
    Result result;
    try {
        result.reply = co_await HomeRepository::publish(body, imageFile, tranImageFile);
    } catch (const std::exception& e) {
        // The exception ends here: callers learn of it from the outcome and need no try block for
        // a failed request.
        FLOG(QStringLiteral("Publish error: ") + QString::fromUtf8(e.what()));
        result.outcome = Outcome::failed;
        result.message = QStringLiteral("发布失败: ") + QString::fromUtf8(e.what());
        dialogs.toast(result.message);
        co_return result;
    }
    const Json& reply = result.reply;
    // Only an integer 0 counts as success; a text "0", a fraction or a missing code does not.
    const bool ok = reply.is_object() && reply.contains("code") && reply["code"].is_number_integer() &&
                    reply["code"].get<qint64>() == 0;
    if (!ok) {
        const QString message = serverMessage(reply);
        // An object with another code is a refusal by the server, while a reply that is no object
        // counts as no answer.
        result.outcome = reply.is_object() ? Outcome::refused : Outcome::failed;
        result.message = message.isEmpty() ? QStringLiteral("发布失败") : message;
        FLOG(QStringLiteral("Publish refused: ") + QString::fromStdString(reply.dump()));
        dialogs.toast(result.message);
        co_return result;
    }
    result.outcome = Outcome::published;
    result.message = QStringLiteral("发布成功");
    // Done before the event is fired, so that a listener reading the stored user finds the new id.
    adoptIdentity(body, reply);
    AppConfig::eventBus()->fire(QStringLiteral("publishSuccess"));
    dialogs.toast(result.message);
    co_return result;
}

void PublishHelper::setWorkListFactory(WorkListFactory factory) { workListFactory() = std::move(factory); }

bool PublishHelper::openWorkList(const QString& title, const QString& categoryPath) {
    platform::Navigator* navigator = AppConfig::navigatorKey();
    if (!navigator || !workListFactory()) {
        FLOG(QStringLiteral("The work list cannot be opened here"));
        return false;
    }
    // Splitting an empty text would give one empty tag, so that case gets an empty list.
    const QStringList tags = categoryPath.isEmpty() ? QStringList() : categoryPath.split(QLatin1Char(','));
    QWidget* page = workListFactory()(title, tags);
    // Without a page nothing has been closed yet, and the user stays where they are.
    if (!page) return false;
    // The bottom page is taken as the shell, and removal stops there. With no pages this is null
    // and matches none.
    QWidget* shell = navigator->pages().value(0);
    auto pending = navigator->pushAndRemoveUntil(page, [shell](QWidget* p) { return p == shell; });
    // The page's result is not waited for; true means only that the page was handed to the
    // navigator.
    Q_UNUSED(pending);
    return true;
}
