/*
 * Builds a card around one word and runs its actions as coroutines: translate, speak, save to the
 * word book and ask the AI. Two strings carry the state: _askedWord stays as given and is what
 * gets translated, asked about and saved, while _shownText switches between it and its translation
 * and is what the speaker button reads. An AI question goes from onAsk to _showExplain, which
 * opens the answer dialog, and on to _doSaveProduct once that dialog closes. The card can be
 * destroyed while a coroutine waits, so code after a co_await checks a QPointer or works on
 * copies.
 */
#include "view/home/widget/single_word_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "models/api_publish_work_body.h"
#include "network/ai_repository.h"
#include "network/home_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/plugins/text_to_speech.h"
#include "store/global_store.h"
#include "store/home/detail_store.h"
#include "tools/user_tools.h"
#include "utils/system_tts_util.h"
#include "utils/tts_repeat.h"
#include "utils/utils.h"
#include "view/home/widget/reader_text.h"
#include "widget/network_image_view.h"

namespace {

QString loggedInUserId() { return UserTools::instance()->userId(); }
// The id "0", compared as text, stands for nobody being logged in.
bool loggedIn() { return loggedInUserId() != QStringLiteral("0"); }


// The card's panel: rounded top corners in surface1.

}  // namespace

// Both strings start as the same word, which is how onTranslate knows that the card is not
// translated yet.
SingleWordWidget::SingleWordWidget(const QString& word, const AllWork& work, QWidget* parent)
    : QWidget(parent), _shownText(word), _askedWord(word), _work(work), _store(new DetailStore(this)) {
    setObjectName(QStringLiteral("singleWordWidget"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(this);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(15, 30, 15, 30);
    column->setSpacing(10);

    auto* row = new QHBoxLayout();
    _text = new QLabel(_shownText, panel);
    _text->setObjectName(QStringLiteral("wordCardText"));
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(_text, 1);
    auto* translate = new QToolButton(panel);
    translate->setObjectName(QStringLiteral("wordCardTranslate"));
    translate->setText(QStringLiteral("译"));
    translate->setToolTip(QStringLiteral("翻译"));
    translate->setCursor(Qt::PointingHandCursor);
    row->addWidget(translate);
    QToolButton* speaker = ReaderText::iconButton(QStringLiteral("assets/common/sound_play.svg"), 28,
                                                  ThemeColor::colorPrimary.value(), panel);
    speaker->setObjectName(QStringLiteral("wordCardSpeaker"));
    row->addWidget(speaker);
    column->addLayout(row);

    // The login state is read once, while the card is built. Without a login _addButton stays
    // null, so later code must test it before use, and a login made while the card is open does
    // not bring the button up.
    if (loggedIn()) {
        _addButton = new QPushButton(QStringLiteral("加入单词本"), panel);
        _addButton->setObjectName(QStringLiteral("wordCardAdd"));
        _addButton->setCursor(Qt::PointingHandCursor);
        column->addWidget(_addButton, 0, Qt::AlignLeft);
        connect(_addButton, &QPushButton::clicked, this,
                [this] { platform::fireAndForget(onAddToWordBook(), "SingleWordWidget.add"); });
    }

    auto* aiRow = new QHBoxLayout();
    aiRow->addStretch(1);
    QList<QPushButton*> aiButtons;
    // The name is the button's label, part of its object name and the key that onAsk compares
    // with, so changing one of these texts means changing it in onAsk too.
    for (const QString& name : {QStringLiteral("中文解释"), QStringLiteral("Explains"), QStringLiteral("Sample")}) {
        auto* b = new QPushButton(name, panel);
        b->setObjectName(QStringLiteral("wordCardAi_") + name);
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
        aiRow->addWidget(b);
        // The one spinner sits right after the first button but serves all three questions,
        // through _setBusy.
        if (name == QStringLiteral("中文解释")) {
            _progress = new CircularProgress(panel);
            _progress->setFixedSize(20, 20);
            _progress->hide();
            aiRow->addWidget(_progress);
        }
        // The name is captured by value because the loop's reference is gone by the time of the
        // click.
        connect(b, &QPushButton::clicked, this, [this, name] { platform::fireAndForget(onAsk(name), "SingleWordWidget.ai"); });
        aiButtons.append(b);
    }
    column->addLayout(aiRow);

    connect(translate, &QToolButton::clicked, this, [this] { platform::fireAndForget(onTranslate(), "SingleWordWidget.translate"); });
    connect(speaker, &QToolButton::clicked, this, [this] { platform::fireAndForget(onSpeak(), "SingleWordWidget.speak"); });

    // Every style that depends on the theme is set in this one callback. It captures the local
    // widgets by pointer, and they are children of the panel, so they live as long as the card
    // does.
    ThemeStore::bind(this, [this, translate, aiButtons] {
        const TextStyle big = (AppConfig::tabletMode ? ThemeText::display_70 : ThemeText::display_32)
                                  .withColor(ThemeColor::text1.value());
        _text->setStyleSheet(big.css());
        translate->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 22px; color: %1; }")
                                     .arg(ThemeColor::colorPrimary.value().name()));
        if (_addButton)
            _addButton->setStyleSheet(QStringLiteral("QPushButton { %1 border: 1px solid %2; border-radius: 6px; padding: 6px 12px; }")
                                          .arg(ThemeText::body_14.withColor(ThemeColor::colorPrimary.value()).css(),
                                               ThemeColor::colorPrimary.value().name()));
        for (QPushButton* b : aiButtons)
            b->setStyleSheet(QStringLiteral("QPushButton { %1 border: none; padding: 6px 10px; }")
                                 .arg(ThemeText::body_16.withColor(ThemeColor::colorPrimary.value()).css()));
    });
}

