/*
 * Shows a black page with one demo video and switches a stacked layout between a loading, an error
 * and a playing view. The constructor builds the three views first and then starts the video,
 * because the player is placed inside a box that the third view creates. Two flags, loading and
 * error, decide what is on screen; code that changes them then refreshes the stack, which also
 * emits a signal. The player's signals drive the rest: the first positive duration ends loading,
 * an error drops the player, and position or play changes refresh the control bar. Retrying starts
 * over from loading.
 */
#include "view/demo/demo_video_player_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/share.h"
#include "platform/plugins/video_player.h"
#include "platform/widgets/svg_icon.h"
#include "services/demo_service.h"
#include "utils/media_cache.h"
#include "view/player/full_player_page.h"
#include "widget/network_image_view.h"
#include "widget/svg_icon_button.h"

namespace {

// The transparent background lets the page's black show behind the text, and word wrap lets long
// titles and descriptions grow downwards instead of widening the page.
QLabel* label(const QString& text, const TextStyle& style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(style.css() + QStringLiteral(" background: transparent;"));
    return l;
}

}  // namespace

// The demo is stored in its const member before the views are built, since the builders read its
// title, description and duration.
DemoVideoPlayerPage::DemoVideoPlayerPage(DemoVideo d, QWidget* parent) : QWidget(parent), demo(std::move(d)) {
    setObjectName(QStringLiteral("demoVideoPlayerPage"));
    // A QWidget subclass without its own paintEvent needs this attribute to paint a style sheet
    // background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#demoVideoPlayerPage { background: black; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto* back = new SvgIconButton(QStringLiteral("assets/images/icons/arrow_back.svg"), 24, Qt::white, bar);
    back->setObjectName(QStringLiteral("demoBack"));
    auto* title = label(demo.title, ThemeText::headline_18.withColor(Qt::white), bar);
    title->setAlignment(Qt::AlignCenter);
    auto* share = new SvgIconButton(QStringLiteral("assets/images/icons/share.svg"), 22, Qt::white, bar);
    share->setObjectName(QStringLiteral("demoShare"));
    row->addWidget(back);
    // Only the title stretches, so the two icon buttons keep to the edges of the bar.
    row->addWidget(title, 1);
    row->addWidget(share);
    column->addWidget(bar);

    auto* holder = new QWidget(this);
    _stack = new QStackedLayout(holder);
    _loadingView = _buildLoadingView();
    _errorView = _buildErrorView();
    _videoPage = _buildVideoView();
    // A stacked layout shows the first widget added, so the loading view is the initial one, in
    // step with the initial value of _loading.
    _stack->addWidget(_loadingView);
    _stack->addWidget(_errorView);
    _stack->addWidget(_videoPage);
    column->addWidget(holder, 1);

    connect(back, &QToolButton::clicked, this, [this] {
        // Without a navigator above the page the back arrow does nothing.
        if (platform::Navigator* navigator = platform::Navigator::of(this)) navigator->popPage(this);
    });
    connect(share, &QToolButton::clicked, this, [this] { _shareDemo(); });
    // Runs last because it needs _videoBox, _videoSlot and the stack. A failure here, such as a
    // missing asset, sets the error state before the constructor returns, so a caller cannot
    // receive that stateChanged and has to read isLoading() and hasError() instead.
    _initializeVideo();
}

DemoVideoPlayerPage::~DemoVideoPlayerPage() {
    // Playback stops here, before the QWidget destructor deletes the child widgets. The pointer is
    // null when no player was made or _fail() dropped it.
    if (_video) _video->stop();
}

QWidget* DemoVideoPlayerPage::_buildLoadingView() {
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    auto* spinner = new CircularProgress(view);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = label(QStringLiteral("正在加载演示视频..."), ThemeText::body_16.withColor(Qt::white), view);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* description = label(demo.description, ThemeText::body_14.withColor(QColor(0xbd, 0xbd, 0xbd)), view);
    description->setAlignment(Qt::AlignCenter);
    column->addWidget(description);
    column->addStretch(1);
    return view;
}

