/*
 * Plays a list of works one after another on a full-screen page with a turning record, a needle, a
 * slider and a drag downwards that closes it. Choosing an item leads to _loadCurrent(), which
 * fetches the audio file through _loadItem() and starts it after a short delay; the player's
 * signals then drive the needle, the disc, the labels and the move to the next work. _generation
 * ties this asynchronous chain together: it is raised for each load and on closing, and a step
 * holding an older number gives up. The drag distance lives in the store, whose change signal
 * moves the page.
 */
#include "view/player/full_player_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <climits>
#include <cmath>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "network/base/resource.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/audio_playback.h"
#include "store/player/my_player.h"
#include "utils/media_cache.h"
#include "utils/utils.h"
#include "widget/my_image_common.h"
#include "widget/svg_icon_button.h"

// The record disc with the cover in its centre, turned by the disc animation, and the
// needle over it, turned about its top centre by the needle animation.
class PlayerDisc : public QWidget {
public:
    explicit PlayerDisc(QWidget* parent) : QWidget(parent) {
        _disc = QPixmap(platform::Assets::path(QStringLiteral("assets/player/disc.png")));
        _needle = QPixmap(platform::Assets::path(QStringLiteral("assets/player/play_needle.png")));
        // Presses on the record fall through to the page, where they start the drag that closes
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The image widget serves only as a loader and stays hidden; paintEvent() draws the pixmap
    // taken from it. The old cover is cleared at once, so a grey circle shows until the new one
    // arrives.
    void setCover(const QString& name) {
        if (_coverView) _coverView->deleteLater();
        _cover = QPixmap();
        _coverView = new MyImageCommon(name, 160.0, 160.0, this);
        _coverView->hide();
        QPointer<MyImageCommon> view(_coverView);
        connect(_coverView, &NetworkImageView::settled, this, [this, view] {
            // A loader that was replaced in the meantime may still settle. Comparing it with the
            // current one keeps its late picture from overwriting the newer cover.
            if (view && view == _coverView) {
                _cover = view->pixmap();
                update();
            }
        });
        update();
    }
    void setTurn(double turn) {
        _turn = turn;
        update();
    }
    void setNeedle(double value) {
        _needleValue = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Keeps 20 pixels free at each side, 70 above for the needle and at least 40 below. A
        // widget of 400 by 500 gets a disc of min(360, 390) = 360, centred at (200, 250).
        const double side = std::min(width() - 40.0, height() - 110.0);
        const QPointF centre(width() / 2.0, 70.0 + side / 2.0);
        p.save();
        p.translate(centre);
        p.rotate(_turn * 360.0);
        const QRectF discBox(-side / 2, -side / 2, side, side);
        if (!_disc.isNull()) p.drawPixmap(discBox, _disc, _disc.rect());
        // The cover's size is tied to the disc at 160 to 280, so a disc of 360 carries a cover of
        // about 206.
        const double coverSide = side * 160.0 / 280.0;
        const QRectF coverBox(-coverSide / 2, -coverSide / 2, coverSide, coverSide);
        QPainterPath circle;
        circle.addEllipse(coverBox);
        p.setClipPath(circle);
        if (!_cover.isNull()) {
            // Scaled to cover the circle.
            const QSizeF s = QSizeF(_cover.size()).scaled(coverBox.size(), Qt::KeepAspectRatioByExpanding);
            p.drawPixmap(QRectF(-s.width() / 2, -s.height() / 2, s.width(), s.height()), _cover, _cover.rect());
        } else {
            p.fillPath(circle, QColor(0x55, 0x55, 0x55));
        }
        // Drops the rotation and the circular clip together; the needle must neither turn with the
        // disc nor be cut to the cover.
        p.restore();
        // The needle: −0.05 turn lifted, 0 turn on the disc, turning about its top centre.
        if (!_needle.isNull()) {
            const QSizeF needleSize(150 * side / 280.0, 86 * side / 280.0);
            p.save();
            p.translate(width() / 2.0, 12);
            // A value of 0 gives -18 degrees and a value of 1 gives 0, with the animation passing
            // through the angles between.
            p.rotate((-0.05 + 0.05 * _needleValue) * 360.0);
            p.drawPixmap(QRectF(-needleSize.width() / 2, 0, needleSize.width(), needleSize.height()), _needle, _needle.rect());
            p.restore();
        }
    }

private:
    QPixmap _disc, _needle, _cover;
    QPointer<MyImageCommon> _coverView;
    double _turn = 0;
    double _needleValue = 0;
};

namespace {

// Whole seconds only, with the rest cut off: 3725000 ms gives 1:02:05, or 01:02:05 with padded
// hours. A negative time counts as 0.
QString formatDuration(qint64 ms, bool padHours) {
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(h, padHours ? 2 : 1, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace

// The result has exactly one entry per work, empty where there is no audio, because the page looks
// addresses up by the index of the work.
QStringList FullPlayerPage::buildAudioUrls(const QList<AllWork>& works, const QString& server) {
    QStringList urls;
    urls.reserve(works.size());
    for (const AllWork& work : works) {
        // The language of the work's text decides which of its two recordings is used. There is no
        // fallback to the other one when the chosen name is empty.
        const bool zh = Utils::isChinese(work.wenAn.value_or(QString()));
        QString name = (zh ? work.audioZh : work.audioEn).value_or(QString()).trimmed();
        if (name.isEmpty()) {
            urls.append(QString());
            continue;
        }
        if (!name.endsWith(QLatin1String(".mp3"))) name += QStringLiteral(".mp3");
        // Folder and file name are encoded separately, and the slashes between them are added
        // outside the encoding so that they remain path separators.
        urls.append(server + QStringLiteral("/playerbgimages/") + encodeSegment(kAudioFolder) + QStringLiteral("/Audio/") +
                    encodeSegment(name));
    }
    return urls;
}

// Wraps at the end: with 3 works, 2 is followed by 0. An empty list gives 0.
int FullPlayerPage::nextIndex(int index, int count) {
    if (count <= 0) return 0;
    return index + 1 >= count ? 0 : index + 1;
}

// The mirror of nextIndex(): with 3 works, 0 goes back to 2.
int FullPlayerPage::previousIndex(int index, int count) {
    if (count <= 0) return 0;
    return index - 1 < 0 ? count - 1 : index - 1;
}

QString FullPlayerPage::positionText(qint64 ms) { return formatDuration(ms, false); }

// A length of 0 means it is not known yet and shows the short form; 65000 ms shows as 00:01:05.
QString FullPlayerPage::durationText(qint64 ms) {
    if (ms <= 0) return QStringLiteral("00:00");
    return formatDuration(ms, true);
}

// The limit itself does not close: at a height of 1000, an offset of 400 springs back and 401
// closes.
bool FullPlayerPage::dragCloses(double offsetY, double screenHeight) { return offsetY > 0.4 * screenHeight; }

QString FullPlayerPage::coverName(const AllWork& work) {
    const QString photo = work.photoFileName.value_or(QString());
    if (photo.contains(QLatin1String("chun_"))) return QStringLiteral("L_QIU_64.jpg");
    return photo;
}

FullPlayerPage::FullPlayerPage(QList<AllWork> works, int initialIndex, QWidget* parent)
    : QWidget(parent), _works(std::move(works)) {
    setObjectName(QStringLiteral("fullPlayerPage"));
    _store = new MyPlayer(this);
    // The empty list is handled apart because std::clamp needs an upper bound that is not below
    // the lower one.
    _currentIndex = _works.isEmpty() ? 0 : std::clamp(initialIndex, 0, static_cast<int>(_works.size()) - 1);
    if (!_works.isEmpty()) _currentWork = _works.at(_currentIndex);
    // The addresses are fixed when the page is made, one per work.
    _audioUrls = buildAudioUrls(_works, AppConfig::currentServer());
    _background = QPixmap(platform::Assets::path(QStringLiteral("assets/player/playerbg.png")));

    _needle = new QVariantAnimation(this);
    _needle->setDuration(200);
    _needle->setStartValue(0.0);
    _needle->setEndValue(1.0);
    _disc = new QVariantAnimation(this);
    _disc->setDuration(15000);
    _disc->setStartValue(0.0);
    _disc->setEndValue(1.0);
    _disc->setLoopCount(-1);  // one turn per 15 s for as long as it runs
    _drag = new QVariantAnimation(this);
    _drag->setDuration(300);

    // The view has to exist before the connections below and before _initPlayer(), which loads the
    // first item and so writes to the labels, the slider and the disc.
    _buildView();
    connect(_needle, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _discView->setNeedle(v.toDouble()); });
    connect(_disc, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _discView->setTurn(v.toDouble()); });
    connect(_store, &MyPlayer::offsetYChanged, this, [this] { _applyOffset(); });
    _initPlayer();
}

FullPlayerPage::~FullPlayerPage() {
    ++_generation;
    if (_player) {
        // Disconnected before the stop, so that a state change caused by stopping cannot call back
        // into a page that is being destroyed.
        _player->disconnect(this);
        _player->stop();
    }
}

void FullPlayerPage::_buildView() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 24);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    auto* close = new SvgIconButton(QStringLiteral("assets/images/icons/close.svg"), 26, Qt::white, this);
    close->setObjectName(QStringLiteral("playerClose"));
    top->addWidget(close);
    top->addStretch(1);
    column->addLayout(top);