// The system message that sets the role comes first, then the question itself as the user's
// message.
std::vector<GptMessage> SingleWordWidget::_getPrompt(const QString& text) {
    return {GptMessage{QStringLiteral("system"), QStringLiteral("你是个语言学习专家")}, GptMessage{QStringLiteral("user"), text}};
}

// The entry holds the asked word even while the card shows the translation, and its translation
// field is left blank. The caller picks the user and the category path.
ToWork SingleWordWidget::_wordBookEntry(qint64 userId, const QString& cate) const {
    ToWork entry;
    entry.userId = userId;
    entry.wenAn = _askedWord;
    entry.wenAnTran = QString();
    entry.cate = cate;
    return entry;
}

void SingleWordWidget::_readThreeTimes(const QString& text) {
    // The repeater is made on first use and kept, so later readings go through the same object. It
    // is a child of the card and ends with it.
    if (!_repeat) _repeat = new TtsRepeat(this);
    _repeat->speakRepeatedly(text);
}

// The flag behind busy() and the spinner change together here; setting one alone would let them
// disagree.
void SingleWordWidget::_setBusy(bool busy) {
    _busy = busy;
    if (_progress) _progress->setVisible(busy);
}

// Works as a switch: with the asked word on show it fetches the translation, otherwise it goes
// back to the asked word without a request. For "apple" the first press shows the translation and
// the second shows "apple" again. If the translation equals the word, the next press asks the
// service again.
QCoro::Task<> SingleWordWidget::onTranslate() {
    QPointer<SingleWordWidget> self(this);
    QString t = _askedWord;
    if (_shownText == _askedWord) {
        const TranslationResult result = co_await _store->instantTranslateResult(_askedWord);
        // The card may have been closed during the request; from here on members may be touched
        // only if it still exists.
        if (!self) co_return;
        // An empty translation counts as a failure too. The card then keeps its text, reads
        // nothing and saves nothing.
        if (!result.ok || result.text.isEmpty()) {
            platform::DialogService::instance().toast(QStringLiteral("翻译失败~"));
            co_return;
        }
        t = result.text;
    }
    _shownText = t;
    _text->setText(t);
    _readThreeTimes(t);
    // Runs after a switch in either direction, not just after a translation. Categories 124 and
    // 125 are left out here, whereas onSpeak leaves out 125 alone. The save is detached, so the
    // new text and its reading do not wait for it.
    if (AppConfig::currentCategoryId != 124 && AppConfig::currentCategoryId != 125 && loggedIn()) {
        platform::fireAndForget(_store->addTextToWork(_wordBookEntry(loggedInUserId().toLongLong(),
                                                                     _work.myWorkCategory.value_or(kFallbackCategory)),
                                                      false),
                                "SingleWordWidget.addTextToWork");
    }
}

