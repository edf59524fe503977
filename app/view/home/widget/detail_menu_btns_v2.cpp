/*
 * Builds a column of icon buttons for one work and runs the AI questions and the text dialog
 * behind them. The column is remade at each change of the shared reading state, so the playing
 * indicator comes and goes with it. The quiz, the learning points and a typed question all end in
 * showQA, which opens the answer dialog, uses a stored answer or asks the AI, merges the new
 * answer into the work's text, then reads it aloud. Coroutines and dialog callbacks can outlast
 * the menu, so they hold guarded pointers or copies and check them before touching members.
 */
#include "view/home/widget/detail_menu_btns_v2.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "models/ai_model.h"
#include "network/ai_repository.h"
#include "network/article_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/text_to_speech.h"
#include "platform/store/observe.h"
#include "store/global_store.h"
#include "store/home/detail_store.h"
#include "store/tts_request_store.h"
#include "utils/ask_ai.h"
#include "utils/qa_record.h"
#include "utils/sp_util.h"
#include "utils/system_tts_util.h"
#include "utils/tts_util.h"
#include "utils/typeword_util.h"
#include "utils/utils.h"
#include "utils/utils2.h"
#include "utils/wenanutil.h"
#include "view/translate_ai/ai_chat_bottom.h"
#include "view/translate_ai/ai_dialog.h"
#include "view/translate_ai/chat_views.h"
#include "widgets/markdown_renderer.h"

namespace {

platform::DialogService& dialogs() { return platform::DialogService::instance(); }

// _handleQuiz picks between these two wordings by the detected main language of the text: "zh"
// takes the Chinese one, any other result the English one.
const QString kQuizZh = QStringLiteral("米澜，根据图片上的学习内容，出3道测验题，只需返回题目本身。");
const QString kQuizEn =
    QStringLiteral("Based on the learning content in the picture, create 3 test questions. Just return the question itself.");
// Used as it stands whatever the language of the text.
const QString kLearningPoint = QStringLiteral("米澜，帮我总结一下这个页面上的学习重点");

// An answer the AI did not really give: nothing, or the vision call's failure value.
bool noAnswer(const QString& answer) { return answer.trimmed().isEmpty() || answer == QStringLiteral("Error"); }

// Gives -1 when the reply is not an object, has no code or has one that is not an integer. The
// caller accepts only 0, so a malformed reply counts as a refusal: {"code":"0"} yields -1 because
// the value is a string.
qint64 codeOf(const nlohmann::ordered_json& reply) {
    if (!reply.is_object()) return -1;
    const auto it = reply.find("code");
    return it != reply.end() && it->is_number_integer() ? it->get<qint64>() : -1;
}

}  // namespace

// The two helper objects are children of the menu and go with it, while the reading store comes
// from the global store and is only borrowed.
DetailMenuBtnsV2::DetailMenuBtnsV2(Args args, QWidget* parent)
    : QWidget(parent), _a(std::move(args)), _ttsUtil(new TTSUtil(this)),
      _ttsStore(GlobalStore::getInstance().ttsRequestStore()), _store(new DetailStore(this)) {
    setObjectName(QStringLiteral("detailMenuBtnsV2"));
    if (AppConfig::isChinaTimezone) _aiChannel = QStringLiteral("ali");
    // The column has to exist before the observer is registered below, because the observer's
    // immediate first call already fills it through _rebuild.
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    // The buttons are made by the first call of the reading state's observer, right away;
    // the menu's cloud player stops when the reading state goes to stop.
    platform::observe<ChatTTsStatus>(this, _ttsStore->bindableTtsStatus(), [this](const ChatTTsStatus& s) {
        if (s == ChatTTsStatus::stop && _ttsUtil->player() &&
            _ttsUtil->player()->state() == platform::AudioPlayer::State::Playing)
            _ttsUtil->player()->stop();
        // Runs on each reported state, as both the indicator and the buttons are made from scratch
        // in _rebuild.
        _rebuild();
    });
}

DetailMenuBtnsV2::~DetailMenuBtnsV2() = default;

// The stem of the storage keys: a work with id 42 gives "42_detail", and one without an id gives
// "0_detail", which is not unique to it.
QString DetailMenuBtnsV2::msgIdBase() const {
    return QString::number(_a.work.id.value_or(0)) + QStringLiteral("_detail");
}

