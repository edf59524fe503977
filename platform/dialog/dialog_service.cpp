/*
 * Shows dialogs, a loading overlay, toasts and a snack bar as child widgets over a host. Opening a
 * dialog wraps the content in a mask layer, adds an entry to the end of `_dialogs` and hands out a
 * result; dismissing it, or the layer's destruction, removes the entry and completes that result.
 * The last entry is the top dialog. Showing something also fits it to the target and restacks the
 * overlays. Toast, snack bar and loading widgets are kept and reused until the target widget
 * changes.
 */
#include "platform/dialog/dialog_service.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/async/async.h"
#include "platform/log/log.h"

namespace platform {

// One dialog: the mask over the whole host and the content placed on it.
class DialogLayer : public QWidget {
public:
    // Takes the content over as a child, which also hides it; _open() shows it again once it has
    // been placed.
    DialogLayer(QWidget* parent, QWidget* content, DialogOptions options)
        : QWidget(parent), _content(content), _options(std::move(options)) {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        content->setParent(this);
        content->installEventFilter(this);
    }
    QWidget* content() const { return _content; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), _options.maskColor);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press the content did not take itself bubbles up to this layer and must not count as
        // one on the mask. Both positions are in layer coordinates.
        if (_content && _content->geometry().contains(event->position().toPoint())) return;
        event->accept();
        if (_options.clickMaskDismiss) DialogService::instance().dismissContent(_content, {});
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && _options.backDismiss) {
            DialogService::instance().dismissContent(_content, {});
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The content's layout wants a new size. The work waits for the event loop, so the content
        // is not resized inside its own event, and is dropped if the layer dies first.
        if (watched == _content && event->type() == QEvent::LayoutRequest) {
            QTimer::singleShot(0, this, [] { DialogService::instance()._layout(); });
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> _content;
    DialogOptions _options;
};

namespace {

// The loading overlay: a faint mask, a dark rounded box with a spinner and a text.
class LoadingLayer : public QWidget {
public:
    explicit LoadingLayer(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));
        timer.setInterval(16);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            // 8 degrees per 16 ms tick: 45 ticks, about 720 ms, make a full turn.
            angle = (angle + 8) % 360;
            update(_box());
        });
    }
    QLabel* label = nullptr;
    QTimer timer;
    int angle = 0;

protected:
    // With a text the box is 220 wide, narrowed to keep 40 on either side but not below 120: a 250
    // wide host gives 170. Without one it is 120 by 100.
    QRect _box() const {
        const int w = std::max(120, std::min(width() - 80, label->text().isEmpty() ? 120 : 220));
        const int h = label->text().isEmpty() ? 100 : 130;
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }
    void resizeEvent(QResizeEvent*) override { _place(); }
    // The spinner's timer runs while the overlay is visible and hideEvent() stops it, so a kept
    // but hidden overlay costs no ticks.
    void showEvent(QShowEvent*) override {
        _place();
        timer.start();
    }
    void hideEvent(QHideEvent*) override { timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 0x33));
        const QRect box = _box();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0xCC));
        p.drawRoundedRect(box, 12, 12);
        const QRect arc(box.center().x() - 18, box.top() + 22, 36, 36);
        p.setPen(QPen(QColor(255, 255, 255, 60), 4));
        p.drawEllipse(arc);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts sixteenths of a degree, counterclockwise from three o'clock, so the
        // minus sign makes the spinner turn clockwise. Angle 90 starts the 100 degree arc at six
        // o'clock.
        p.drawArc(arc, -angle * 16, 100 * 16);
    }

public:
    void _place() {
        const QRect box = _box();
        // The spinner ends at 22 + 36 = 58, so the text starts 8 below it and, in a box 130 high,
        // ends 6 above the edge.
        label->setGeometry(box.left() + 8, box.top() + 66, box.width() - 16, box.height() - 72);
        label->setVisible(!label->text().isEmpty());
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
};

QLabel* makeBubble(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Clicks go to whatever lies beneath, so a bubble does not block the controls it covers.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgba(0,0,0,0.78); border-radius: 8px; padding: 10px 16px; font-size: 14px; }"));
    label->hide();
    return label;
}

}  // namespace

DialogService& DialogService::instance() {
    // Created on first use with the application object as its parent, so that object must exist by
    // then; the parent deletes it.
    static DialogService* service = new DialogService();
    return *service;
}