QWidget* DemoVideoPlayerPage::_buildErrorView() {
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    auto* icon = new SvgIconButton(QStringLiteral("assets/images/icons/error.svg"), 56, QColor(0xef, 0x53, 0x50), view);
    // The button serves only as a picture here, so it is disabled and takes no clicks.
    icon->setEnabled(false);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* failed = label(QStringLiteral("视频加载失败"), ThemeText::headline_18.withColor(Qt::white), view);
    failed->setAlignment(Qt::AlignCenter);
    auto* hint = label(QStringLiteral("请检查网络连接或稍后重试"), ThemeText::body_14.withColor(QColor(0xbd, 0xbd, 0xbd)), view);
    hint->setAlignment(Qt::AlignCenter);
    auto* retry = new QPushButton(QStringLiteral("重新加载"), view);
    retry->setObjectName(QStringLiteral("demoRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px; padding: 8px 24px; }")
                             .arg(ThemeColor::colorPrimary.value().name()));
    column->addWidget(failed);
    column->addWidget(hint);
    column->addSpacing(12);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(retry, &QPushButton::clicked, this, [this] { _retry(); });
    return view;
}

QWidget* DemoVideoPlayerPage::_buildVideoView() {
    auto* scroll = new QScrollArea(this);
    // The body is resized with the scroll area, so the wrapped labels and the video box follow the
    // page width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #demoVideoBody { background: black; }"));
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("demoVideoBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);

    // An empty box that keeps the player's place: _initializeVideo() puts the player view in its
    // layout and _fitVideo() sets its height. It outlives the player views, which _fail() and
    // _retry() delete.
    _videoBox = new QWidget(body);
    _videoBox->setObjectName(QStringLiteral("demoVideoBox"));
    _videoSlot = new QVBoxLayout(_videoBox);
    _videoSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_videoBox);

    // The player's control bar: play/pause, progress in the page's colours, time.
    auto* controls = new QWidget(body);
    controls->setObjectName(QStringLiteral("demoControls"));
    controls->setAttribute(Qt::WA_StyledBackground);
    controls->setStyleSheet(QStringLiteral("#demoControls { background: #202020; }"));
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(8, 4, 12, 4);
    _barPlay = new SvgIconButton(QStringLiteral("assets/images/icons/play_circle_outline.svg"), 28, Qt::white, controls);
    _barPlay->setObjectName(QStringLiteral("demoBarPlay"));
    _progress = new QSlider(Qt::Horizontal, controls);
    _progress->setObjectName(QStringLiteral("demoProgress"));
    _progress->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; background: #616161; }"
                                            "QSlider::sub-page:horizontal { background: %1; }"
                                            "QSlider::handle:horizontal { background: %1; width: 12px; margin: -4px 0; border-radius: 6px; }")
                                 .arg(ThemeColor::colorPrimary.value().name()));
    _time = label(QStringLiteral("0:00:00"), ThemeText::body_12.withColor(Qt::white), controls);
    // The text grows once position and duration are both shown; without wrapping it stays on one
    // line and the bar keeps its height.
    _time->setWordWrap(false);
    row->addWidget(_barPlay);
    row->addWidget(_progress, 1);
    row->addWidget(_time);
    column->addWidget(controls);

    // The panel: title, description, length, play and full-screen buttons.
    auto* panel = new QWidget(body);
    auto* info = new QVBoxLayout(panel);
    info->setContentsMargins(16, 16, 16, 0);
    info->setSpacing(8);
    info->addWidget(label(demo.title, ThemeText::headline_20.withColor(Qt::white), panel));
    info->addWidget(label(demo.description, ThemeText::body_14.withColor(QColor(0xbd, 0xbd, 0xbd)), panel));
    auto* lengthRow = new QHBoxLayout();
    auto* clock = new SvgIconButton(QStringLiteral("assets/images/icons/schedule.svg"), 16, QColor(0xbd, 0xbd, 0xbd), panel);
    clock->setEnabled(false);
    lengthRow->addWidget(clock);
    lengthRow->addWidget(label(QStringLiteral("时长: ") + demo.duration, ThemeText::body_14.withColor(QColor(0xbd, 0xbd, 0xbd)), panel), 1);
    info->addLayout(lengthRow);
    info->addWidget(_buildControlButtons());
    column->addWidget(panel);
    column->addStretch(1);
    scroll->setWidget(body);

    connect(_barPlay, &QToolButton::clicked, this, [this] {
        // The bar stays on the page while there is no player, for instance after a failure, so
        // each use tests the pointer. The icon is not touched here; it changes when playingChanged
        // reaches _updateControls().
        if (!_video) return;
        if (_video->isPlaying()) _video->pause();
        else _video->play();
    });
    // sliderMoved comes from the user's dragging and not from setValue(), so the positions written
    // by _updateControls() do not turn into seeks. The slider's value is a player position and is
    // passed on unchanged.
    connect(_progress, &QSlider::sliderMoved, this, [this](int v) {
        if (_video) _video->seek(v);
    });
    return scroll;
}

