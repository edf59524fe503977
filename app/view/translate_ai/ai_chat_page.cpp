/*
 * Runs a chat page in one of two modes, free questions or grammar help, over a newest-first list
 * of messages that _syncViews mirrors into row widgets. A text question goes through _addMessage
 * to getAnswer, a picture to _handleImageAndTextMessage; both insert a placeholder and later
 * overwrite it by its id. _pendingMessage acts as the lock: while it is set, new questions are
 * refused. Greetings and answers are read aloud by _playMsg, with _requesting set while speech is
 * being fetched and _readAloudStatus telling whether it plays. The coroutines hold a QPointer to
 * the page, as it can be gone when a reply comes.
 */
#include "view/translate_ai/ai_chat_page.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "network/ai_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/text_to_speech.h"
#include "platform/widgets/svg_icon.h"
#include "platform/assets/assets.h"
#include "providers/translate_ai_provider.h"
#include "store/translate_ai_store.h"
#include "tools/chat_tools.h"
#include "tools/user_tools.h"
#include "utils/ali_qian_wen_util.h"
#include "utils/system_tts_util.h"
#include "utils/tts_util.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"
#include "view/translate_ai/ai_chat_bottom.h"
#include "view/translate_ai/chat_views.h"
#include "view/translate_ai/empty_chat.h"
#include "view/translate_ai/setting_widget.h"
#include "view/translate_ai/text_message_widget.h"
#include "widget/dialog.h"

namespace {

const ChatAuthor kPupil{QStringLiteral("user"), std::nullopt};
const ChatAuthor kTutor{QStringLiteral("client"), QStringLiteral("棠溪")};

const QString kWordPrompt = QStringLiteral("用中文解释这个单词，并用英文给2个例句");
const QString kChineseExpertPrompt =
    QStringLiteral("你是一位语法专家，你的名字叫米澜。无论用户输入的是单词还是句子，你的任务是首先判断拼写或语法是否正确，如果有问题，帮助纠正问题。");
const QString kEnglishExpertPrompt = QStringLiteral(
    "You are a grammar expert, your name is Miravel. Whether the user enters a word or a sentence, your task is to first "
    "determine whether the spellings or grammars are correct, and if there is a problem, help correct the problem.");

// Made of hexadecimal digits and hyphens only, so it can never contain "local", the mark by which
// _playMsg recognises a greeting.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Zero when there is no UserTools. That value asks for no ad and lets answers be read aloud by
// themselves.
qint64 answerCount() {
    UserTools* tools = UserTools::instance();
    return tools ? tools->getUseAiChatCount() : 0;
}

// Without ChatTools the greeting counts as switched on.
bool greetingOn() {
    ChatTools* tools = ChatTools::instance();
    return !tools || tools->getGreet();
}

}  // namespace

// The order matters: the title bar and _initChat create the widgets that _rebuild uses without
// testing them, so _rebuild has to come last.
AiChatPage::AiChatPage(MiravelType type, QWidget* parent) : QWidget(parent), _type(type) {
    setObjectName(type == MiravelType::ask ? QStringLiteral("askPage") : QStringLiteral("grammarPage"));
    _store = translateAIStore();
    _chooseChannel();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_initTitle());
    _initChat();
    column->addWidget(_body, 1);
    column->addWidget(_bottom);

    connect(_store, &TranslateAIStore::aiChannelChanged, this, [this] { _refreshTitle(); });
    ThemeStore::bind(this, [this] { _applyTheme(); });
    _rebuild();
}

// Every later showing rebuilds as well, which picks up a greeting switch that was changed while
// the page was hidden.
void AiChatPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page starts when it is first shown (its tab chosen), not when the shell is made.
    if (!_started) {
        _started = true;
        initState();
    }
    _rebuild();
}

AiChatPage::~AiChatPage() = default;

// ---- start ------------------------------------------------------------------------------

