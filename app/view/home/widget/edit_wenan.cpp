/*
 * Builds the editing panel and gathers its changes in _model, a copy of the settings passed in, so
 * the caller's object stays as it was. The constructor fills the widgets from _model and connects
 * them afterwards, so filling them writes nothing back. From then on the text box, the slider and
 * the colour picker write straight into _model, while the audio checkbox goes through
 * _skipAudioUpdate and reaches _model in sure(). sure() hands a copy to the save callback and
 * leaves the panel open; cancel() dismisses it without calling back.
 */
#include "view/home/widget/edit_wenan.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"
#include "platform/widgets/color_picker.h"
#include "utils/system_tts_util.h"
#include "utils/utils.h"
#include "view/home/widget/reader_text.h"

namespace {
// Takes a pointer to the accessor, so the test for a current S stands in one place; without one
// the UTF-8 fallback is shown.
QString text(QString (S::*accessor)() const, const char* fallback) {
    return S::hasCurrent() ? (S::current().*accessor)() : QString::fromUtf8(fallback);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("editDivider"));
    return line;
}
}  // namespace

// rgba() packs the colour as AARRGGBB and number() drops leading zeros, so the padding is what
// keeps the alpha digits: fully transparent red prints as "ff0000" and becomes
// "Color(0x00ff0000)".
QString EditWenan::colorText(const QColor& color) {
    return QStringLiteral("Color(0x%1)").arg(QString::number(color.rgba(), 16).rightJustified(8, u'0').toLower());
}

