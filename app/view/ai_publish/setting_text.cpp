/*
 * Builds the sheet in which a text's words, size and colour are edited. Each control writes its
 * change into _working as soon as it happens, so confirm() has nothing to collect: it passes
 * _working to the callback and closes, while cancel() closes without calling it. The controls
 * scroll, with the buttons fixed below them. An event filter on the field shows the bar for ending
 * the input while the field has focus.
 */
#include "view/ai_publish/setting_text.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"
#include "platform/widgets/color_picker.h"
#include "utils/utils.h"
#include "view/home/widget/edit_wenan.h"

namespace ai_publish {

namespace {

// These bounds serve the slider's range and the row of labels below it, so the two stay in step.
constexpr int kMinSize = 18;
constexpr int kMaxSize = 60;

// Takes the translation's getter as a member pointer, so the current translation is touched only
// if there is one; otherwise the built-in UTF-8 text is used.
QString text(QString (S::*member)() const, const char* fallback) {
    return S::hasCurrent() ? (S::current().*member)() : QString::fromUtf8(fallback);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
    return line;
}

}  // namespace

// _working is rebuilt from the model's JSON form, so a field that toJson() or from() leaves out
// would not reach the callback.
SettingText::SettingText(const TextModel& model, Changed onChanged, TextVariant variant, QWidget* parent)
    : QWidget(parent), _onChanged(std::move(onChanged)), _working(TextModel::from(model.toJson())) {
    setObjectName(QStringLiteral("settingText"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#settingText { background: white; border-radius: 8px; }"));
    QString title = model.title.value_or(QString());
    // Drops a single leading line break: "\nabc" becomes "abc", but "\n\nabc" keeps one.
    if (title.startsWith(QLatin1Char('\n'))) title.remove(0, 1);
    // Stored here as well, so that confirming without an edit gives the same words as the field
    // shows. An absent title becomes an empty one.
    _working.title = title;

    const QColor primary = ThemeColor::colorPrimary.value();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("settingTextBody"));
    body->setStyleSheet(QStringLiteral("#settingTextBody { background: white; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // The text field: white 16 px text on black, 2 to 12 lines (10 over a camera photo).
    _field = new QPlainTextEdit(body);
    _field->setObjectName(QStringLiteral("settingTextField"));
    _field->setPlainText(title);
    const bool camera = variant == TextVariant::Camera;
    _field->setStyleSheet(camera ? QStringLiteral("QPlainTextEdit { background: black; color: white; font-size: 16px; border: none; }")
                                 : QStringLiteral("QPlainTextEdit { background: black; color: white; font-size: 16px;"
                                                  " border: 1px solid #d0d0d0; border-radius: 8px; padding: 4px; }"));
    // A line counts as at least 20 px, or 22 if the font reports no spacing. At 20 the field is
    // between 2 * 20 + 12 = 52 and 12 * 20 + 12 = 252 high, or 212 at most for the camera variant.
    const int line = QFontMetrics(_field->font()).lineSpacing() > 0 ? std::max(QFontMetrics(_field->font()).lineSpacing(), 20) : 22;
    _field->setMinimumHeight(2 * line + 12);
    _field->setMaximumHeight((camera ? 10 : 12) * line + 12);
    // Lets eventFilter() see the field's focus changes, which drive the keyboard bar.
    _field->installEventFilter(this);
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { _working.title = _field->toPlainText(); });
    if (!camera) column->addSpacing(12);
    column->addWidget(_field);
    if (!camera) column->addSpacing(12);

    auto* clear = new QPushButton(QStringLiteral("清空文案"), body);
    clear->setObjectName(QStringLiteral("settingTextClear"));
    clear->setFlat(true);
    clear->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }").arg(primary.name()));
    connect(clear, &QPushButton::clicked, this, [this] { clearText(); });
    column->addWidget(clear, 0, Qt::AlignRight);

    // Appends to the column at the moment of the call, so the order of calls sets the order on the
    // sheet.
    auto heading = [&](const QString& label) {
        auto* h = new QLabel(label, body);
        ThemeText::headline_16.withColor(ThemeColor::colorBaseBlack.value()).applyTo(h);
        column->addWidget(h);
    };
    heading(text(&S::setting_fontsize, "字体大小"));
    _slider = new QSlider(Qt::Horizontal, body);
    _slider->setObjectName(QStringLiteral("settingTextFontSize"));
    _slider->setRange(kMinSize, kMaxSize);
    _slider->setTracking(true);
    // Clamps the handle only. The signal is connected further down, so a model at 80 shows 60 yet
    // is confirmed as 80 unless the slider is moved; an unset size shows 28 and stays unset.
    _slider->setValue(int(std::clamp<qint64>(_working.fontSize.value_or(28), kMinSize, kMaxSize)));
    _slider->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                                          "QSlider::groove:horizontal { height: 4px; background: #ddd; border-radius: 2px; }"
                                          "QSlider::handle:horizontal { background: %1; width: 16px; margin: -6px 0; border-radius: 8px; }")
                               .arg(primary.name()));
    connect(_slider, &QSlider::valueChanged, this, [this](int v) { setFontSize(v); });
    column->addWidget(_slider);
    // Labels every 4 points from 18.
    auto* labels = new QHBoxLayout;
    labels->setContentsMargins(0, 0, 0, 0);
    // Gives 18, 22 and so on up to 58; the next step, 62, is past the end, so 60 itself has no
    // label.
    for (int v = kMinSize; v <= kMaxSize; v += 4) {
        auto* l = new QLabel(QString::number(v), body);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("color: #666; font-size: 11px;"));
        labels->addWidget(l, 1);
    }
    column->addLayout(labels);

    column->addWidget(divider(body));
    heading(text(&S::setting_textcolor, "文字颜色"));
    const QString allColors = text(&S::setting_allcolor, "全部颜色");
    // The three titles belong to the picker's own pages; the middle one is blank because that page
    // is hidden just below.
    _picker = new platform::ColorPicker(Utils::fromColorString(_working.color),
                                        {text(&S::setting_maincolor, "主要颜色"), QString(), allColors}, body);
    _picker->setObjectName(QStringLiteral("settingTextColor"));
    _picker->pages()->setTabVisible(1, false);  // the main page holds the material colours
    _picker->addSwatchPage({Qt::black, Qt::white}, text(&S::setting_blackcolor, "黑白颜色"));
    _picker->setMinimumHeight(300);
    // Connected after the picker is set up, so _working keeps the colour text it came with until a
    // colour is picked.
    connect(_picker, &platform::ColorPicker::colorChanged, this, [this](const QColor& c) { _working.color = EditWenan::colorText(c); });
    column->addWidget(_picker);
    column->addStretch(1);
    scroll->setWidget(body);
    // Takes all the spare height. The divider and buttons added after it lie outside the scroll
    // area and stay visible.
    outer->addWidget(scroll, 1);

    outer->addWidget(divider(this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(text(&S::common_cancel, "取消"), this);
    cancelButton->setObjectName(QStringLiteral("settingTextCancel"));
    cancelButton->setStyleSheet(QStringLiteral("QPushButton { color: #333; background: #f0f0f0; border: none; border-radius: 6px; padding: 8px 18px; }"));
    auto* sureButton = new QPushButton(text(&S::common_sure, "确定"), this);
    sureButton->setObjectName(QStringLiteral("settingTextSure"));
    sureButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; padding: 8px 18px; }")
                                  .arg(primary.name()));
    buttons->addWidget(cancelButton);
    buttons->addSpacing(20);
    buttons->addWidget(sureButton);
    outer->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(sureButton, &QPushButton::clicked, this, [this] { confirm(); });

    // While the field has focus: a bar that ends the editing.
    _keyboardBar = new QWidget(this);
    _keyboardBar->setObjectName(QStringLiteral("settingTextKeyboardBar"));
    _keyboardBar->setAttribute(Qt::WA_StyledBackground, true);
    _keyboardBar->setStyleSheet(QStringLiteral("#settingTextKeyboardBar { background: #f2f2f2; border-top: 1px solid #ddd; }"));
    auto* bar = new QHBoxLayout(_keyboardBar);
    bar->setContentsMargins(12, 4, 12, 4);
    bar->addStretch(1);
    auto* done = new QPushButton(camera ? QStringLiteral("完成") : QStringLiteral("收起键盘"), _keyboardBar);
    done->setObjectName(QStringLiteral("settingTextKeyboardDone"));
    done->setFlat(true);
    // If the button took focus, pressing it would take focus from the field, and the bar would be
    // hidden before the click was complete.
    done->setFocusPolicy(Qt::NoFocus);
    // Losing focus sends the field a FocusOut, and eventFilter() then hides the bar.
    connect(done, &QPushButton::clicked, this, [this] { _field->clearFocus(); });
    bar->addWidget(done);
    outer->addWidget(_keyboardBar);
    _keyboardBar->hide();
}

