/*
 * Runs one voice input from opening the sheet to handing over the words. The constructor builds
 * the view and defers _initializeSpeech(), which connects the recogniser's signals and starts
 * listening; those signals fill _recognizedText and set the flags that _rebuild() turns into
 * button looks. Finishing and resetting are coroutines that stop the recogniser, give the event
 * loop a turn for its last result and then check that the sheet still exists and is shown.
 * _closing marks a sheet that is done, even while it is still visible.
 */
#include "view/translate_ai/record_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/speech_recognition.h"
#include "platform/widgets/lottie_view.h"
#include "view/translate_ai/chat_views.h"

RecordWidget::RecordWidget(std::function<void(const QString&)> onResult, QWidget* parent)
    : QWidget(parent), _onResult(std::move(onResult)) {
    setObjectName(QStringLiteral("recordSheet"));
    setAttribute(Qt::WA_StyledBackground);
    QWidget* host = platform::DialogService::instance().host();
    // As wide as the dialog host, or 480 when there is none.
    setFixedWidth(host ? host->width() : 480);
    setMinimumHeight(180);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 24);
    column->setSpacing(14);
    auto* prompt = new QLabel(chatText(&S::chat_inputTips, QStringLiteral("我正在听，请说话(限制60s)")), this);
    prompt->setObjectName(QStringLiteral("recordPrompt"));
    prompt->setWordWrap(true);
    prompt->setAlignment(Qt::AlignCenter);
    // Room for five lines of the prompt plus 4 pixels; longer texts are cut.
    prompt->setMaximumHeight(prompt->fontMetrics().lineSpacing() * 5 + 4);
    prompt->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text1.value()).css());
    column->addWidget(prompt);

    _animation = new platform::LottieView(this);
    _animation->setObjectName(QStringLiteral("recordAnimation"));
    _animation->setFixedSize(116, 35);
    // The animation stands for real listening, so it waits for _play(), which runs once listen()
    // has succeeded.
    _animation->setAutoPlay(false);
    _animation->load(platform::Assets::path(ThemeLottie::record.path()));
    column->addWidget(_animation, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    _left = new QPushButton(this);
    _left->setObjectName(QStringLiteral("recordLeft"));
    _left->setCursor(Qt::PointingHandCursor);
    _left->setFlat(true);
    _left->setFixedHeight(44);
    connect(_left, &QPushButton::clicked, this, [this] { pressLeft(); });
    _finish = new QPushButton(this);
    _finish->setObjectName(QStringLiteral("recordFinish"));
    stylePrimaryButton(_finish);
    // A layout inside the button puts the spinner at its left edge, while the button itself still
    // draws its text.
    auto* finishRow = new QHBoxLayout(_finish);
    finishRow->setContentsMargins(16, 0, 0, 0);
    _finishSpinner = new SmallSpinner(16, Qt::white, _finish);
    finishRow->addWidget(_finishSpinner);
    finishRow->addStretch(1);
    _finish->setText(chatText(&S::chat_recordfinish, QStringLiteral("录音完成")));
    connect(_finish, &QPushButton::clicked, this, [this] { pressFinish(); });
    row->addWidget(_left);
    row->addWidget(_finish, 1);
    column->addLayout(row);

    setStyleSheet(QStringLiteral("#recordSheet { background: %1; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                      .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    // Needs both buttons and the spinner, so it comes after they are created.
    _rebuild();
    // Initialised once the sheet is on screen, so that an unavailable recogniser can close it.
    QTimer::singleShot(0, this, [this] { _initializeSpeech(); });
}

RecordWidget::~RecordWidget() {
    // Whatever was heard and not handed over is dropped.
    if (_speech) {
        // Disconnected before cancel(), so that no signal it sends can run a handler on a sheet
        // being destroyed.
        disconnect(_speech.get(), nullptr, this, nullptr);
        _speech->cancel();
    }
}

bool RecordWidget::animating() const { return _animation->isPlaying(); }

// False from the moment _closing is set, so work still pending after an await stops although the
// widget may be visible a little longer.
bool RecordWidget::_shown() const { return !_closing && isVisible(); }

void RecordWidget::_initializeSpeech() {
    // The sheet may have been closed before this deferred call ran.
    if (!_shown()) return;
    try {
        _speech = platform::Services::get<platform::SpeechRecognition>();
        if (_speech) {
            connect(_speech.get(), &platform::SpeechRecognition::error, this, [this](const QString& message) {
                platform::logLine(QStringLiteral("Speech recognition error: ") + message);
                // _startListening() empties this before listen() and reads it when listen()
                // returns false, so an error signalled during the call supplies the message.
                _lastError = message;
                _stopped = true;
                _pause();
                if (message.contains(QStringLiteral("error_permission")))
                    platform::DialogService::instance().toast(QStringLiteral("请允许麦克风权限"));
                _rebuild();
            });
            connect(_speech.get(), &platform::SpeechRecognition::statusChanged, this, [this](const QString& status) {
                platform::logLine(QStringLiteral("Speech recognition status: ") + status);
                // When the recogniser ends by itself only the animation halts; _stopped is
                // untouched, so the left button goes on offering the reset and the words are kept.
                if (status == QLatin1String("done") || status == QLatin1String("notListening")) {
                    _pause();
                    _rebuild();
                }
            });
            connect(_speech.get(), &platform::SpeechRecognition::result, this, [this](const QString& words, bool) {
                // Each result replaces the former text instead of adding to it. The final flag is
                // ignored, so with partial results on, the latest partial words also count when
                // the pupil finishes.
                _recognizedText = words;
                platform::logLine(QStringLiteral("Recognized: ") + words);
            });
        }
        // A missing service and one that reports itself unavailable both end in the toast below,
        // which closes the sheet.
        _available = _speech && _speech->available();
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Speech initialization error: ") + QString::fromUtf8(e.what()));
        _popaction(QStringLiteral("语音识别初始化失败: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (_available) _startListening();
    else _popaction(QStringLiteral("语音识别不可用，请检查麦克风权限"));
}

void RecordWidget::_startListening() {
    if (!_available) {
        _popaction(QStringLiteral("语音识别不可用"));
        return;
    }
    // Also the way back from a stopped state: words, stop flag and old error go before listen()
    // can report anything new.
    _recognizedText.clear();
    _stopped = false;
    _lastError.clear();
    platform::ListenOptions options;
    options.localeId = QStringLiteral("zh-CN");
    options.partialResults = true;
    options.pauseForMs = kPauseLimitMs;
    options.listenForMs = kListenLimitMs;
    // The animation starts only after listen() has accepted the request.
    if (_speech->listen(options)) {
        _rebuild();
        _play();
        return;
    }
    const QString why = _lastError.isEmpty() ? _speech->unavailableReason() : _lastError;
    platform::logLine(QStringLiteral("Listen error: ") + why);
    platform::DialogService::instance().toast(QStringLiteral("启动语音识别失败: ") + why);
    // The sheet stays open after a failed start; with _stopped set the left button offers to
    // listen again.
    _stopped = true;
    _pause();
    _rebuild();
}

void RecordWidget::_popaction(const QString& text) {
    platform::DialogService::instance().toast(text);
    // Set before dismissing, so that a coroutine waiting in an await gives up at its next _shown()
    // check.
    _closing = true;
    platform::DialogService::instance().dismissContent(this);
}

void RecordWidget::_play() { _animation->play(); }

void RecordWidget::_pause() { _animation->stop(); }

void RecordWidget::pressLeft() {
    // While the finish wait runs both buttons are ignored; otherwise a reset could clear the words
    // about to be handed over.
    if (_finishing) return;
    // The same button has two roles: it listens again when stopped and resets otherwise.
    if (_stopped) _startListening();
    else platform::fireAndForget(_onReset(), "voice reset");
}

void RecordWidget::pressFinish() {
    if (_finishing) return;
    platform::fireAndForget(_finishRecording(), "voice finish");
}

QCoro::Task<> RecordWidget::_finishRecording() {
    // The sheet can be deleted during an await while this coroutine lives on. The guarded pointer
    // turns null then, and it must be tested before any member is touched.
    QPointer<RecordWidget> self(this);
    if (_speech) _speech->stop();
    // The recogniser's last result arrives on the event loop.
    co_await platform::delay(0);
    if (!self || !self->_shown()) co_return;
    _pause();
    // Shows the spinner and blocks both buttons for the kFinishWaitMs that follow, 500 ms in which
    // late results can still replace the text.
    _finishing = true;
    _rebuild();
    co_await platform::delay(kFinishWaitMs);
    if (!self || !self->_shown()) co_return;
    _finishing = false;
    _rebuild();
    // With words the owner is called and closes the sheet itself; without any, _popaction() tells
    // the pupil and closes it.
    if (!_recognizedText.isEmpty()) {
        _closing = true;
        if (_onResult) _onResult(_recognizedText);
    } else {
        _popaction(QStringLiteral("未识别到语音内容"));
    }
}

QCoro::Task<> RecordWidget::_onReset() {
    QPointer<RecordWidget> self(this);
    _pause();
    if (_speech) _speech->stop();
    // The text is cleared only after this turn of the event loop; cleared earlier, the last result
    // of the stopped recogniser would fill it again.
    co_await platform::delay(0);
    if (!self || !self->_shown()) co_return;
    _recognizedText.clear();
    _stopped = true;
    _rebuild();
}

// Brings buttons and spinner in line with _stopped and _finishing; call it after changing either
// flag.
void RecordWidget::_rebuild() {
    const QColor text = ThemeColor::text1.value();
    if (_stopped) {
        _left->setText(QStringLiteral("继续"));
        tintIconButton(_left, QStringLiteral("assets/images/chat/play.svg"), 22, text);
    } else {
        _left->setText(chatText(&S::chat_reset, QStringLiteral("重置")));
        // No tint here: the invalid colour keeps the theme icon's own colours.
        tintIconButton(_left, ThemeStore::loadIcon(QStringLiteral("chat_re_record.svg")), 22, QColor());
    }
    _left->setFixedSize(QSize(120, 44));
    _left->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; %1 }")
                             .arg(ThemeText::body_16.withColor(text).css()));
    // Showing or hiding the spinner also starts or stops its timer.
    _finishSpinner->setVisible(_finishing);
}
