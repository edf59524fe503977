/*
 * Holds the application's tab pages in a stack above a tab bar and runs the start-up work around
 * them. Only the selected page is made before the first paint; that paint then posts the server
 * probe, the launch count, the service keys and the building of the other pages, one per event
 * loop pass. Tab changes go through _setTabIndex, which creates a missing page through _page,
 * restyles the bar and signals a real change. The probe, repeated when the application becomes
 * active again, updates the process-wide server list and the current server.
 */
#include "view/main_page.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/api_keys.h"
#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "network/base/line_detect.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/widgets/svg_icon.h"
#include "providers/theme_provider.h"
#include "providers/translate_ai_provider.h"
#include "store/translate_ai_store.h"
#include "tools/onboarding_tools.h"
#include "tools/user_tools.h"
#include "view/background_image.h"
#include "view/home/home_page.h"
#include "view/mine/mine_page.h"
#include "view/onboarding/grade_selection_page.h"
#include "view/onboarding/welcome_intro_page.h"
#include "view/translate_ai/ai_chat_page.h"
#include "view/translate_ai/translate_page.h"
#include "view/settings/theme_settings_page.h"

namespace {

// Debug-level only: the start-up benchmark waits for the shell's first frame.
Q_LOGGING_CATEGORY(lcShell, "ferrolux.app", QtWarningMsg)

const char* const kTabIcons[MainPage::kTabCount] = {
    "assets/images/tab/tab_study.svg", "assets/images/tab/tab_translate.svg", "assets/images/tab/tab_grammar.svg",
    "assets/images/tab/tab_ask.svg", "assets/images/tab/tab_mine.svg"};

// One item of the tab bar: its icon above its title.
class TabItem : public QWidget {
public:
    // The index picks the icon from kTabIcons and is handed back on a tap, so it must be below
    // kTabCount. The title and colours are left unset here; _restyle supplies them.
    TabItem(int index, std::function<void(int)> onTap, QWidget* parent)
        : QWidget(parent), _index(index), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("tabItem%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 4);
        column->setSpacing(2);
        icon = new platform::SvgIcon(platform::Assets::path(QString::fromLatin1(kTabIcons[index])), 24, this);
        icon->setFixedSize(24, 24);
        label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }
    // Recolours icon and title together, and is also the way a theme change reaches the item, as
    // the colours are read afresh on each call.
    void setSelected(bool selected) {
        const QColor colour = selected ? ThemeColor::colorPrimary.value() : ThemeColor::text2.value();
        icon->setColor(colour);
        // Font and palette, not a style sheet: style sheets are parsed and matched slowly, and
        // the tab bar is part of the shell's first frame.
        ThemeText::body_12.withColor(colour).applyTo(label);
    }
    platform::SvgIcon* icon = nullptr;
    QLabel* label = nullptr;

protected:
    // A tap counts on release and only inside the item, so sliding off before letting go cancels
    // it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && _onTap) _onTap(_index);
    }

private:
    int _index;
    std::function<void(int)> _onTap;
};

}  // namespace

// Returns a reference to one static function object, so assigning to it replaces the probe for
// every later check in the process.
MainPage::ServerProbe& MainPage::serverProbe() {
    static ServerProbe probe = [](QStringList servers) { return LineDetect::findFastestServerApi(std::move(servers)); };
    return probe;
}

MainPage::MainPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainPage"));
    // The stack must exist before setup() runs, since setup() puts the first page into it; the bar
    // is added to this same layout afterwards and so ends up below.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _viewController = new QStackedWidget(this);
    _viewController->setObjectName(QStringLiteral("tabPages"));
    layout->addWidget(_viewController, 1);

    // initState
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainPage::didChangeAppLifecycleState);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { platform::logLine(QStringLiteral("当前页面即将退出======")); });
    setup();
}

MainPage::~MainPage() = default;

void MainPage::setup() {
    // Makes just the page of the starting tab, which keeps the other pages' construction out of
    // the first frame.
    _viewController->setCurrentWidget(_page(_tabIndex));

    _barController = new QWidget(this);
    _barController->setObjectName(QStringLiteral("tabBar"));
    _barController->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(_barController);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < kTabCount; ++i) {
        auto* item = new TabItem(i, [this](int index) { _onTabTapped(index); }, _barController);
        _items.append(item);
        // Equal stretch gives the items equal widths whatever the length of their titles.
        row->addWidget(item, 1);
    }
    layout()->addWidget(_barController);

    // Bound after the items exist, because _restyle walks _items to set titles and colours.
    ThemeStore::bind(this, [this] { _restyle(); });
    platform::fireAndForget(_initializeUserExperience(), "onboarding check");
}

