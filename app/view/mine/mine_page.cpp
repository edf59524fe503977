/*
 * Builds the user's own tab: a header, a scrolling list of tiles under a coloured band, and a card
 * for logging out. The Mine store holds the login state, the user record, the avatar name and
 * whether the password is shown; observers turn its changes into _refreshHeader() and
 * _showAvatar(). Pulling the list runs getUserInfo(), whose results arrive the same way. Scrolling
 * and pulling also drive the header's height and the band's shape. Tiles open pages through
 * _open(), which finds a navigator and can reload the record afterwards.
 */
#include "view/mine/mine_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "config/deploy_settings.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/url_launcher.h"
#include "platform/refresh/refresh_list.h"
#include "platform/store/observe.h"
#include "store/mine/mine.h"
#include "view/auth/auth_widget.h"
#include "widget/cached_image.h"
#include "view/common/common_web_view.h"
#include "view/home/work_list.h"
#include "view/mine/fav_list.h"
#include "view/mine/mine_info_page.h"
#include "view/mine/mine_widgets.h"
#include "view/mine/mywork_list.h"
#include "view/mine/setting_page.h"
#include "view/mine/statistics_page.h"
#include "view/settings/theme_settings_page.h"
#include "widget/dialog.h"

namespace {

constexpr auto kDefaultAvatar = "assets/avatar/icon-test_1.png";

// Clips what `draw` paints to the circle of `widget`.
template <typename Draw>
void paintRound(QWidget* widget, Draw draw) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    // The ellipse fills the widget's rectangle, so it is a circle only while the widget is square;
    // the avatar label is kept s by s for that.
    circle.addEllipse(QRectF(widget->rect()));
    p.setClipPath(circle);
    draw(p, QRectF(widget->rect()));
}

// The server's avatar through the image cache; the default avatar when it cannot be loaded.
class RoundAvatar : public CachedImage {
public:
    RoundAvatar(const QString& name, QWidget* parent) : CachedImage(name, std::nullopt, std::nullopt, parent) {
        setObjectName(QStringLiteral("mineAvatarImage"));
        // A settled source equal to the fallback asset is taken as a failed load, and the default
        // avatar is put in its place.
        connect(this, &NetworkImageView::settled, this, [this](const QString& source) {
            if (source == fallbackAsset()) showAsset(QString::fromLatin1(kDefaultAvatar));
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Until a picture is there nothing is drawn, and the label's white disc shows through.
        if (hasImage()) paintRound(this, [this](QPainter& p, const QRectF& box) { drawImage(p, box); });
    }
};

// The default avatar, for a record without one.
class DefaultAvatar : public NetworkImageView {
public:
    explicit DefaultAvatar(QWidget* parent) : NetworkImageView(parent) {
        setObjectName(QStringLiteral("mineAvatarImage"));
        setFit(ImageFit::cover);
        showAsset(QString::fromLatin1(kDefaultAvatar));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (hasImage()) paintRound(this, [this](QPainter& p, const QRectF& box) { drawImage(p, box); });
    }
};

// The coloured band under the header: 80 high plus the pull, its lower edge rising toward
// the right by the slant s, the avatar of diameter s resting on its bottom. s is 80 until
// the list has scrolled 64, then shrinks to nothing at 144.
class MineBand : public QWidget {
public:
    MineBand(QLabel* avatar, QWidget* parent) : QWidget(parent), _avatar(avatar) {
        setObjectName(QStringLiteral("mineBand"));
        // The label is moved from the header into the band, so that it is placed in the band's
        // coordinates and scrolls with it.
        _avatar->setParent(this);
        _place();
    }
    void setPull(double pull) {
        // A negative pull counts as none, so the band is never lower than 80.
        _pull = std::max(0.0, pull);
        _place();
    }
    void setScroll(int offset) {
        _scroll = offset;
        _place();
    }
    // The two branches meet at 64, where 144 - 64 is 80. An offset of 100 gives 44, and from 144
    // on the result stays 0.
    int slant() const { return _scroll < 64 ? 80 : std::max(0, 144 - _scroll); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height(), s = slant();
        // Only the right end of the lower edge is raised. With a pull of 30 and no scroll the band
        // is 110 high: the edge runs from 110 on the left to 30 on the right.
        const QPolygonF outline({QPointF(0, 0), QPointF(w, 0), QPointF(w, h - s), QPointF(0, h)});
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColor::colorPrimary.value());
        p.drawPolygon(outline);
    }
    // A new width moves the centre, so the avatar has to follow.
    void resizeEvent(QResizeEvent*) override { _placeAvatar(); }

private:
    void _place() {
        setFixedHeight(80 + qRound(_pull));
        // Called directly as well as from resizeEvent(), because scrolling changes the slant
        // without changing the height.
        _placeAvatar();
        update();
    }
    void _placeAvatar() {
        const int s = slant();
        // Centred and flush with the bottom: in a band 360 wide and 80 high, a diameter of 80 puts
        // the avatar at x 140, y 0.
        _avatar->setGeometry((width() - s) / 2, height() - s, s, s);
        // This runs at every step of a scroll or pull, so the style sheet is rebuilt only when the
        // diameter changes. The initial -1 lets the first call through, and a diameter of 80 gives
        // a corner radius of 40.
        if (s != _radius) {
            _radius = s;
            _avatar->setStyleSheet(QStringLiteral("QLabel { background: white; border-radius: %1px; }").arg(s / 2));
        }
    }
    QLabel* _avatar;
    double _pull = 0;
    int _scroll = 0;
    int _radius = -1;
};

}  // namespace

