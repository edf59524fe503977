/*
 * Lets the pupil type, scan or append a text, have it translated between Chinese and English, hear
 * either side and save both under a category path. Edits of the source field flow into
 * _sourceText, and a translation is stored together with the text it was made from, so that the
 * two can be compared before anything is shown or saved. Saving goes straight to the default path
 * or through the category sheet, and both ways end in _store(). _refresh() derives the visible
 * state from these fields and runs after each change. The coroutines check that the page still
 * exists before touching it after an await.
 */
#include "view/translate_ai/translate_page.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QTextDocument>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "models/to_work.h"
#include "network/article_repository.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "store/global_store.h"
#include "tools/user_tools.h"
#include "utils/system_tts_util.h"
#include "utils/utils.h"
#include "platform/engine/services.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/camera.h"
#include "view/ocr/ocr_page.h"
#include "view/publish/cate_widget.h"
#include "widget/svg_icon_button.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kSoundIcon = QStringLiteral("assets/common/sound_play.svg");
const QString kScanIcon = QStringLiteral("assets/images/icons/document_scanner.svg");
const QString kCancelIcon = QStringLiteral("assets/images/icons/cancel.svg");
const QColor kScanGreen(0x2e, 0xa0, 0x43);
const QColor kCancelGrey(0x9e, 0x9e, 0x9e);

// Takes the string from the current localisation, or the given Chinese one while no localisation
// is loaded. The accessor is a member pointer, so it is called on the localisation that is current
// at that moment.
QString text(QString (S::*accessor)() const, const char* zh) {
    return S::hasCurrent() ? (S::current().*accessor)() : QString::fromUtf8(zh);
}

// Success means an integer "code" of 0. The checks run from left to right, so a reply that is no
// object, lacks the key or holds text there gives false and does not throw.
bool replyOk(const Json& reply) {
    return reply.is_object() && reply.contains("code") && reply["code"].is_number_integer() && reply["code"].get<long long>() == 0;
}

// Empty when the reply has no text under "msg"; the caller then uses its own wording.
QString replyMessage(const Json& reply) {
    if (reply.is_object() && reply.contains("msg") && reply["msg"].is_string()) return QString::fromStdString(reply["msg"].get<std::string>());
    return {};
}

// A text field that grows with its text between `minLines` and `maxLines` lines, then scrolls.
class GrowingField : public QPlainTextEdit {
public:
    GrowingField(int minLines, int maxLines, QWidget* parent) : QPlainTextEdit(parent), _min(minLines), _max(maxLines) {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Setting the height raises a resize event, which calls fit() again. That ends by itself,
        // since the second pass finds the same height.
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
    }
    // Sets the height from the number of lines as wrapped, not from the paragraphs. With limits 3
    // and 10, one line gives a height of 3, five lines give 5, and fourteen give 10 with the rest
    // reached by scrolling.
    void fit() {
        const int lineHeight = QFontMetrics(font()).lineSpacing();
        int lines = 0;
        // A paragraph that has not been laid out yet has no line count, so it is taken as one
        // line.
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
        lines = std::clamp(lines, _min, _max);
        // What the height needs beyond the lines: the widget's margins, the document margin above
        // and below, and 8 pixels to spare. With a document margin of 4 and no widget margins this
        // is 16.
        const int margins = contentsMargins().top() + contentsMargins().bottom() + 2 * static_cast<int>(document()->documentMargin()) + 8;
        setFixedHeight(lines * lineHeight + margins);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        // The base class goes first: it wraps the text at the new width, and fit() counts the
        // lines that result.
        QPlainTextEdit::resizeEvent(e);
        fit();
    }
    void changeEvent(QEvent* e) override {
        QPlainTextEdit::changeEvent(e);
        // A new font changes the line height. _buildPanel() sets the font after construction, so
        // the first proper height comes from here.
        if (e->type() == QEvent::FontChange) fit();
    }

private:
    int _min, _max;
};

}  // namespace

// The view is built first, because the theme and refresh code use its widgets without null checks.
TranslatePage::TranslatePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("translatePage"));
    _buildView();
    // The page also works without an event bus; it then receives no appended text.
    if (platform::EventBus* bus = AppConfig::eventBus()) {
        bus->on(this, QStringLiteral("appendWenAnAction"), [this](const QVariant& event) { _onEvent(event); });
    }
    ThemeStore::bind(this, [this] { _restyle(); });
    _refresh();
}

