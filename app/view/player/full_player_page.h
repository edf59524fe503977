#pragma once
// The full-screen player: plays the works of the audio list one after another from the
// tapped one, wrapping at either end, with a turning record disc and a needle that lies on
// it while playing. A downward drag past 0.4 of the screen height closes it.
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"

class QLabel;
class QSlider;
class QVariantAnimation;
class MyPlayer;
class SvgIconButton;
namespace platform {
class AudioPlayer;
}

class APP_EXPORT FullPlayerPage : public QWidget {
    Q_OBJECT
public:
    // `works` is the audio list's own list (shared, not copied).
    FullPlayerPage(QList<AllWork> works, int initialIndex, QWidget* parent = nullptr);
    ~FullPlayerPage() override;

    static constexpr int kPlayDelayMs = 200;
    static inline const QString kAudioFolder = QStringLiteral("泊岩用户上传");

    // The stream address of each work, in list order: the server's audio folder and the
    // work's Chinese or English audio name (by its text) as one encoded path segment, with
    // ".mp3" added when missing. A work without the name gives an empty entry (nothing to play).
    static QStringList buildAudioUrls(const QList<AllWork>& works, const QString& server);
    static int nextIndex(int index, int count);
    static int previousIndex(int index, int count);
    // "0:01:05" (hours not padded) and "00:01:05" ("00:00" for zero).
    static QString positionText(qint64 ms);
    static QString durationText(qint64 ms);
    // A drag that ends further down than this share of the screen height closes the page.
    static bool dragCloses(double offsetY, double screenHeight);
    // The cover picture's name: "L_QIU_64.jpg" for a "chun_" photo, else the photo's name.
    static QString coverName(const AllWork& work);

    int currentIndex() const { return _currentIndex; }
    const AllWork& currentWork() const { return _currentWork; }
    QStringList audioUrls() const { return _audioUrls; }
    qint64 duration() const { return _duration; }
    qint64 position() const { return _position; }
    bool isPlaying() const { return _isPlaying; }
    MyPlayer* store() const { return _store; }
    platform::AudioPlayer* player() const { return _player; }
    QString positionLabelText() const;
    QString durationLabelText() const;
    QSlider* slider() const { return _slider; }
    double needleValue() const;
    bool discTurning() const;

    void _next();
    void _previous();
    void _togglePlay();
    // Ends a drag that moved the page down by `offsetY` on a screen `screenHeight` high.
    void _endDrag(double screenHeight);
    void _close();

Q_SIGNALS:
    // The cached file of the item about to play (tests and logs).
    void itemReady(int index, const QString& file);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildView();
    void _initPlayer();
    void _loadCurrent();
    QCoro::Task<> _loadItem(int generation, QString address);
    void _onState(int state);
    void _lowerNeedle(bool down);
    void _runDisc(bool run);
    void _refreshTexts();
    void _applyOffset();
    void _animateOffset(double to, bool closeAfter);
    double _screenHeight() const;

    QList<AllWork> _works;
    int _currentIndex = 0;
    AllWork _currentWork;
    QStringList _audioUrls;
    qint64 _duration = 0;
    qint64 _position = 0;
    bool _isPlaying = false;
    // Counts loads: a fetch or a delayed play of an item the pupil has left is dropped.
    int _generation = 0;
    platform::AudioPlayer* _player = nullptr;
    MyPlayer* _store = nullptr;
    QVariantAnimation* _needle = nullptr;
    QVariantAnimation* _disc = nullptr;
    QVariantAnimation* _drag = nullptr;
    bool _closing = false;
    std::optional<QPoint> _dragFrom;

    QPixmap _background;
    class PlayerDisc* _discView = nullptr;
    QLabel* _positionLabel = nullptr;
    QLabel* _durationLabel = nullptr;
    QSlider* _slider = nullptr;
    SvgIconButton* _playButton = nullptr;
};

using FullPlayerContentState = FullPlayerPage;