MinePage::MinePage(QWidget* parent) : QWidget(parent), _store(new Mine(this)) {
    setObjectName(QStringLiteral("minePage"));
    mine::paintBackground(this);
    // Comes before the observers, because their handlers write to the widgets made here.
    _build();
    platform::observe<std::optional<UserInfo>>(this, _store->bindableUserInfo(), [this](const auto&) { _refreshHeader(); });
    platform::observe<bool>(this, _store->bindableLogined(), [this](const bool&) { _refreshHeader(); });
    platform::observe<bool>(this, _store->bindableShowPwd(), [this](const bool&) { _refreshHeader(); });
    platform::observe<QString>(this, _store->bindableAvatar(), [this](const QString&) { _showAvatar(); });
    // The store can ask for a refresh too; it then takes the list's own path, as a pull does.
    connect(_store->refreshController(), &RefreshController::refreshRequested, this, [this] { _list->callRefresh(); });
    platform::fireAndForget(_store->getUserInfo(), "getUserInfo");
}

void MinePage::_build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: name and password line, or the login invitation, over the band with the avatar.
    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("mineHeader"));
    _header->setAttribute(Qt::WA_StyledBackground);
    auto* head = new QVBoxLayout(_header);
    head->setContentsMargins(16, 8, 16, 8);
    _header->setFixedHeight(120);
    head->setSpacing(4);
    _name = new QLabel(_header);
    _name->setObjectName(QStringLiteral("mineName"));
    _name->setAlignment(Qt::AlignCenter);
    _pwdLine = new QPushButton(_header);
    _pwdLine->setObjectName(QStringLiteral("minePasswordLine"));
    _pwdLine->setFlat(true);
    _pwdLine->setCursor(Qt::PointingHandCursor);
    // Only the flag in the store is flipped here; the observer rewrites the line. The account
    // card's eye uses the same flag, so both places show or hide the password together.
    connect(_pwdLine, &QPushButton::clicked, this, [this] { _store->setShowPwd(!_store->showPwd()); });
    _loginInvite = new QPushButton(mine::text("去登录", &S::mine_qudenglu) + QStringLiteral("  ›"), _header);
    _loginInvite->setObjectName(QStringLiteral("mineGotoLogin"));
    _loginInvite->setFlat(true);
    _loginInvite->setCursor(Qt::PointingHandCursor);
    connect(_loginInvite, &QPushButton::clicked, this, [this] { _gotoLogin(); });
    _loginHint = new QLabel(mine::text("发布作品自动创建账号", &S::mine_fabuzidong), _header);
    _loginHint->setAlignment(Qt::AlignCenter);
    _loginHint->setWordWrap(true);
    _avatar = new QLabel(_header);
    _avatar->setObjectName(QStringLiteral("mineAvatar"));
    // _showAvatar() puts the current picture into this layout.
    auto* ring = new QVBoxLayout(_avatar);  // a white ring of 2 around the picture
    ring->setContentsMargins(2, 2, 2, 2);
    head->addStretch();  // the header's content is centred
    head->addWidget(_name);
    head->addWidget(_pwdLine, 0, Qt::AlignHCenter);
    head->addWidget(_loginInvite, 0, Qt::AlignHCenter);
    head->addWidget(_loginHint);
    layout->addWidget(_header);

    _list = new platform::RefreshList(this);
    _list->setObjectName(QStringLiteral("mineList"));
    // Nothing is passed back to the page here: new values reach the header through the observers
    // set up in the constructor.
    _list->setOnRefresh([this]() -> QCoro::Task<> { co_await _store->getUserInfo(); });
    // The header band is the refresh indicator: it grows with the pull and tells the state.
    _list->setOwnIndicator(true);
    _list->setTriggerOffset(100);
    auto* refreshText = new QLabel(_header);
    refreshText->setObjectName(QStringLiteral("mineRefreshState"));
    refreshText->setAlignment(Qt::AlignCenter);
    refreshText->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 12px; }"));
    refreshText->hide();
    head->addWidget(refreshText);
    head->addStretch();
    // Made without a parent because the content widget does not exist yet; it is given one further
    // down.
    auto* band = new MineBand(_avatar, nullptr);
    connect(_list, &platform::RefreshList::pullChanged, this, [band, refreshText](double pull, platform::RefreshState state) {
        band->setPull(pull);
        QString text;
        switch (state) {
        case platform::RefreshState::Drag: text = QStringLiteral("下拉刷新"); break;
        case platform::RefreshState::Armed: text = QStringLiteral("释放刷新"); break;
        case platform::RefreshState::Processing: text = QStringLiteral("刷新中..."); break;
        case platform::RefreshState::Processed: text = QStringLiteral("刷新完成"); break;
        default: break;
        }
        refreshText->setText(text);
        refreshText->setVisible(!text.isEmpty());
        if (state == platform::RefreshState::Processed)
            platform::runLater(refreshText, 1000, [refreshText] {
                // The text is checked again when the delay is over: a new pull may have begun by
                // then, and its message must not be hidden.
                if (refreshText->text() == QStringLiteral("刷新完成")) refreshText->hide();
            });
    });
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("mineContent"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    band->setParent(content);
    outer->addWidget(band);
    auto* column = new QVBoxLayout();
    outer->addLayout(column);
    column->setContentsMargins(16, 16, 16, 24);
    // The header is 120 high at the top and shrinks to 56 as the list scrolls; the band
    // scrolls with the list.
    connect(_list->scrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, band](int offset) {
        // At offset 0 the header is 120 high, at 40 it is 80, and from 64 on it stays at 56. That
        // is also the offset from which the band's slant begins to shrink.
        _header->setFixedHeight(std::max(56, 120 - offset));
        band->setScroll(offset);
    });
    column->setSpacing(14);

    // Wraps a tile's action so that the login state is read at the tap, not when the tile is
    // built. Tiles therefore need no rebuilding after a login or logout.
    const auto needsLogin = [this](std::function<void()> action) {
        return [this, action] {
            if (!_store->logined()) return _gotoLogin();
            action();
        };
    };
    // Each page is created inside its tile's action, so a tap makes a new one. Personal
    // information and the chat records pass true to _open(), which reads the user record again
    // afterwards. The theme page is the one entry here that needs no login.
    column->addWidget(mine::card({
        mine::tile(QStringLiteral("👤"), QColor(0x2196F3), mine::text("个人信息", &S::mine_gerenxinxi), QStringLiteral("mineTileInfo"),
                   needsLogin([this] { _open(new MineInfoPage(), true); })),
        mine::tile(QStringLiteral("🎨"), QColor(0xFFC107), QStringLiteral("主题设置"), QStringLiteral("mineTileTheme"),
                   [this] { _open(new ThemeSettingsPage()); }),
        mine::tile(QStringLiteral("♥"), ThemeColor::colorPrimary.value(), mine::text("我的收藏", &S::mine_wodeshoucang), QStringLiteral("mineTileFavourites"),
                   needsLogin([this] { _open(new FavListPage()); })),
        mine::tile(QStringLiteral("🔖"), ThemeColor::colorSecondary.value(), mine::text("我的作品", &S::mine_wodefabu), QStringLiteral("mineTileWorks"),
                   needsLogin([this] { _open(new MyworkListPage()); })),
        mine::tile(QStringLiteral("📝"), QColor(0xFFC107), mine::text("聊天记录", &S::joint_debugging_records), QStringLiteral("mineTileChats"),
                   needsLogin([this] { _open(new WorkListPage(QStringLiteral("聊天记录"), {QStringLiteral("聊天记录")}, std::nullopt), true); })),
    }));
    // Nothing in this card or the next one asks for a login.
    column->addWidget(mine::card({
        mine::tile(QStringLiteral("🌐"), QColor(0x2196F3), mine::text("官方网站", &S::mine_guanfangwangzhan), QStringLiteral("mineTileSite"),
                   [this] { _launchUrl(); }),
        mine::tile(QStringLiteral("👍"), QColor(0xF44336), mine::text("点赞我们", &S::mine_dianzanwomen), QStringLiteral("mineTileLike"),
                   [this] { _likeUs(); }),
        mine::tile(QStringLiteral("📊"), ThemeColor::colorPrimary.value(), QStringLiteral("使用统计"), QStringLiteral("mineTileStatistics"),
                   [this] { _open(new StatisticsPage()); }),
    }));
    column->addWidget(mine::card({
        mine::tile(QStringLiteral("❓"), QColor(0xFFC107), mine::text("使用说明", &S::mine_shiyongshuoming), QStringLiteral("mineTileInstructions"),
                   [this] { _open(new CommonWebView(mine::instructionsUrl(), mine::text("使用说明", &S::instructions))); }),
        mine::tile(QStringLiteral("⚙"), ThemeColor::text1.value(), mine::text("设置", &S::setting_title), QStringLiteral("mineTileSettings"),
                   [this] { _open(new SettingPage()); }),
    }));
    _logoutButton = mine::roundButton(mine::text("退出登录", &S::mine_tuichudenglu), QStringLiteral("mineLogout"), QColor(0xF44336));
    _logoutButton->setParent(content);
    // Being logged in does not log out at once: it opens the account card, whose confirm button
    // does that.
    connect(_logoutButton, &QPushButton::clicked, this, [this] {
        if (_store->logined()) _initLogOutImg();
        else _gotoLogin();
    });
    column->addWidget(_logoutButton);
    column->addStretch();
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    _list->setContent(content);
    layout->addWidget(_list, 1);

    ThemeStore::bind(this, [this] {
        const QColor primary = ThemeColor::colorPrimary.value();
        // The object name in the selector keeps the background on the header itself; a bare
        // QWidget rule would colour its children as well.
        _header->setStyleSheet(QStringLiteral("QWidget#mineHeader { background: %1; }").arg(primary.name()));
        _name->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::headline_20.withColor(Qt::white).css()));
        const QString flat = QStringLiteral("QPushButton { %1 border: none; background: transparent; }");
        _pwdLine->setStyleSheet(flat.arg(ThemeText::body_14.withColor(Qt::white).css()));
        _loginInvite->setStyleSheet(flat.arg(ThemeText::headline_20.withColor(Qt::white).css()));
        _loginHint->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::body_12.withColor(Qt::white).css()));
        // The band paints the theme colour itself instead of taking it from a style sheet, so it
        // has to be told to repaint.
        if (QWidget* band = _list->content()->findChild<QWidget*>(QStringLiteral("mineBand"))) band->update();
        _list->content()->setStyleSheet(QStringLiteral("QWidget#mineContent { background: %1; }").arg(ThemeColor::surfaceBg.value().name()));
    });
}