TranslatePage::~TranslatePage() = default;

// Creates the widgets from top to bottom and connects them at the end. Colours are left to
// _restyle() and visibility to _refresh().
void TranslatePage::_buildView() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _title = new QLabel(text(&S::translation, "翻译"), this);
    _title->setObjectName(QStringLiteral("translateTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setFixedHeight(52);
    outer->addWidget(_title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("translateScroll"));
    // Makes the body follow the width of the scroll area, so that labels and fields wrap and do
    // not run out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("translateBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // 1. Source panel: read aloud, scan, and clear while there is text.
    QHBoxLayout* sourceRow = nullptr;
    // Fills _sourceField and sourceRow through reference parameters; both are null before this
    // call.
    auto* sourcePanel = _buildPanel(QStringLiteral("source"), text(&S::placeholder_input_content, "输入内容...."), 21, body,
                                    _sourceField, sourceRow);
    auto* readSource = new SvgIconButton(kSoundIcon, 26, QColor(), sourcePanel);
    readSource->setObjectName(QStringLiteral("readSource"));
    auto* scan = new SvgIconButton(kScanIcon, 26, kScanGreen, sourcePanel);
    scan->setObjectName(QStringLiteral("scanButton"));
    _clearSourceButton = new SvgIconButton(kCancelIcon, 24, kCancelGrey, sourcePanel);
    _clearSourceButton->setObjectName(QStringLiteral("clearSource"));
    sourceRow->addWidget(readSource);
    sourceRow->addWidget(scan);
    sourceRow->addStretch(1);
    sourceRow->addWidget(_clearSourceButton);
    column->addWidget(sourcePanel);

    // 2. Result panel, shown while the result field holds text: read aloud and clear.
    QHBoxLayout* resultRow = nullptr;
    _resultPanel = _buildPanel(QStringLiteral("result"), text(&S::placeholder_translation_result, "翻译结果...."), 18, body,
                               _resultField, resultRow);
    auto* readResult = new SvgIconButton(kSoundIcon, 26, QColor(), _resultPanel);
    readResult->setObjectName(QStringLiteral("readTranslation"));
    _clearResultButton = new SvgIconButton(kCancelIcon, 24, kCancelGrey, _resultPanel);
    _clearResultButton->setObjectName(QStringLiteral("clearResult"));
    resultRow->addWidget(readResult);
    resultRow->addStretch(1);
    resultRow->addWidget(_clearResultButton);
    column->addWidget(_resultPanel);
    // _restyle() goes through this list, so a new panel must be added here to get its background.
    _panels = {sourcePanel, _resultPanel};

    // 3, 4. Translate and Save.
    _translateButton = new QPushButton(text(&S::translation, "翻译"), body);
    _translateButton->setObjectName(QStringLiteral("translateButton"));
    _saveButton = new QPushButton(text(&S::common_save, "保存"), body);
    _saveButton->setObjectName(QStringLiteral("saveButton"));
    for (QPushButton* b : {_translateButton, _saveButton}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(46);
        column->addWidget(b);
    }

    // 5. The save-to-default checkbox row, its label aligned right.
    auto* checkRow = new QHBoxLayout();
    checkRow->addStretch(1);
    _checkLabel = new QLabel(body);
    _checkLabel->setObjectName(QStringLiteral("defaultPathLabel"));
    _checkLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _checkLabel->setWordWrap(true);
    _checkBox = new QCheckBox(body);
    _checkBox->setObjectName(QStringLiteral("saveToDefault"));
    // Set before toggled is connected, so that the initial value does not run _setSaveToDefault()
    // while the tip below does not exist yet.
    _checkBox->setChecked(_saveToDefault);
    checkRow->addWidget(_checkLabel, 1);
    checkRow->addWidget(_checkBox);
    column->addLayout(checkRow);

    // 6. The tip, while saving to the default path.
    _tip = new QLabel(text(&S::tips_multiple_shots, "提示：多次拍摄，可以把提取到的文字拼成一个长文。"), body);
    _tip->setObjectName(QStringLiteral("multipleShotsTip"));
    _tip->setWordWrap(true);
    column->addWidget(_tip);
    column->addStretch(1);

    // The handlers end in _refresh(), which uses the buttons, the result panel, the label and the
    // tip. They are connected once all of these exist.
    connect(_sourceField, &QPlainTextEdit::textChanged, this, [this] { _onSourceEdited(); });
    // Covers both filling and clearing the field, so the panel appears and disappears with its
    // text whoever changed it.
    connect(_resultField, &QPlainTextEdit::textChanged, this, [this] { _refresh(); });
    connect(readSource, &QToolButton::clicked, this, [this] { _readSource(); });
    connect(scan, &QToolButton::clicked, this, [this] { _scan(); });
    connect(_clearSourceButton, &QToolButton::clicked, this, [this] { _clearSource(); });
    connect(readResult, &QToolButton::clicked, this, [this] { _readTranslation(); });
    connect(_clearResultButton, &QToolButton::clicked, this, [this] { _clearResult(); });
    // A click cannot await, so the coroutine is started here and runs on by itself.
    connect(_translateButton, &QPushButton::clicked, this, [this] { platform::fireAndForget(_translate(), "translate"); });
    connect(_saveButton, &QPushButton::clicked, this, [this] { platform::fireAndForget(_save(), "save translation"); });
    connect(_checkBox, &QCheckBox::toggled, this, [this](bool on) { _setSaveToDefault(on); });
}

// Makes a panel with a growing text field above an empty button row and hands both back through
// the references. The name becomes part of the object names: "source" gives "sourcePanel" and
// "sourceField".
QWidget* TranslatePage::_buildPanel(const QString& name, const QString& hint, int fontPx, QWidget* parent,
                                    QPlainTextEdit*& field, QHBoxLayout*& buttons) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name + QStringLiteral("Panel"));
    // Has the plain widget paint the rounded background that _restyle() gives it.
    panel->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 6);
    field = new GrowingField(3, 10, panel);
    field->setObjectName(name + QStringLiteral("Field"));
    field->setPlaceholderText(hint);
    QFont font = field->font();
    font.setPixelSize(fontPx);
    field->setFont(font);
    column->addWidget(field);
    buttons = new QHBoxLayout();
    column->addLayout(buttons);
    return panel;
}