QWidget* DemoVideoPlayerPage::_buildControlButtons() {
    // The box starts as a child of the page and moves under the panel when the caller adds it to
    // the panel's layout.
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 8, 0, 0);
    auto make = [box](const QString& icon, const QString& text, const QString& name) {
        auto* b = new QPushButton(text, box);
        b->setObjectName(name);
        // The pixel ratio is passed along because the 20 by 20 size is in logical pixels; at a
        // ratio of 2 that area covers 40 by 40 device pixels.
        b->setIcon(QIcon(platform::SvgIcon::render(platform::Assets::path(icon), QSize(20, 20), Qt::white, box->devicePixelRatioF())));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 8px 20px; }")
                             .arg(ThemeColor::colorPrimary.value().name()));
        return b;
    };
    auto* play = make(QStringLiteral("assets/images/icons/play_circle_outline.svg"), QStringLiteral("播放"), QStringLiteral("demoPlay"));
    auto* full = make(QStringLiteral("assets/images/icons/fullscreen.svg"), QStringLiteral("全屏"), QStringLiteral("demoFullscreen"));
    row->addWidget(play);
    row->addWidget(full);
    row->addStretch(1);
    connect(play, &QPushButton::clicked, this, [this] { _togglePlay(); });
    connect(full, &QPushButton::clicked, this, [this] { _toggleFullscreen(); });
    return box;
}

void DemoVideoPlayerPage::_show() {
    // Loading wins over error, and the video page is the remaining case. Both flags must be set
    // before this call, because listeners to the signal may read them at once.
    _stack->setCurrentWidget(_loading ? _loadingView : _error ? _errorView : _videoPage);
    Q_EMIT stateChanged();
}

// Drops the player and shows the error view. It can run inside the player's own error signal, so
// the view is deleted with deleteLater() and not while it is still emitting.
void DemoVideoPlayerPage::_fail(const QString& why) {
    platform::logLine(QStringLiteral("Video initialization error: ") + why);
    if (_video) {
        _video->stop();
        _video->deleteLater();
        // Cleared by hand because a QPointer becomes null only when the deferred deletion really
        // happens; until then the other methods would go on using the old player.
        _video = nullptr;
    }
    _loading = false;
    _error = true;
    _show();
}

void DemoVideoPlayerPage::_initializeVideo() {
    // A demo without a file name goes straight to the error view, with nothing logged and no
    // player to drop.
    if (!demo.videoFileName) {
        _loading = false;
        _error = true;
        _show();
        return;
    }
    const QString asset = DemoService::kVideoFolder + *demo.videoFileName;
    // Checked before a player is created, so a missing file leaves nothing to clean up and its
    // path is in the log.
    if (!platform::Assets::exists(asset)) {
        _fail(QStringLiteral("the video asset is missing: ") + asset);
        return;
    }
    auto videoPlayer = platform::Services::get<platform::VideoPlayer>();
    if (!videoPlayer) {
        _fail(QStringLiteral("no video player on this platform"));
        return;
    }
    _video = videoPlayer->createView(_videoBox);
    _video->setObjectName(QStringLiteral("demoVideo"));
    _videoSlot->addWidget(_video);
    platform::logLine(QStringLiteral("Video file path: ") + asset);
    // The signals are connected before setSource(), so an error or a duration reported during that
    // call is not lost.
    connect(_video, &platform::VideoPlayerView::error, this, [this](const QString& message) { _fail(message); });
    connect(_video, &platform::VideoPlayerView::durationChanged, this, [this](qint64 ms) {
        // Only the first positive duration counts. Once _loading is false, a later duration, even
        // one that arrives after a failure, cannot switch the view.
        if (ms <= 0 || !_loading) return;
        _loading = false;  // initialised: the video view shows
        _show();
        _fitVideo();
        _updateControls();
    });
    connect(_video, &platform::VideoPlayerView::videoSizeChanged, this, [this] { _fitVideo(); });
    connect(_video, &platform::VideoPlayerView::positionChanged, this, [this] { _updateControls(); });
    connect(_video, &platform::VideoPlayerView::playingChanged, this, [this] { _updateControls(); });
    _video->setLooping(false);
    _video->setSource(asset);
    // If setSource() reports an error before it returns, _fail() has already cleared _video, hence
    // the test. The two calls below also work without a player: one falls back to 16:9 and the
    // other reads only the flags.
    if (_video) _video->play();  // starts at once
    _fitVideo();
    _show();
}

