/*
 * Draws one work and turns the user's clicks into calls of the callbacks passed in; the cell
 * itself does not change _work. The constructor lays out badge, text and counts from _work and
 * adds the menu button only for the user's own works. The counts button leads to like(), which may
 * refuse, and the menu button to showMenu(), whose entries end in _del, _status or _cate. Each
 * callback is tested before the call, so an empty one does nothing.
 */
#include "view/mine/widget/mywork_cell.h"

#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"
#include "tools/publish_tools.h"
#include "tools/user_tools.h"
#include "view/mine/widget/cate_dialogs.h"
#include "widget/dialog.h"

QString MyworkCell::badge(const AllWork& w) {
    switch (w.status.value_or(0)) {
    case 10: return QStringLiteral("私密");
    case 11: return QStringLiteral("侵权");
    default: return QString();
    }
}

// The value is the status to change to, not the present one: a work at 10 offers 0, while any
// other status, 11 and a missing one included, offers 10.
QPair<QString, int> MyworkCell::statusEntry(const AllWork& w) {
    return w.status.value_or(0) == 10 ? qMakePair(QStringLiteral("公开作品"), 0) : qMakePair(QStringLiteral("设置私密"), 10);
}

MyworkCell::MyworkCell(AllWork work, std::function<void()> delAction, std::function<void(int)> statusAction,
                       std::function<void(const CateModel&, QWidget*)> cateAction, std::function<void()> likeAction, QWidget* parent)
    : QWidget(parent),
      _work(std::move(work)),
      _del(std::move(delAction)),
      _status(std::move(statusAction)),
      _cate(std::move(cateAction)),
      _like(std::move(likeAction)) {
    setObjectName(QStringLiteral("myworkCell_%1").arg(_work.id.value_or(0)));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(200);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    auto* badgeLabel = new QLabel(badge(_work), this);
    badgeLabel->setObjectName(QStringLiteral("myworkBadge"));
    badgeLabel->setVisible(!badge(_work).isEmpty());
    // The title stands in only when wenAn is absent; a wenAn that is present but empty shows as an
    // empty text.
    auto* text = new QLabel(_work.wenAn.value_or(_work.title.value_or(QString())), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(badgeLabel, 0, _work.status.value_or(0) == 11 ? Qt::AlignRight : Qt::AlignLeft);
    column->addWidget(text, 1);
    auto* bottom = new QHBoxLayout();
    auto* counts = new QPushButton(QStringLiteral("👍 %1   👁 %2").arg(_work.thumbUpCount.value_or(0)).arg(_work.viewCount.value_or(0)), this);
    counts->setObjectName(QStringLiteral("myworkLike"));
    counts->setFlat(true);
    counts->setCursor(Qt::PointingHandCursor);
    connect(counts, &QPushButton::clicked, this, [this] { like(); });
    bottom->addWidget(counts, 1);
    if (AppConfig::isMyself(_work.userId.value_or(0))) {
        auto* more = new QPushButton(QStringLiteral("⋯"), this);
        more->setObjectName(QStringLiteral("myworkMore"));
        more->setFlat(true);
        connect(more, &QPushButton::clicked, this, [this] { showMenu(); });
        bottom->addWidget(more);
    }
    column->addLayout(bottom);
    // arg() with several strings fills all markers in one pass, so both uses of %3 get the same
    // CSS. The badge's id selector outranks the plain QLabel rule, so its own colour wins over the
    // one in %3.
    ThemeStore::bind(this, [=, this] {
        setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: 8px; } QLabel { %3 } QLabel#myworkBadge { color: %4; background: rgba(255,255,255,0.8); border-radius: 6px; padding: 2px 6px; } "
                                     "QPushButton#myworkLike { %3 text-align: left; border: none; background: transparent; }")
                          .arg(objectName(), ThemeColor::colorPrimary20.value().name(QColor::HexArgb),
                               ThemeText::body_14.withColor(ThemeColor::text1.value()).css(),
                               _work.status.value_or(0) == 11 ? QStringLiteral("#F44336") : ThemeColor::colorPrimary.value().name()));
    });
}

void MyworkCell::like() {
    PublishTools* publish = PublishTools::instance();
    UserTools* user = UserTools::instance();
    const bool ownPublication = publish && publish->isMyPublish(_work.id.value_or(0));
    // Without a PublishTools instance no work counts as the user's own and the like goes through.
    // Without a UserTools instance the role is unknown, and an own work is refused.
    if (ownPublication && !(user && user->role() == 1)) {
        platform::DialogService::instance().toast(S::hasCurrent() ? S::current().alert_bunengdianzzan() : QStringLiteral("不能给自己点赞"));
        return;
    }
    if (_like) _like();
}

void MyworkCell::showMenu() {
    // exec() below returns only when the menu has closed, so a menu on the stack outlives the
    // choice made in it.
    QMenu menu(this);
    menu.addAction(QStringLiteral("删除作品"), this, [this] {
        showConfirmDialog([this] { if (_del) _del(); }, this, QStringLiteral("确定删除改作品"));
    });
    const auto [label, value] = statusEntry(_work);
    menu.addAction(label, this, [this, value = value] { if (_status) _status(value); });
    menu.addAction(QStringLiteral("移动到"), this, [this] {
        // The action has to refer to the chooser itself, so the chooser is built with an empty one
        // and gets the real one once `handle` exists.
        auto* chooser = new ChooseCateWidget({});
        QPointer<QWidget> handle(chooser);
        // Copying _cate keeps the action independent of this cell, which may be gone by the time a
        // category is chosen. `handle` does not own the chooser and turns null when it is
        // destroyed.
        chooser->setChooseAction([cate = _cate, handle](const CateModel& c) {
            if (cate) cate(c, handle);
        });
        platform::DialogService::instance().open(chooser, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
    });
    menu.exec(QCursor::pos());
}
