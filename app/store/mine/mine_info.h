#pragma once
// The personal-information page's store: user name, password, e-mail and contact number.
#include <QBindable>
#include <QObject>
#include <QProperty>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/main/user_info.h"

class APP_EXPORT MineInfo : public QObject {
    Q_OBJECT
public:
    explicit MineInfo(QObject* parent = nullptr);
    QString username() const { return _username.value(); }
    QString pwd() const { return _pwd.value(); }
    QString email() const { return _email.value(); }
    QString phone() const { return _phone.value(); }
    QBindable<QString> bindableUsername() { return &_username; }
    QBindable<QString> bindablePwd() { return &_pwd; }
    QBindable<QString> bindableEmail() { return &_email; }
    QBindable<QString> bindablePhone() { return &_phone; }
    QString setUsername(const QString& t) { _username = t; return t; }
    QString setPwd(const QString& t) { _pwd = t; return t; }
    QString setEmail(const QString& t) { _email = t; return t; }
    QString setPhone(const QString& t) { _phone = t; return t; }

    // The fields of a record: the password only from the record's own password (a pass code
    // is not a password), so that saving never changes it by a guess.
    void fill(const std::optional<UserInfo>& user);
    // Reads the account's current record from the server and fills the fields with it;
    // false when the server gave none (the fields stay as they are).
    QCoro::Task<bool> loadCurrent();
    // Checks and sends the fields; true only when the server answered code 0. Shows
    // "用户名不能为空", "密码至少4位", the server's message or "更新成功".
    QCoro::Task<bool> saveInfo();

private:
    QProperty<QString> _username, _pwd, _email, _phone;
};