    _discView = new PlayerDisc(this);
    _discView->setObjectName(QStringLiteral("playerDisc"));
    _discView->setCover(coverName(_currentWork));
    column->addWidget(_discView, 1);

    auto* timeRow = new QHBoxLayout();
    _positionLabel = new QLabel(this);
    _positionLabel->setObjectName(QStringLiteral("playerPosition"));
    _durationLabel = new QLabel(this);
    _durationLabel->setObjectName(QStringLiteral("playerDuration"));
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("playerSlider"));
    // Slider values are milliseconds. The range stays empty until _refreshTexts() learns a
    // position or a length.
    _slider->setRange(0, 0);
    _slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: #9e9e9e; border-radius: 1px; }"
        "QSlider::sub-page:horizontal { background: white; border-radius: 1px; }"
        "QSlider::handle:horizontal { background: white; width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; }"));
    for (QLabel* l : {_positionLabel, _durationLabel}) l->setStyleSheet(ThemeText::body_12.withColor(Qt::white).css());
    timeRow->addWidget(_positionLabel);
    timeRow->addWidget(_slider, 1);
    timeRow->addWidget(_durationLabel);
    column->addLayout(timeRow);

    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(60);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* previous = new SvgIconButton(QStringLiteral("assets/images/icons/skip_previous.svg"), 27, Qt::white, buttons);
    previous->setObjectName(QStringLiteral("playerPrevious"));
    _playButton = new SvgIconButton(QStringLiteral("assets/images/icons/play_circle_outline.svg"), 46, Qt::white, buttons);
    _playButton->setObjectName(QStringLiteral("playerPlay"));
    auto* next = new SvgIconButton(QStringLiteral("assets/images/icons/skip_next.svg"), 27, Qt::white, buttons);
    next->setObjectName(QStringLiteral("playerNext"));
    row->addStretch(1);
    row->addWidget(previous);
    row->addStretch(1);
    row->addWidget(_playButton);
    row->addStretch(1);
    row->addWidget(next);
    row->addStretch(1);
    column->addWidget(buttons);

    connect(close, &QToolButton::clicked, this, [this] { _close(); });
    connect(previous, &QToolButton::clicked, this, [this] { _previous(); });
    connect(next, &QToolButton::clicked, this, [this] { _next(); });
    connect(_playButton, &QToolButton::clicked, this, [this] { _togglePlay(); });
    // sliderMoved comes from the user's dragging and not from setValue(), so the updates made
    // during playback do not seek.
    connect(_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (_player) _player->seek(value);
    });
    connect(_slider, &QSlider::sliderPressed, this, [this] { platform::logLine(QStringLiteral("onChangeStart:%1").arg(_slider->value())); });
    connect(_slider, &QSlider::sliderReleased, this, [this] { platform::logLine(QStringLiteral("onChangeEnd:%1").arg(_slider->value())); });
    _refreshTexts();
}