QString DetailMenuBtnsV2::questionKey(const QString& question) const {
    // Hashing keeps the key short and of fixed length however long the question is. The first 24
    // hex digits (96 bits) are kept, so for work 42 the key is "42_detail_" plus those digits, and
    // the same text gives the same key again.
    const QByteArray digest = QCryptographicHash::hash(question.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return msgIdBase() + QStringLiteral("_") + QString::fromLatin1(digest);
}

// Works without a positive id would share the "0_detail" keys, so their answers are neither read
// from storage nor written to it.
bool DetailMenuBtnsV2::_cacheable() const { return _a.work.id.value_or(0) > 0; }

QStringList DetailMenuBtnsV2::shownTags() const { return _tags; }

// Makes one button and records its tag, but leaves placing it to the caller. The tag is also the
// object name.
QWidget* DetailMenuBtnsV2::_button(const QString& tag, const QString& label, const QString& glyph,
                                   std::function<void()> press) {
    auto* b = new QToolButton(this);
    b->setObjectName(tag);
    b->setText(glyph);
    b->setToolTip(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(44, 44);
    auto* opacity = new QGraphicsOpacityEffect(b);
    opacity->setOpacity(0.8);
    b->setGraphicsEffect(opacity);
    connect(b, &QToolButton::clicked, this, [press = std::move(press)] {
        if (press) press();
    });
    // Tags are added in the order the buttons are made, which is also their order in the column,
    // so shownTags mirrors what is on screen.
    _tags << tag;
    return b;
}

// Empties the column and fills it again from the current arguments and reading state. Anything
// that decides which buttons appear must be tested here.
void DetailMenuBtnsV2::_rebuild() {
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    // Spacing items have no widget and are just deleted.
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // not drawn again until it goes
            // Deferred deletion keeps a button alive until its own click handler has returned,
            // should that click lead to this rebuild.
            w->deleteLater();
        }
        delete item;
    }
    _tags.clear();
    // The buttons' look, set once on the menu for all of them (a sheet of each button's own
    // is parsed again for every button of every page).
    const QString look = QStringLiteral("QToolButton { border: none; border-radius: 10px; background: %1; color: %2; font-size: 20px; }")
                             .arg(ThemeColor::surface1.value().name(QColor::HexArgb), ThemeColor::colorPrimary.value().name());
    // Comparing first avoids restyling all the buttons on each reading change when the theme
    // colours are the same.
    if (styleSheet() != look) setStyleSheet(look);
    QPointer<DetailMenuBtnsV2> self(this);
    // Turns a member coroutine into a click handler. A click cannot be awaited, so the coroutine
    // is started detached, with the given name passed along, and only if the menu still exists at
    // that moment.
    auto run = [self](QCoro::Task<> (DetailMenuBtnsV2::*action)(), const char* what) {
        return [self, action, what] {
            if (self) platform::fireAndForget(((*self).*action)(), what);
        };
    };
    // Wraps an optional callback from the arguments; an unset one becomes a click that does
    // nothing.
    auto call = [](const std::function<void()>& f) { return [f] { if (f) f(); }; };
    // While a reading plays, the first item is an animated button that also serves as the stop
    // control.
    if (_ttsStore->ttsStatus() == ChatTTsStatus::playing) {
        QPushButton* indicator = makeSoundButton(30, QStringLiteral("playerbtn"), this);
        connect(indicator, &QPushButton::clicked, this, call(_a.onStop));
        _column->addWidget(indicator, 0, Qt::AlignHCenter);
        _column->addSpacing(8);
        _tags << QStringLiteral("playerbtn");
    }
    if (_a.hideWenan) _column->addWidget(_button(QStringLiteral("answer"), QStringLiteral("内容"), QStringLiteral("✎"), [self] {
        if (self) self->_showAnswer();
    }));
    _column->addWidget(_button(QStringLiteral("aiChat"), QStringLiteral("问米澜AI"), QStringLiteral("✦"),
                               run(&DetailMenuBtnsV2::_startAIConversation, "DetailMenuBtnsV2._startAIConversation")));
    _column->addWidget(_button(QStringLiteral("quiz"), QStringLiteral("测验"), QStringLiteral("?"),
                               run(&DetailMenuBtnsV2::_handleQuiz, "DetailMenuBtnsV2._handleQuiz")));
    _column->addWidget(_button(QStringLiteral("learnPoint"), QStringLiteral("讲解重点"), QStringLiteral("💡"),
                               run(&DetailMenuBtnsV2::_handleLearningPoint, "DetailMenuBtnsV2._handleLearningPoint")));
    // Three cases share this place. With a translated picture the button switches sides, so a set
    // file name and textSide true show "译图". Without one it asks for a translation, unless the
    // category contains "有声" or the work has markdown, in which case no button is added.
    const bool hasTranslatedPicture = !_a.work.photoFileNameTran.value_or(QString()).isEmpty();
    if (hasTranslatedPicture)
        _column->addWidget(_button(QStringLiteral("fanyi"), _a.textSide ? QStringLiteral("译图") : QStringLiteral("原图"),
                                   QStringLiteral("译"), call(_a.onSwitchSide)));
    else if (!_a.work.myWorkCategory.value_or(QString()).contains(QStringLiteral("有声")) && !_a.hasMarkdown)
        _column->addWidget(_button(QStringLiteral("fanyi"), _a.textSide ? QStringLiteral("译文") : QStringLiteral("原文"),
                                   QStringLiteral("译"), call(_a.onTranslate)));
    _column->addWidget(_button(QStringLiteral("bofang"), QStringLiteral("播放"), QStringLiteral("▶"), call(_a.onPlay)));
    _column->addWidget(_button(QStringLiteral("splitTag"), QStringLiteral("文案"), QStringLiteral("☰"), call(_a.onShowLines)));
    // The number of buttons differs between rebuilds, so the menu is resized to fit the new set.
    adjustSize();
}