void MinePage::_showAvatar() {
    const QString name = _store->avatar();
    // The same name keeps the picture already shown and avoids loading it again. The first call
    // passes even with an empty name, because there is no picture yet.
    if (_avatarImage && name == _avatarName) return;
    // A deleted widget also leaves its layout, so the ring never holds two pictures. On the first
    // call the pointer is null and nothing happens.
    delete _avatarImage;
    _avatarName = name;
    // An empty name means the record has no avatar. The cast gives both branches one type, as the
    // two classes do not convert to each other.
    QWidget* image = name.isEmpty() ? static_cast<QWidget*>(new DefaultAvatar(_avatar)) : new RoundAvatar(name, _avatar);
    // A white ring of 2 around the picture.
    _avatar->layout()->addWidget(image);
    image->show();
    _avatarImage = image;
}

// Rebuilds the whole header from the store instead of applying single changes, so it does not
// matter which observer fires first. Several calls in a row end in the same state.
void MinePage::_refreshHeader() {
    const bool in = _store->logined();
    const auto user = _store->userInfo();
    // A missing record, a missing name and an empty name all end up as the text for not being
    // logged in.
    const QString name = user ? user->name.value_or(QString()) : QString();
    _name->setText(name.isEmpty() ? mine::text("未登录", &S::mine_weidenglu) : name);
    // The hidden form is a fixed four stars, so it does not give away the password's length.
    _pwdLine->setText(_store->showPwd() ? QStringLiteral("密码：") + _store->mypwd() + QStringLiteral("  ◉")
                                        : QStringLiteral("密码：****  ◌"));
    // Two groups take turns: name, password line, avatar and logout button when logged in, the
    // invitation and its hint otherwise.
    _name->setVisible(in);
    _pwdLine->setVisible(in);
    _avatar->setVisible(in);
    _loginInvite->setVisible(!in);
    _loginHint->setVisible(!in);
    _logoutButton->setText(in ? mine::text("退出登录", &S::mine_tuichudenglu) : mine::text("去登录", &S::mine_qudenglu));
    _logoutButton->setVisible(in);
}

