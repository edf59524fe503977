#pragma once
// Plays one demo video of the application with a control bar, shows its title, description
// and length, and shares the video file.
#include <QPointer>
#include <QWidget>

#include "app_export.h"
#include "models/demo_video.h"
#include "platform/plugins/video_player.h"

class QLabel;
class QSlider;
class QStackedLayout;
class QVBoxLayout;
class SvgIconButton;

class APP_EXPORT DemoVideoPlayerPage : public QWidget {
    Q_OBJECT
public:
    explicit DemoVideoPlayerPage(DemoVideo demo, QWidget* parent = nullptr);
    ~DemoVideoPlayerPage() override;

    const DemoVideo demo;

    bool isLoading() const { return _loading; }
    bool hasError() const { return _error; }
    platform::VideoPlayerView* videoView() const { return _video.data(); }

    void _initializeVideo();
    void _retry();
    void _togglePlay();
    void _toggleFullscreen();
    // Copies the video into the private cache and hands that copy to the platform share.
    void _shareDemo();

Q_SIGNALS:
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildLoadingView();
    QWidget* _buildErrorView();
    QWidget* _buildVideoView();
    QWidget* _buildControlButtons();
    void _show();
    void _fail(const QString& why);
    void _fitVideo();
    void _updateControls();

    bool _loading = true;
    bool _error = false;
    QPointer<platform::VideoPlayerView> _video;
    QStackedLayout* _stack = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorView = nullptr;
    QWidget* _videoPage = nullptr;
    QVBoxLayout* _videoSlot = nullptr;
    QWidget* _videoBox = nullptr;
    QSlider* _progress = nullptr;
    QLabel* _time = nullptr;
    SvgIconButton* _barPlay = nullptr;
};
