/*
 * Shows one question and its AI answer in a dialog that follows the shared TTS request store. The
 * constructor lays out a fixed frame with two variable places, the answer area and the button row,
 * and fills both from the store. After that the store's signals drive the updates: a changed
 * answer rebuilds both places, a changed speech state only the buttons. Cloud speech is left to
 * the callback given by the opener, while the system voice is started from here. Opening and
 * closing both go through the dialog service.
 */
#include "view/translate_ai/ai_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/widgets/lottie_view.h"
#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "utils/system_tts_util.h"
#include "utils/wenanutil.h"
#include "view/translate_ai/chat_views.h"
#include "widgets/common_widgets.h"

AIDialog::AIDialog(QString question, QString msgId, PlayMsg onPlayMsg, QWidget* parent)
    : QWidget(parent), _question(std::move(question)), _msgId(std::move(msgId)), _onPlayMsg(std::move(onPlayMsg)) {
    setObjectName(QStringLiteral("aiDialog"));
    setAttribute(Qt::WA_StyledBackground);
    // Must be set before the connections and the first build below, which use it unchecked. What
    // is displayed depends on this store alone; _msgId is only passed back through _onPlayMsg.
    _store = GlobalStore::getInstance().ttsRequestStore();

    // Runs 0 to 1 every 1.5 seconds without end. It is created before the first _buildAnswer,
    // which hands it to the waiting view, and it keeps running when an answer arrives, so a later
    // return to an empty answer finds it moving.
    _thinkingAnimationController = new QVariantAnimation(this);
    _thinkingAnimationController->setStartValue(0.0);
    _thinkingAnimationController->setEndValue(1.0);
    _thinkingAnimationController->setDuration(1500);
    _thinkingAnimationController->setLoopCount(-1);
    _thinkingAnimationController->start();

    // The size is taken once from the dialog host. With the fallback of 980 x 730 the width is 882
    // and the height may range from 420 to 584. The std::min matters for low hosts: at a height of
    // 500 the maximum is 400, and the minimum drops to 400 with it instead of exceeding it.
    QWidget* host = platform::DialogService::instance().host();
    const QSize screen = host ? host->size() : QSize(980, 730);
    setFixedWidth(int(screen.width() * 0.9));
    setMaximumHeight(int(screen.height() * 0.8));
    setMinimumHeight(std::min(int(screen.height() * 0.8), 420));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header band.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("aiDialogHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(52);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    auto* sparkle = makeIconButton(QStringLiteral("assets/images/chat/sparkle.svg"), 22, Qt::white, QStringLiteral("sparkle"), header);
    // Built with the button helper but purely decorative, so mouse events pass through it to the
    // header.
    sparkle->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* title = new QLabel(chatText(&S::ask_ai, QStringLiteral("问米澜AI")), header);
    title->setStyleSheet(ThemeText::headline_18.withColor(Qt::white).css() + QStringLiteral(" background: transparent;"));
    auto* close = makeIconButton(QStringLiteral("assets/images/chat/close.svg"), 22, Qt::white, QStringLiteral("aiDialogClose"), header);
    connect(close, &QPushButton::clicked, this, [this] { _close(); });
    headerRow->addWidget(sparkle);
    headerRow->addWidget(title, 1);
    headerRow->addWidget(close);
    column->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    body->setSpacing(10);
    // Question box.
    auto* questionBox = new QWidget(this);
    questionBox->setObjectName(QStringLiteral("aiDialogQuestion"));
    questionBox->setAttribute(Qt::WA_StyledBackground);
    auto* questionColumn = new QVBoxLayout(questionBox);
    questionColumn->setContentsMargins(12, 8, 12, 8);
    auto* questionLabel = new QLabel(chatText(&S::ask_ai, QStringLiteral("问米澜AI")), questionBox);
    questionLabel->setStyleSheet(ThemeText::body_bold_14.withColor(ThemeColor::colorPrimary.value()).css());
    auto* questionText = new QLabel(_question, questionBox);
    questionText->setObjectName(QStringLiteral("aiDialogQuestionText"));
    // Shown literally, so markup typed in a question is not interpreted as rich text.
    questionText->setTextFormat(Qt::PlainText);
    questionText->setWordWrap(true);
    // Caps the label at four line spacings plus 8 pixels, so a long question cannot squeeze out
    // the answer. A line spacing of 20 gives 88.
    questionText->setMaximumHeight(questionText->fontMetrics().lineSpacing() * 4 + 8);
    questionText->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text1.value()).css());
    questionColumn->addWidget(questionLabel);
    questionColumn->addWidget(questionText);
    body->addWidget(questionBox);

    // Answer area.
    auto* answerLabel = new QLabel(chatText(&S::ai_answer, QStringLiteral("AI回答")), this);
    answerLabel->setStyleSheet(ThemeText::body_bold_14.withColor(ThemeColor::colorPrimary.value()).css());
    body->addWidget(answerLabel);
    _answerArea = new QVBoxLayout;
    _answerArea->setContentsMargins(0, 0, 0, 0);
    body->addLayout(_answerArea, 1);

    // Button row.
    _buttonBox = new QWidget(this);
    _buttons = new QHBoxLayout(_buttonBox);
    _buttons->setContentsMargins(0, 0, 0, 0);
    _buttons->setSpacing(8);
    body->addWidget(_buttonBox);
    column->addLayout(body, 1);

    // The selectors match by object name, so the three names set above must stay in step with
    // them, and child widgets do not inherit the backgrounds. Colours are read once, at
    // construction.
    setStyleSheet(QStringLiteral("#aiDialog { background: %1; border-radius: 16px; }"
                                 "#aiDialogHeader { background: %2; border-top-left-radius: 16px; border-top-right-radius: 16px; }"
                                 "#aiDialogQuestion { background: %3; border-radius: 10px; }")
                      .arg(ThemeColor::surface1.value().name(QColor::HexArgb), ThemeColor::colorPrimary.value().name(),
                           ThemeColor::surface2.value().name()));

    // The buttons depend on whether the answer is empty, so they are rebuilt along with it. Using
    // this as context ends the connection with the dialog, even if the store lives on.
    connect(_store, &TTSRequestStore::aiAnswerChanged, this, [this] {
        _buildAnswer();
        _buildButtons();
    });
    // Speech changes leave the answer view alone, which keeps the reader's scroll position.
    connect(_store, &TTSRequestStore::ttsRequestingChanged, this, [this] { _buildButtons(); });
    connect(_store, &TTSRequestStore::ttsStatusChanged, this, [this] { _buildButtons(); });
    // The signals report only later changes, so the current state, possibly an answer already
    // present, has to be drawn by hand once.
    _buildAnswer();
    _buildButtons();
}