// Creates a page on first request and returns the same one afterwards. The index is not checked
// here: it reads _pages directly, and a number without its own case would get the Mine page, so
// callers must pass a valid tab.
QWidget* MainPage::_page(int index) {
    if (QWidget* made = _pages[index]) return made;
    QWidget* page = nullptr;
    switch (index) {
        case 0:
            // The home page asks for a chat channel through this callback rather than knowing the
            // tabs or the ask page itself.
            page = _homeKey = new HomePage([this](ChatChannel channel) { _doSwitchTab(channel); }, this);
            break;
        case 1: page = new TranslatePage(this); break;
        case 2: page = new AiChatPage(MiravelType::grammar, this); break;
        case kAskTab: page = _chatKey = new AiChatPage(MiravelType::ask, this); break;
        default: page = new MinePage(this); break;
    }
    _pages[index] = page;
    // The stack's order is the order of creation, not of the tabs, so pages must be selected by
    // widget and not by stack index.
    _viewController->addWidget(page);
    return page;
}

// Makes one missing page per call and posts itself again, so that input and painting get a turn in
// between. Each pass scans from the start, which skips pages the user opened meanwhile; it stops
// once none is missing. Starting on tab 0, the order is 4, 2, 1 and then the ask tab.
void MainPage::_buildRemainingPages() {
    // The Mine page first, then the tutors and the translate page, as the shell made them at once.
    for (int index : {4, 2, 1, 0, kAskTab}) {
        if (!_pages[index]) {
            _page(index);
            QTimer::singleShot(0, this, [this] { _buildRemainingPages(); });
            return;
        }
    }
}

QStringList MainPage::tabTitles() const {
    const S s = S::current();
    // The order has to match kTabIcons and the cases in _page. The numbers in the getters' names
    // do not follow it: tab_title3 is third and tab_title2 fourth.
    return {s.tab_title1(), s.translate(), s.tab_title3(), s.tab_title2(), s.tab_title4()};
}

HomePage* MainPage::homePage() const { return _homeKey.data(); }

AiChatPage* MainPage::askPage() const { return _chatKey.data(); }

QWidget* MainPage::currentPage() const { return _viewController->currentWidget(); }

// An index outside the list gives null.
QWidget* MainPage::tabItem(int index) const { return _items.value(index); }

// Brings the bar in line with the theme, the language and _tabIndex; it serves both theme changes
// and tab switches. While no localisation is current the labels keep the text they have.
void MainPage::_restyle() {
    if (ThemeProvider* provider = globalThemeProvider()) {
        platform::logLine(QStringLiteral("MainPage 重建 - 主题颜色: ") + provider->themeSettings().navigationColor.name(QColor::HexArgb));
    }
    const QStringList titles = S::hasCurrent() ? tabTitles() : QStringList();
    for (int i = 0; i < _items.size(); ++i) {
        // The cast holds because setup() puts nothing but TabItem objects into _items.
        auto* item = static_cast<TabItem*>(_items[i]);
        if (i < titles.size()) item->label->setText(titles[i]);
        item->setSelected(i == _tabIndex);
    }
    if (_barController) {
        QPalette bar = _barController->palette();
        bar.setColor(QPalette::Window, ThemeColor::surface1.value());
        _barController->setPalette(bar);
    }
    // The page paints its own background from the theme, so it needs a repaint as well.
    update();
}

// Ignores an index out of range. _tabIndex is stored before _restyle, which reads it to mark the
// selected item, and the signal comes last, when page and bar already agree. Tapping the current
// tab restyles but emits nothing.
void MainPage::_setTabIndex(int index) {
    if (index < 0 || index >= kTabCount) return;
    _viewController->setCurrentWidget(_page(index));
    const bool changed = index != _tabIndex;
    _tabIndex = index;
    _restyle();
    if (changed) Q_EMIT tabIndexChanged(index);
}

void MainPage::_onTabTapped(int index) { _setTabIndex(index); }

// Switching comes first because it creates the ask page if it is still missing, which sets
// _chatKey. The store is updated next, and the page is told last, so it finds the chosen channel
// already in the store.
void MainPage::_doSwitchTab(ChatChannel channel) {
    _setTabIndex(kAskTab);
    TranslateAIStore* store = translateAIStore();
    store->channelChosen = true;
    store->setAiChannel(channel);
    if (AiChatPage* ask = _chatKey.data()) ask->switchToPage(channel);
}