void AiChatPage::initState() {
    // The voices are made when first needed (they load the speech and sound libraries).
    QPointer<AiChatPage> self(this);
    // The greeting switch is read when the delay is over, not when it starts, so a change made in
    // between still counts.
    platform::runLater(this, kGreetingDelayMs, [self] {
        if (self && greetingOn()) self->sendFirstMsg();
    });
}

// _systemVoice doubles as the mark that the signals are connected; connecting twice would handle
// each event twice. If no voice is available nothing is remembered, and the next readAloud tries
// again.
void AiChatPage::initLocalfTTS() {
    if (_systemVoice) return;
    platform::TextToSpeech* voice = SystemTtsUtil::fTTS();
    if (!voice) return;
    _systemVoice = voice;
    connect(voice, &platform::TextToSpeech::stateChanged, this, [this](platform::TextToSpeech::State state) {
        if (state == platform::TextToSpeech::State::Speaking) {
            platform::logLine(QStringLiteral("TTS started"));
            _setReadAloudStatus(ChatTTsStatus::playing);
        }
    });
    connect(voice, &platform::TextToSpeech::finished, this, [this] {
        platform::logLine(QStringLiteral("TTS completed"));
        _setReadAloudStatus(ChatTTsStatus::stop);
    });
    connect(voice, &platform::TextToSpeech::error, this, [this](const QString& message) {
        platform::logLine(QStringLiteral("TTS error: ") + message);
        _setReadAloudStatus(ChatTTsStatus::stop);
    });
}

// Made at the first use and kept. stop looks at the member directly, so stopping never creates
// one.
TTSUtil* AiChatPage::speech() {
    if (!_speech) _speech = new TTSUtil(this);
    return _speech;
}

// Returns null when there is no playback service, and callers have to test for that. Any state
// other than Playing is shown as stopped.
platform::AudioPlayer* AiChatPage::assetPlayer() {
    if (_assetPlayer) return _assetPlayer;
    auto playback = platform::Services::get<platform::AudioPlayback>();
    if (!playback) return nullptr;
    _assetPlayer = playback->createPlayer(this);
    connect(_assetPlayer, &platform::AudioPlayer::stateChanged, this, [this](platform::AudioPlayer::State state) {
        _setReadAloudStatus(state == platform::AudioPlayer::State::Playing ? ChatTTsStatus::playing : ChatTTsStatus::stop);
    });
    return _assetPlayer;
}

// Draws a channel at random, once for each store. The flag lives in the store, so another page on
// the same store keeps the channel already drawn, and the call in _rebuild changes nothing after
// the first draw. bounded(n) gives 0 to n - 1, a valid index as long as the list is not empty.
void AiChatPage::_chooseChannel() {
    if (!_store || _store->channelChosen) return;
    const auto& channels = chatChannelValues();
    const quint32 pick = QRandomGenerator::system()->bounded(quint32(channels.size()));
    _store->setAiChannel(channels[pick]);
    _store->channelChosen = true;
}

// Setting the flag makes this choice final: a later _rebuild would otherwise replace it with a
// random channel.
void AiChatPage::switchToPage(ChatChannel channel) {
    if (!_store) return;
    _store->channelChosen = true;
    _store->setAiChannel(channel);
}

// Falls back to gemini without a store, so that the title and the requests always have a channel
// to name.
ChatChannel AiChatPage::channel() const { return _store ? _store->aiChannel() : ChatChannel::gemini; }

QString AiChatPage::title() const {
    const QString name = _type == MiravelType::ask ? chatText(&S::tab_title2, QStringLiteral("问米澜"))
                                                   : chatText(&S::tab_title3, QStringLiteral("语法"));
    return name + QStringLiteral("（") + chatChannelDisplayName(channel()) + QStringLiteral("）");
}

// ---- screen ----------------------------------------------------------------------------

