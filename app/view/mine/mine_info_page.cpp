/*
 * Edits four account fields through a MineInfo store, which holds the values while the page only
 * mirrors them. Typing goes through a setter into the store, and a change in the store comes back
 * through an observer into the field. _load() fills the store first from the local record and then
 * from the server; _save() sends it and closes the page on success.
 */
#include "view/mine/mine_info_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/navigator/navigator.h"
#include "platform/store/observe.h"
#include "store/mine/mine_info.h"
#include "tools/user_tools.h"
#include "view/mine/mine_widgets.h"
#include "widget/my_textfield/textfield.h"

MineInfoPage::MineInfoPage(QWidget* parent) : QWidget(parent), _store(new MineInfo(this)) {
    setObjectName(QStringLiteral("mineInfoPage"));
    mine::paintBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mine::appBar(this, S::hasCurrent() ? S::current().mine_gerenxinxi() : QStringLiteral("个人信息"), QStringLiteral("mineInfo")));
    auto* column = new QVBoxLayout();
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(8);
    layout->addLayout(column, 1);

    // Ties a field's texts to the store value it shows and the setter it calls, so one loop can
    // build all four.
    struct Row {
        const char* label;
        const char* hint;
        const char* name;
        QBindable<QString> value;
        QString (MineInfo::*set)(const QString&);
        bool obscure;
    };
    const Row rows[] = {
        {"用户名", "请输入用户名", "mineInfoName", _store->bindableUsername(), &MineInfo::setUsername, false},
        {"密码", "请输入密码", "mineInfoPassword", _store->bindablePwd(), &MineInfo::setPwd, true},
        {"邮箱", "请输入邮箱", "mineInfoEmail", _store->bindableEmail(), &MineInfo::setEmail, false},
        {"联系方式", "请输入联系方式", "mineInfoPhone", _store->bindablePhone(), &MineInfo::setPhone, false},
    };
    for (const Row& row : rows) {
        auto* label = new QLabel(QString::fromUtf8(row.label), this);
        ThemeStore::bind(label, [label] { label->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::body_14.withColor(ThemeColor::text2.value()).css())); });
        column->addWidget(label);
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromUtf8(row.name));
        auto* clear = new QPushButton(QStringLiteral("✕"), this);
        clear->setObjectName(QString::fromUtf8(row.name) + QStringLiteral("Clear"));
        clear->setFlat(true);
        clear->setFixedSize(24, 24);
        // Clicking the cross leaves the keyboard focus in the field, so typing can go on at once.
        clear->setFocusPolicy(Qt::NoFocus);
        clear->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #999; }"));
        // Copied out because rows is local to the constructor, while the handlers below run long
        // after it has returned.
        auto set = row.set;
        column->addWidget(myBuildTextField(clear, field, QString::fromUtf8(row.hint), [this, set](const QString& t) { (_store->*set)(t); }, row.obscure));
        connect(clear, &QPushButton::clicked, this, [this, set, field] {
            (_store->*set)(QString());
            field->clear();
        });
        // The comparison stops the echo of the user's own typing: setText() moves the cursor to
        // the end, which would disturb an edit in the middle of the text.
        platform::observe<QString>(this, row.value, [field, clear](const QString& v) {
            if (field->text() != v) field->setText(v);
            clear->setVisible(!v.isEmpty());
        });
        column->addSpacing(8);
    }
    auto* save = mine::roundButton(S::hasCurrent() ? S::current().common_save() : QStringLiteral("保存"), QStringLiteral("mineInfoSave"));
    save->setParent(this);
    connect(save, &QPushButton::clicked, this, [this] {
        // A click during a running save is ignored.
        if (!_saving) platform::fireAndForget(_save(), "save personal information");
    });
    column->addSpacing(12);
    column->addWidget(save);
    column->addStretch();
    platform::fireAndForget(_load(), "personal information");
}

QCoro::Task<> MineInfoPage::_load() {
    // The stored record at once (without its password), then the server's current one.
    auto stored = AppConfig::userTools()->getUserData();
    if (stored) stored->password.reset();
    _store->fill(stored);
    co_await _store->loadCurrent();
}

QCoro::Task<> MineInfoPage::_save() {
    QPointer<MineInfoPage> self(this);
    _saving = true;
    if (auto* focus = focusWidget()) focus->clearFocus();
    const bool ok = co_await _store->saveInfo();
    // The page may have been closed during the request, so no member is touched before this check.
    if (!self) co_return;
    _saving = false;
    // A refused save leaves the page open with its input, and the button works again.
    if (ok)
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this, true);
}