// Waits half a second, then offers at most one onboarding page. The window may be gone after the
// wait, hence the check; past that point no member is used, so the pushes need no further one.
QCoro::Task<> MainPage::_initializeUserExperience() {
    QPointer<MainPage> self(this);
    co_await platform::delay(500);
    if (!self) co_return;
    if (!OnboardingTools::shouldShowOnboarding()) co_return;
    const OnboardingStep step = OnboardingTools::getOnboardingStep();
    platform::Navigator* navigator = AppConfig::navigatorKey();
    if (!navigator) co_return;
    if (step == OnboardingStep::welcome) {
        co_await navigator->push(new WelcomeIntroPage());
    } else if (step == OnboardingStep::gradeSelection) {
        UserTools* tools = AppConfig::userTools();
        // The grade page is skipped when a grade is already stored: an id of 3 skips it, while 0
        // or missing user tools bring it up.
        if (!tools || tools->getPublishGradeId() < 1) co_await navigator->push(new GradeSelectionPage());
    }
}

// Probes the configured servers and publishes the result. All found servers replace the shared
// list; the current one becomes the first whose text contains "https", or simply the first if none
// does. So a plain http server followed by an https one selects the second.
QCoro::Task<> MainPage::_testUrl() {
    QPointer<MainPage> self(this);
    const QStringList servers = AppConfig::apiServerList();
    std::optional<QStringList> found = co_await serverProbe()(servers);
    // The server lists are process-wide: the result is applied even when this page is gone.
    (void)self;
    // No result, an empty list and an empty first entry all count as failure, which leaves the
    // shared list and the current server untouched.
    if (found && !found->isEmpty() && !found->first().isEmpty()) {
        QStringList& shared = AppConfig::avaliableServers();
        shared.clear();
        shared.append(*found);
        QString chosen = found->first();
        for (const QString& server : *found) {
            if (server.contains(QLatin1String("https"))) {
                chosen = server;
                break;
            }
        }
        platform::logLine(QStringLiteral("可用线路: ") + found->join(QLatin1String(", ")) + QStringLiteral(" 当前: ") + chosen);
        QString& current = AppConfig::currentServer();
        // The event is fired only on a real change, so repeated probes with the same outcome do
        // not disturb listeners.
        if (chosen != current) {
            current = chosen;
            AppConfig::eventBus()->fire(QStringLiteral("apiServerListUpdateSuccess"));
        }
    } else {
        platform::DialogService::instance().toast(QStringLiteral("服务器跑丢了，我们正在抓紧处理，请稍后再试"));
        platform::logLine(QStringLiteral("没有可用线路"));
    }
}

// Keeps the previous state to recognise a return to the foreground: the servers are probed on a
// change to active from another state, not when active is reported twice. The other states are
// only logged.
void MainPage::didChangeAppLifecycleState(Qt::ApplicationState state) {
    const Qt::ApplicationState before = _lifecycle;
    _lifecycle = state;
    switch (state) {
        case Qt::ApplicationActive:
            if (before != Qt::ApplicationActive) {
                platform::logLine(QStringLiteral("应用进入前台======"));
                platform::fireAndForget(_testUrl(), "server probe");
            }
            break;
        case Qt::ApplicationInactive:
            platform::logLine(QStringLiteral("应用处于闲置状态，这种状态的应用应该假设他们可能在任何时候暂停 切换到后台会触发======"));
            break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            platform::logLine(QStringLiteral("应用处于不可见状态 后台======"));
            break;
    }
}

// Paints the theme's background picture, or the plain surface colour when the picture is switched
// off, has no path or comes back null. The first call also triggers the deferred start-up work.
void MainPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    bool drewImage = false;
    if (ThemeProvider* provider = globalThemeProvider()) {
        const auto settings = provider->themeSettings();
        if (settings.useBackgroundImage && settings.backgroundImagePath) {
            _background = backgroundPicture(*settings.backgroundImagePath, size(), true, this);
            if (!_background.isNull()) {
                painter.drawPixmap(0, 0, _background);
                drewImage = true;
            }
        }
    }
    if (!drewImage) painter.fillRect(rect(), ThemeColor::surfaceBg.value());
    if (!_firstFrameDone) {
        // Set before the work is posted, so that further paints arriving before the timer fires do
        // not post it again.
        _firstFrameDone = true;
        qCDebug(lcShell) << "shell first frame drawn";
        // The probe and the launch counter are started, not awaited, as the shell starts;
        // they and the service keys run once the first frame is on screen, so that none of
        // their synchronous set-up (network stack, file writes) delays it.
        QTimer::singleShot(0, this, [this] {
            Q_EMIT firstFrameDrawn();
            platform::fireAndForget(_testUrl(), "server probe");
            if (UserTools* tools = AppConfig::userTools()) tools->setUseLaunchCount();
            initAppKeys();
            // Comes last so that the probe has been started and the keys set up before the
            // remaining pages are constructed.
            _buildRemainingPages();
        });
    }
}