QWidget* AiChatPage::_initTitle() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("chatTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(4);
    _title = new QLabel(bar);
    _title->setObjectName(QStringLiteral("chatTitle"));
    _title->setAlignment(Qt::AlignCenter);
    auto* settings = makeIconButton(QStringLiteral("assets/images/chat/settings.svg"), 22, Qt::white,
                                    QStringLiteral("chatSettingsButton"), bar);
    connect(settings, &QPushButton::clicked, this, [this] { _showSetting(); });
    auto* clearButton = makeIconButton(QStringLiteral("assets/images/chat/clear.svg"), 22, Qt::white,
                                       QStringLiteral("chatClearButton"), bar);
    clearButton->setToolTip(QStringLiteral("Clear"));
    connect(clearButton, &QPushButton::clicked, this, [this] { clear(); });
    // A spacer as wide as the two buttons keeps the title centred.
    row->addSpacing(settings->width() + clearButton->width() + 4);
    row->addWidget(_title, 1);
    row->addWidget(settings);
    row->addWidget(clearButton);
    return bar;
}

void AiChatPage::_refreshTitle() { _title->setText(title()); }

void AiChatPage::_applyTheme() {
    _refreshTitle();
    _title->setStyleSheet(ThemeText::headline_18.withColor(Qt::white).css() + QStringLiteral(" background: transparent;"));
    if (QWidget* bar = _title->parentWidget())
        bar->setStyleSheet(QStringLiteral("#chatTitleBar { background: %1; }").arg(ThemeColor::colorPrimary.value().name()));
    if (_list)
        _list->setStyleSheet(QStringLiteral("#chatList, #chatListContent { background: %1; }")
                                 .arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
    for (QWidget* row : std::as_const(_rows))
        if (auto* view = row->findChild<TextMessageWidget*>()) view->restyle();
}

void AiChatPage::_initChat() {
    _body = new QStackedWidget(this);
    _list = new QScrollArea(_body);
    _list->setObjectName(QStringLiteral("chatList"));
    _list->setWidgetResizable(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("chatListContent"));
    _listLayout = new QVBoxLayout(content);
    _listLayout->setContentsMargins(12, 12, 12, 12);
    _listLayout->setSpacing(12);
    // This stretch holds index 0 of the layout, which is why _syncViews counts its rows from 1.
    _listLayout->addStretch(1);  // messages gather at the bottom, the newest last
    _list->setWidget(content);
    // Lets eventFilter see the viewport's resizes, from which the bubble width is derived.
    _list->viewport()->installEventFilter(this);
    // A new message scrolls the list to its end.
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { _list->verticalScrollBar()->setValue(max); });

    // A tapped sample takes the same way as a typed question, including the busy test and the ad
    // prompt.
    _empty = new EmptyChat([this](const QString& text) { _addMessage(_initText(text)); }, _body);
    _body->addWidget(_list);
    _body->addWidget(_empty);

    // A picture may come without words, but blank text alone is dropped here.
    _bottom = new AiChatBottom([this](const QString& text, const std::optional<QString>& image) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() || image) _handleSendPressed(trimmed, image);
    });
    _bottom->setParent(this);
}

bool AiChatPage::showsEmptyState() const { return _body->currentWidget() == _empty; }

// Null for an id without a row, since value() yields a null pointer for an unknown key.
TextMessageWidget* AiChatPage::messageView(const QString& id) const {
    QWidget* row = _rows.value(id);
    return row ? row->findChild<TextMessageWidget*>() : nullptr;
}

// To be called after the message list has changed. An empty chat shows the samples only while the
// greeting is off; with it on, the empty list stays in view.
void AiChatPage::_rebuild() {
    _chooseChannel();
    // The greeting switch is read at every build: with it off, an empty chat shows the samples.
    _body->setCurrentWidget(_messages.isEmpty() && !greetingOn() ? static_cast<QWidget*>(_empty) : _list);
    _syncViews();
    _refreshTitle();
}