// Takes over the page it is given: a navigator receives it, or it is deleted when there is none.
// With reloadAfter the call still returns at once, and the waiting is done in _openAndReload().
void MinePage::_open(QWidget* page, bool reloadAfter) {
    if (reloadAfter) {
        platform::fireAndForget(_openAndReload(page), "open page");
        return;
    }
    // The navigator around this page is preferred, with the global one as the second choice.
    if (auto* nav = platform::Navigator::of(this) ? platform::Navigator::of(this) : platform::Navigator::global()) nav->open(page);
    else delete page;
}

QCoro::Task<> MinePage::_openAndReload(QWidget* page) {
    QPointer<MinePage> self(this);
    auto* nav = platform::Navigator::of(this) ? platform::Navigator::of(this) : platform::Navigator::global();
    if (!nav) {
        delete page;
        co_return;
    }
    // The record is read again only after push() has finished. This page may be gone by then, so
    // self is tested before the store is used.
    co_await nav->push(page);
    if (self) co_await _store->getUserInfo();
}

void MinePage::_gotoLogin() { _open(new AuthWidget()); }

void MinePage::_launchUrl() {
    const QUrl url(mine::siteUrl());
    auto launcher = platform::Services::get<platform::UrlLauncher>();
    // A missing launcher service and a failed launch are treated alike: one log line and a message
    // to the user.
    if (!launcher || !launcher->launch(url)) {
        platform::logLine(QStringLiteral("Could not launch ") + url.toString());
        platform::DialogService::instance().toast(QStringLiteral("无法打开链接"));
    }
}

