#pragma once
// The five-tab shell: Study, Translate, Grammar, Ask and Mine, with the tab bar at the
// bottom. It probes the servers at start and whenever the application comes back to the
// foreground, counts the launch and opens onboarding on a first start.
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/chat_channel.h"

class QStackedWidget;
class HomePage;
class AiChatPage;
class TranslatePage;
class MinePage;

class APP_EXPORT MainPage : public QWidget {
    Q_OBJECT
public:
    explicit MainPage(QWidget* parent = nullptr);
    ~MainPage() override;

    static constexpr int kTabCount = 5;
    static constexpr int kAskTab = 3;

    int tabIndex() const { return _tabIndex; }
    // The tab labels in the current language, in tab order.
    QStringList tabTitles() const;
    // The page shown in the page area.
    QWidget* currentPage() const;
    QWidget* tabItem(int index) const;

    // The home key and the chat key: the Study page and the Ask page, once made.
    HomePage* homePage() const;
    AiChatPage* askPage() const;

    // Opens the Ask tab on `channel` (the Study page's tab-switch callback).
    void _doSwitchTab(ChatChannel channel);
    // Receives the application's state changes (resumed, inactive, paused, detached).
    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // The server probe: run at start and on every return to the foreground.
    QCoro::Task<> _testUrl();

    using ServerProbe = std::function<QCoro::Task<std::optional<QStringList>>(QStringList)>;
    // The probe _testUrl runs (LineDetect by default; tests put their own).
    static ServerProbe& serverProbe();

Q_SIGNALS:
    void tabIndexChanged(int index);
    // Once, just after the shell's first frame has been drawn and reported.
    void firstFrameDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setup();
    // The page of tab `index`, made on first need and kept for the rest of the shell's life.
    QWidget* _page(int index);
    // Makes the pages not made yet, one per turn of the event loop, after the first frame.
    void _buildRemainingPages();
    QCoro::Task<> _initializeUserExperience();
    void _onTabTapped(int index);
    void _setTabIndex(int index);
    void _restyle();

    int _tabIndex = 0;
    QPointer<HomePage> _homeKey;
    QPointer<AiChatPage> _chatKey;
    // Only the visible tab's page is made for the first frame; the others follow it.
    std::array<QWidget*, kTabCount> _pages{};
    QStackedWidget* _viewController = nullptr;
    QWidget* _barController = nullptr;
    QList<QWidget*> _items;
    Qt::ApplicationState _lifecycle = Qt::ApplicationActive;
    bool _firstFrameDone = false;
    QPixmap _background;
};
