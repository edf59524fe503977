/*
 * Turns a pull at the top of a scroll area into a refresh, and reaching its bottom into a load of
 * more items. Wheel and mouse events on the viewport pass through eventFilter, which feeds
 * _setPull; that sets the header state from the distance, and _release then starts the refresh or
 * lets the header fall back. Refresh and load run as coroutines, and their Processing state
 * doubles as the lock against a second run. Both leave their outcome in the footer, which also
 * depends on the shared _noMore and _lastUpdate.
 */
#include "platform/refresh/refresh_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/async/async.h"

namespace platform {

// Built on first use and handed out as a changeable reference. Lists get no notice of a change:
// colours and texts are read again at the next paint or footer state, while footer spacing,
// alignment and icon box are fixed when a list is constructed.
RefreshDefaults& RefreshDefaults::global() {
    static RefreshDefaults defaults;
    return defaults;
}

// The bubble header: a circle that grows with the pull and spins while refreshing.
class RefreshList::Header : public QWidget {
public:
    explicit Header(QWidget* parent) : QWidget(parent) {
        // Starts with no height, so the header takes no room until a pull or a refresh gives it
        // some.
        setFixedHeight(0);
        _spin.setInterval(16);
        QObject::connect(&_spin, &QTimer::timeout, this, [this] {
            // Ten degrees every 16 ms makes a full turn in 36 ticks, a little under 0.6 seconds.
            _angle = (_angle + 10) % 360;
            update();
        });
    }
    void setProgress(double progress, bool spinning) {
        _progress = progress;
        // An already running timer is left alone, since start() would begin its interval anew.
        if (spinning && !_spin.isActive()) _spin.start();
        if (!spinning) _spin.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (height() <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& defaults = RefreshDefaults::global();
        // Progress may reach 2, so it is capped here: half a pull gives a radius of 13, and a full
        // pull or more gives 20.
        const double radius = 6 + 14 * std::min(1.0, _progress);
        const QPointF centre(width() / 2.0, height() / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(defaults.headerColor());
        p.drawEllipse(centre, radius, radius);
        // The arc appears once the pull is far enough to refresh, so it also tells the user that
        // letting go will start one.
        if (_progress >= 1.0 || _spin.isActive()) {
            const double r = radius - 6;
            p.setPen(QPen(defaults.headerForeground(), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign
            // makes the three-quarter arc turn clockwise.
            p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -_angle * 16, 270 * 16);
        }
    }

private:
    QTimer _spin;
    double _progress = 0;
    int _angle = 0;
};

RefreshList::RefreshList(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _header = new Header(this);
    outer->addWidget(_header);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, #qt_scrollarea_viewport { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);

    _inner = new QWidget();
    // See-through (no background of its own), and repainted from below wherever a child goes.
    _inner->setAutoFillBackground(false);
    _innerLayout = new QVBoxLayout(_inner);
    _innerLayout->setContentsMargins(0, 0, 0, 0);
    _innerLayout->setSpacing(0);
    // The stretch sits between the content, inserted later at index 0, and the footer, so the
    // footer stays at the lower edge when the content is shorter than the view.
    _innerLayout->addStretch(1);

    const auto& d = RefreshDefaults::global();
    _footer = new QWidget(_inner);
    auto* row = new QHBoxLayout(_footer);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(d.footerSpacing);
    _footerIcon = new QLabel(_footer);
    _footerIcon->setFixedSize(d.footerIconSize, d.footerIconSize);
    _footerIcon->setAlignment(Qt::AlignCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    _footerText = new QLabel(_footer);
    _footerMessage = new QLabel(_footer);
    texts->addWidget(_footerText);
    texts->addWidget(_footerMessage);
    // A stretch always follows the texts, so this extra one in front centres the row for every
    // alignment other than left.
    if (!(d.footerAlignment & Qt::AlignLeft)) row->addStretch(1);
    row->addWidget(_footerIcon);
    row->addLayout(texts);
    row->addStretch(1);
    _innerLayout->addWidget(_footer);
    _footer->hide();
    _scroll->setWidget(_inner);

    _scroll->viewport()->installEventFilter(this);
    // A wheel has no release event, so 180 ms without another upward turn counts as letting go.
    _wheelRelease = new QTimer(this);
    _wheelRelease->setSingleShot(true);
    _wheelRelease->setInterval(180);
    connect(_wheelRelease, &QTimer::timeout, this, &RefreshList::_release);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
        // A list too short to scroll has a maximum of 0 and would always count as being at its
        // bottom. It does not load from here, but a downward wheel turn in eventFilter still loads
        // for it.
        if (_onLoad && _atBottom() && _scroll->verticalScrollBar()->maximum() > 0) callLoad();
    });
}

RefreshList::~RefreshList() = default;

void RefreshList::setContent(QWidget* content) {
    // Deletion waits for the event loop, so content may be replaced from within one of its own
    // signal handlers.
    if (_content) _content->deleteLater();
    _content = content;
    _innerLayout->insertWidget(0, content);
}

QWidget* RefreshList::content() const { return _content.data(); }

void RefreshList::setOnRefresh(std::function<QCoro::Task<>()> onRefresh) { _onRefresh = std::move(onRefresh); }

void RefreshList::setOnLoad(std::function<QCoro::Task<>()> onLoad) {
    _onLoad = std::move(onLoad);
    _footer->setVisible(static_cast<bool>(_onLoad));
    // An earlier setNoMore survives a change of loader, so the footer must show it again.
    _setFooterState(_noMore ? RefreshState::NoMore : RefreshState::Idle);
}

void RefreshList::setNoMore(bool noMore) {
    _noMore = noMore;
    _setFooterState(noMore ? RefreshState::NoMore : RefreshState::Idle);
}

bool RefreshList::_atTop() const { return _scroll->verticalScrollBar()->value() <= _scroll->verticalScrollBar()->minimum(); }

bool RefreshList::_atBottom() const {
    return _scroll->verticalScrollBar()->value() >= _scroll->verticalScrollBar()->maximum();
}

void RefreshList::_setPull(double offset) {
    // Pulls are ignored during a refresh, so the header keeps its height and state until
    // _runRefresh resets them.
    if (_headerState == RefreshState::Processing) return;
    // The pull may go to twice the trigger. With the default of 70 it stops at 140, and the header
    // turns from Drag to Armed at 70.
    _pull = std::clamp(offset, 0.0, 2.0 * _trigger);
    _header->setFixedHeight(_ownIndicator ? 0 : static_cast<int>(_pull));
    _headerState = _pull <= 0 ? RefreshState::Idle
                   : _pull >= _trigger ? RefreshState::Armed
                                             : RefreshState::Drag;
    _header->setProgress(_pull / _trigger, false);
    Q_EMIT pullChanged(_pull, _headerState);
}

// Ends a pull from either the mouse or the wheel timer. In the Idle and Processing states it does
// nothing, so a late timer is harmless.
void RefreshList::_release() {
    if (_headerState == RefreshState::Armed) {
        callRefresh();
    } else if (_headerState == RefreshState::Drag) {
        _setPull(0);
    }
}

void RefreshList::callRefresh() {
    if (_headerState == RefreshState::Processing) return;
    fireAndForget(_runRefresh(), "refresh");
}

// Runs the callback between two header states. A QCoro task starts running when called, so
// Processing is set before callRefresh returns and a second call is turned away. Without a
// callback the header just goes through its states and the signals are still sent.
QCoro::Task<> RefreshList::_runRefresh() {
    QPointer<RefreshList> self(this);
    _headerState = RefreshState::Processing;
    _header->setFixedHeight(_ownIndicator ? 0 : 56);
    _header->setProgress(1.0, !_ownIndicator);
    Q_EMIT pullChanged(_pull, _headerState);
    std::exception_ptr error;
    if (_onRefresh) {
        try {
            co_await _onRefresh();
        } catch (...) {
            // Kept until the header is reset and the signals are sent; otherwise a failed refresh
            // would leave the header in Processing and block later pulls.
            error = std::current_exception();
        }
    }
    // The list may have been destroyed while the callback was waiting, so no member may be touched
    // before this check.
    if (!self) co_return;
    _headerState = RefreshState::Idle;
    _pull = 0;
    _header->setProgress(0, false);
    _header->setFixedHeight(0);
    _lastUpdate = QDateTime::currentDateTime();
    // Processed exists only in this signal; headerState() already returns Idle here.
    Q_EMIT pullChanged(0, RefreshState::Processed);
    if (!error) {
        // A refreshed list may have more pages again, so loading is allowed anew. After a failure
        // the footer keeps its earlier state.
        _noMore = false;
        _setFooterState(RefreshState::Idle);
    }
    Q_EMIT refreshed();
    if (error) std::rethrow_exception(error);
}

void RefreshList::callLoad() {
    // Failed and Processed do not block, so reaching the bottom again retries a failed load or
    // fetches the next page.
    if (!_onLoad || _noMore || _footerState == RefreshState::Processing) return;
    fireAndForget(_runLoad(), "load more");
}

// Unlike _runRefresh, this keeps an exception to itself and shows it as the Failed footer;
// loaded() is emitted either way.
QCoro::Task<> RefreshList::_runLoad() {
    QPointer<RefreshList> self(this);
    _setFooterState(RefreshState::Processing);
    bool failed = false;
    try {
        co_await _onLoad();
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    _lastUpdate = QDateTime::currentDateTime();
    // The callback may call setNoMore(true) while it runs, so _noMore is read only now; otherwise
    // Processed would replace the no-more text.
    _setFooterState(failed ? RefreshState::Failed : _noMore ? RefreshState::NoMore : RefreshState::Processed);
    Q_EMIT loaded();
}

void RefreshList::_setFooterState(RefreshState state) {
    _footerState = state;
    const auto& d = RefreshDefaults::global();
    const auto& t = d.footerTexts;
    QString text;
    switch (state) {
        case RefreshState::Idle:
        case RefreshState::Drag: text = t.dragText; break;
        case RefreshState::Armed: text = t.armedText; break;
        case RefreshState::Ready: text = t.readyText; break;
        case RefreshState::Processing: text = t.processingText; break;
        case RefreshState::Processed: text = t.processedText; break;
        case RefreshState::NoMore: text = t.noMoreText; break;
        case RefreshState::Failed: text = t.failedText; break;
    }
    const QString colour = d.footerColor().name(QColor::HexArgb);
    const QString style = QStringLiteral("color: %1; font-size: %2px; background: transparent;").arg(colour).arg(d.footerTextSize);
    _footerText->setStyleSheet(style);
    _footerMessage->setStyleSheet(style);
    _footerText->setText(text);
    QString message = t.messageText;
    // The second line needs both a template and a finished refresh or load; until then it is
    // hidden.
    if (_lastUpdate.isValid() && !message.isEmpty()) {
        _footerMessage->setText(message.replace(QStringLiteral("%T"), _lastUpdate.toString(QStringLiteral("HH:mm"))));
        _footerMessage->show();
    } else {
        _footerMessage->hide();
    }
    _footerIcon->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(colour).arg(d.footerIconSize - 4));
    if (state == RefreshState::NoMore && d.noMoreIcon) {
        _footerIcon->setText(QStringLiteral("\u2639"));  // sad face
    } else if (state == RefreshState::Processing) {
        _footerIcon->setText(QStringLiteral("\u21BB"));
    } else if (state == RefreshState::Failed) {
        _footerIcon->setText(QStringLiteral("\u2715"));
    } else if (state == RefreshState::Processed) {
        _footerIcon->setText(QStringLiteral("\u2713"));
    } else {
        _footerIcon->setText(QStringLiteral("\u2191"));
    }
}

QString RefreshList::footerText() const { return _footerText->text(); }

// Returning true keeps an event from the scroll area, so the list does not scroll while it is
// being pulled. Everything else is passed on.
bool RefreshList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _scroll->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const int dy = wheel->angleDelta().y();
            if (_onRefresh && dy > 0 && _atTop()) {
                // One usual wheel notch is 120 units and adds 30 pixels, so with the default
                // trigger the third notch (90) arms the refresh.
                _setPull(_pull + dy / 4.0);
                _wheelRelease->start();
                return true;
            }
            if (_onLoad && dy < 0 && _atBottom()) callLoad();
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only a press made at the top can become a pull; -1 marks any other press, and no
            // press at all.
            _pressY = _atTop() ? static_cast<int>(mouse->position().y()) : -1;
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (_onRefresh && _pressY >= 0 && (mouse->buttons() & Qt::LeftButton)) {
                const double delta = mouse->position().y() - _pressY;
                // The first 8 pixels are left to ordinary clicks. Beyond them the pull follows at
                // half speed, so a drag of 140 pixels reaches the default trigger of 70.
                if (delta > 8) {
                    _setPull(delta / 2.0);
                    return true;
                }
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            // Only a release that ends a pull is consumed; a plain click goes on to the scroll
            // area.
            if (_pressY >= 0 && _pull > 0) {
                _pressY = -1;
                _release();
                return true;
            }
            _pressY = -1;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace platform