AIDialog::~AIDialog() { _thinkingAnimationController->stop(); }

// The dialog is created without a parent and handed to the dialog service under kTag. Closing
// later identifies it by the widget itself, not by the tag.
AIDialog* AIDialog::open(const QString& question, const QString& msgId, PlayMsg onPlayMsg) {
    auto* dialog = new AIDialog(question, msgId, std::move(onPlayMsg));
    platform::DialogService::instance().open(dialog, platform::DialogOptions().withTag(kTag));
    return dialog;
}

void AIDialog::_close() { platform::DialogService::instance().dismissContent(this); }

// The state is read from the object name that _buildAnswer gives the waiting view, so renaming it
// there would make this return false for good.
bool AIDialog::thinking() const { return _answerView && _answerView->objectName() == QLatin1String("aiDialogThinking"); }

// Replaces the whole view on each change: an empty answer gives the waiting view, any other text a
// scroll area with the rendered answer.
void AIDialog::_buildAnswer() {
    const QString answer = _store->aiAnswer();
    platform::logLine(QStringLiteral("Observer刷新 - aiAnswer内容长度: ") + QString::number(answer.size()));
    platform::logLine(QStringLiteral("Observer刷新 - aiAnswer前50个字符: ") + answer.left(50));
    // deleteLater leaves the old view alive until control returns to the event loop. Hiding it
    // first keeps it from showing beside its successor in the meantime.
    if (_answerView) {
        _answerView->hide();
        _answerView->deleteLater();
        _answerView = nullptr;
    }
    if (answer.isEmpty()) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("aiDialogThinking"));
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        column->addWidget(CommonWidgets::buildThinkingAnimation(_thinkingAnimationController, box), 0, Qt::AlignHCenter);
        auto* waiting = new QLabel(QStringLiteral("正在思考您的提问 ") + _question + QStringLiteral("..."), box);
        waiting->setTextFormat(Qt::PlainText);
        waiting->setWordWrap(true);
        waiting->setAlignment(Qt::AlignCenter);
        waiting->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text2.value()).css());
        column->addWidget(waiting);
        column->addStretch(1);
        _answerView = box;
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("aiDialogAnswer"));
        // With the content resized to the viewport and no horizontal bar, text has to wrap and
        // scrolling is vertical only.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Set either by the renderer or by the catch branch, so setWidget below gets a widget even
        // when rendering throws a std::exception.
        QWidget* content = nullptr;
        try {
            content = buildAnswerView(answer, 23, Qt::white, Qt::black);
            content->setContentsMargins(16, 16, 16, 16);
        } catch (const std::exception& e) {
            platform::logLine(QStringLiteral("MarkdownLatexRenderer 出错: ") + QString::fromUtf8(e.what()));
            platform::logLine(QStringLiteral("错误堆栈: ") + QString::fromUtf8(typeid(e).name()));
            auto* raw = new QLabel(QStringLiteral("显示内容时出错: ") + QString::fromUtf8(e.what()) +
                                   QStringLiteral("\n\n原始内容:\n") + answer);
            raw->setObjectName(QStringLiteral("aiDialogRenderError"));
            // The raw answer is included so the reader still gets the text when rendering fails.
            // Plain text keeps its markup from being interpreted a second time.
            raw->setTextFormat(Qt::PlainText);
            raw->setWordWrap(true);
            raw->setStyleSheet(QStringLiteral("color: red; background: white; padding: 16px;"));
            content = raw;
        }
        // The scroll area takes ownership of the content, which also covers the error label
        // created without a parent.
        scroll->setWidget(content);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; border-radius: 8px; }"));
        _answerView = scroll;
    }
    _answerArea->addWidget(_answerView);
}