// Reads the theme colours afresh and replaces the whole style sheets, so it can run again after
// each theme change.
void TranslatePage::_restyle() {
    const QColor primary = ThemeColor::colorPrimary.value();
    // The selectors name the three surfaces, so the page colour does not spill over into the
    // panels and buttons.
    setStyleSheet(QStringLiteral("#translatePage, #translateScroll, #translateBody { background: %1; }")
                      .arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
    _title->setStyleSheet(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css() + QStringLiteral(" background: transparent;"));
    for (QWidget* panel : _panels) {
        // The selector is built from the panel's object name; renaming a panel needs no change
        // here.
        panel->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                                 .arg(panel->objectName(), ThemeColor::surface1.value().name(QColor::HexArgb)));
    }
    for (QPlainTextEdit* field : {_sourceField, _resultField}) {
        field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; }")
                                 .arg(ThemeColor::text1.value().name(QColor::HexArgb)));
    }
    // A radius of 23 is half the fixed height of 46, which gives fully round ends. The save button
    // below uses the same pair.
    _translateButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 23px; %3 }")
                                        .arg(primary.name(QColor::HexArgb), ThemeColor::colorBaseWhite.value().name(QColor::HexArgb),
                                             ThemeText::body_bold_16.style().css()));
    _saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 23px; %3 }")
                                   .arg(ThemeColor::surface1.value().name(QColor::HexArgb), primary.name(QColor::HexArgb),
                                        ThemeText::body_bold_16.style().css()));
    _checkLabel->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text2.value()).css());
    _checkBox->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %1; border-radius: 3px; background: transparent; }"
                                            "QCheckBox::indicator:checked { border-color: %2; background: %2; image: url(%3); }")
                                 .arg(ThemeColor::text3.value().name(QColor::HexArgb), primary.name(QColor::HexArgb),
                                      platform::Assets::path(QStringLiteral("assets/images/icons/check.svg"))));
    _tip->setStyleSheet(ThemeText::body_12.withColor(ThemeColor::colorBlue.value()).css());
}

