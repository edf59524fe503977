/*
 * Keeps the signed-in user's record for display, starting from the stored copy and renewing it
 * from the server. getUserInfo and logout share a run counter, by which a reply overtaken by a
 * later call is discarded.
 */
#include "store/mine/mine.h"

#include <QPointer>

#include "config/app_config.h"
#include "network/auth_repository.h"
#include "platform/log/log.h"
#include "tools/publish_tools.h"
#include "tools/user_tools.h"

using Json = nlohmann::ordered_json;

Mine::Mine(QObject* parent) : QObject(parent), _refreshController(new RefreshController(this)) {
    UserTools* tools = AppConfig::userTools();
    // Text that is not a number converts to 0 and so counts as not signed in.
    if (tools->userId().toLongLong() > 0) {
        _logined = true;
        _userInfo = tools->getUserData();
    }
}

QString Mine::shownPassword(const std::optional<UserInfo>& user) {
    if (!user) return QString();
    const QString passCode = user->passCode ? QString::number(*user->passCode) : QString();
    if (!user->password) return passCode;
    // A password of 20 characters is returned as it is; one of 21 gives way to passCode, or to
    // empty text without one.
    if (user->password->size() <= 20) return *user->password;
    return passCode;
}

QString Mine::mypwd() const { return shownPassword(_userInfo.value()); }

QCoro::Task<> Mine::getUserInfo() {
    QPointer<Mine> self(this);
    const quint64 run = ++_run;
    const QString askedId = AppConfig::userTools()->userId();
    if (askedId.toLongLong() > 0) {
        try {
            const Json reply = co_await AuthRepository::userInfo();
            if (!self) co_return;
            // The account is compared as well as the run, since the stored user id may have
            // changed during the request.
            const bool current = run == _run && AppConfig::userTools()->userId() == askedId;
            if (current && reply.is_object()) {
                UserInfo user = UserInfo::from(reply);
                if (user.id && QString::number(*user.id) == askedId) {
                    _userInfo = user;
                    _logined = true;
                    AppConfig::userTools()->setUserName(user.name.value_or(QString()));
                    AppConfig::userTools()->setUserData(user);
                    _avatar = user.avatar.value_or(QString());
                } else {
                    platform::logLine(QStringLiteral("getUserInfo: the reply is not the record asked for"));
                }
            }
        } catch (const std::exception& e) {
            platform::logLine(QStringLiteral("getUserInfo 失败: ") + QString::fromUtf8(e.what()));
        }
    }
    // Also reached when nobody is signed in or the request failed, so the refresh always ends
    // while the store exists.
    if (self) _refreshController->finishRefresh();
}

QCoro::Task<> Mine::logout() {
    QPointer<Mine> self(this);
    ++_run;  // a user request still on its way is no longer wanted
    AppConfig::publishTools()->clearCate();
    co_await AppConfig::userTools()->delectUserData();
    // The displayed state is reset only after the deletion has been awaited, and only if the store
    // is still there.
    if (!self) co_return;
    _userInfo = UserInfo();
    _logined = false;
}
