#pragma once
// The voice sheet: listens through the platform's speech recognition and hands the
// recognised words to its owner, who closes the sheet. Listening starts as the sheet opens;
// "重置" drops what was heard, "继续" listens again, "录音完成" hands the words over.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QLabel;
class QPushButton;
class SmallSpinner;
namespace platform {
class LottieView;
class SpeechRecognition;
}  // namespace platform

class APP_EXPORT RecordWidget : public QWidget {
    Q_OBJECT
public:
    explicit RecordWidget(std::function<void(const QString&)> onResult, QWidget* parent = nullptr);
    ~RecordWidget() override;

    static constexpr int kListenLimitMs = 60000;  // as the prompt tells the pupil
    static constexpr int kPauseLimitMs = 3000;
    static constexpr int kFinishWaitMs = 500;

    bool available() const { return _available; }
    QString recognizedText() const { return _recognizedText; }
    bool stopped() const { return _stopped; }
    bool finishing() const { return _finishing; }
    bool animating() const;

    // The two buttons, as the pupil presses them.
    void pressLeft();
    void pressFinish();

    QCoro::Task<> _finishRecording();
    QCoro::Task<> _onReset();

private:
    void _initializeSpeech();
    void _startListening();
    void _popaction(const QString& text);
    void _play();
    void _pause();
    void _rebuild();
    // The sheet is still on screen (it may have been swiped away during an await).
    bool _shown() const;

    std::function<void(const QString&)> _onResult;
    std::shared_ptr<platform::SpeechRecognition> _speech;
    bool _available = false;
    QString _recognizedText;
    bool _stopped = false;
    bool _finishing = false;
    bool _closing = false;
    QString _lastError;

    platform::LottieView* _animation = nullptr;
    QPushButton* _left = nullptr;
    QPushButton* _finish = nullptr;
    SmallSpinner* _finishSpinner = nullptr;
};