// Matches rows to messages by id: rows without a message go, new messages get a row, and the
// others are refreshed in place. An answer reuses its placeholder's row because it keeps the id.
// Ids must be unique in _messages, or two messages would share one row.
void AiChatPage::_syncViews() {
    // Rows of messages that are gone.
    for (auto it = _rows.begin(); it != _rows.end();) {
        bool present = false;
        for (const ChatMessage& m : _messages) present = present || m.id == it.key();
        if (present) {
            ++it;
            continue;
        }
        // Hidden at once, because deleteLater acts only when control is back in the event loop and
        // the old row would stay visible until then.
        it.value()->hide();
        it.value()->deleteLater();
        it = _rows.erase(it);
    }
    // Bubbles take 78 percent of the viewport but at least 200 pixels: a width of 500 gives 390, a
    // width of 240 gives 200.
    const int bubbleWidth = std::max(200, int(_list->viewport()->width() * 0.78));
    const int n = _messages.size();
    // Oldest first, so that every row goes to a place the rows before it already fill.
    for (int i = n - 1; i >= 0; --i) {
        const ChatMessage& message = _messages[i];
        // With three messages the oldest, at index 2, goes to position 1, index 1 goes to position
        // 2 and the newest, at index 0, to position 3.
        const int position = 1 + (n - 1 - i);  // after the stretch
        QWidget* row = _rows.value(message.id);
        if (!row) {
            row = new QWidget;
            row->setObjectName(QStringLiteral("chatRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto* view = new TextMessageWidget(
                message, _readAloudStatus, [this] { stop(); },
                [this](const QString& id, const QString& text) { readAloud(id, text); }, _currentMessageId, _requesting, row);
            view->fitTo(bubbleWidth);
            if (message.isPupil()) {
                line->addStretch(1);
                line->addWidget(view);
            } else {
                auto* avatar = new platform::SvgIcon(platform::Assets::path(QStringLiteral("assets/avatar/ailogo.svg")), 30, row);
                avatar->setObjectName(QStringLiteral("tutorAvatar"));
                avatar->setFixedSize(30, 30);
                line->addWidget(avatar, 0, Qt::AlignTop);
                line->addWidget(view);
                line->addStretch(1);
            }
            _rows.insert(message.id, row);
            _listLayout->insertWidget(position, row);
            continue;
        }
        if (auto* view = row->findChild<TextMessageWidget*>())
            view->refresh(message, _readAloudStatus, _currentMessageId, _requesting);
        // A row is taken out and put back only when it stands in the wrong place, so an ordinary
        // refresh leaves the layout alone.
        if (_listLayout->indexOf(row) != position) {
            _listLayout->removeWidget(row);
            _listLayout->insertWidget(position, row);
        }
    }
}

// Only the widths are adjusted here. The event is passed on, so the scroll area still handles its
// own resize.
bool AiChatPage::eventFilter(QObject* watched, QEvent* event) {
    if (_list && watched == _list->viewport() && event->type() == QEvent::Resize) {
        const int bubbleWidth = std::max(200, int(_list->viewport()->width() * 0.78));
        for (QWidget* row : std::as_const(_rows))
            if (auto* view = row->findChild<TextMessageWidget*>()) view->fitTo(bubbleWidth);
    }
    return QWidget::eventFilter(watched, event);
}

void AiChatPage::_showSetting() {
    QPointer<AiChatPage> self(this);
    auto* sheet = new SettingWidget;
    // Page and sheet are passed as parameters because the coroutine outlives the lambda object,
    // and the page is tested again once the dialog has closed.
    platform::fireAndForget(
        [](QPointer<AiChatPage> self, SettingWidget* sheet) -> QCoro::Task<> {
            co_await platform::DialogService::instance().show(
                sheet, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom).withAnimation(200));
            // The switch may have changed: the empty state follows it.
            if (self) self->_rebuild();
        }(self, sheet),
        "chat settings");
}

