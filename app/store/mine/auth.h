#pragma once
// The login page's store: the two fields, the agreement tick, the password mask and the
// running login.
#include <QBindable>
#include <QObject>
#include <QProperty>
#include <QString>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT Auth : public QObject {
    Q_OBJECT
public:
    explicit Auth(QObject* parent = nullptr);

    QString username() const { return _username.value(); }
    QString password() const { return _password.value(); }
    bool isAgree() const { return _isAgree.value(); }
    bool passwordIsClosed() const { return _passwordIsClosed.value(); }
    bool isLoading() const { return _isLoading.value(); }
    bool isLogin() const { return _isLogin.value(); }
    QBindable<QString> bindableUsername() { return &_username; }
    QBindable<QString> bindablePassword() { return &_password; }
    QBindable<bool> bindableIsAgree() { return &_isAgree; }
    QBindable<bool> bindablePasswordIsClosed() { return &_passwordIsClosed; }
    QBindable<bool> bindableIsLoading() { return &_isLoading; }

    // Computed.
    QString pageTitle() const;
    bool showClearUsernameButton() const { return _showClearUsernameButton.value(); }
    bool showClearPasswordButton() const { return _showClearPasswordButton.value(); }
    bool isButtonEnable() const { return _isButtonEnable.value(); }
    QBindable<bool> bindableIsButtonEnable() { return &_isButtonEnable; }
    QBindable<bool> bindableShowClearUsernameButton() { return &_showClearUsernameButton; }
    QBindable<bool> bindableShowClearPasswordButton() { return &_showClearPasswordButton; }

    void setUsername(const QString& text) { _username = text; }
    void setPassword(const QString& text) { _password = text; }
    void clearUsername() { _username = QString(); }
    void clearPassword() { _password = QString(); }
    void setIsAgree() { _isAgree = !_isAgree.value(); }
    void passwordClosedOnChange() { _passwordIsClosed = !_passwordIsClosed.value(); }
    void setLoading(bool flag) { _isLoading = flag; }

    // Signs in with the fields' values; true once the user record and its token are stored.
    // A second call while one runs is ignored (false). Failures are shown as a toast (the
    // server's message, else "请求失败~"), except where the HTTP client has shown its own.
    QCoro::Task<bool> login();

private:
    QProperty<QString> _username;
    QProperty<QString> _password;
    QProperty<bool> _isAgree{false};
    QProperty<bool> _passwordIsClosed{true};
    QProperty<bool> _isLoading{false};
    QProperty<bool> _isLogin{true};
    QProperty<bool> _showClearUsernameButton;
    QProperty<bool> _showClearPasswordButton;
    QProperty<bool> _isButtonEnable;
};