// Works from the current fields alone and changes none of them, so it can be called after any
// change and as often as needed.
void TranslatePage::_refresh() {
    _clearSourceButton->setVisible(!_sourceText.isEmpty());
    _clearResultButton->setVisible(!_sourceText.isEmpty());
    // Follows the text in the field, not _translation, which is kept when the pupil clears the
    // result.
    _resultPanel->setVisible(!_resultField->toPlainText().isEmpty());
    const QString label = text(&S::default_path, "默认路径");
    // The path is shown when it is complete and in use, as in "默认路径(grade,英文,单词本)". A "null" in it
    // means that no grade was found, and then the bare label stands.
    if (_saveToDefault && !_defaultPath.isEmpty() && !_defaultPath.contains(QLatin1String("null")))
        _checkLabel->setText(label + QLatin1Char('(') + _defaultPath + QLatin1Char(')'));
    else
        _checkLabel->setText(label);
    _tip->setVisible(_saveToDefault);
}

// Runs for each change of the source field, whether typed, appended or cleared, and is what keeps
// _sourceText equal to the field.
void TranslatePage::_onSourceEdited() {
    _sourceText = _sourceField->toPlainText();
    // A translation belongs to the text it was made from: once the source changes, the old
    // translation is neither shown nor saved with it.
    if (!_translatedSource.isNull() && _sourceText != _translatedSource) {
        _translation.clear();
        // A null string stands for "no translation", so further edits skip this block until the
        // next translation arrives.
        _translatedSource = QString();
        _resultField->clear();
    }
    _refresh();
}

// Drops events that are not a map or are of another type. The text to append is stored under the
// same name as the type.
void TranslatePage::_onEvent(const QVariant& event) {
    if (event.metaType().id() != QMetaType::QVariantMap) return;
    const QVariantMap map = event.toMap();
    if (map.value(QStringLiteral("type")).toString() != QLatin1String("appendWenAnAction")) return;
    const QString appended = map.value(QStringLiteral("appendWenAnAction")).toString();
    // _sourceText is read when the delayed call runs, not now, so text typed or appended in the
    // meantime is kept.
    platform::runLater(this, 200, [this, appended] {
        // The field shows the joined text trimmed, and the source text is what it shows.
        const QString joined = _sourceText + QStringLiteral("\n\n") + appended;
        // Trimming removes the separator when the source was empty: "" and "abc" give "abc".
        // Setting the text runs _onSourceEdited(), which updates _sourceText and drops a
        // translation of the old text.
        _sourceField->setPlainText(joined.trimmed());
    });
}

QString TranslatePage::defaultPathFor(const QString& source, const std::optional<QString>& gradeName) {
    QString subject, kind;
    if (Utils::isChinese(source)) {
        subject = QStringLiteral("语文");
        kind = source.length() > 2 ? QStringLiteral("重点句子") : QStringLiteral("单词本");
    } else {
        subject = QStringLiteral("英文");
        kind = source.split(QLatin1Char(' ')).size() > 2 ? QStringLiteral("重点句子") : QStringLiteral("单词本");
    }
    // Without a grade the path starts with "null", as in "null,英文,单词本". _refresh() and _save()
    // look for that word, so it must not be changed here alone.
    return gradeName.value_or(QStringLiteral("null")) + QLatin1Char(',') + subject + QLatin1Char(',') + kind;
}

// Looks up the name of the pupil's publishing grade and builds the path for the source text as it
// is now. An edit does not recompute it, so callers run this when they need a current path.
void TranslatePage::_computeDefaultPath() {
    UserTools* tools = AppConfig::userTools();
    const qint64 gradeId = tools ? tools->getPublishGradeId() : 0;
    std::optional<QString> gradeName;
    for (const IdNameModel& grade : GlobalStore::getInstance().gradeList) {
        // An entry may lack an id, so that is tested before the comparison. The first match ends
        // the search.
        if (grade.id && *grade.id == gradeId) {
            gradeName = grade.name;
            break;
        }
    }
    _defaultPath = defaultPathFor(_sourceText, gradeName);
    _refresh();
}

void TranslatePage::_setSaveToDefault(bool on) {
    _saveToDefault = on;
    // Setting the box emits toggled, which comes back here with the same value. The test then
    // finds the box in step and ends the round.
    if (_checkBox->isChecked() != on) _checkBox->setChecked(on);
    _refresh();
}

