/*
 * Moves the account's personal data between the server and four bindable text fields. loadCurrent
 * fetches the record and passes it to fill, while saveInfo checks the fields, sends them together
 * and reports the outcome in a toast. A standard exception during either request ends as a log
 * line and a false result.
 */
#include "store/mine/mine_info.h"

#include <QPointer>

#include "config/app_config.h"
#include "network/auth_repository.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "tools/user_tools.h"

using Json = nlohmann::ordered_json;

MineInfo::MineInfo(QObject* parent) : QObject(parent) {}

// A missing record or value becomes an empty string, so nothing from an earlier record stays in
// the fields.
void MineInfo::fill(const std::optional<UserInfo>& user) {
    setUsername(user ? user->name.value_or(QString()) : QString());
    setPwd(user ? user->password.value_or(QString()) : QString());
    setEmail(user ? user->email.value_or(QString()) : QString());
    setPhone(user ? user->phone.value_or(QString()) : QString());
}

QCoro::Task<bool> MineInfo::loadCurrent() {
    QPointer<MineInfo> self(this);
    // Taken before the wait, so the reply is compared with the account it was requested for, not
    // with one logged in later.
    const QString asked = AppConfig::userTools()->userId();
    try {
        const Json reply = co_await AuthRepository::userInfo();
        // The store can be destroyed during the wait, so self is tested before fill touches a
        // member.
        if (!self || !reply.is_object()) co_return false;
        const UserInfo user = UserInfo::from(reply);
        if (!user.id || QString::number(*user.id) != asked) co_return false;
        fill(user);
        co_return true;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("读取用户信息失败: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> MineInfo::saveInfo() {
    auto& dialogs = platform::DialogService::instance();
    if (username().isEmpty()) {
        dialogs.toast(QStringLiteral("用户名不能为空"));
        co_return false;
    }
    // QString counts UTF-16 units: "abc" (3) is refused, "abcd" (4) passes.
    if (pwd().size() < 4) {
        dialogs.toast(QStringLiteral("密码至少4位"));
        co_return false;
    }
    Json body = Json::object();
    body["id"] = AppConfig::userTools()->userId().toStdString();
    body["Name"] = username().toStdString();
    body["Password"] = pwd().toStdString();
    body["Email"] = email().toStdString();
    body["Phone"] = phone().toStdString();
    dialogs.showLoading();
    try {
        const Json reply = co_await AuthRepository::updateUserInfo(body);
        dialogs.dismissLoading();
        // The code 0 or 0.0 counts as success; the string "0" does not.
        if (reply.is_object() && reply.contains("code") && reply["code"].is_number() && reply["code"].get<double>() == 0) {
            dialogs.toast(QStringLiteral("更新成功"));
            co_return true;
        }
        QString msg;
        if (reply.is_object() && reply.contains("msg") && reply["msg"].is_string()) msg = QString::fromStdString(reply["msg"].get<std::string>());
        dialogs.toast(msg.isEmpty() ? QStringLiteral("更新失败") : msg);
        co_return false;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("更新用户信息失败: ") + QString::fromUtf8(e.what()));
        dialogs.dismissLoading();
        co_return false;
    }
}
