#pragma once
// The Mine tab: the account header (name and password line, or a login invitation), three
// cards of tiles leading to the personal pages, the settings and the outside links, and
// for a logged-in pupil the logout button with the account card.
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class Mine;
class QLabel;
class QPushButton;
class QVBoxLayout;
namespace platform {
class RefreshList;
}

class APP_EXPORT MinePage : public QWidget {
    Q_OBJECT
public:
    explicit MinePage(QWidget* parent = nullptr);
    Mine* store() const { return _store; }
    // The account card shown by the logout button (null when none is shown).
    QWidget* accountCard() const { return _card; }

private:
    void _build();
    void _refreshHeader();
    void _gotoLogin();
    void _launchUrl();
    void _likeUs();
    void _open(QWidget* page, bool reloadAfter = false);
    void _initLogOutImg();
    void _saveImg();
    QCoro::Task<> _saveCard(QPointer<QWidget> card);
    QCoro::Task<> _openAndReload(QWidget* page);
    QCoro::Task<> _logout();
    void _copy(const QString& text);
    // Shows the store's avatar (through the image cache) or the default one, as a round picture.
    void _showAvatar();

    Mine* _store;
    platform::RefreshList* _list = nullptr;
    QWidget* _header = nullptr;
    QLabel* _name = nullptr;
    QPushButton* _pwdLine = nullptr;
    QPushButton* _loginInvite = nullptr;
    QLabel* _loginHint = nullptr;
    QLabel* _avatar = nullptr;
    QPointer<QWidget> _avatarImage;  // the picture inside `_avatar`, made anew for each avatar name
    QString _avatarName;
    QPushButton* _logoutButton = nullptr;
    QPointer<QWidget> _card;
};