void MinePage::_likeUs() {
    // The product's review page in a store, when the deployment names one.
    const QString review = DeploySettings::text(QStringLiteral("storeReviewUrl"));
    // Without a configured address the tile does nothing.
    if (review.isEmpty()) return;
    auto launcher = platform::Services::get<platform::UrlLauncher>();
    // An address the launcher cannot handle is passed over silently; only a launch that was tried
    // and failed is logged.
    if (launcher && launcher->canLaunch(QUrl(review)) && !launcher->launch(QUrl(review)))
        platform::logLine(QStringLiteral("Could not launch ") + review);
}

void MinePage::_copy(const QString& text) {
    QApplication::clipboard()->setText(text);
    platform::DialogService::instance().toast(mine::text("已复制", &S::common_yifuzhi));
}

// Builds the logout card anew at each call and hands it to the dialog service. The password line,
// eye and copy buttons read the store as they are used, while the name is fixed when the card is
// made.
void MinePage::_initLogOutImg() {
    auto* card = new QWidget();
    card->setObjectName(QStringLiteral("mineAccountCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // Leaves 60 of the window's width free, within 280 to 520: a window of 360 gives 300, one of
    // 300 gives 280 and one of 1000 gives 520.
    const int width = std::max(280, (window() ? window()->width() : 420) - 60);
    card->setFixedSize(std::min(width, 520), 300);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(10);

    auto* top = new QHBoxLayout();
    auto* save = new QPushButton(QStringLiteral("⤓"), card);
    save->setObjectName(QStringLiteral("accountCardSave"));
    save->setFlat(true);
    auto* title = new QLabel(mine::text("提示", &S::common_tips), card);
    title->setAlignment(Qt::AlignCenter);
    auto* close = new QPushButton(QStringLiteral("✕"), card);
    close->setObjectName(QStringLiteral("accountCardClose"));
    close->setFlat(true);
    top->addWidget(save);
    top->addWidget(title, 1);
    top->addWidget(close);
    column->addLayout(top);
    auto* warn = new QLabel(mine::text("确定退出登录?请牢记您的", &S::mine_quedingtuichuqinglaoji), card);
    warn->setWordWrap(true);
    column->addWidget(warn);

    const auto user = _store->userInfo();
    const QString name = user ? user->name.value_or(QString()) : QString();
    // Adds one row of text and a copy button, with an eye button in between when eyeOut is given.
    // It returns the copy button so that the caller can name it. Capturing by reference works
    // because the lambda is used only inside this method; the copy action is captured by value, as
    // the button outlives the call.
    auto line = [&](const QString& label, QLabel** textOut, std::function<void()> copy, QPushButton** eyeOut) {
        auto* row = new QHBoxLayout();
        auto* text = new QLabel(label, card);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 1);
        if (eyeOut) {
            *eyeOut = new QPushButton(card);
            (*eyeOut)->setFlat(true);
            row->addWidget(*eyeOut);
        }
        auto* copyButton = new QPushButton(mine::text("复制", &S::common_fuzhi), card);
        copyButton->setFlat(true);
        connect(copyButton, &QPushButton::clicked, card, [copy] { copy(); });
        row->addWidget(copyButton);
        column->addLayout(row);
        *textOut = text;
        return copyButton;
    };
    QLabel* nameText = nullptr;
    QLabel* pwdText = nullptr;
    QPushButton* eye = nullptr;
    line(mine::text("用户名", &S::common_yonghuming) + QStringLiteral("：") + name, &nameText, [this, name] { _copy(name); }, nullptr)
        ->setObjectName(QStringLiteral("accountCardCopyName"));
    // Starts with an empty label; the observer below writes its text.
    line(QString(), &pwdText, [this] { _copy(_store->mypwd()); }, &eye)->setObjectName(QStringLiteral("accountCardCopyPassword"));
    pwdText->setObjectName(QStringLiteral("accountCardPassword"));
    eye->setObjectName(QStringLiteral("accountCardEye"));
    connect(eye, &QPushButton::clicked, card, [this] { _store->setShowPwd(!_store->showPwd()); });
    // The card is the observer's owner here, not the page, since the label and the eye it writes
    // to belong to the card.
    platform::observe<bool>(card, _store->bindableShowPwd(), [this, pwdText, eye](const bool& shown) {
        pwdText->setText(mine::text("密码", &S::common_mima) + QStringLiteral("：") + (shown ? _store->mypwd() : QStringLiteral("****")));
        eye->setText(shown ? QStringLiteral("◉") : QStringLiteral("◌"));
    });
    column->addStretch();
    auto* buttons = new QHBoxLayout();
    auto* copyAll = mine::roundButton(mine::text("复制全部", &S::common_fuzhiquanbu), QStringLiteral("accountCardCopyAll"), QColor(0x9E9E9E));
    auto* confirm = mine::roundButton(mine::text("确定退出", &S::mine_quedingtuichu), QStringLiteral("accountCardLogout"));
    buttons->addWidget(copyAll);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Name and password are joined by a comma: li and x1 are copied as li,x1.
    connect(copyAll, &QPushButton::clicked, card, [this, name] { _copy(name + QStringLiteral(",") + _store->mypwd()); });
    connect(confirm, &QPushButton::clicked, card, [this] { platform::fireAndForget(_logout(), "logout"); });
    connect(close, &QPushButton::clicked, card, [card] { platform::DialogService::instance().dismissContent(card); });
    connect(save, &QPushButton::clicked, card, [this] { _saveImg(); });
    ThemeStore::bind(card, [=] {
        card->setStyleSheet(QStringLiteral("QWidget#mineAccountCard { background: %1; border-radius: 12px; } QLabel { %2 } QPushButton { %3 border: none; }")
                                .arg(ThemeColor::surface1.value().name(), ThemeText::body_14.withColor(ThemeColor::text1.value()).css(),
                                     ThemeText::body_14.withColor(ThemeColor::colorPrimary.value()).css()));
        // The title needs a sheet of its own, or the card's general QLabel rule would give it the
        // body font.
        title->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css()));
        copyAll->setStyleSheet(copyAll->styleSheet());
    });
    // Remembered so that _logout() can dismiss the card and _saveImg() can take its picture.
    _card = card;
    platform::DialogService::instance().open(card);
}

