#pragma once
// The tutor chat, in two modes: Ask (a study assistant) and Grammar (a grammar and spelling
// checker). Questions are typed, spoken or sent with a picture; answers come from the app
// server's AI endpoints on the channel chosen in the one TranslateAIStore, with the direct
// text generation as fallback, and can be read aloud with the cloud voice. The conversation
// lives as long as the page (the whole run); nothing of it is stored.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ad/interstitial_ad_tools.h"
#include "app_export.h"
#include "models/ai_model.h"
#include "models/chat_channel.h"
#include "models/chat_message.h"
#include "store/chat_tts_status.h"

class AiChatBottom;
class EmptyChat;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TextMessageWidget;
class TranslateAIStore;
class TTSUtil;
namespace platform {
class AudioPlayer;
class TextToSpeech;
}  // namespace platform

enum class MiravelType { ask, grammar };

class APP_EXPORT AiChatPage : public QWidget, public InterAdsDelegate {
    Q_OBJECT
public:
    explicit AiChatPage(MiravelType type, QWidget* parent = nullptr);
    ~AiChatPage() override;

    static constexpr int kGreetingDelayMs = 500;
    static constexpr int kHistoryWindow = 6;  // newest messages looked at (the placeholder among them)
    static inline const QString kBusyToast = QStringLiteral("请耐心等待上一个请求结束");

    MiravelType type() const { return _type; }
    // Continues the conversation on `channel`.
    void switchToPage(ChatChannel channel);
    ChatChannel channel() const;
    QString title() const;

    void onInterAdsFail() override;

    // ---- state, for the views and tests --------------------------------------------
    const QList<ChatMessage>& messages() const { return _messages; }  // newest first
    const std::vector<GptMessage>& history() const { return _history; }
    std::optional<ChatMessage> pendingMessage() const { return _pendingMessage; }
    ChatTTsStatus readAloudStatus() const { return _readAloudStatus; }
    QString currentMessageId() const { return _currentMessageId; }
    bool requesting() const { return _requesting; }
    QString question() const { return _question; }
    AiChatBottom* bottom() const { return _bottom; }
    EmptyChat* emptyState() const { return _empty; }
    bool showsEmptyState() const;
    TextMessageWidget* messageView(const QString& id) const;

    // ---- operations -------------------------------------------------------------------
    void sendFirstMsg();
    // The clear button: empties the conversation and the history; an answer still on its way
    // is dropped when it comes.
    void clear();
    // The stop action of a message: stops every voice this page started.
    void stop();
    // The read-aloud action of a message.
    void readAloud(const QString& id, const QString& text);
    void _showSetting();
    void _handleSendPressed(const QString& text, const std::optional<QString>& image);
    ChatMessage _initText(const QString& text) const;
    void _addMessage(const ChatMessage& message);

    // The system prompt for a question in this page's mode (after the "米岚" rewrite and,
    // in grammar mode, with "米澜" removed), and that question text.
    struct Prompt {
        QString system;
        QString text;
    };
    Prompt promptFor(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initState();
    void initLocalfTTS();
    void _chooseChannel();
    void _initChat();
    QWidget* _initTitle();
    void _rebuild();
    void _syncViews();
    void _refreshTitle();
    void _applyTheme();
    ChatMessage _insertLoadingMsg();
    // Replaces the placeholder `id` with `message`; false when it is gone (cleared).
    bool _replacePlaceholder(const QString& id, const ChatMessage& message);
    void _finishPending(const QString& id);
    QCoro::Task<> getAnswer(QString text, QString question);
    QCoro::Task<> _handleImageAndTextMessage(QString text, QString image, QString question);
    QCoro::Task<> _playMsg(QString text, QString id);
    void _deliverAnswer(const QString& placeholderId, const QString& answer, const QString& question);
    void _setReadAloudStatus(ChatTTsStatus status);
    void _setRequesting(bool requesting);
    TTSUtil* speech();
    platform::AudioPlayer* assetPlayer();

    MiravelType _type;
    QPointer<TranslateAIStore> _store;
    QList<ChatMessage> _messages;
    std::optional<ChatMessage> _pendingMessage;
    QPointer<platform::TextToSpeech> _systemVoice;
    ChatTTsStatus _readAloudStatus = ChatTTsStatus::stop;
    QString _currentMessageId;
    TTSUtil* _speech = nullptr;
    bool _requesting = false;
    platform::AudioPlayer* _assetPlayer = nullptr;
    QString _deferredMessageId;
    QString _deferredText;
    int _deferredAction = 0;
    QString _question;
    std::vector<GptMessage> _history;

    QLabel* _title = nullptr;
    QStackedWidget* _body = nullptr;
    QScrollArea* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    EmptyChat* _empty = nullptr;
    AiChatBottom* _bottom = nullptr;
    QHash<QString, QWidget*> _rows;  // message id → its row in the list
    bool _started = false;
};

using AiChatPageState = AiChatPage;