// Speaks the text of the source field; with nothing to speak the pupil gets a message.
void TranslatePage::_readSource() {
    if (_sourceText.isEmpty()) {
        platform::DialogService::instance().toast(text(&S::error_empty_content, "内容不能为空"));
        return;
    }
    SystemTtsUtil::speakWenan(_sourceText, SystemTtsUtil::fTTS());
}

void TranslatePage::_readTranslation() {
    // Tests the stored translation, which is also what is spoken, not the text of the result
    // field.
    if (_translation.isEmpty()) {
        platform::DialogService::instance().toast(text(&S::error_empty_content, "内容不能为空"));
        return;
    }
    SystemTtsUtil::speakWenan(_translation, SystemTtsUtil::fTTS());
}

void TranslatePage::_clearSource() {
    // Runs _onSourceEdited(), so a translation made from the old text goes along with it.
    _sourceField->clear();
    _sourceText.clear();
    _refresh();
}

void TranslatePage::_clearResult() {
    // Hides the panel; the translation is kept for reading, but Save no longer sends what
    // the pupil has cleared away.
    _resultField->clear();
    _refresh();
}

void TranslatePage::_scan() { _openOcrPage(); }

void TranslatePage::_openOcrPage() {
    auto camera = platform::Services::get<platform::Camera>();
    // The navigator that holds this page comes first; the app-wide one is used when there is none.
    platform::Navigator* navigator = platform::Navigator::of(this);
    if (!navigator) navigator = AppConfig::navigatorKey();
    // The camera is tested for null before its devices are asked for. A missing service, an empty
    // device list and a missing navigator all end in the same message.
    if (!camera || camera->devices().isEmpty() || !navigator) {
        platform::DialogService::instance().toast(QStringLiteral("相机不可使用"));
        return;
    }
    navigator->open(new OcrPage(0, 1));
}

// Gathers user, text and translation for a save. The category is left for the caller to fill in,
// since it comes from the default path or from the sheet.
ToWork TranslatePage::_currentWork() const {
    ToWork toWork;
    UserTools* tools = AppConfig::userTools();
    // 0 when there are no user tools or the id is no number.
    toWork.userId = tools ? tools->userId().toLongLong() : 0;
    toWork.wenAn = _sourceText;
    // Only the translation the result panel shows for this very text goes with it.
    const bool shown = !_resultField->toPlainText().isEmpty() && _translatedSource == _sourceText;
    // After a cleared result, or when the translation was made from another text, the work goes
    // out with the source alone.
    toWork.wenAnTran = shown ? _translation : QString();
    return toWork;
}

void TranslatePage::_openCateSheet() {
    // The text and translation are taken now: what the pupil saves is what the sheet was
    // opened for.
    const ToWork toWork = _currentWork();
    // The sheet's callback can run after the page has gone, so it holds a guarded pointer and not
    // this.
    QPointer<TranslatePage> self(this);
    CateWidget::Options options;
    options.isKeySentence = true;
    CateWidget::open(options,
                     [self, toWork](const QString& categoryPath, const QString&, std::optional<VoiceEntry>) {
                         if (!self) return;
                         // The captured work is const inside the callback, so a copy is made to
                         // take the chosen category.
                         ToWork work = toWork;
                         work.cate = categoryPath;
                         platform::fireAndForget(self->_store(std::move(work)), "translation save");
                     },
                     false);
}