QCoro::Task<> MinePage::_logout() {
    QPointer<MinePage> self(this);
    // The card goes before the request starts, so its buttons cannot be pressed again during the
    // wait.
    if (_card) platform::DialogService::instance().dismissContent(_card);
    co_await _store->logout();
    if (!self) co_return;
    _refreshHeader();
}

void MinePage::_saveImg() {
    // The guarded pointer covers the time the question is open: if the card is destroyed before
    // the answer, _saveCard() finds null and stops.
    QPointer<QWidget> card = _card;
    showConfirmDialog([this, card] { platform::fireAndForget(_saveCard(card), "save account card"); }, this,
                      mine::text("保存账户信息到系统相册？", &S::mine_baocunzhanghudaoxiangce));
}

QCoro::Task<> MinePage::_saveCard(QPointer<QWidget> card) {
    if (!card) co_return;
    QPointer<MinePage> self(this);
    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading(mine::text("图片保存中", &S::common_tupianbaocun) + QStringLiteral("..."));
    // Widgets may be grabbed only on the GUI thread, so this happens before the worker starts; a
    // QImage can be handed over. The picture shows the password as the card does at that moment,
    // plain or starred.
    const QImage image = card->grab().toImage();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The home folder stands in when the platform names no picture folder.
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString path = QDir(folder).filePath(QStringLiteral("ferrolux-account-%1.png").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // Encoded and written on a worker; the card holds the password, so only the user reads it.
    // The work is a named local: a temporary inside co_await is destroyed twice by g++ 12.
    const auto write = [image, path, folder] {
        QDir().mkpath(folder);
        QFile file(path);
        // NewOnly refuses an existing file. The name is exact to the second, so a second save
        // within the same second reports failure instead of overwriting the first.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
        // Set while the file is still empty, before the picture goes into it.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return image.save(&file, "PNG");
    };
    QFuture<bool> saving = QtConcurrent::run(write);
    const bool ok = co_await saving;
    // Comes before the check on self: the loading notice belongs to the dialog service and would
    // stay up if the page had been closed meanwhile.
    dialogs.dismissLoading();
    if (!self) co_return;
    dialogs.toast(ok ? QStringLiteral("已保存到 ") + path : QStringLiteral("图片保存失败"));
}
