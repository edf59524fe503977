#pragma once
// The Mine page's store: the shown user record, whether someone is logged in, the avatar
// name and whether the password lines are revealed.
#include <QBindable>
#include <QObject>
#include <QProperty>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/main/user_info.h"
#include "store/home/refresh_controller.h"

class APP_EXPORT Mine : public QObject {
    Q_OBJECT
public:
    explicit Mine(QObject* parent = nullptr);

    std::optional<UserInfo> userInfo() const { return _userInfo.value(); }
    bool logined() const { return _logined.value(); }
    QString avatar() const { return _avatar.value(); }
    bool showPwd() const { return _showPwd.value(); }
    QBindable<std::optional<UserInfo>> bindableUserInfo() { return &_userInfo; }
    QBindable<bool> bindableLogined() { return &_logined; }
    QBindable<QString> bindableAvatar() { return &_avatar; }
    QBindable<bool> bindableShowPwd() { return &_showPwd; }
    void setShowPwd(bool v) { _showPwd = v; }

    // The password to show: a password of at most 20 characters, else (or without one)
    // the pass code.
    QString mypwd() const;
    static QString shownPassword(const std::optional<UserInfo>& user);

    // Reads the user record from the server and shows and stores it. Only a record of the
    // id asked for is taken, only from the latest run, and only while that id is still the
    // stored one (a reply after a logout logs nobody back in). Always ends the refresh.
    QCoro::Task<> getUserInfo();
    // Forgets the account: cached categories, the stored record and token.
    QCoro::Task<> logout();

    RefreshController* refreshController() const { return _refreshController; }

private:
    QProperty<std::optional<UserInfo>> _userInfo;
    QProperty<bool> _logined{false};
    QProperty<QString> _avatar;
    QProperty<bool> _showPwd{false};
    RefreshController* _refreshController;
    quint64 _run = 0;
};