// ---- the page picture --------------------------------------------------------------------------------

std::optional<QString> DetailMenuBtnsV2::_createRenderedImageFile(const QImage& image) {
    // A new file in the app's private cache each time; it goes when the menu goes.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    // The six X's are replaced by a unique run of characters, so captures do not overwrite one
    // another, and the .png ending stays.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("rendered_detail_XXXXXX.png")));
    // The file must outlive this local object, since only its path is returned.
    file.setAutoRemove(false);
    // The flush pushes buffered data out, so a write failure shows up here and not after the path
    // has been handed on.
    if (!file.open() || !image.save(&file, "PNG") || !file.flush()) {
        platform::logLine(QStringLiteral("Failed to create rendered image file: ") + file.errorString());
        // With automatic removal off, a half-written file has to be deleted by hand.
        if (file.isOpen()) file.remove();
        return std::nullopt;
    }
    return file.fileName();
}

// Prefers the ready page image and falls back to a screenshot of the capture widget, which is
// taken only while that widget is visible. With neither, the result is empty and the question goes
// out without a picture.
std::optional<QString> DetailMenuBtnsV2::_captureRenderedImageForChat() {
    QImage image;
    if (_a.pageImage && !_a.pageImage->isNull()) image = *_a.pageImage;
    else if (_a.captureKey && _a.captureKey->isVisible()) image = _a.captureKey->grab().toImage();
    if (image.isNull()) {
        platform::logLine(QStringLiteral("Error capturing rendered image: nothing to capture"));
        return std::nullopt;
    }
    std::optional<QString> file = _createRenderedImageFile(image);
    if (file) {
        const QString path = *file;
        // destroyed is emitted when the menu's own members are already gone, so the handler holds
        // a copy of the path and nothing of the menu. Each capture registers its own removal.
        connect(this, &QObject::destroyed, [path] { QFile::remove(path); });
    }
    return file;
}

// ---- the three AI tools ------------------------------------------------------------------------------

QCoro::Task<> DetailMenuBtnsV2::_handleQuiz() {
    // For work 42 this is "42_detail_quiz"; the fixed suffix means one stored quiz per work.
    const QString key = msgIdBase() + QStringLiteral("_quiz");
    // An empty string stands for "nothing stored", which showQA takes as the signal to ask the AI.
    const QString cached = _cacheable() ? SPUtil::instance()->get<QString>(key).value_or(QString()) : QString();
    const bool zh = Utils2::detectMainLanguage(_a.wenAn) == QStringLiteral("zh");
    co_await showQA(zh ? kQuizZh : kQuizEn, key, cached, _captureRenderedImageForChat());
}

