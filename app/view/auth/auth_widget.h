#pragma once
// The login page: user name, password, the agreement tick and the privacy link. A login
// replaces every page by a new main shell.
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class Auth;
class QLineEdit;
class QPushButton;
class QLabel;

class APP_EXPORT AuthWidget : public QWidget {
    Q_OBJECT
public:
    explicit AuthWidget(QWidget* parent = nullptr);
    Auth* store() const { return _store; }

    // The login button's handler.
    void login();
    void pushHome();
    void pushPrivacyWebview();

private:
    QCoro::Task<> _login();

    Auth* _store = nullptr;
    QLineEdit* _usernameController = nullptr;
    QLineEdit* _passwordController = nullptr;
    QPushButton* _loginButton = nullptr;
    QPushButton* _agree = nullptr;
};