// Resetting the lock allows a new question at once, even while the old request is running. When
// that one ends, _finishPending compares ids and so cannot release the lock of the newer question.
void AiChatPage::clear() {
    _messages.clear();
    _history.clear();
    // An answer still on its way finds its placeholder gone and is dropped.
    _pendingMessage.reset();
    _rebuild();
}

// ---- greeting, questions and answers ------------------------------------------------------

void AiChatPage::sendFirstMsg() {
    ChatMessage greeting;
    greeting.author = kTutor;
    if (_type == MiravelType::ask) {
        greeting.id = QStringLiteral("local_456");
        greeting.text = QStringLiteral("您好，我是米澜，您可以随意问我任何问题。");
    } else {
        greeting.id = QStringLiteral("local_123");
        greeting.text = QStringLiteral("您好，我是米澜语法专家，请输入单词或句子，我来帮您纠正语法和拼写错误。");
    }
    _messages.prepend(greeting);
    _currentMessageId = greeting.id;
    _rebuild();
    platform::fireAndForget(_playMsg(greeting.text, greeting.id), "greeting");
}

ChatMessage AiChatPage::_initText(const QString& text) const {
    ChatMessage message;
    message.author = kPupil;
    message.createdAt = nowMs();
    message.id = newId();
    message.text = text;
    message.status = MessageStatus::seen;
    return message;
}

// A picture question does not pass through _addMessage, so it has its own busy test and no ad
// prompt.
void AiChatPage::_handleSendPressed(const QString& text, const std::optional<QString>& image) {
    if (image) platform::fireAndForget(_handleImageAndTextMessage(text, *image, text), "picture question");
    else _addMessage(_initText(text));
}

// One question at a time: _pendingMessage can hold only one placeholder. The test comes before
// anything is changed, so a refused question leaves the list as it was.
void AiChatPage::_addMessage(const ChatMessage& message) {
    if (_pendingMessage) {
        platform::DialogService::instance().toast(kBusyToast);
        return;
    }
    // The question travels with its own request.
    _question = message.text;
    const QString question = _question;
    _messages.prepend(message);
    _rebuild();
    // True at 10, 20, 30 and so on, if an ad is loaded; the first condition is there because 0 %
    // 10 is 0 as well. On this path the question is already in the list, but its request starts
    // only when the dialog is confirmed.
    const qint64 count = answerCount();
    if (count > 0 && count % 10 == 0 && InterstitialAdTools::getInstance().isLoaded()) {
        QPointer<AiChatPage> self(this);
        const QString text = message.text;
        showConfirmDialog(
            [self, text, question] {
                if (!self) return;
                InterstitialAdTools::getInstance().show(self.data());
                platform::fireAndForget(self->getAnswer(text, question), "chat answer");
            },
            this, chatText(&S::tips_kanguanggao, QStringLiteral("您需要看一个广告，才能继续，是否继续")));
        return;
    }
    platform::fireAndForget(getAnswer(message.text, question), "chat answer");
}

// Sets the lock and shows the waiting bubble in one step. The id of the returned message is what
// the request later uses to replace the bubble and release the lock.
ChatMessage AiChatPage::_insertLoadingMsg() {
    ChatMessage placeholder;
    placeholder.author = kTutor;
    placeholder.createdAt = nowMs();
    placeholder.id = newId();
    placeholder.status = MessageStatus::sending;
    _pendingMessage = placeholder;
    _messages.prepend(placeholder);
    _rebuild();
    return placeholder;
}

// Picks the system prompt by mode. In grammar mode "hello" has a single part and gets the word
// prompt, while "he go home" splits into three and gets the English expert prompt. The returned
// text goes only to the fallback service; the main request is built from the messages themselves.
AiChatPage::Prompt AiChatPage::promptFor(const QString& question) const {
    QString text = question;
    text.replace(QStringLiteral("米岚"), QStringLiteral("米澜"));
    const bool zh = Utils::isChinese(text);
    if (_type == MiravelType::grammar) {
        // Comes after the replacement above, so both spellings of the name disappear and neither
        // counts as a word to be checked.
        text.remove(QStringLiteral("米澜"));
        if ((zh && text.size() < 2) || text.split(u' ').size() < 2) return {kWordPrompt, text};
        return {zh ? kChineseExpertPrompt : kEnglishExpertPrompt, text};
    }
    return {chatText(&S::ai_system_prompt, QStringLiteral("你是一个棠溪,你的名字叫米澜。")), text};
}

