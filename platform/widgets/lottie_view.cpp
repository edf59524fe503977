/*
 * Draws an animation frame by frame into an image with rlottie and paints that image. A timer
 * drives _advance, which picks the next frame and calls _render; painting just copies the last
 * image. _wantPlaying holds the wish to play apart from the timer, so hiding the widget pauses it
 * and showing it resumes.
 */
#include "platform/widgets/lottie_view.h"

#include <QPainter>
#include <rlottie.h>

#include "platform/log/log.h"

namespace platform {

LottieView::LottieView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&_timer, &QTimer::timeout, this, &LottieView::_advance);
}

// Defined here because the header only declares rlottie::Animation, and unique_ptr needs the full
// type to delete it.
LottieView::~LottieView() = default;

bool LottieView::load(const QString& filePath) {
    // Also clears the wish to play, so with auto-play off the new animation rests on its first
    // frame.
    stop();
    _path = filePath;
    _animation = rlottie::Animation::loadFromFile(filePath.toStdString(), false);
    _frame = 0;
    _image = QImage();
    if (!_animation) {
        logLine(QStringLiteral("Lottie animation not loaded: ") + filePath);
        update();
        return false;
    }
    const double rate = _animation->frameRate() > 0 ? _animation->frameRate() : 30.0;
    // 60 frames a second give 16 ms; 200 would give 5, which is raised to 8. A missing rate counts
    // as 30.
    _timer.setInterval(std::max(8, static_cast<int>(1000.0 / rate)));
    updateGeometry();
    _render();
    if (_autoPlay) play();
    return true;
}

int LottieView::frameCount() const { return _animation ? static_cast<int>(_animation->totalFrame()) : 0; }

void LottieView::play() {
    _wantPlaying = true;
    // While hidden just the wish is kept; showEvent starts the timer.
    if (_animation && isVisible()) _timer.start();
}

void LottieView::stop() {
    _wantPlaying = false;
    _timer.stop();
}

void LottieView::setFrame(int frame) {
    if (!_animation) return;
    // The inner max keeps the range valid when there are no frames. With 10 frames, 50 becomes 9.
    _frame = std::clamp(frame, 0, std::max(0, frameCount() - 1));
    _render();
}

QSize LottieView::sizeHint() const {
    if (!_animation) return QSize(40, 40);
    size_t w = 0, h = 0;
    _animation->size(w, h);
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

void LottieView::_advance() {
    if (!_animation) return;
    const int total = frameCount();
    if (_frame + 1 >= total) {
        if (!_repeat) {
            // Stopped before the signal, so a slot that calls play() is not undone. The last frame
            // stays visible.
            stop();
            Q_EMIT finished();
            return;
        }
        _frame = 0;
    } else {
        ++_frame;
    }
    _render();
}

void LottieView::_render() {
    if (!_animation || width() <= 0 || height() <= 0) return;
    const qreal ratio = devicePixelRatioF();
    // Rendered in device pixels: 100x100 at a ratio of 1.5 is 150x150. The ratio set on the image
    // below makes it paint at 100x100 again.
    const QSize px(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    if (_image.size() != px) _image = QImage(px, QImage::Format_ARGB32_Premultiplied);
    _image.fill(Qt::transparent);
    // The surface writes straight into the image's memory, so the image must keep its buffer until
    // renderSync returns.
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(_image.bits()), static_cast<size_t>(px.width()),
                             static_cast<size_t>(px.height()), static_cast<size_t>(_image.bytesPerLine()));
    _animation->renderSync(static_cast<size_t>(_frame), surface, true);
    _image.setDevicePixelRatio(ratio);
    update();
}

void LottieView::paintEvent(QPaintEvent*) {
    if (_image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), _image);
}

void LottieView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _render();
}

void LottieView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _timer.stop();  // nothing to draw while hidden; resumes when shown
}

void LottieView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_wantPlaying && _animation) _timer.start();
    _render();
}

}  // namespace platform