// Without a playback service the page still opens and can be browsed: _loadCurrent() updates the
// cover and texts and then returns.
void FullPlayerPage::_initPlayer() {
    if (auto playback = platform::Services::get<platform::AudioPlayback>()) _player = playback->createPlayer(this);
    if (_player) {
        connect(_player, &platform::AudioPlayer::stateChanged, this, [this](platform::AudioPlayer::State s) { _onState(static_cast<int>(s)); });
        connect(_player, &platform::AudioPlayer::durationChanged, this, [this](qint64 ms) {
            // The item is ready once its length is known.
            _duration = std::max<qint64>(0, ms);
            _refreshTexts();
        });
        connect(_player, &platform::AudioPlayer::positionChanged, this, [this](qint64 ms) {
            // A hidden page skips these frequent updates; the first report after it is shown again
            // brings the position up to date.
            if (!isVisible()) return;
            _position = ms;
            _refreshTexts();
        });
        connect(_player, &platform::AudioPlayer::error, this, [this](const QString& message) {
            platform::logLine(QStringLiteral("播放失败: ") + message);
            // A playback error puts the display at rest but does not move on to the next work.
            _isPlaying = false;
            _lowerNeedle(false);
            _runDisc(false);
            _refreshTexts();
        });
    } else {
        platform::logLine(QStringLiteral("没有可用的播放器"));
    }
    _loadCurrent();
}

