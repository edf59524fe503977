#pragma once
// Plays a Lottie (JSON) vector animation, scaled to the widget with its aspect ratio kept.
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/export.h"

namespace rlottie {
class Animation;
}

namespace platform {

class FERROLUX_PLATFORM_EXPORT LottieView : public QWidget {
    Q_OBJECT
public:
    explicit LottieView(QWidget* parent = nullptr);
    ~LottieView() override;

    // Loads the animation file; false (and nothing shown) when it is missing or not a
    // Lottie animation. Playing starts at once when `autoPlay` is on.
    bool load(const QString& filePath);
    bool isLoaded() const { return static_cast<bool>(_animation); }
    QString filePath() const { return _path; }

    void setRepeat(bool repeat) { _repeat = repeat; }
    void setAutoPlay(bool autoPlay) { _autoPlay = autoPlay; }
    void play();
    void stop();
    bool isPlaying() const { return _timer.isActive(); }
    int frameCount() const;
    int currentFrame() const { return _frame; }
    void setFrame(int frame);

    QSize sizeHint() const override;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _advance();
    void _render();
    std::unique_ptr<rlottie::Animation> _animation;
    QString _path;
    QImage _image;
    QTimer _timer;
    int _frame = 0;
    bool _repeat = true;
    bool _autoPlay = true;
    bool _wantPlaying = false;
};

}  // namespace platform