DialogService::DialogService() : QObject(QCoreApplication::instance()) {}

// Null goes back to the fallback in _target(). Dialogs already open stay on the widget they were
// opened on.
void DialogService::install(QWidget* host) {
    if (_host) _host->removeEventFilter(this);
    _host = host;
    if (_host) _host->installEventFilter(this);
}

QWidget* DialogService::host() const { return _host.data(); }

// The installed host wins, then the active window, then a visible top-level widget; null means
// there is nowhere to show anything, and callers must handle it.
QWidget* DialogService::_target() const {
    if (_host) return _host;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->isWindowType()) return w;
        if (w->isVisible()) return w;
    }
    return nullptr;
}

bool DialogService::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) _layout();
    return QObject::eventFilter(watched, event);
}

// raise() puts a widget above its siblings, so the last call wins: dialogs in opening order, then
// loading, snack bar and toast on top.
void DialogService::_restack() {
    for (auto& entry : _dialogs) {
        if (entry.layer) entry.layer->raise();
    }
    if (_loading && _loading->isVisible()) _loading->raise();
    if (_snackBar && _snackBar->isVisible()) _snackBar->raise();
    if (_toast && _toast->isVisible()) _toast->raise();
}

// Works in coordinates of the layer's parent. A centred 200 by 100 content in a 400 by 800 area
// lands at (100, 350); a bottom sheet 300 high starts at y = 500.
void DialogService::_layoutEntry(const Entry& entry) {
    if (!entry.layer || !entry.content) return;
    QWidget* parent = entry.layer->parentWidget();
    if (!parent) return;
    entry.layer->setGeometry(parent->rect());
    const QSize area = parent->size();
    QWidget* content = entry.content;
    QSize size = content->sizeHint().expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
    if (entry.options.alignment == DialogAlignment::Bottom || entry.options.alignment == DialogAlignment::Top) {
        // Sheets span the area up to their own maximum width, and the height must follow from that
        // width. A limit of 300 in 400 leaves 50 on both sides.
        size.setWidth(std::min(content->maximumWidth(), area.width()));
        if (content->hasHeightForWidth()) size.setHeight(content->heightForWidth(size.width()));
    }
    size = size.boundedTo(area);
    QPoint at((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    if (entry.options.alignment == DialogAlignment::Bottom) at.setY(area.height() - size.height());
    if (entry.options.alignment == DialogAlignment::Top) at.setY(0);
    content->setGeometry(QRect(at, size));
}

void DialogService::_layout() {
    for (const auto& entry : _dialogs) _layoutEntry(entry);
    if (_loading && _loading->parentWidget()) _loading->setGeometry(_loading->parentWidget()->rect());
    auto placeBubble = [](QLabel* label, bool bottom) {  // centred, or above the bottom edge
        if (!label || !label->parentWidget()) return;
        const QSize area = label->parentWidget()->size();
        // 80 % of the area but at least 100: 400 gives 320, 110 gives 100.
        const int maxWidth = std::max(100, area.width() * 8 / 10);
        // The style sheet's font has to be in effect before the text is measured.
        label->ensurePolished();
        // As wide as the longest line needs (plus the padding), wrapped only beyond 80 %.
        int textWidth = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
            textWidth = std::max(textWidth, label->fontMetrics().horizontalAdvance(line));
        }
        const QMargins m = label->contentsMargins();
        const int chrome = m.left() + m.right() + 2 * label->frameWidth() + 2 * label->margin();
        const int width = std::min(maxWidth, textWidth + std::max(0, chrome) + 4);
        QSize s(width, label->heightForWidth(width));
        if (s.height() <= 0) s.setHeight(label->sizeHint().height());
        s = s.boundedTo(QSize(maxWidth, area.height()));
        const int y = bottom ? area.height() - s.height() - 24 : (area.height() - s.height()) / 2;
        label->setGeometry((area.width() - s.width()) / 2, y, s.width(), s.height());
    };
    placeBubble(_toast, false);
    if (_snackBar && _snackBar->parentWidget()) {
        // Along the whole bottom edge.
        const QSize area = _snackBar->parentWidget()->size();
        const int height = std::max(48, _snackBar->heightForWidth(area.width()));
        _snackBar->setMaximumWidth(QWIDGETSIZE_MAX);
        _snackBar->setGeometry(0, area.height() - height, area.width(), height);
    }
}

// Not a coroutine itself: the toast is up before this returns; the awaited part is the wait.
QCoro::Task<> DialogService::showToast(const QString& message, int durationMs) {
    logLine(QStringLiteral("toast: ") + message);
    QWidget* target = _target();
    if (target) {
        // A label shows inside its parent, so another target needs a new one. The timer is the
        // label's child and goes with it.
        if (!_toast || _toast->parentWidget() != target) {
            if (_toast) _toast->deleteLater();
            _toast = makeBubble(target, QStringLiteral("toast"));
            _toastTimer = new QTimer(_toast);
            _toastTimer->setSingleShot(true);
            // Precise, like the awaited duration, and started before it: the toast is gone
            // when a caller awaiting it goes on.
            _toastTimer->setTimerType(Qt::PreciseTimer);
            QPointer<QLabel> label = _toast;
            connect(_toastTimer, &QTimer::timeout, _toast, [label] {
                if (label) label->hide();
            });
        }
        _toast->setText(message);
        _toast->show();
        _layout();
        _restack();
        // Starting a running timer restarts it, so a second toast takes over the label and gets
        // its full time.
        _toastTimer->start(durationMs);
    }
    return delay(durationMs);
}

void DialogService::toast(const QString& message, int durationMs) {
    fireAndForget(showToast(message, durationMs), "toast");
}

QString DialogService::currentToast() const {
    return (_toast && _toast->isVisible()) ? _toast->text() : QString();
}

// Calls are not counted: a second one replaces the text, and a single dismissLoading() ends the
// overlay.
void DialogService::showLoading(const QString& text) {
    QWidget* target = _target();
    if (!target) return;
    if (!_loading || _loading->parentWidget() != target) {
        if (_loading) _loading->deleteLater();
        auto* layer = new LoadingLayer(target);
        layer->setObjectName(QStringLiteral("loadingOverlay"));
        _loading = layer;
        _loadingLabel = layer->label;
    }
    _loadingLabel->setText(text);
    // Needed for a changed text: with the size unchanged no resize event comes to place the label.
    // The cast holds because `_loading` is set to a LoadingLayer above.
    static_cast<LoadingLayer*>(_loading.data())->_place();
    _loading->setGeometry(target->rect());
    _loading->show();
    // Takes the keyboard away from a dialog below, whose Escape would otherwise still close it.
    _loading->setFocus();
    _restack();
}

void DialogService::dismissLoading() {
    if (_loading) _loading->hide();
}

bool DialogService::isLoading() const { return _loading && _loading->isVisible(); }

QString DialogService::loadingText() const { return isLoading() ? _loadingLabel->text() : QString(); }

RouteResult DialogService::_open(QWidget* content, const DialogOptions& options) {
    QWidget* target = _target();
    Entry entry{nullptr, content, options, RouteResult()};
    // The caller waits on this copy while _closeAt() completes the one in the entry, so copies
    // have to share one outcome.
    RouteResult result = entry.result;
    if (!target) {
        logLine(QStringLiteral("dialog: no window to show it on"));
        // The content is taken over in this case too, and the waiter gets an empty result instead
        // of hanging.
        content->deleteLater();
        result.complete({});
        return result;
    }
    auto* layer = new DialogLayer(target, content, options);
    layer->setObjectName(QStringLiteral("dialogLayer"));
    entry.layer = layer;
    // The layer is a child of the target and dies with it; this keeps the waiter from hanging
    // then.
    connect(layer, &QObject::destroyed, this, &DialogService::_onLayerGone);
    _dialogs.push_back(entry);
    // Done before show(), so the first paint is in place and the slide below can read the final
    // geometry.
    _layoutEntry(_dialogs.back());
    layer->show();
    content->show();
    _restack();
    layer->setFocus();
    if (options.animationMs > 0 && options.alignment == DialogAlignment::Bottom) {
        const QRect end = content->geometry();
        auto* slide = new QPropertyAnimation(content, "pos", content);
        slide->setDuration(options.animationMs);
        slide->setStartValue(QPoint(end.left(), layer->height()));
        slide->setEndValue(end.topLeft());
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return result;
}

QCoro::Task<QVariant> DialogService::show(QWidget* content, DialogOptions options) {
    return _open(content, options).wait();
}

QCoro::Task<QVariant> DialogService::show(QWidget* content) { return show(content, DialogOptions()); }

void DialogService::open(QWidget* content, DialogOptions options) { _open(content, options); }

void DialogService::open(QWidget* content) { _open(content, DialogOptions()); }

QCoro::Task<QVariant> DialogService::showBottomSheet(QWidget* content) {
    return showBottomSheet(content, DialogOptions());
}

QCoro::Task<QVariant> DialogService::showBottomSheet(QWidget* content, DialogOptions options) {
    options.alignment = DialogAlignment::Bottom;
    return _open(content, options).wait();
}

// `index` must be valid. The entry is copied out and erased before its result completes, because
// completing may run the waiter's code, which may open or close dialogs.
void DialogService::_closeAt(size_t index, const QVariant& result) {
    Entry entry = _dialogs[index];
    _dialogs.erase(_dialogs.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.layer) {
        // Otherwise the later deletion would report a dialog that is already settled.
        disconnect(entry.layer, &QObject::destroyed, this, &DialogService::_onLayerGone);
        entry.layer->hide();
        // Not deleted at once: the call may come from the layer's own mouse or key handler.
        entry.layer->deleteLater();
    }
    if (!_dialogs.empty() && _dialogs.back().layer) _dialogs.back().layer->setFocus();
    entry.result.complete(result);
}

void DialogService::_onLayerGone(QObject* layer) {
    for (size_t i = 0; i < _dialogs.size(); ++i) {
        // Guarded pointers to an object are already cleared when it emits `destroyed`, so the
        // entry is found by its null layer; the address is for comparison and must not be used as
        // a widget.
        if (_dialogs[i].layer.isNull() || _dialogs[i].layer.data() == layer) {
            RouteResult result = _dialogs[i].result;
            _dialogs.erase(_dialogs.begin() + static_cast<std::ptrdiff_t>(i));
            result.complete({});
            return;
        }
    }
}

bool DialogService::dismiss(const QVariant& result) {
    if (_dialogs.empty()) return false;
    _closeAt(_dialogs.size() - 1, result);
    return true;
}

bool DialogService::dismissTag(const QString& tag, const QVariant& result) {
    // Counts down from the top, so the newest match closes. `i-- > 0` tests before it decrements,
    // which ends the unsigned loop after index 0.
    for (size_t i = _dialogs.size(); i-- > 0;) {
        if (_dialogs[i].options.tag == tag) {
            _closeAt(i, result);
            return true;
        }
    }
    return false;
}

// Finds the dialog by the identity of its content, so a layer closes itself even when another
// dialog is on top.
bool DialogService::dismissContent(const QWidget* content, const QVariant& result) {
    for (size_t i = _dialogs.size(); i-- > 0;) {
        if (_dialogs[i].content == content) {
            _closeAt(i, result);
            return true;
        }
    }
    return false;
}

bool DialogService::isShown(const QString& tag) const {
    for (const auto& entry : _dialogs) {
        if (entry.options.tag == tag) return true;
    }
    return false;
}

int DialogService::dialogCount() const { return static_cast<int>(_dialogs.size()); }

QWidget* DialogService::topDialog() const { return _dialogs.empty() ? nullptr : _dialogs.back().content.data(); }

void DialogService::showSnackBar(const QString& text, int durationMs) {
    QWidget* target = _target();
    // Logged before the target is checked, so the text is on record even when there is no window.
    logLine(QStringLiteral("snack bar: ") + text);
    if (!target) return;
    if (!_snackBar || _snackBar->parentWidget() != target) {
        if (_snackBar) _snackBar->deleteLater();
        _snackBar = makeBubble(target, QStringLiteral("snackBar"));
        _snackBar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _snackBar->setStyleSheet(QStringLiteral(
            "QLabel { color: white; background: #323232; padding: 14px 16px; font-size: 14px; }"));
        _snackTimer = new QTimer(_snackBar);
        _snackTimer->setSingleShot(true);
        QPointer<QLabel> label = _snackBar;
        connect(_snackTimer, &QTimer::timeout, _snackBar, [label] {
            if (label) label->hide();
        });
    }
    _snackBar->setText(text);
    _snackBar->show();
    _layout();
    _restack();
    _snackTimer->start(durationMs);
}

QString DialogService::currentSnackBar() const {
    return (_snackBar && _snackBar->isVisible()) ? _snackBar->text() : QString();
}

}  // namespace platform