void FullPlayerPage::_loadCurrent() {
    // Raised before anything else, which makes a download or a delayed start belonging to the
    // previous item stale.
    const int generation = ++_generation;
    if (_player) _player->stop();
    _position = 0;
    _duration = 0;
    _discView->setCover(coverName(_currentWork));
    _refreshTexts();
    // value() returns an empty string for an index outside the list, so a page without works takes
    // the same way out as a work without audio.
    const QString address = _audioUrls.value(_currentIndex);
    if (address.isEmpty()) {
        platform::logLine(QStringLiteral("作品没有音频: %1").arg(_currentWork.id.value_or(0)));
        return;
    }
    if (!_player) return;
    platform::fireAndForget(_loadItem(generation, address), "player load");
}

// The address is taken by value because the coroutine can outlive the caller's local string.
QCoro::Task<> FullPlayerPage::_loadItem(int generation, QString address) {
    QPointer<FullPlayerPage> self(this);
    const std::optional<QString> file = co_await MediaCache::fetchAudio(address);
    // The pointer is tested first, since reading _generation needs a living page. The number then
    // tells whether the user has moved to another item during the download.
    if (!self || generation != _generation) co_return;
    if (!file) co_return;  // nothing plays; the buttons try again
    const int index = _currentIndex;
    platform::logLine(QStringLiteral("播放: ") + _currentWork.wenAn.value_or(QString()).left(20));
    Q_EMIT itemReady(index, *file);
    _position = 0;
    _refreshTexts();
    const QString path = *file;
    // The wait is a second gap in which the item can change or the page can start closing, so the
    // conditions are tested again before the file is played.
    platform::runLater(this, kPlayDelayMs, [this, generation, path] {
        if (generation != _generation || _closing || !_player) return;
        _player->playFile(path);
    });
}

