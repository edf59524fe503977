/*
 * Draws one chat message and carries out what its buttons ask for. The body is replaced as a whole
 * when the message changes, while a change of playback state merely swaps which of three speaker
 * controls is visible. Reading aloud and stopping go out through the two callbacks, whereas
 * copying, printing and saving are handled here, after a check that there is text. Saving runs as
 * a chain: confirm, publish, take over a user id from the reply if there was none, then upload the
 * cached audio under the new work's id.
 */
#include "view/translate_ai/text_message_widget.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "models/api_publish_work_body.h"
#include "models/main/user_info.h"
#include "network/article_repository.h"
#include "network/home_repository.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "utils/print_util.h"
#include "platform/widgets/lottie_view.h"
#include "tools/user_tools.h"
#include "utils/tts_util.h"
#include "utils/utils.h"
#include "view/translate_ai/chat_views.h"
#include "widget/my_dialog/my_dialog.h"

using Json = nlohmann::ordered_json;

namespace {

// Used both in the question put to the pupil and as the category of the published work, so the two
// name the same place.
const QString kChatCategory = QStringLiteral("聊天记录");

// Reads an id that may arrive as a number or as text: 42 and "42" both give 42. A missing key,
// another type or text that is no number gives 0, which the callers take as "no id".
qint64 jsonId(const Json& data, const char* key) {
    // The key must be known to exist before the lookup below: operator[] on a const json object
    // does not insert a missing key, and using it for one is undefined.
    if (!data.is_object() || !data.contains(key)) return 0;
    const Json& v = data[key];
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>()).toLongLong();
    return 0;
}

}  // namespace