// Reads what is on show, possibly the translation, but the saved entry still holds the asked word.
QCoro::Task<> SingleWordWidget::onSpeak() {
    _readThreeTimes(_shownText);
    if (AppConfig::currentCategoryId != 125 && loggedIn())
        co_await _store->addTextToWork(
            _wordBookEntry(loggedInUserId().toLongLong(), _work.myWorkCategory.value_or(kFallbackCategory)), false);
}

// Does not check the login itself: the button that calls it exists only for a logged-in user, and
// any other caller has to make sure of that first. It passes true as the last argument, where the
// card's other saves pass false.
QCoro::Task<> SingleWordWidget::onAddToWordBook() {
    co_await _store->addTextToWork(
        _wordBookEntry(loggedInUserId().toLongLong(), _work.myWorkCategory.value_or(kFallbackCategory)), true);
}

// The button name is taken by value because a coroutine's reference parameter could dangle once
// the coroutine is suspended. Any name other than the first two is handled as "Sample".
QCoro::Task<> SingleWordWidget::onAsk(QString button) {
    QPointer<SingleWordWidget> self(this);
    QString suffix, fallback = QStringLiteral("出错了");
    if (button == QStringLiteral("中文解释")) {
        suffix = QStringLiteral("，用中文解释这个单词，并用英文给出例句");
    } else if (button == QStringLiteral("Explains")) {
        suffix = QStringLiteral(",用英文解释这个单词");
        fallback = QString();
    } else {
        // The suffix is glued straight onto the word, so "apple" is sent as
        // "apple，根据这个字给出2个例句，只需要返回例句".
        suffix = QStringLiteral("，根据这个字给出2个例句，只需要返回例句");
    }
    _setBusy(true);
    // The channel is picked once per question and handed on, so the dialog can name the one that
    // gave the answer.
    const QString channel = AppConfig::getRandomChatChannel();
    const vesk_result reply = co_await AiRepository::aliChat(channel, _getPrompt(_askedWord + suffix));
    if (!self) co_return;
    // A reply without a code is read as -1 and so as a failure. The spinner has to be cleared on
    // this path as well, since _showExplain clears it only after a success.
    if (reply.code.value_or(-1) != 0) {
        _setBusy(false);
        const QString msg = reply.msg.value_or(fallback);
        platform::DialogService::instance().toast(msg.isEmpty() ? fallback : msg);
        co_return;
    }
    co_await _showExplain(reply.data.value_or(QString()), channel);
}

QString SingleWordWidget::_getCate(const QString& word) {
    const qint64 gradeId = UserTools::instance()->getPublishGradeId();
    QString grade;
    // If no grade matches, the first part stays empty but its comma remains, so the path still has
    // three parts.
    for (const IdNameModel& g : GlobalStore::getInstance().gradeList)
        if (g.id == gradeId) grade = g.name.value_or(QString());
    QString subject, kind;
    if (Utils::isChinese(word)) {
        subject = QStringLiteral("语文");
        kind = word.size() > 2 ? QStringLiteral("重点句子") : QStringLiteral("单词本");
    } else {
        subject = QStringLiteral("英文");
        kind = word.split(u' ').size() > 2 ? QStringLiteral("重点句子") : QStringLiteral("单词本");
    }
    return grade + u',' + subject + u',' + kind;
}