// Overwrites in place, so the answer keeps the position of its question. If the id is gone nothing
// is added and the result is false. The screen is not updated here.
bool AiChatPage::_replacePlaceholder(const QString& id, const ChatMessage& message) {
    for (ChatMessage& m : _messages) {
        if (m.id != id) continue;
        m = message;
        return true;
    }
    return false;
}

// The id test keeps a request that outlived clear from unlocking the page under a newer one. The
// rebuild is what brings the replaced text to the screen, so it runs even when the lock was not
// ours.
void AiChatPage::_finishPending(const QString& id) {
    if (_pendingMessage && _pendingMessage->id == id) _pendingMessage.reset();
    _rebuild();
}

// Puts the answer in place of the placeholder. If the placeholder is gone, the answer is neither
// read aloud nor counted.
void AiChatPage::_deliverAnswer(const QString& placeholderId, const QString& answer, const QString& question) {
    bool present = false;
    for (const ChatMessage& m : _messages) present = present || m.id == placeholderId;
    if (!present) {
        platform::logLine(QStringLiteral("answer dropped: the conversation was cleared"));
        return;
    }
    ChatMessage message;
    message.author = kTutor;
    message.id = placeholderId;
    message.text = answer;
    message.metadata.insert(QStringLiteral("Question"), question);
    // The first answers of the installation are read aloud by themselves.
    if (_readAloudStatus != ChatTTsStatus::playing && answerCount() <= 2) {
        // The count is tested before setUseAiChatCount is called for this answer. The id is marked
        // as current first, so the views refreshed by _playMsg know which bubble is being read.
        _currentMessageId = placeholderId;
        platform::fireAndForget(_playMsg(answer, placeholderId), "read answer");
    }
    _replacePlaceholder(placeholderId, message);
    // Reached by delivered answers only; failed requests do not move the count that governs ads
    // and automatic reading.
    if (UserTools* tools = UserTools::instance()) tools->setUseAiChatCount();
}