// Keeps its own copy of the message and the playback state, so later changes reach the widget
// through refresh().
TextMessageWidget::TextMessageWidget(const ChatMessage& message, ChatTTsStatus readAloudStatus, std::function<void()> onStop,
                                     ReadAloud onReadAloud, const QString& currentMessageId, bool requesting, QWidget* parent)
    : QFrame(parent),
      _message(message),
      _status(readAloudStatus),
      _currentMessageId(currentMessageId),
      _requesting(requesting),
      _onStop(std::move(onStop)),
      _onReadAloud(std::move(onReadAloud)) {
    setObjectName(QStringLiteral("textMessage"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    // Needs _layout, so it comes last. _width is still 0 here, so the body stays unfitted until
    // fitTo() is called.
    getWidget();
}

void TextMessageWidget::refresh(const ChatMessage& message, ChatTTsStatus readAloudStatus, const QString& currentMessageId,
                                bool requesting) {
    // Compared before _message is overwritten; afterwards the two would be equal and the body
    // would not be redrawn.
    const bool changed = !(message == _message);
    _message = message;
    _status = readAloudStatus;
    _currentMessageId = currentMessageId;
    _requesting = requesting;
    // getWidget() ends by updating the speaker itself, so the other branch is for a change of
    // state alone.
    if (changed) getWidget();
    else _updateSpeaker();
}

// Swaps the body for one that suits the current message, then applies the speaker state and the
// last known width to it.
void TextMessageWidget::getWidget() {
    // The old body may hold the button whose click led here, so its deletion is left to the event
    // loop. Hiding it keeps it from showing beside the new one until then.
    if (_body) {
        _body->hide();
        _body->deleteLater();
    }
    // These point into the old body. The loading body sets none of them, and _updateSpeaker() and
    // fitTo() take null as "no bubble".
    _spinner = nullptr;
    _playing = nullptr;
    _speaker = nullptr;
    _text = nullptr;
    _body = _message.isPlaceholder() ? buildLoading() : buildGptMessage();
    _layout->addWidget(_body);
    _updateSpeaker();
    // A new text view has no minimum width yet. 0 means that fitTo() has not been given a width so
    // far.
    if (_width > 0) fitTo(_width);
}

// Sets the upper limit on the widget and a lower one on its text. With a width of 600, a longest
// line of 200 pixels gives a minimum of 200 + 32 + 4 = 236, and one of 900 pixels is held to 600
// and wraps.
void TextMessageWidget::fitTo(int width) {
    // Kept even while loading, so that the bubble replacing the animation gets the same width.
    _width = width;
    setMaximumWidth(width);
    if (!_text) return;
    // A wrapped label asks for little width: give it what its longest line needs.
    QFont textFont = _text->font();
    // Measured at the size that buildGptMessage() passes to the text view; another size here would
    // make the estimate too narrow or too wide.
    textFont.setPixelSize(int(kTextSize));
    const QFontMetrics metrics(textFont);
    int natural = 0;
    // Each line is measured by itself, since a line break in the text ends a line whatever the
    // width.
    for (const QString& line : _message.text.split(u'\n')) natural = std::max(natural, metrics.horizontalAdvance(line));
    const int padding = 2 * 16;  // the text view's own side padding
    _text->setMinimumWidth(std::min(natural + padding + 4, width));
}

// Leaves the speaker and text pointers null, which marks the body as one without controls.
QWidget* TextMessageWidget::buildLoading() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("messageLoading"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    auto* animation = new platform::LottieView(box);
    animation->setFixedSize(80, 22);
    animation->load(platform::Assets::path(ThemeLottie::buttonLoading.path()));
    row->addWidget(animation);
    row->addStretch(1);
    return box;
}

// Builds the bubble for the pupil's messages and greetings as well as for answers; the sender
// decides colours and buttons.
QWidget* TextMessageWidget::buildGptMessage() {
    const bool pupil = _message.isPupil();
    auto* bubble = new QFrame(this);
    bubble->setObjectName(QStringLiteral("messageBubble"));
    bubble->setAttribute(Qt::WA_StyledBackground);
    const QColor background = pupil ? ThemeColor::colorPrimary.value() : ThemeColor::colorBlue20.value();
    // The selector names the bubble itself, so its background and rounding do not spread to the
    // buttons and text inside.
    bubble->setStyleSheet(
        QStringLiteral("#messageBubble { background: %1; border-radius: 14px; }").arg(background.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(bubble);
    // The text view pads itself by 16 all round.
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);

    // Header: the speaker, then the actions.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(2);
    const QColor iconOnPupil = ThemeColor::colorBaseWhite.value();
    // The spinner, the playing button and the idle button share one place in the header. All three
    // are made here, and _updateSpeaker() shows one at a time.
    _spinner = new SmallSpinner(16, ThemeColor::colorSecondary.value(), bubble);
    _spinner->setObjectName(QStringLiteral("speakerSpinner"));
    _playing = makeSoundButton(16, QStringLiteral("speakerPlaying"), bubble);
    // The callback may be empty, in which case a click does nothing.
    connect(_playing, &QPushButton::clicked, this, [this] {
        if (_onStop) _onStop();
    });
    _speaker = makeIconButton(QStringLiteral("assets/common/sound_play.svg"), 18, pupil ? iconOnPupil : QColor(),
                              QStringLiteral("speakerButton"), bubble);
    connect(_speaker, &QPushButton::clicked, this, [this] { _onSpeaker(); });
    header->addWidget(_spinner);
    header->addWidget(_playing);
    header->addWidget(_speaker);

    if (!_message.isGreeting()) {
        if (!pupil) {
            auto* save = makeIconButton(QStringLiteral("assets/images/chat/note_add.svg"), 18,
                                        ThemeColor::colorSecondary.value(), QStringLiteral("saveButton"), bubble);
            save->setToolTip(chatText(&S::confirm_save_to, QStringLiteral("确定保存到")) + kChatCategory);
            connect(save, &QPushButton::clicked, this, [this] { _confirmSave(); });
            header->addWidget(save);
        }
        // Blue on the light answer bubble; the dark one is blue itself.
        const QColor copyColour = pupil || ThemeStore::isDark() ? iconOnPupil : ThemeColor::colorBlue.value();
        auto* copy = makeIconButton(QStringLiteral("assets/images/chat/copy.svg"), 18, copyColour, QStringLiteral("copyButton"),
                                    bubble);
        connect(copy, &QPushButton::clicked, this, [this] { _copy(); });
        header->addWidget(copy);
        if (!pupil) {
            auto* print = makeIconButton(QStringLiteral("assets/images/chat/pdf.svg"), 18, ThemeColor::colorYellow.value(),
                                         QStringLiteral("printButton"), bubble);
            connect(print, &QPushButton::clicked, this, [this] { _print(); });
            header->addWidget(print);
        }
    }
    header->addStretch(1);
    column->addLayout(header);

    const QColor textColour = pupil ? ThemeColor::colorBaseWhite.value() : ThemeColor::text1.value();
    // Transparent, so that the bubble's own colour shows behind the text.
    _text = buildAnswerView(_message.text, kTextSize, Qt::transparent, textColour, bubble);
    column->addWidget(_text);
    return bubble;
}

void TextMessageWidget::_updateSpeaker() {
    // The three controls are created together, so testing one covers them all.
    if (!_speaker) return;
    const QString state = speakerState();
    _spinner->setVisible(state == QLatin1String("spinner"));
    _playing->setVisible(state == QLatin1String("playing"));
    _speaker->setVisible(state == QLatin1String("idle"));
}

// A request comes before playback, so the spinner shows while new audio is fetched even if the
// status still says playing. Both apply to the current message alone: with "7" current, message
// "8" stays "idle".
QString TextMessageWidget::speakerState() const {
    const bool current = _currentMessageId == _message.id;
    if (_requesting && current) return QStringLiteral("spinner");
    if (_status == ChatTTsStatus::playing && current) return QStringLiteral("playing");
    return QStringLiteral("idle");
}

// Guards the actions: true when there is text, otherwise the pupil is told and the caller stops.
// Text made of blanks counts as text.
bool TextMessageWidget::_checkText() {
    if (!_message.text.isEmpty()) return true;
    platform::DialogService::instance().toast(chatText(&S::error_empty_content, QStringLiteral("内容不能为空")));
    return false;
}

void TextMessageWidget::_onSpeaker() {
    if (!_checkText()) return;
    if (_onReadAloud) _onReadAloud(_message.id, _message.text);
}

void TextMessageWidget::_copy() {
    if (!_checkText()) return;
    QGuiApplication::clipboard()->setText(_message.text);
    platform::DialogService::instance().toast(QStringLiteral("已复制"));
}

// An A4 PDF of the answer handed to the print dialog; a failure is shown by the printer itself.
void TextMessageWidget::_print() {
    if (!_checkText()) return;
    // A button click cannot await, so the task is started here and runs on by itself.
    platform::fireAndForget(printutil().doPrint(_message.text), "TextMessageWidget.print");
}

void TextMessageWidget::_confirmSave() {
    if (!_checkText()) return;
    // Handed to the coroutine as a parameter, not a capture: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at its first
    // suspension.
    QPointer<TextMessageWidget> self(this);
    platform::fireAndForget(
        [](QPointer<TextMessageWidget> self) -> QCoro::Task<> {
            const std::optional<bool> sure =
                co_await MyDialog::showAlert(chatText(&S::confirm_save_to, QStringLiteral("确定保存到")) + kChatCategory + QStringLiteral("?"));
            // The widget may have gone while the question was open. A dialog closed without an
            // answer counts as no.
            if (!self || !sure.value_or(false)) co_return;
            co_await self->_save();
        }(self),
        "save chat answer");
}

// After the first await this uses local values and the shared services, not members, so it can
// finish once the widget is gone. Keep it that way when adding steps.
QCoro::Task<> TextMessageWidget::_save() {
    // Everything the save needs is taken now: the bubble may be rebuilt or gone after an await.
    const ChatMessage message = _message;
    UserTools* users = UserTools::instance();
    // An id that is no number becomes 0, which is handled below like having no user.
    const qint64 userId = users->userId().toLongLong();
    const QString question = message.metadata.value(QStringLiteral("Question")).toString();

    ApiPublishWorkBody body;
    body.userId = userId;
    // With a question the work reads "question, blank line, answer"; without one it is the answer
    // alone.
    body.wenAn = question.isEmpty() ? message.text : question + QStringLiteral("\n\n") + message.text;
    // Eight hex digits, alpha first: black gives "Color(0xff000000)". The padding would keep
    // leading zeros for a colour with low alpha.
    body.fontColour = QStringLiteral("Color(0x") + QString::number(QColor(Qt::black).rgba(), 16).rightJustified(8, u'0') +
                      QStringLiteral(")");
    body.myWorkCategory = kChatCategory;
    body.status = 10;
    body.photoFileName = QStringLiteral("chun_se15.jpg");

    auto& dialogs = platform::DialogService::instance();
    // Each way past the request has to take this down again, the failing one included.
    dialogs.showLoading();
    Json reply;
    try {
        reply = co_await HomeRepository::publish(body, QString());
    } catch (const std::exception& e) {
        dialogs.dismissLoading();
        platform::logLine(QStringLiteral("保存聊天记录失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    dialogs.dismissLoading();

    // The type is tested before the value, because get<int>() throws on text. A "code" of "0" as a
    // string therefore counts as a failure.
    const bool ok = reply.is_object() && reply.contains("code") && reply["code"].is_number_integer() && reply["code"].get<int>() == 0;
    if (!ok) {
        dialogs.toast(chatText(&S::update_failed, QStringLiteral("更新失败")));
        co_return;
    }
    dialogs.toast(chatText(&S::add_success, QStringLiteral("添加成功")));
    // Without "data" this is null, jsonId() then gives 0, and the steps below are skipped.
    const Json data = reply.contains("data") ? reply["data"] : Json();
    // The save was sent without a user id, so an id in the reply is taken over as the current
    // user's.
    if (userId < 1) {
        const qint64 newUser = jsonId(data, "userId");
        if (newUser > 0) {
            UserInfo user;
            user.id = newUser;
            users->setUserData(user);
        }
    }
    const qint64 workId = jsonId(data, "id");
    // The audio is attached to a work by its id, so without one there is nothing to upload to. The
    // text is already saved.
    if (workId <= 0) co_return;
    const QString audio = TTSUtil::audioFolderPath() + u'/' + TTSUtil::messageFileName(message.id);
    // No file means that no audio was cached for this message; the save still counts as done.
    if (!QFileInfo(audio).isFile()) co_return;
    const QString lang = Utils::isChinese(message.text) ? QStringLiteral("zh") : QStringLiteral("en");
    const QString sentName = QStringLiteral("chat") + message.id + QStringLiteral(".mp3");
    // The values go in as parameters, so the upload owns its copies and can outlive this function,
    // which does not wait for it.
    platform::fireAndForget(
        [](qint64 id, QString file, QString language, QString name) -> QCoro::Task<> {
            co_await ArticleRepository::uploadAudio(id, file, language, name);
        }(workId, audio, lang, sentName),
        "upload chat audio");
}