void DemoVideoPlayerPage::_retry() {
    // The flags return to their starting values and the old player is dropped before the new
    // attempt, so the box does not hold two active players. The attempt may fail at once and set
    // the flags again.
    _loading = true;
    _error = false;
    if (_video) {
        _video->stop();
        _video->deleteLater();
        _video = nullptr;
    }
    _show();
    _initializeVideo();
}

void DemoVideoPlayerPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _fitVideo();
}

void DemoVideoPlayerPage::_fitVideo() {
    // Does nothing until the video view has been built.
    if (!_videoBox) return;
    QSize size = _video ? _video->videoSize() : QSize();
    // Without a player, or before it reports a size, 16:9 is assumed. isEmpty() covers a zero
    // side, so the division below cannot divide by zero.
    if (size.isEmpty()) size = QSize(16, 9);
    // For a page 800 wide and 900 high, a 1920 by 1080 video gets min(800 * 1080 / 1920, 900 -
    // 320) = min(450, 580) = 450. At a height of 600 the limit of 280 applies, and from 480
    // downwards the limit stays at 160.
    const int w = std::max(1, width());
    // Full width at the video's own ratio, leaving room for the control bar and the panel below.
    _videoBox->setFixedHeight(std::min(w * size.height() / size.width(), std::max(160, height() - 320)));
}

void DemoVideoPlayerPage::_updateControls() {
    if (!_video) return;
    const qint64 duration = _video->duration(), position = _video->position();
    // While the user holds the handle, range and value are left alone, so playback does not pull
    // it away. The range reaches at least to the position, so a duration still reported as 0 does
    // not cut the value back to 0.
    if (!_progress->isSliderDown()) {
        _progress->setRange(0, static_cast<int>(std::max<qint64>(duration, position)));
        _progress->setValue(static_cast<int>(position));
    }
    _time->setText(FullPlayerPage::positionText(position) + QStringLiteral(" / ") + FullPlayerPage::positionText(duration));
    _barPlay->setAsset(_video->isPlaying() ? QStringLiteral("assets/images/icons/pause_circle_outline.svg")
                                           : QStringLiteral("assets/images/icons/play_circle_outline.svg"));
}

void DemoVideoPlayerPage::_togglePlay() {
    if (!demo.videoFileName) return;
    if (_video) {
        if (_video->isPlaying()) _video->pause();
        else _video->play();
        // Refreshes the bar straight away, in addition to the update that playingChanged triggers.
        _updateControls();
    }
    // The message appears after play and after pause, and also when there is no player.
    platform::DialogService::instance().showSnackBar(QStringLiteral("播放功能演示 - ") + *demo.videoFileName);
}

void DemoVideoPlayerPage::_toggleFullscreen() {
    platform::DialogService::instance().showSnackBar(QStringLiteral("全屏模式演示"), 4000);
}

void DemoVideoPlayerPage::_shareDemo() {
    try {
        // Failures in this method are thrown so that they meet in one handler, which logs the
        // cause and shows one general message.
        if (!demo.videoFileName) throw std::runtime_error("Video file is not available");
        const QByteArray bytes = platform::Assets::read(DemoService::kVideoFolder + *demo.videoFileName);
        if (bytes.isEmpty()) throw std::runtime_error("the video asset cannot be read");
        const std::optional<QString> copy = MediaCache::store(QStringLiteral("share"), *demo.videoFileName, bytes);
        if (!copy) throw std::runtime_error("the shared copy cannot be written");
        auto share = platform::Services::get<platform::Share>();
        // A missing share service and any result other than Copied count as the same failure,
        // because the success message tells the user that the file is on the clipboard.
        if (!share || share->shareFiles({*copy}, demo.title + QLatin1Char('\n') + demo.description) != platform::Share::Result::Copied)
            throw std::runtime_error("sharing is not available");
        platform::DialogService::instance().showSnackBar(QStringLiteral("视频文件已复制到剪贴板，可粘贴分享"));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Video share error: ") + QString::fromUtf8(e.what()));
        // The log line is written in either case; the message is held back when the page is no
        // longer on screen.
        if (isVisible()) platform::DialogService::instance().showSnackBar(QStringLiteral("分享失败，请稍后再试"));
    }
}