QCoro::Task<> DetailMenuBtnsV2::_handleLearningPoint() {
    const QString key = msgIdBase() + QStringLiteral("_learning_point");
    const QString cached = _cacheable() ? SPUtil::instance()->get<QString>(key).value_or(QString()) : QString();
    co_await showQA(kLearningPoint, key, cached, _captureRenderedImageForChat());
}

// Shows a bottom sheet with an input bar, the page picture already attached. Sending closes the
// sheet and hands the question to showQA, which opens its own dialog.
QCoro::Task<> DetailMenuBtnsV2::_startAIConversation() {
    const std::optional<QString> image = _captureRenderedImageForChat();
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("askAiSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#askAiSheet { background: %1; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                             .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("问米澜AI"), sheet);
    title->setStyleSheet(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css());
    auto* close = new QToolButton(sheet);
    close->setObjectName(QStringLiteral("askAiClose"));
    close->setText(QStringLiteral("✕"));
    close->setCursor(Qt::PointingHandCursor);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    layout->addLayout(header);
    QPointer<QWidget> sheetGuard(sheet);
    connect(close, &QToolButton::clicked, sheet, [sheetGuard] { if (sheetGuard) dialogs().dismissContent(sheetGuard); });
    // The sheet is not a child of the menu and may still be open after it, so the send callback
    // checks the menu before using it.
    QPointer<DetailMenuBtnsV2> self(this);
    auto* bar = new AiChatBottom(
        [self, sheetGuard](const QString& text, const std::optional<QString>& picked) {
            if (!self) return;
            // Typing the same question again for the same work finds the stored answer through
            // this key.
            const QString key = self->questionKey(text);
            if (sheetGuard) dialogs().dismissContent(sheetGuard);
            const QString cached = self->_cacheable() ? SPUtil::instance()->get<QString>(key).value_or(QString()) : QString();
            platform::fireAndForget(self->showQA(text, key, cached, picked), "DetailMenuBtnsV2.showQA");
        },
        image, sheet);
    layout->addWidget(bar);
    co_await dialogs().showBottomSheet(sheet, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
}

// Takes its arguments by value because they must survive the suspensions. A stored answer is only
// read aloud. A fresh one is stored, written into the article, published to the store and then
// read aloud, in that order.
QCoro::Task<> DetailMenuBtnsV2::showQA(QString question, QString key, QString cached, std::optional<QString> image) {
    QPointer<DetailMenuBtnsV2> self(this);
    // What the action works on, taken now: a swipe may replace the menu meanwhile.
    const AllWork work = _a.work;
    const QPointer<DetailStore> reader = _a.readerStore;
    const bool cacheable = _cacheable();
    const QString aiChannel = _aiChannel;
    TTSRequestStore* store = _ttsStore;
    const QString playKey = cacheable ? key : QString();  // audio of a work without id is not shared

    // On a miss this is empty, which clears the answer of an earlier question from the shared
    // store.
    store->setAiAnswer(cached);
    // The dialog's callback is a toggle: during a reading it stops both the system voice and the
    // menu's cloud player, as either may be the one speaking; otherwise it reads the answer.
    QPointer<AIDialog> dialog = AIDialog::open(question, key, [self, store](const QString& answer, const QString& msgId) {
        if (!self) return;
        if (store->ttsStatus() == ChatTTsStatus::playing) {
            if (platform::TextToSpeech* tts = SystemTtsUtil::fTTS()) tts->stop();
            if (self->_ttsUtil->player() && self->_ttsUtil->player()->state() == platform::AudioPlayer::State::Playing)
                self->_ttsUtil->player()->stop();
        } else {
            platform::fireAndForget(self->_playMsg(answer, self->_cacheable() ? msgId : QString()), "DetailMenuBtnsV2._playMsg");
        }
    });
    if (!cached.isEmpty()) {
        co_await _playMsg(cached, playKey);
        co_return;
    }

    QString answer;
    try {
        answer = co_await askAi(question, image, aiChannel);
    } catch (const std::exception& e) {
        if (dialog) dialogs().dismissContent(dialog);
        dialogs().toast(QStringLiteral("请求失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // Tested before anything is saved, so an empty reply or the failure value never becomes the
    // stored answer or part of the article.
    if (noAnswer(answer)) {
        dialogs().toast(QStringLiteral("AI回答为空，请稍后重试"));
        co_return;
    }
    if (cacheable) SPUtil::instance()->setString(key, answer);
    // A failed or refused update is logged inside and does not throw, so the user still gets the
    // answer.
    co_await _updateArticleWithQA(work, reader, question, answer);
    // The store belongs to the global store, so the answer is published even if the menu has gone;
    // reading aloud needs the menu's members and therefore comes after the check.
    store->setAiAnswer(answer);
    if (!self) co_return;
    co_await _playMsg(answer, playKey);
}

QCoro::Task<> DetailMenuBtnsV2::_updateArticleWithQA(AllWork work, QPointer<DetailStore> reader, QString question,
                                                     QString answer) {
    // The text as the reader holds it now (an earlier record included), not as the menu saw it.
    if (reader && work.id) {
        // A negative index means the reader no longer holds this work, and the copy taken by
        // showQA is used instead.
        const int index = reader->indexOfWork(*work.id);
        if (index >= 0) work = reader->works[index];
    }
    work.wenAn = QaRecord::merge(work.wenAn.value_or(QString()), QaRecord::format(question, answer));
    try {
        const nlohmann::ordered_json reply = co_await ArticleRepository::updateArticle(work);
        // Nothing local changes until the server has accepted the text: on any code but 0 neither
        // the reader nor the event listeners hear of it.
        if (codeOf(reply) != 0) {
            platform::logLine(QStringLiteral("更新文章失败: ") + QString::fromStdString(reply.dump()));
            co_return;
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("更新文章失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // The reader takes the new text for the work with that id.
    if (reader && work.id) {
        // Looked up again because the reader's list may have changed during the request, making
        // the earlier index point at another work.
        const int index = reader->indexOfWork(*work.id);
        if (index >= 0) reader->works[index].wenAn = work.wenAn;
    }
    // Sent even when no reader is open, with the whole updated work, so that listeners can pick up
    // its new text.
    AppConfig::eventBus()->fire(
        QVariantMap{{QStringLiteral("work"), QVariant::fromValue(work)}, {QStringLiteral("type"), QStringLiteral("updateWenAn")}});
}

QCoro::Task<> DetailMenuBtnsV2::_playMsg(QString answer, QString key) {
    co_await readAnswerAloud(_ttsUtil, _ttsStore, answer, key);
}

// ---- the "内容" dialog ---------------------------------------------------------------------------------

void DetailMenuBtnsV2::_showAnswer() {
    // Builds the dialog with the full text as markdown above a play and cancel row. Taps on the
    // text are turned into word lookups.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("detailAnswerPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#detailAnswerPanel { background: white; border-radius: 12px; }"));
    const QWidget* host = dialogs().host();
    // Four fifths of the host's height, or of 800 when there is no host: a host 900 high allows
    // 720.
    const int maxHeight = int((host ? host->height() : 800) * 0.8);
    panel->setMaximumHeight(maxHeight);
    // Leaves 40 pixels beside the panel on a narrow host, so a width of 400 gives 360, while a
    // wide one stays at 560.
    panel->setMinimumWidth(std::min(560, host ? host->width() - 40 : 560));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* boundary = new QWidget(panel);
    boundary->setObjectName(QStringLiteral("detailAnswerText"));
    auto* inner = new QVBoxLayout(boundary);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* text = new MarkdownRenderer(_a.wenAn, 21, Qt::white, Qt::black, boundary);
    inner->addWidget(text);
    // _onTapDown captures this widget, and the tap is mapped into its coordinates, so the point
    // and the picture must keep referring to the same widget.
    _answerKey = boundary;
    // A tap on the text reads the word under it.
    QPointer<DetailMenuBtnsV2> self(this);
    QPointer<QWidget> keyGuard(boundary);
    struct TapFilter : QObject {
        std::function<void(QPoint)> onTap;
        QPoint pressed;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* w = qobject_cast<QWidget*>(watched);
            // Kept in global coordinates because the filter watches several widgets, each with its
            // own local origin.
            if (event->type() == QEvent::MouseButtonPress) pressed = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (event->type() == QEvent::MouseButtonRelease && w) {
                const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                // Tells a tap from a drag or a text selection: a move of 3 by 4 adds up to 7 and
                // counts as a tap, 5 by 3 makes 8 and does not.
                if ((global - pressed).manhattanLength() < 8) onTap(global);
            }
            // The event is passed on, so selecting and scrolling in the text keep working.
            return false;
        }
    };
    auto* filter = new TapFilter;
    filter->setParent(text);
    // The dialog can outlast the menu, and the text widget can go first, so both are checked.
    filter->onTap = [self, keyGuard](QPoint global) {
        if (!self || !keyGuard) return;
        platform::fireAndForget(self->_onTapDown(keyGuard->mapFromGlobal(global)), "DetailMenuBtnsV2._onTapDown");
    };
    // Mouse events of a scrolling view arrive at its viewport, not at the view itself.
    text->viewport()->installEventFilter(filter);
    // Covers the children that exist now; a child added later would not report taps.
    for (QWidget* child : text->findChildren<QWidget*>()) child->installEventFilter(filter);
    layout->addWidget(boundary, 1);
    layout->addWidget(_initBottomBtn(panel));
    dialogs().open(panel, platform::DialogOptions().withTag(QStringLiteral("big")));
}

QWidget* DetailMenuBtnsV2::_initBottomBtn(QWidget* dialog) {
    auto* row = new QWidget(dialog);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(12);
    auto* play = new QPushButton(row);
    play->setObjectName(QStringLiteral("answerPlay"));
    play->setAccessibleName(QStringLiteral("播放"));
    stylePrimaryButton(play);
    // The label, and the sound animation after it while a reading plays.
    auto* content = new QHBoxLayout(play);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("播放"), play);
    label->setStyleSheet(ThemeText::body_bold_16.withColor(Qt::white).css() + QStringLiteral(" background: transparent;"));
    // Clicks pass through the label, and likewise through the animation, to the button beneath;
    // otherwise those areas would swallow them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPushButton* sound = makeSoundButton(30, QStringLiteral("answerPlaying"), play);
    sound->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addStretch();
    content->addWidget(label);
    content->addWidget(sound);
    content->addStretch();
    // Tied to the row, so the observation ends with the dialog, and its immediate first call sets
    // the right visibility at opening.
    platform::observe<ChatTTsStatus>(row, _ttsStore->bindableTtsStatus(),
                                     [sound](const ChatTTsStatus& s) { sound->setVisible(s == ChatTTsStatus::playing); });
    auto* cancel = new QPushButton(S::hasCurrent() ? S::current().common_cancel() : QStringLiteral("取消"), row);
    cancel->setObjectName(QStringLiteral("answerCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFixedHeight(44);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; color: grey; border: none; border-radius: 22px; padding: 0 24px; }"));
    layout->addWidget(play, 1);
    layout->addWidget(cancel, 1);
    QPointer<QWidget> guard(dialog);
    connect(cancel, &QPushButton::clicked, row, [guard] { if (guard) dialogs().dismissContent(guard); });
    QPointer<DetailMenuBtnsV2> self(this);
    // Stopping comes first while a reading plays. Otherwise a work with neither English nor
    // Chinese audio is spoken by the system voice, and one with either of them goes to the play
    // callback.
    connect(play, &QPushButton::clicked, row, [self] {
        if (!self) return;
        const AllWork& w = self->_a.work;
        if (self->_ttsStore->ttsStatus() == ChatTTsStatus::playing) {
            if (self->_a.onStop) self->_a.onStop();
        } else if (w.audioEn.value_or(QString()).isEmpty() && w.audioZh.value_or(QString()).isEmpty()) {
            SystemTtsUtil::speakWenan(self->_a.wenAn, SystemTtsUtil::fTTS());
        } else if (self->_a.onPlay) {
            self->_a.onPlay();
        }
    });
    return row;
}

// Captures the text widget, then lets the menu's store handle the word at that point. The picture
// is passed on even when the capture gave none.
QCoro::Task<> DetailMenuBtnsV2::_onTapDown(QPoint at) {
    QPointer<DetailMenuBtnsV2> self(this);
    TypewordUtil util;
    const std::optional<QImage> image = co_await util.captureRenderedImage(_answerKey);
    // The store is a child of the menu, so it may have been deleted while the capture was awaited.
    if (!self) co_return;
    co_await _store->onTapDown(at.x(), at.y(), image);
}
