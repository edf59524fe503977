/*
 * Runs the sign-in and derives the button states from the two text fields. login sends the entered
 * values, checks the reply step by step, then stores the user record, the name and the token
 * through UserTools. The loading flag is raised before the request and also serves as the lock
 * against a second login, so each exit taken while the store exists must lower it.
 */
#include "store/mine/auth.h"

#include <QPointer>

#include "config/app_config.h"
#include "generated/l10n.h"
#include "models/main/user_info.h"
#include "network/auth_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "tools/user_tools.h"

using Json = nlohmann::ordered_json;

Auth::Auth(QObject* parent) : QObject(parent) {
    _showClearUsernameButton.setBinding([this] { return !_username.value().isEmpty(); });
    _showClearPasswordButton.setBinding([this] { return !_password.value().isEmpty(); });
    _isButtonEnable.setBinding([this] { return !_password.value().isEmpty() && !_username.value().isEmpty(); });
}

QString Auth::pageTitle() const { return S::hasCurrent() ? S::current().auth_dengluzhanghao() : QStringLiteral("登录账号"); }

QCoro::Task<bool> Auth::login() {
    if (_isLoading.value()) co_return false;  // one login at a time
    setLoading(true);
    QPointer<Auth> self(this);
    // Copied before the await, so edits made during the request do not affect this login.
    const QString name = _username.value();
    const QString pass = _password.value();
    Json reply;
    try {
        reply = co_await AuthRepository::brellogin(name, pass);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("登录失败: ") + QString::fromUtf8(e.what()));
        if (self) setLoading(false);
        co_return false;
    }
    // The remaining steps contain no further await, so this one check covers their use of members,
    // including the one inside fail.
    if (!self) co_return false;
    auto fail = [this](const Json& r) {
        setLoading(false);
        QString msg;
        if (r.is_object() && r.contains("msg") && r["msg"].is_string()) msg = QString::fromStdString(r["msg"].get<std::string>());
        platform::DialogService::instance().toast(msg.isEmpty() ? QStringLiteral("请求失败~") : msg);
        return false;
    };
    if (!reply.is_object()) {
        setLoading(false);
        co_return false;
    }
    // reply is not const, so indexing a missing key adds a null. A null is not a number, which
    // sends a reply without a code to fail.
    const Json& code = reply["code"];
    if (!code.is_number() || code.get<double>() != 0) co_return fail(reply);
    const Json& data = reply["data"];
    if (!data.is_object()) {
        setLoading(false);
        co_return false;
    }
    UserInfo user;
    try {
        user = UserInfo::from(data);
    } catch (const std::exception&) {
        setLoading(false);
        co_return false;
    }
    // A success without an account to sign in to is no success.
    if (user.id.value_or(0) <= 0) {
        setLoading(false);
        platform::DialogService::instance().toast(QStringLiteral("请求失败~"));
        co_return false;
    }
    UserTools* tools = AppConfig::userTools();
    // The record is stored first; a false or empty answer stops here, before the name and token
    // are replaced.
    if (!tools->setUserData(user).value_or(false)) {
        setLoading(false);
        platform::DialogService::instance().toast(QStringLiteral("请求失败~"));
        co_return false;
    }
    tools->setUserName(user.name.value_or(QString()));
    // The new account's token replaces the old one; a record without one leaves none. The
    // token's cache changes at once; the keyring's answer is not waited for.
    platform::fireAndForget(tools->setUserToken(user.token.value_or(QString())).then([](bool) {}), "setUserToken");
    setLoading(false);
    co_return true;
}