// Full width and nine tenths of the height of the dialog host: 800 high gives 720. Without a host
// of usable height 400x800 is assumed.
QSize SettingText::sizeHint() const {
    const QWidget* host = platform::DialogService::instance().host();
    const QSize area = host && host->height() > 0 ? host->size() : QSize(400, 800);
    return QSize(area.width(), int(area.height() * 0.9));
}

bool SettingText::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        _keyboardBar->setVisible(event->type() == QEvent::FocusIn);
    // The focus event is only observed; it still goes on to the field, which needs it for its
    // cursor and input.
    return QWidget::eventFilter(watched, event);
}

// Sets no limits itself; the range of 18 to 60 comes from the slider.
void SettingText::setFontSize(double size) {
    _working.fontSize = qint64(size);  // truncated: 27.9 gives 27
}

void SettingText::clearText() {
    _field->clear();
    // The title is left set but empty, not absent, so the callback receives an explicit empty
    // text.
    _working.title = QString();
}

// The callback runs before closing, while _working surely still exists. It gets a reference to the
// sheet's own member, so a receiver must copy what it wants to keep. An empty callback is allowed.
void SettingText::confirm() {
    if (_onChanged) _onChanged(_working);
    _close();
}

void SettingText::cancel() { _close(); }

// If the dialog service reports that it did not dismiss the sheet, for instance because the sheet
// was never opened through it, the sheet just hides itself.
void SettingText::_close() {
    auto& dialogs = platform::DialogService::instance();
    if (!dialogs.dismissContent(this)) hide();
}

SettingText* SettingText::open(const TextModel& model, Changed onChanged, TextVariant variant) {
    auto* sheet = new SettingText(model, std::move(onChanged), variant);
    platform::DialogService::instance().open(sheet, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
    return sheet;
}

}  // namespace ai_publish