// Rebuilds the row from the store's current state instead of patching single buttons, so it can be
// called after any change and in any order.
void AIDialog::_buildButtons() {
    platform::logLine(QStringLiteral("正在请求? ttsRequesting ") + (_store->ttsRequesting() ? QStringLiteral("true") : QStringLiteral("false")) +
                      QStringLiteral("。。。。"));
    // takeAt hands over the layout item, which must be deleted here, but not its widget. The
    // widget is deleted later because the rebuild may have been set off by a click on that very
    // button. The stretch item has no widget.
    while (QLayoutItem* item = _buttons->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The leading stretch pushes the buttons to the right.
    _buttons->addStretch(1);
    const QString answer = _store->aiAnswer();
    const QColor primary = ThemeColor::colorPrimary.value();
    // At most one cloud speech state is shown, and a running request wins over playback. When
    // neither applies, the cloud button appears only for a non-empty answer without complex
    // formulas.
    if (_store->ttsRequesting()) {
        auto* spinner = new SmallSpinner(18, primary, _buttonBox);
        spinner->setObjectName(QStringLiteral("ttsSpinner"));
        auto* generating = new QLabel(QStringLiteral("语音正在生成"), _buttonBox);
        generating->setObjectName(QStringLiteral("ttsGenerating"));
        generating->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text2.value()).css());
        _buttons->addWidget(spinner);
        _buttons->addWidget(generating);
    } else if (_store->ttsStatus() == ChatTTsStatus::playing) {
        auto* playing = makeSoundButton(38, QStringLiteral("ttsPlaying"), _buttonBox);
        // Makes the same call as the idle cloud button, so what a press during playback does is
        // decided by the callback. The text is read from the store at the moment of the click.
        connect(playing, &QPushButton::clicked, this, [this] {
            if (_onPlayMsg) _onPlayMsg(_store->aiAnswer(), _msgId);
        });
        _buttons->addWidget(playing);
    } else if (!answer.isEmpty() && !WenAnUtil().hasComplexMathFormula(answer)) {
        // Not while the answer is empty: there would be nothing to synthesise.
        auto* cloud = makeIconButton(QStringLiteral("assets/images/chat/voice_over.svg"), 26, primary, QStringLiteral("cloudVoice"),
                                     _buttonBox);
        connect(cloud, &QPushButton::clicked, this, [this] {
            if (_onPlayMsg) _onPlayMsg(_store->aiAnswer(), _msgId);
        });
        _buttons->addWidget(cloud);
    }
    // Independent of the branches above: the system voice is offered while cloud speech is being
    // generated or played, and also for answers with complex formulas.
    if (!answer.isEmpty()) {
        auto* system = makeIconButton(QStringLiteral("assets/images/chat/volume.svg"), 26, primary, QStringLiteral("systemVoice"),
                                      _buttonBox);
        connect(system, &QPushButton::clicked, this,
                [this] { SystemTtsUtil::speakWenan(_store->aiAnswer(), SystemTtsUtil::fTTS()); });
        _buttons->addWidget(system);
    }
    // Added in every state, so the row always offers a way to close the dialog.
    auto* cancel = new QPushButton(chatText(&S::common_cancel, QStringLiteral("取消")), _buttonBox);
    cancel->setObjectName(QStringLiteral("aiDialogCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFixedHeight(38);
    cancel->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 19px; padding: 0 18px; %2 }")
                              .arg(primary.name(), ThemeText::body_16.style().css()));
    connect(cancel, &QPushButton::clicked, this, [this] { _close(); });
    _buttons->addWidget(cancel);
}

// Lists the names from left to right, skipping the stretch. Replaced buttons have already left the
// layout and do not appear, even if not yet deleted. While speech is requested with an empty
// answer the result is ttsSpinner, ttsGenerating, aiDialogCancel.
QStringList AIDialog::buttonRow() const {
    QStringList names;
    for (int i = 0; i < _buttons->count(); ++i)
        if (QWidget* w = _buttons->itemAt(i)->widget()) names << w->objectName();
    return names;
}