EditWenan::EditWenan(const TextModel& model, bool isAudioBook, OnSave onSave, QWidget* parent)
    : QWidget(parent), _model(TextModel::from(model.toJson())), _onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("editWenan"));
    setAttribute(Qt::WA_StyledBackground);
    QString title = _model.title.value_or(QString());
    // One leading line break is dropped, not all of them: two before the text leave one. The
    // result goes back into _model, so a save without an edit carries the trimmed title, and a
    // missing title becomes an empty one.
    if (title.startsWith(u'\n')) title.remove(0, 1);
    _model.title = title;

    // Without a dialog host the panel gets no fixed size. With one it takes the full width and
    // nine tenths of the height: 800 gives 720.
    if (QWidget* host = platform::DialogService::instance().host()) {
        setFixedWidth(host->width());
        setFixedHeight(int(host->height() * 0.9));
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("editBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The text box on black, the read button over its top-left corner.
    auto* box = new QWidget(body);
    box->setObjectName(QStringLiteral("editTextBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#editTextBox { background: black; border-radius: 6px; }"));
    auto* boxLayout = new QVBoxLayout(box);
    // The 26 pixels at the top keep the text clear of the read button, which is outside this
    // layout and placed by move().
    boxLayout->setContentsMargins(6, 26, 6, 6);
    _field = new QPlainTextEdit(box);
    _field->setObjectName(QStringLiteral("editField"));
    _field->setPlainText(title);
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit { color: white; background: black; border: none; font-size: 23px; }"));
    {
        QPalette pal = _field->palette();
        pal.setColor(QPalette::Text, Qt::white);
        _field->setPalette(pal);
    }
    QFont fieldFont = _field->font();
    fieldFont.setPixelSize(23);
    _field->setFont(fieldFont);
    // Measured at the same 23 pixels the style sheet sets; a change to one needs the other, or the
    // limits no longer fit the text. The box takes between 2 and 10 lines plus 12 pixels, and
    // longer text scrolls inside it.
    const int lineHeight = QFontMetrics(fieldFont).lineSpacing();
    _field->setMinimumHeight(2 * lineHeight + 12);
    _field->setMaximumHeight(10 * lineHeight + 12);
    boxLayout->addWidget(_field);
    auto* read = ReaderText::iconButton(QStringLiteral("assets/common/sound_play.svg"), 22, Qt::white, box);
    read->setObjectName(QStringLiteral("editRead"));
    read->move(4, 2);
    read->raise();
    column->addWidget(box);
    // Speaks what stands in the box at the click, unsaved edits included.
    connect(read, &QToolButton::clicked, this, [this] { SystemTtsUtil::speakWenan(_field->toPlainText(), SystemTtsUtil::fTTS()); });
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { _model.title = _field->toPlainText(); });

    auto* row = new QHBoxLayout();
    _skipBox = new QCheckBox(QStringLiteral("不更新音频"), body);
    _skipBox->setObjectName(QStringLiteral("editSkipAudio"));
    // Must agree with the default of _skipAudioUpdate, which is true: toggled is connected below,
    // so this call does not set the field.
    _skipBox->setChecked(true);
    connect(_skipBox, &QCheckBox::toggled, this, [this](bool on) { _skipAudioUpdate = on; });
    row->addWidget(_skipBox);
    row->addStretch(1);
    _clear = new QPushButton(QStringLiteral("清空文案"), body);
    _clear->setObjectName(QStringLiteral("editClear"));
    _clear->setFlat(true);
    connect(_clear, &QPushButton::clicked, this, [this] { clearText(); });
    row->addWidget(_clear);
    column->addLayout(row);
    column->addSpacing(12);

    // For an audio book _slider and _picker stay null, so callers of slider() and colorPicker()
    // must allow for that.
    if (!isAudioBook) {
        _slider = new QSlider(Qt::Horizontal, body);
        _slider->setObjectName(QStringLiteral("editFontSize"));
        _slider->setRange(kMinFontSize, kMaxFontSize);
        _slider->setTickPosition(QSlider::NoTicks);
        // A model without a size shows 18 here but keeps its size unset until the slider moves.
        const qint64 size = _model.fontSize.value_or(kMinFontSize);
        _slider->setValue(int(std::clamp<qint64>(size, kMinFontSize, kMaxFontSize)));
        // Connected after the first value: a stored size outside the range stays until moved.
        connect(_slider, &QSlider::valueChanged, this, [this](int v) { _model.fontSize = v; });
        auto* labels = new QHBoxLayout();
        // Gives eleven labels, 18 to 58 in steps of 4, as 62 would pass the maximum. Stretches go
        // between labels and not after the last, so the outer two sit at the ends of the row.
        for (int v = kMinFontSize; v <= kMaxFontSize; v += 4) {
            auto* l = new QLabel(QString::number(v), body);
            l->setStyleSheet(QStringLiteral("font-size: 11px; color: grey;"));
            labels->addWidget(l);
            if (v + 4 <= kMaxFontSize) labels->addStretch(1);
        }
        column->addWidget(_slider);
        column->addLayout(labels);
    }
    column->addSpacing(24);
    if (!isAudioBook) {
        column->addWidget(divider(body));
        auto* heading = new QLabel(text(&S::setting_textcolor, "文字颜色"), body);
        heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
        column->addWidget(heading);
        _picker = new platform::ColorPicker(Utils::fromColorString(_model.color),
                                            {text(&S::setting_maincolor, "主要颜色"), text(&S::setting_blackcolor, "黑白颜色"),
                                             text(&S::setting_allcolor, "全部颜色")},
                                            body);
        _picker->setObjectName(QStringLiteral("editColors"));
        connect(_picker, &platform::ColorPicker::colorChanged, this, [this](const QColor& c) { _model.color = colorText(c); });
        column->addWidget(_picker);
    }
    column->addWidget(divider(body));
    column->addStretch(1);

    // The buttons go into the outer layout, not the scrolled body, so they stay in view however
    // long the body grows.
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _cancel = new QPushButton(text(&S::common_cancel, "取消"), this);
    _cancel->setObjectName(QStringLiteral("editCancel"));
    _sure = new QPushButton(text(&S::common_sure, "确定"), this);
    _sure->setObjectName(QStringLiteral("editSure"));
    buttons->addWidget(_cancel);
    buttons->addSpacing(20);
    buttons->addWidget(_sure);
    outer->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(_sure, &QPushButton::clicked, this, [this] { sure(); });

    // Bound after the buttons are made, because the callback uses _cancel and _sure and both must
    // exist whenever it runs.
    ThemeStore::bind(this, [this] {
        setStyleSheet(QStringLiteral("#editWenan { background: white; border-radius: 8px; } #editBody { background: white; }"));
        _cancel->setStyleSheet(QStringLiteral("QPushButton { color: black; background: %1; border: 1px solid #ccc; border-radius: 6px; padding: 8px 20px; }")
                                   .arg(ThemeColor::colorBaseWhite.value().name()));
        _sure->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; padding: 8px 20px; }")
                                 .arg(ThemeColor::colorPrimary.value().name()));
    });
}

// The title ends as an empty string that is present, not as an unset value. Nothing is handed to
// the caller until sure().
void EditWenan::clearText() {
    _field->clear();
    _model.title = QString();
}

// The checkbox's choice is copied at this point, so editedModel() does not reflect it earlier. The
// callback takes the model by value and can keep it after the panel is gone.
void EditWenan::sure() {
    _model.skipAudioUpdate = _skipAudioUpdate;
    if (_onSave) _onSave(_model);
}

// The edits need no undoing, as they went into the panel's own copy.
void EditWenan::cancel() {
    _field->clearFocus();
    platform::DialogService::instance().dismissContent(this);
}