// The strings are taken by value, since they are still needed after the waits. The ways out are a
// delivered answer, a failure text in the bubble, or silence when the page has gone.
QCoro::Task<> AiChatPage::getAnswer(QString text, QString question) {
    QPointer<AiChatPage> self(this);
    // Comes before the first wait, so the page is locked before control can return to the user.
    const QString id = _insertLoadingMsg().id;
    // Whatever way this ends, this request no longer holds the page.
    auto release = qScopeGuard([self, id] {
        if (self) self->_finishPending(id);
    });

    const Prompt prompt = promptFor(text);
    _history.clear();
    _history.push_back(GptMessage{QStringLiteral("system"), prompt.system});
    // Collected from the newest message backwards until kHistoryWindow is reached, then walked in
    // reverse. A list of C, B, A is sent as system prompt, A, B, C, so the question comes last.
    QList<ChatMessage> window;
    for (const ChatMessage& m : _messages) {
        if (m.isGreeting()) continue;
        window.append(m);
        if (window.size() == kHistoryWindow) break;
    }
    for (auto it = window.crbegin(); it != window.crend(); ++it) {
        const QString content = it->text.trimmed();
        // Drops this request's own placeholder as well, which is already in the list with an empty
        // text.
        if (content.isEmpty()) continue;
        _history.push_back(GptMessage{it->isPupil() ? QStringLiteral("user") : QStringLiteral("assistant"), content});
    }
    // A copy of its own, because clear or the next question may empty _history while this request
    // waits.
    const std::vector<GptMessage> history = _history;
    // Read before the wait, so switching the channel meanwhile does not touch a running request.
    const QString source = chatChannelName(channel());

    QString answer;
    QString failure;
    try {
        const vesk_result reply = co_await AiRepository::aliChat(source, history);
        if (!self) co_return;
        // Kept even when the fallback is tried, so the message is at hand if that gives nothing
        // either.
        failure = reply.msg.value_or(QString());
        // Only code 0 is success; a missing code counts as -1 and leads to the fallback. An
        // exception from aliChat skips the fallback and goes straight to the failure text.
        if (reply.code.value_or(-1) != 0) {
            const std::optional<QianwenModel> fallback = co_await AliQianWenUtil::sendMsg(prompt.text, prompt.system);
            if (!self) co_return;
            answer = fallback ? fallback->firstContent().value_or(QString()) : QString();
        } else {
            answer = reply.data.value_or(QString());
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("AI chat error: ") + QString::fromUtf8(e.what()));
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Decided by the text alone: a reply with code 0 but no data still ends as a failure.
    if (!answer.isEmpty()) {
        _deliverAnswer(id, answer, question);
        co_return;
    }
    ChatMessage failed;
    failed.author = kTutor;
    failed.id = id;
    failed.text = QStringLiteral("请求失败了 ") + failure;
    failed.metadata.insert(QStringLiteral("Question"), question);
    _replacePlaceholder(id, failed);
}

// The picture version of getAnswer. It sends no earlier messages and has no fallback service, but
// uses the same placeholder, guard and delivery.
QCoro::Task<> AiChatPage::_handleImageAndTextMessage(QString text, QString image, QString question) {
    QPointer<AiChatPage> self(this);
    if (_pendingMessage) {
        platform::DialogService::instance().toast(kBusyToast);
        co_return;
    }
    _question = question;
    // Without words a standard request is used, and it also appears in the chat as the pupil's
    // message.
    const QString prompt = text.isEmpty() ? QStringLiteral("请分析这张图片") : text;
    // Needs no rebuild of its own, since _insertLoadingMsg does one right after and shows both
    // messages together.
    _messages.prepend(_initText(prompt));
    const QString id = _insertLoadingMsg().id;
    auto release = qScopeGuard([self, id] {
        if (self) self->_finishPending(id);
    });

    QString answer;
    QString failure;
    try {
        const std::optional<QString> base64 = Utils::xFileToBase64(image);
        // Thrown so that an unreadable file ends in the same catch as a failed request.
        if (!base64) throw std::runtime_error("cannot read the picture " + image.toStdString());
        AiModel model;
        model.CCode = QStringLiteral("SG");
        model.Prompt = prompt;
        model.Base64 = *base64;
        model.Source = chatChannelName(channel());
        answer = co_await AiRepository::aliVision(model);
        if (!self) co_return;
        // The service can report trouble as the plain answer "Error", which must not appear as a
        // reply. A non-empty failure is what marks the request as failed below.
        if (answer.isEmpty() || answer == QLatin1String("Error")) failure = QStringLiteral("图片分析失败，请稍后再试");
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("图片处理出错: ") + QString::fromUtf8(e.what()));
        failure = QStringLiteral("图片处理出错，请稍后再试");
    }
    if (!self) co_return;
    if (failure.isEmpty()) {
        _deliverAnswer(id, answer, question);
        co_return;
    }
    ChatMessage failed;
    failed.author = kTutor;
    failed.id = id;
    failed.text = failure;
    _replacePlaceholder(id, failed);
}

// ---- reading aloud -------------------------------------------------------------------------

void AiChatPage::_setReadAloudStatus(ChatTTsStatus status) {
    if (_readAloudStatus == status) return;
    _readAloudStatus = status;
    _syncViews();
}

// The early return makes repeated calls harmless, which _playMsg relies on when its finished
// callback runs more than once.
void AiChatPage::_setRequesting(bool requesting) {
    if (_requesting == requesting) return;
    _requesting = requesting;
    _syncViews();
}