// Members are used only before the dialog is awaited. After that the card may be gone, and only
// the parameters and the local copy of the work are read.
QCoro::Task<> SingleWordWidget::_showExplain(QString answer, QString channel) {
    _setBusy(false);
    if (AppConfig::currentCategoryId != 125 && AppConfig::currentCategoryId != 124)
        platform::fireAndForget(_store->addTextToWork(_wordBookEntry(_work.userId.value_or(0), _getCate(_askedWord)), false),
                                "SingleWordWidget.addTextToWork");

    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("wordDetailBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#wordDetailBox { background: white; border-radius: 12px; }"));
    // The limits follow the host: at 1000 wide the box may be 560 to 900, at 400 wide both limits
    // are 360. The 0.9 in the minimum keeps it from exceeding the maximum.
    if (QWidget* host = platform::DialogService::instance().host()) {
        box->setMaximumHeight(int(host->height() * 0.8));
        box->setMinimumWidth(std::min(560, int(host->width() * 0.9)));
        box->setMaximumWidth(int(host->width() * 0.9));
    }
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    QWidget* view = ReaderText::markdownView(answer, 16, QColor(0x22, 0x22, 0x22), QColor(), box);
    auto* scroll = new QScrollArea(box);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(view);
    column->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout();
    auto* play = new QPushButton(QStringLiteral("Play"), box);
    play->setObjectName(QStringLiteral("wordDetailPlay"));
    play->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; padding: 6px 16px; }")
                            .arg(ThemeColor::colorPrimary.value().name()));
    auto* cancel = new QPushButton(S::hasCurrent() ? S::current().common_cancel() : QStringLiteral("取消"), box);
    cancel->setObjectName(QStringLiteral("wordDetailCancel"));
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #333; background: #e6e6e6; border: none; border-radius: 6px; padding: 6px 16px; }"));
    buttons->addWidget(play);
    buttons->addSpacing(12);
    buttons->addWidget(cancel);
    const QString developer = DeploySettings::text(QStringLiteral("developerUserId"));
    // With no developer id configured the channel label is shown to nobody, whatever the user's id
    // is.
    if (!developer.isEmpty() && loggedInUserId() == developer) {
        auto* name = new QLabel(channel, box);
        name->setStyleSheet(QStringLiteral("color: grey;"));
        buttons->addWidget(name);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Both handlers are tied to the box and capture nothing of the card, so they keep working when
    // the card closes first.
    QObject::connect(play, &QPushButton::clicked, box, [answer] { SystemTtsUtil::speakWenan(answer, SystemTtsUtil::fTTS()); });
    QObject::connect(cancel, &QPushButton::clicked, box, [] {
        platform::DialogService::instance().dismissTag(QStringLiteral("wordDetail"));
        if (platform::TextToSpeech* tts = SystemTtsUtil::fTTS()) tts->stop();
    });

    // However the dialog closes, the answer is published once; the card may be gone by then.
    const AllWork work = _work;
    auto shown = platform::DialogService::instance().show(box, platform::DialogOptions().withTag(QStringLiteral("wordDetail")));
    co_await std::move(shown);
    co_await _doSaveProduct(answer, work);
}

// Takes the work as an argument instead of reading _work, since it is called after the card may
// have been destroyed.
ApiPublishWorkBody SingleWordWidget::publishBody(const QString& answer, const AllWork& work) {
    ApiPublishWorkBody body;
    body.userId = loggedInUserId().toLongLong();
    body.wenAn = answer;
    body.fontColour = QStringLiteral("Color(0xff000000)");
    if (work.myWorkCategory) {
        QStringList parts = work.myWorkCategory->split(u',');
        // Only the third part is replaced, so "小五下学期,英文,重点句子" becomes "小五下学期,英文,单词本". A path with
        // fewer than three parts passes through unchanged.
        if (parts.size() > 2)
            parts[2] = Utils::isChinese(parts[2]) ? QStringLiteral("单词本") : QStringLiteral("Words");
        body.myWorkCategory = parts.join(u',');
    }
    body.status = 10;
    body.photoFileName = QStringLiteral("chun_se15.jpg");
    return body;
}

// Static and with parameters by value, so it can run to its end without the card.
QCoro::Task<> SingleWordWidget::_doSaveProduct(QString answer, AllWork work) {
    auto& dialogs = platform::DialogService::instance();
    const ApiPublishWorkBody body = publishBody(answer, work);
    dialogs.showLoading();
    bool ok = false;
    try {
        const nlohmann::ordered_json reply = co_await HomeRepository::publish(body, QString());
        // The object test comes first because value() throws on JSON that is not an object. A
        // missing code counts as a failure.
        ok = reply.is_object() && reply.value("code", -1) == 0;
    } catch (const std::exception& e) {
        // The error is logged and goes no further, so the loading sign below is taken down and a
        // toast appears after a failure as well.
        platform::logLine(QStringLiteral("_doSaveProduct error: ") + QString::fromUtf8(e.what()));
    }
    dialogs.dismissLoading();
    const bool hasS = S::hasCurrent();
    dialogs.toast(ok ? (hasS ? S::current().add_success() : QStringLiteral("添加成功"))
                     : (hasS ? S::current().update_failed() : QStringLiteral("更新失败")));
}