void FullPlayerPage::_onState(int raw) {
    const auto state = static_cast<platform::AudioPlayer::State>(raw);
    _isPlaying = state == platform::AudioPlayer::State::Playing;
    // Indexed by the player's raw state number, so the order of the names has to follow the enum.
    // The clamp keeps any other number within the four entries.
    static const char* names[] = {"idle", "playing", "paused", "completed"};
    platform::logLine(QStringLiteral("processingState=%1---playing=%2")
                          .arg(QLatin1String(names[std::clamp(raw, 0, 3)]), _isPlaying ? QStringLiteral("true") : QStringLiteral("false")));
    if (state == platform::AudioPlayer::State::Completed) {
        _lowerNeedle(false);
        _runDisc(false);
        _refreshTexts();
        // Playback runs on by itself and wraps after the last work; a list of one work starts
        // over, as nextIndex(0, 1) is 0. The return keeps the lines below from acting on a state
        // that _next() has already left behind.
        _next();
        return;
    }
    _lowerNeedle(_isPlaying);
    _runDisc(_isPlaying);
    _refreshTexts();
}

// Starts from wherever the needle is now, so a change of direction halfway does not make it jump.
void FullPlayerPage::_lowerNeedle(bool down) {
    const double now = _needle->currentValue().isValid() ? _needle->currentValue().toDouble() : 0.0;
    if ((down && now >= 1.0) || (!down && now <= 0.0)) return;
    _needle->stop();
    _needle->setStartValue(now);
    _needle->setEndValue(down ? 1.0 : 0.0);
    // The time shrinks with the distance left, which keeps the speed even: from 0.25 down to the
    // disc takes 200 * 0.75 = 150 ms. At least 1 ms is kept so that the animation has a length.
    _needle->setDuration(std::max(1, static_cast<int>(200 * std::abs((down ? 1.0 : 0.0) - now))));
    _needle->start();
}

void FullPlayerPage::_runDisc(bool run) {
    if (run) {
        // A paused disc is resumed, not started, because start() would turn it back to its first
        // angle.
        if (_disc->state() == QAbstractAnimation::Paused) _disc->resume();
        else if (_disc->state() == QAbstractAnimation::Stopped) _disc->start();
    } else if (_disc->state() == QAbstractAnimation::Running) {
        _disc->pause();  // stops where it stands; resumes from there
    }
}

double FullPlayerPage::needleValue() const {
    return _needle->currentValue().isValid() ? _needle->currentValue().toDouble() : 0.0;
}

bool FullPlayerPage::discTurning() const { return _disc->state() == QAbstractAnimation::Running; }

void FullPlayerPage::_next() {
    if (_works.isEmpty()) return;
    // Index and work are changed as a pair before the load, which takes the address from one and
    // the cover from the other.
    _currentIndex = nextIndex(_currentIndex, static_cast<int>(_works.size()));
    _currentWork = _works.at(_currentIndex);
    _loadCurrent();
}

void FullPlayerPage::_previous() {
    if (_works.isEmpty()) return;
    _currentIndex = previousIndex(_currentIndex, static_cast<int>(_works.size()));
    _currentWork = _works.at(_currentIndex);
    _loadCurrent();
}

void FullPlayerPage::_togglePlay() {
    if (!_player) return;
    // Asks the player itself instead of _isPlaying, which cannot tell a paused item from one that
    // was never loaded.
    switch (_player->state()) {
        case platform::AudioPlayer::State::Playing:
            _player->pause();
            break;
        case platform::AudioPlayer::State::Paused:
        case platform::AudioPlayer::State::Completed:
            _player->resume();
            break;
        case platform::AudioPlayer::State::Stopped:
            _loadCurrent();  // nothing loaded (or it failed): try the item again
            break;
    }
}

QString FullPlayerPage::positionLabelText() const { return _positionLabel->text(); }
QString FullPlayerPage::durationLabelText() const { return _durationLabel->text(); }