// Starts reading only if nothing is playing and no speech is being fetched. The system voice is
// connected first, so that its signals reach the page from the start.
void AiChatPage::readAloud(const QString& id, const QString& text) {
    initLocalfTTS();
    if (_readAloudStatus == ChatTTsStatus::playing) {
        platform::DialogService::instance().toast(QStringLiteral("语音播放中,稍后再试"));
        return;
    }
    if (_requesting) {
        platform::DialogService::instance().toast(QStringLiteral("语音请求中,稍后再试"));
        return;
    }
    // Asks at 10, 20, 30 and so on; the first condition keeps out 0, which also divides by 10.
    const qint64 count = answerCount();
    if (count > 2 && count % 10 == 0 && InterstitialAdTools::getInstance().isLoaded()) {
        QPointer<AiChatPage> self(this);
        showConfirmDialog(
            [self, id, text] {
                if (!self) return;
                // Reading does not start here. The id and text are put aside, and 2 is the value
                // onInterAdsFail tests for before it plays them.
                self->_deferredMessageId = id;
                self->_deferredText = text;
                self->_deferredAction = 2;
                InterstitialAdTools::getInstance().show(self.data());
            },
            this, chatText(&S::tips_kanguanggao, QStringLiteral("您需要看一个广告，才能继续，是否继续")));
        return;
    }
    // Set before the views are refreshed, so that the bubble can tell it is the one being read.
    _currentMessageId = id;
    _syncViews();
    platform::fireAndForget(_playMsg(text, id), "read aloud");
}

void AiChatPage::onInterAdsFail() {
    if (_deferredAction != 2) return;
    _currentMessageId = _deferredMessageId;
    platform::fireAndForget(_playMsg(_deferredText, _deferredMessageId), "read aloud");
}

// Speaks a message: greetings from a recording, everything else through TTSUtil after the markup
// has been cleaned out of the text.
QCoro::Task<> AiChatPage::_playMsg(QString text, QString id) {
    QPointer<AiChatPage> self(this);
    const QString spoken = Utils::cleanMarkdownForTTS(WenAnUtil::wenAnMathToListAddBack(QString(), text));
    // Returns before _requesting is set, as a recording needs no fetching. "local_123" plays
    // "assets/local_123.mp3", and the playing state comes from the asset player's own signal.
    if (id.contains(QStringLiteral("local"))) {
        if (platform::AudioPlayer* player = assetPlayer())
            player->playAsset(QStringLiteral("assets/") + id + QStringLiteral(".mp3"));
        co_return;
    }
    _setRequesting(true);
    auto finished = [self] {
        if (self) self->_setRequesting(false);
    };
    // The player can report after the page has been closed, so the callback tests the QPointer
    // before using it.
    auto onPlayerStateChanged = [self](platform::AudioPlayer::State state) {
        if (!self) return;
        platform::logLine(QStringLiteral("播放器状态:") + QString::number(int(state)));
        self->_setReadAloudStatus(state == platform::AudioPlayer::State::Playing ? ChatTTsStatus::playing : ChatTTsStatus::stop);
    };
    TTSUtil::Options options;
    options.msgId = id;
    try {
        co_await speech()->processTTS(finished, onPlayerStateChanged, finished, spoken, options);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("read aloud failed: ") + QString::fromUtf8(e.what()));
        // Needed after an exception: if _requesting stayed true, readAloud would refuse every
        // later message.
        finished();
    }
}

// Stops every source that exists, since the page does not record which one is playing. It sets no
// status itself; that changes only through the players' signals and callbacks.
void AiChatPage::stop() {
    if (_systemVoice) _systemVoice->stop();
    if (_speech && _speech->player()) _speech->player()->stop();
    // The greeting's own player too: its bubble shows the same stop action.
    if (_assetPlayer) _assetPlayer->stop();
}