// Gives the translation, or nothing when it failed. Failures are reported on the way, so the
// caller need not show a message. The source is taken by value, so it stays alive in the coroutine
// across the await.
QCoro::Task<std::optional<QString>> TranslatePage::_instantTranslate(QString source) {
    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading(QStringLiteral("翻译中..."));
    // The text decides the direction: Chinese goes to English, anything else to Chinese.
    const bool zh = Utils::isChinese(source);
    // Named before the await (g++ 12 mishandles temporaries of a conditional inside one).
    const QString from = zh ? QStringLiteral("zh") : QStringLiteral("en");
    const QString to = zh ? QStringLiteral("en") : QStringLiteral("zh");
    Json reply;
    try {
        reply = co_await ArticleRepository::instantTranslate(from, to, source);
    } catch (const std::exception& e) {
        // The client has already told the pupil that the request failed.
        dialogs.dismissLoading();
        platform::logLine(QStringLiteral("翻译失败: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    // Taken down before the reply is judged, so that a message below does not appear along with
    // the loading display.
    dialogs.dismissLoading();
    if (replyOk(reply) && reply.contains("data") && reply["data"].is_string()) {
        QString translated = QString::fromStdString(reply["data"].get<std::string>());
        // Trimming serves the test only; the translation is returned with its blanks. A blank
        // answer falls through and counts as a failure, even with code 0.
        if (!translated.trimmed().isEmpty()) co_return translated;
    }
    const QString message = replyMessage(reply);
    // The server's message is shown for a refused request. When the code was 0 but no usable text
    // came, its message may speak of success, so the fixed failure text is used.
    dialogs.toast(message.isEmpty() || replyOk(reply) ? QStringLiteral("翻译失败，请重试") : message);
    co_return std::nullopt;
}

// Translates the source as it was at the click and accepts the answer if it is still the latest
// request for the same text.
QCoro::Task<> TranslatePage::_translate() {
    if (_sourceText.isEmpty()) {
        platform::DialogService::instance().toast(text(&S::error_empty_content, "内容不能为空"));
        co_return;
    }
    QPointer<TranslatePage> self(this);
    const QString source = _sourceText;
    // Numbers the requests so that the last one wins. After two quick clicks the first holds 1 and
    // the second 2; when the first answer arrives, 1 no longer matches _translateSeq and it is
    // dropped.
    const int seq = ++_translateSeq;
    const std::optional<QString> translated = co_await _instantTranslate(source);
    // The page is tested first, because _translateSeq is a member and cannot be read once the page
    // has gone.
    if (!self || seq != _translateSeq) co_return;
    // A failure leaves the result as it was; an answer for a text that has changed since is dropped.
    if (!translated || _sourceText != source) co_return;
    _translation = *translated;
    // Stored with the translation as a pair: _currentWork() sends the translation only while this
    // equals the source text.
    _translatedSource = source;
    _resultField->setPlainText(*translated);
    // The text has been settled, so the label can now show where it would be saved.
    _computeDefaultPath();
    AppConfig::hideKeyboard();
}

// Saves without further questions when the default path is switched on and complete; otherwise the
// pupil picks a category in the sheet.
QCoro::Task<> TranslatePage::_save() {
    if (_sourceText.isEmpty()) {
        platform::DialogService::instance().toast(text(&S::error_empty_content, "内容不能为空"));
        co_return;
    }
    // The source may have changed since the path was last worked out, and the length and language
    // of the text decide part of it.
    _computeDefaultPath();
    // Without a known grade the path holds "null" and would name no real category, so the sheet is
    // opened even with the box ticked.
    if (!_saveToDefault || _defaultPath.contains(QLatin1String("null"))) {
        _openCateSheet();
        co_return;
    }
    ToWork toWork = _currentWork();
    toWork.cate = _defaultPath;
    co_await _store(std::move(toWork));
}

// Last step of both ways of saving. The work is taken by value, so it lives in the coroutine until
// the request has finished, whatever happens to the caller or the page.
QCoro::Task<> TranslatePage::_store(ToWork toWork) {
    QPointer<TranslatePage> self(this);
    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading();
    Json reply;
    try {
        reply = co_await ArticleRepository::addTextToWork(toWork);
    } catch (const std::exception& e) {
        // Needed here as well as after the request, or the loading display would stay up when the
        // request throws.
        dialogs.dismissLoading();
        platform::logLine(QStringLiteral("保存失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    dialogs.dismissLoading();
    // A refused save leaves the fields as they are, so the pupil can try again without retyping.
    if (!replyOk(reply)) {
        dialogs.toast(QStringLiteral("更新失败"));
        co_return;
    }
    dialogs.toast(QStringLiteral("保存成功"));
    // The success message does not need the page, so it is shown first. What follows works on the
    // page's fields and is skipped once it has gone.
    if (!self) co_return;
    _sourceField->clear();
    // Cleared explicitly, because clearing the source empties the result only when a translation
    // is on record, and the pupil can also have typed there.
    _resultField->clear();
    _sourceText.clear();
    _translation.clear();
    _translatedSource = QString();
    _refresh();
}
