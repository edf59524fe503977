#pragma once
// A scrolling list with pull-to-refresh at the top (a round bubble header) and loading of
// more items at the bottom (a text footer). A pull is a drag or a wheel turn downwards
// while the list is at its top; reaching the bottom loads more.
#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <functional>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

class QScrollArea;
class QVBoxLayout;
class QLabel;
class QTimer;

namespace platform {

enum class RefreshState { Idle, Drag, Armed, Ready, Processing, Processed, NoMore, Failed };

struct RefreshFooterTexts {
    QString dragText;
    QString armedText;
    QString readyText;
    QString processingText;
    QString processedText;
    QString noMoreText;
    QString failedText;
    // Second line; "%T" is replaced by the time of the last update.
    QString messageText;
};

// Process-wide defaults that every list uses unless it sets its own.
struct FERROLUX_PLATFORM_EXPORT RefreshDefaults {
    std::function<QColor()> headerColor = [] { return QColor(0xFF2196F3); };
    std::function<QColor()> headerForeground = [] { return QColor(Qt::white); };
    std::function<QColor()> footerColor = [] { return QColor(0xFF163139); };
    RefreshFooterTexts footerTexts;
    Qt::Alignment footerAlignment = Qt::AlignLeft;
    int footerTextSize = 13;
    int footerIconSize = 24;
    int footerSpacing = 16;
    bool noMoreIcon = true;  // a sad face beside the no-more text

    static RefreshDefaults& global();
};

class FERROLUX_PLATFORM_EXPORT RefreshList : public QWidget {
    Q_OBJECT
public:
    explicit RefreshList(QWidget* parent = nullptr);
    ~RefreshList() override;

    // The list's content (the list takes ownership), scrolled vertically.
    void setContent(QWidget* content);
    QWidget* content() const;
    QScrollArea* scrollArea() const { return _scroll; }

    // Runs on a pull past the trigger; the header spins until it completes.
    void setOnRefresh(std::function<QCoro::Task<>()> onRefresh);
    // Runs when the bottom is reached; without it there is no footer. An exception marks
    // the load failed.
    void setOnLoad(std::function<QCoro::Task<>()> onLoad);
    void setNoMore(bool noMore);
    bool noMore() const { return _noMore; }

    // A list whose page draws its own refresh indicator: the bubble header stays hidden and
    // pullChanged reports the pull distance and the header's state (Processing while the
    // refresh runs, Processed once it has ended).
    void setOwnIndicator(bool own) { _ownIndicator = own; }
    bool ownIndicator() const { return _ownIndicator; }
    // The pull distance past which a release refreshes (kTriggerOffset unless set).
    void setTriggerOffset(int pixels) { _trigger = std::max(1, pixels); }
    int triggerOffset() const { return _trigger; }

    // Starts a refresh as if pulled.
    void callRefresh();
    void callLoad();

    RefreshState headerState() const { return _headerState; }
    RefreshState footerState() const { return _footerState; }
    QString footerText() const;

    // How far (pixels) a pull must go before release refreshes.
    static constexpr int kTriggerOffset = 70;

Q_SIGNALS:
    void refreshed();
    void pullChanged(double pull, platform::RefreshState state);
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Header;
    void _setPull(double offset);
    void _release();
    void _setFooterState(RefreshState state);
    QCoro::Task<> _runRefresh();
    QCoro::Task<> _runLoad();
    bool _atTop() const;
    bool _atBottom() const;

    QScrollArea* _scroll = nullptr;
    QWidget* _inner = nullptr;
    QVBoxLayout* _innerLayout = nullptr;
    Header* _header = nullptr;
    QWidget* _footer = nullptr;
    QLabel* _footerIcon = nullptr;
    QLabel* _footerText = nullptr;
    QLabel* _footerMessage = nullptr;
    QPointer<QWidget> _content;
    QTimer* _wheelRelease = nullptr;
    std::function<QCoro::Task<>()> _onRefresh;
    std::function<QCoro::Task<>()> _onLoad;
    RefreshState _headerState = RefreshState::Idle;
    RefreshState _footerState = RefreshState::Idle;
    double _pull = 0;
    int _trigger = kTriggerOffset;
    int _pressY = -1;
    bool _noMore = false;
    bool _ownIndicator = false;
    QDateTime _lastUpdate;
};

}  // namespace platform
