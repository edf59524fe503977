#include "view/auth/auth_widget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "platform/store/observe.h"
#include "store/mine/auth.h"
#include "utils/router.h"
#include "view/common/common_web_view.h"
#include "view/mine/mine_widgets.h"
#include "widget/my_textfield/textfield.h"

namespace {

QPushButton* smallButton(const QString& text, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setFlat(true);
    b->setFixedSize(28, 28);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
}  // namespace

AuthWidget::AuthWidget(QWidget* parent) : QWidget(parent), _store(new Auth(this)) {
    setObjectName(QStringLiteral("authWidget"));
    mine::paintBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(20);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // 1. Title row.
    auto* titleRow = new QHBoxLayout();
    auto* back = new QPushButton(QStringLiteral("‹"), content);
    back->setObjectName(QStringLiteral("authBack"));
    back->setFlat(true);
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });
    auto* title = new QLabel(_store->pageTitle(), content);
    title->setObjectName(QStringLiteral("authTitle"));
    titleRow->addWidget(back);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addSpacing(12);

    // 2. User name.
    _usernameController = new QLineEdit(content);
    _usernameController->setObjectName(QStringLiteral("authUsername"));
    auto* clearName = smallButton(QStringLiteral("✕"), QStringLiteral("authClearUsername"));
    connect(clearName, &QPushButton::clicked, this, [this] {
        _store->clearUsername();
        _usernameController->clear();
    });
    column->addWidget(myBuildTextField(clearName, _usernameController, mine::text("请输入用户名", &S::auth_qingshuruyonghuming),
                                       [this](const QString& t) { _store->setUsername(t); }));
    auto updateNameClear = [this, clearName] {
        clearName->setVisible(_store->showClearUsernameButton() && _usernameController->hasFocus());
    };
    platform::observe<bool>(this, _store->bindableShowClearUsernameButton(), [updateNameClear](const bool&) { updateNameClear(); });
    connect(qApp, &QApplication::focusChanged, clearName, [updateNameClear] { updateNameClear(); });

    // 3. Password.
    _passwordController = new QLineEdit(content);
    _passwordController->setObjectName(QStringLiteral("authPassword"));
    auto* ends = new QWidget(content);
    auto* endsRow = new QHBoxLayout(ends);
    endsRow->setContentsMargins(0, 0, 0, 0);
    auto* clearPwd = smallButton(QStringLiteral("✕"), QStringLiteral("authClearPassword"));
    auto* eye = smallButton(QStringLiteral("◉"), QStringLiteral("authEye"));
    endsRow->addWidget(clearPwd);
    endsRow->addWidget(eye);
    connect(clearPwd, &QPushButton::clicked, this, [this] {
        _store->clearPassword();
        _passwordController->clear();
    });
    connect(eye, &QPushButton::clicked, this, [this] { _store->passwordClosedOnChange(); });
    column->addWidget(myBuildTextField(ends, _passwordController, mine::text("请输入密码", &S::auth_qingshurumima),
                                       [this](const QString& t) { _store->setPassword(t); }, true));
    platform::observe<bool>(this, _store->bindableShowClearPasswordButton(), [clearPwd](const bool& v) { clearPwd->setVisible(v); });
    platform::observe<bool>(this, _store->bindablePasswordIsClosed(), [this, eye](const bool& closed) {
        _passwordController->setEchoMode(closed ? QLineEdit::Password : QLineEdit::Normal);
        eye->setText(closed ? QStringLiteral("◌") : QStringLiteral("◉"));
        eye->setToolTip(closed ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    });

    // 4. Login button.
    _loginButton = mine::roundButton(mine::text("登录", &S::auth_denglu), QStringLiteral("authLogin"));
    _loginButton->setMinimumHeight(48);
    _loginButton->setParent(content);
    connect(_loginButton, &QPushButton::clicked, this, [this] { login(); });
    column->addWidget(_loginButton);
    platform::observe<bool>(this, _store->bindableIsButtonEnable(), [this](const bool& v) { _loginButton->setEnabled(v); });
    platform::observe<bool>(this, _store->bindableIsLoading(), [this](const bool& loading) {
        _loginButton->setText(loading ? QStringLiteral("· · ·") : mine::text("登录", &S::auth_denglu));
    });

    // 5. Agreement row.
    auto* agreeRow = new QHBoxLayout();
    agreeRow->addStretch();
    _agree = new QPushButton(content);
    _agree->setObjectName(QStringLiteral("authAgree"));
    _agree->setFlat(true);
    _agree->setCursor(Qt::PointingHandCursor);
    connect(_agree, &QPushButton::clicked, this, [this] { _store->setIsAgree(); });
    auto* link = new QPushButton(QStringLiteral("《") + mine::text("隐私政策和服务协议", &S::auth_yinsizhengcehexieyi) + QStringLiteral("》"), content);
    link->setObjectName(QStringLiteral("authPrivacy"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QPushButton::clicked, this, [this] { pushPrivacyWebview(); });
    agreeRow->addWidget(_agree);
    agreeRow->addWidget(link);
    agreeRow->addStretch();
    column->addLayout(agreeRow);
    column->addStretch();
    platform::observe<bool>(this, _store->bindableIsAgree(), [this](const bool& v) {
        _agree->setText((v ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + mine::text("我已阅读并同意", &S::auth_yuedubingtongyi));
    });

    ThemeStore::bind(this, [=, this] {
        title->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::display_28.withColor(ThemeColor::text1.value()).css()));
        back->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 28px; border: none; background: transparent; }").arg(ThemeColor::text1.value().name()));
        const QString plain = QStringLiteral("QPushButton { %1 border: none; background: transparent; }");
        _agree->setStyleSheet(plain.arg(ThemeText::body_14.withColor(ThemeColor::text2.value()).css()));
        link->setStyleSheet(plain.arg(ThemeText::body_14.withColor(ThemeColor::colorPrimary.value()).css()));
        const QString small = QStringLiteral("QPushButton { color: %1; border: none; background: transparent; font-size: 15px; }").arg(ThemeColor::text3.value().name());
        clearName->setStyleSheet(small);
        clearPwd->setStyleSheet(small);
        eye->setStyleSheet(small);
    });
}

void AuthWidget::login() {
    if (!_store->isAgree()) {
        platform::DialogService::instance().toast(mine::text("请阅读", &S::auth_qingyuedu) + QStringLiteral("《") +
                                                  mine::text("隐私政策和服务协议", &S::auth_yinsizhengcehexieyi) + QStringLiteral("》"));
        return;
    }
    if (_store->isLoading()) return;
    platform::fireAndForget(_login(), "login");
}

QCoro::Task<> AuthWidget::_login() {
    QPointer<AuthWidget> self(this);
    const bool ok = co_await _store->login();
    if (ok && self) pushHome();
}

void AuthWidget::pushHome() {
    platform::fireAndForget(BottomSliderTopRoute::pushAndRemoveAll(platform::Navigator::of(this)).then([](QVariant) {}), "pushHome");
}

void AuthWidget::pushPrivacyWebview() {
    if (auto* nav = platform::Navigator::of(this)) nav->open(new CommonWebView(mine::privacyUrl(), QStringLiteral("隐私政策")));
}