void FullPlayerPage::_refreshTexts() {
    _positionLabel->setText(positionText(_position));
    _durationLabel->setText(durationText(_duration));
    // While the length is still unknown the position serves as the maximum: at 5000 ms with length
    // 0 the range is 0 to 5000.
    const qint64 maximum = std::max(_position, _duration);
    // While the user holds the handle, playback must not pull it away. Otherwise the range is set
    // before the value, because a slider cuts its value to the range it has, and both are limited
    // to what an int can hold.
    if (!_slider->isSliderDown()) {
        _slider->setRange(0, static_cast<int>(std::min<qint64>(maximum, INT_MAX)));
        _slider->setValue(static_cast<int>(std::min<qint64>(_position, INT_MAX)));
    }
    _playButton->setAsset(_isPlaying ? QStringLiteral("assets/images/icons/pause_circle_outline.svg")
                                     : QStringLiteral("assets/images/icons/play_circle_outline.svg"));
}

// The height a drag is measured against is that of the parent when the page sits inside one, and
// that of the screen when it is a window of its own.
double FullPlayerPage::_screenHeight() const {
    if (const QWidget* host = parentWidget()) return host->height();
    if (const QScreen* s = screen()) return s->geometry().height();
    return height();
}

void FullPlayerPage::_applyOffset() {
    // A negative offset, from dragging upwards, is shown as 0, so the page never rises above its
    // place.
    const int dy = static_cast<int>(std::max(0.0, _store->offsetY()));
    if (parentWidget()) move(0, dy);
    else update();
}

void FullPlayerPage::_animateOffset(double to, bool closeAfter) {
    _drag->stop();
    // The same animation object serves every slide. Without this the handlers would pile up, and a
    // close left over from an earlier slide could fire when the page merely springs back.
    _drag->disconnect(this);
    _drag->setStartValue(_store->offsetY());
    _drag->setEndValue(to);
    connect(_drag, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _store->setOffsetY(v.toDouble()); });
    if (closeAfter) connect(_drag, &QVariantAnimation::finished, this, [this] { _close(); });
    _drag->start();
}

void FullPlayerPage::_endDrag(double screenHeight) {
    // With a height of 800, a release at 330 is past the limit of 320, so the page slides on to
    // 800 and then closes; a release at 300 brings it back to 0.
    if (dragCloses(_store->offsetY(), screenHeight)) _animateOffset(screenHeight, true);
    else _animateOffset(0.0, false);
}

void FullPlayerPage::_close() {
    // The close button and the end of a slide can both ask for this; the flag lets the first one
    // through and also stops a delayed start in _loadItem().
    if (_closing) return;
    _closing = true;
    ++_generation;
    if (_player) _player->stop();
    if (platform::Navigator* navigator = platform::Navigator::of(this)) {
        if (navigator->popPage(this)) return;
    }
    // Reached when there is no navigator or it did not take the page. Deletion is deferred because
    // the call comes from a signal of one of the page's own children.
    hide();
    deleteLater();
}

void FullPlayerPage::mousePressEvent(QMouseEvent* event) {
    // Catches a page that is still sliding, so the new drag goes on from where it stands.
    _drag->stop();
    // Global coordinates are needed because the page moves under the pointer, which would shift
    // local ones with each step.
    _dragFrom = event->globalPosition().toPoint();
}

void FullPlayerPage::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragFrom) return;
    const QPoint now = event->globalPosition().toPoint();
    // Adds only the distance since the last event, which is why _dragFrom is moved along
    // afterwards.
    _store->setOffsetY(_store->offsetY() + (now.y() - _dragFrom->y()));
    _dragFrom = now;
}

void FullPlayerPage::mouseReleaseEvent(QMouseEvent*) {
    if (!_dragFrom) return;
    _dragFrom.reset();
    _endDrag(_screenHeight());
}

void FullPlayerPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void FullPlayerPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (_background.isNull()) {
        p.fillRect(rect(), QColor(0x30, 0x30, 0x38));
        return;
    }
    // Fills the page and lets the surplus hang over evenly: a square background on a page of 400
    // by 800 becomes 800 by 800 and starts at x = -200.
    const QSizeF s = QSizeF(_background.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), _background,
                 _background.rect());
}
