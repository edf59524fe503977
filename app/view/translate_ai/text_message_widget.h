#pragma once
// One chat message: the loading animation for the answer being fetched, otherwise a bubble
// with a speaker button, the actions (save and copy for answers, copy for the pupil's
// messages, none for a greeting) and the text.
#include <QFrame>
#include <QPointer>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/chat_message.h"
#include "store/chat_tts_status.h"

class QPushButton;
class QVBoxLayout;
class SmallSpinner;
namespace platform {
class LottieView;
}

class APP_EXPORT TextMessageWidget : public QFrame {
    Q_OBJECT
public:
    using ReadAloud = std::function<void(const QString& id, const QString& text)>;

    TextMessageWidget(const ChatMessage& message, ChatTTsStatus readAloudStatus, std::function<void()> onStop,
                      ReadAloud onReadAloud, const QString& currentMessageId, bool requesting, QWidget* parent = nullptr);

    // The page's state changed: the speaker follows it; the body is drawn again only when
    // the message itself changed.
    void refresh(const ChatMessage& message, ChatTTsStatus readAloudStatus, const QString& currentMessageId,
                 bool requesting);
    const ChatMessage& message() const { return _message; }
    // Draws the message again (after a theme change).
    void restyle() { getWidget(); }
    // The bubble is at most `width` wide and as wide as its text needs within that.
    void fitTo(int width);

    // "spinner", "playing" or "idle": what the speaker button shows.
    QString speakerState() const;

    // Publishes the answer (with its question) as a private work in the chat-record
    // category and uploads its cached cloud audio. Awaitable for tests; the save action
    // runs it after the pupil confirmed.
    QCoro::Task<> _save();

    static constexpr double kTextSize = 21;

private:
    void getWidget();
    QWidget* buildGptMessage();
    QWidget* buildLoading();
    void _updateSpeaker();
    bool _checkText();
    void _onSpeaker();
    void _copy();
    void _print();
    void _confirmSave();

    ChatMessage _message;
    ChatTTsStatus _status;
    QString _currentMessageId;
    bool _requesting;
    std::function<void()> _onStop;
    ReadAloud _onReadAloud;

    QVBoxLayout* _layout = nullptr;
    QWidget* _body = nullptr;
    QWidget* _text = nullptr;
    int _width = 0;
    SmallSpinner* _spinner = nullptr;
    QPushButton* _playing = nullptr;
    QPushButton* _speaker = nullptr;
};
