/*
 * Shows a settings page with two fixed default rows and a card of voices to tap, and marks the one
 * in use. The constructor makes the widgets once. After that a tap runs through tapVoice or
 * tapReset into _store, which writes through UserTools and calls refresh, and refresh reads the
 * value back and restyles the rows. The stored string is the only record of the choice: when it is
 * empty the defaults are in use, so the page keeps no selected row of its own. _applyTheme also
 * ends in refresh, because row colours are part of the marks.
 */
#include "view/settings/voice_setting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/navigator/navigator.h"
#include "tools/user_tools.h"
#include "widget/dialog.h"

namespace {

// Dynamic property in which _row leaves the stored value of its voice, so that refresh can compare
// a row without a second lookup table.
const char* kValueProperty = "voiceValue";

// A row that reports a tap (press and release inside it).
class TapRow : public QWidget {
public:
    // An empty onTap gives an inert row: the cursor stays as it is, and the release handler tests
    // the same function before it calls it.
    TapRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        if (_onTap) setCursor(Qt::PointingHandCursor);
        // A QWidget subclass paints a style sheet background only with this attribute; without it
        // the tint set in _styleRow would not show.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Qt keeps sending mouse events to the pressed widget even when the pointer has left it,
        // so the rect test is what drops a press that was dragged off the row.
        if (_onTap && rect().contains(e->position().toPoint())) _onTap();
    }

private:
    std::function<void()> _onTap;
};

// Takes a member pointer so that S::current() is touched only once a current S exists; until then
// the literal is decoded as UTF-8. The result is a plain string, so a heading made from it keeps
// its words even if the language changes later.
QString text(const char* zh, QString (S::*accessor)() const) {
    return S::hasCurrent() ? (S::current().*accessor)() : QString::fromUtf8(zh);
}

}  // namespace

// Built on the first call and then kept, so the returned reference stays valid. The order here is
// the order on the page. The second string of a pair is what gets stored and compared, so changing
// one would leave an already stored choice without a matching row.
const QList<QPair<QString, QString>>& VoiceSetting::voiceList() {
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("知小白(普通话女声)"), QStringLiteral("zhixiaobai")},
        {QStringLiteral("知硕(普通话男声)"), QStringLiteral("zhishuo")},
        {QStringLiteral("知锋(多种情感男声)"), QStringLiteral("zhifeng_emo")},
        {QStringLiteral("知妙(多种情感女声)"), QStringLiteral("zhimiao_emo")},
        {QStringLiteral("知燕(多种情感女声)"), QStringLiteral("zhiyan_emo")},
        {QStringLiteral("知米(多种情感女声)"), QStringLiteral("zhimi_emo")},
        {QStringLiteral("知贝(多种情感童声)"), QStringLiteral("zhibei_emo")},
        {QStringLiteral("小云(标准女声)"), QStringLiteral("xiaoyun")},
        {QStringLiteral("小刚(标准男声)"), QStringLiteral("xiaogang")},
        {QStringLiteral("若兮(温柔女声)"), QStringLiteral("ruoxi")},
        {QStringLiteral("思琪(温柔女声)"), QStringLiteral("siqi")},
        {QStringLiteral("思佳(温柔女声)"), QStringLiteral("sijia")},
        {QStringLiteral("艾雅(严厉女声)"), QStringLiteral("aiya")},
        {QStringLiteral("艾美(甜美女声)"), QStringLiteral("aimei")},
        {QStringLiteral("艾雨(自然女声)"), QStringLiteral("aiyu")},
        {QStringLiteral("艾悦(温柔女声)"), QStringLiteral("aiyue")},
        {QStringLiteral("小玥(四川话女声)"), QStringLiteral("chuangirl")},
        {QStringLiteral("Lydia(英中双语女声)"), QStringLiteral("lydia")},
        {QStringLiteral("Stella(知性女声)"), QStringLiteral("stella")},
        {QStringLiteral("Stanley(沉稳男声)"), QStringLiteral("stanley")},
        {QStringLiteral("小仙(亲切女声)"), QStringLiteral("xiaoxian")},
        {QStringLiteral("猫小美(活力女声)"), QStringLiteral("maoxiaomei")},
        {QStringLiteral("大虎(东北话男声)"), QStringLiteral("dahu")},
    };
    return list;
}

// _applyTheme and refresh use the widget pointers without testing them, so everything they style
// has to be made before the _applyTheme call that ends this constructor.
VoiceSetting::VoiceSetting(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voiceSetting"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Title bar: back, title, and "重置" while a voice is stored.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 16, 0);
    _back = new QPushButton(QStringLiteral("‹"), bar);
    _back->setObjectName(QStringLiteral("voiceSettingBack"));
    _back->setFlat(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFixedSize(40, 40);
    connect(_back, &QPushButton::clicked, this, [this] {
        // Looked up at the click, since the page may not have been placed under a navigator while
        // it is being constructed. With none found the click does nothing.
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });
    _title = new QLabel(QStringLiteral("选择音效"), bar);
    _title->setObjectName(QStringLiteral("voiceSettingTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _reset = new QPushButton(QStringLiteral("重置"), bar);
    _reset->setObjectName(QStringLiteral("voiceSettingReset"));
    _reset->setFlat(true);
    _reset->setCursor(Qt::PointingHandCursor);
    connect(_reset, &QPushButton::clicked, this, &VoiceSetting::tapReset);
    barLayout->addWidget(_back);
    barLayout->addWidget(_title, 1);
    barLayout->addWidget(_reset);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport; otherwise the rows would stay at their
    // own preferred width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("voiceSettingContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(8);

    // Also collects the label in _headings, through which _applyTheme colours it. Capturing by
    // reference is fine only because the lambda is not kept beyond the constructor.
    auto heading = [&](const QString& label) {
        auto* h = new QLabel(label, content);
        _headings << h;
        column->addWidget(h);
    };
    heading(text("默认音效", &S::default_sound_effect));
    for (const char* name : {"思彤(儿童音支持中文)", "betty(美式英文女声)"}) {
        // Default rows get an empty value and no tap. The way back to them is tapReset, which
        // empties the stored voice and so marks both together.
        QWidget* row = _row(QString::fromUtf8(name), QString(), false, content);
        _defaultRows << row;
        column->addWidget(row);
    }
    column->addSpacing(8);
    heading(text("更多音效", &S::more_sound_effects));
    _subHeading = new QLabel(QStringLiteral("支持中文及中英文混合场景"), content);
    column->addWidget(_subHeading);

    _card = new QWidget(content);
    _card->setObjectName(QStringLiteral("voiceCard"));
    _card->setAttribute(Qt::WA_StyledBackground);
    auto* cardLayout = new QVBoxLayout(_card);
    cardLayout->setContentsMargins(0, 4, 0, 4);
    cardLayout->setSpacing(0);
    for (qsizetype i = 0; i < voiceList().size(); ++i) {
        const auto& [name, value] = voiceList().at(i);
        // Lines go between rows only, so the 23 voices get 22 lines and none above the first.
        if (i > 0) {
            auto* line = new QWidget(_card);
            line->setObjectName(QStringLiteral("voiceLine"));
            line->setAttribute(Qt::WA_StyledBackground);
            line->setFixedHeight(1);
            cardLayout->addWidget(line);
        }
        QWidget* row = _row(name, value, true, _card);
        _voiceRows << row;
        cardLayout->addWidget(row);
    }
    column->addWidget(_card);
    column->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    ThemeStore::bind(this, [this] { _applyTheme(); });
    _applyTheme();
}

QWidget* VoiceSetting::_row(const QString& name, const QString& value, bool tappable, QWidget* parent) {
    // The lambda holds its own copy of the value, because it runs long after the caller's string
    // may be gone.
    auto* row = new TapRow(tappable ? std::function<void()>([this, value] { tapVoice(value); }) : std::function<void()>(),
                           parent);
    // The name does two jobs in _styleRow: it is the id in the row's style sheet and it tells list
    // rows from default rows. The value "aiya" gives "voiceRow_aiya", so a value may only hold
    // characters that an id selector accepts.
    row->setObjectName(tappable ? QStringLiteral("voiceRow_") + value : QStringLiteral("defaultVoiceRow"));
    row->setProperty(kValueProperty, value);
    row->setMinimumHeight(48);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 0, 16, 0);
    auto* label = new QLabel(name, row);
    label->setObjectName(QStringLiteral("voiceName"));
    auto* check = new QLabel(QStringLiteral("✓"), row);
    check->setObjectName(QStringLiteral("voiceCheck"));
    rowLayout->addWidget(label, 1);
    rowLayout->addWidget(check);
    return row;
}

// Without UserTools the answer is an empty string, which the page shows as the defaults being in
// use.
QString VoiceSetting::_storedVoice() const {
    UserTools* tools = AppConfig::userTools();
    return tools ? tools->getVoice() : QString();
}

// The marks are drawn from what can be read back, not from what was tapped. If there is no
// UserTools to write to, the defaults therefore stay marked.
void VoiceSetting::_store(const QString& value) {
    if (UserTools* tools = AppConfig::userTools()) tools->setVoice(value);
    refresh();
}

void VoiceSetting::tapReset() { _store(QString()); }

// Nothing is stored until the dialog is confirmed. The page may be closed by then, hence the
// QPointer and the copied value in the callback.
void VoiceSetting::tapVoice(const QString& value) {
    QPointer<VoiceSetting> self(this);
    // The choice follows an ad prompt. The choice is stored before any ad is asked for; this
    // platform has no ad service, so nothing follows it.
    showConfirmDialog(
        [self, value] {
            if (self) self->_store(value);
        },
        this, text("您需要看一个广告，才能继续，是否继续", &S::tips_kanguanggao));
}

// With "aiya" stored, the reset button shows, both default rows lose their mark and only the row
// holding "aiya" gets one. A stored value that is not in the list marks no row, but can still be
// reset.
void VoiceSetting::refresh() {
    const QString stored = _storedVoice();
    _reset->setVisible(!stored.isEmpty());
    for (QWidget* row : _defaultRows) _styleRow(row, stored.isEmpty());
    for (QWidget* row : _voiceRows) _styleRow(row, !stored.isEmpty() && row->property(kValueProperty).toString() == stored);
}

// A chosen list row turns bold, a chosen default row gets a tinted background instead, and both
// take the primary colour and the tick.
void VoiceSetting::_styleRow(QWidget* row, bool chosen) {
    row->setProperty("chosen", chosen);
    const bool isList = row->objectName() != QStringLiteral("defaultVoiceRow");
    auto* label = row->findChild<QLabel*>(QStringLiteral("voiceName"));
    auto* check = row->findChild<QLabel*>(QStringLiteral("voiceCheck"));
    const QColor colour = chosen ? ThemeColor::colorPrimary.value() : ThemeColor::text1.value();
    TextStyle style = (chosen && isList ? ThemeText::body_bold_16 : ThemeText::body_16).withColor(colour);
    label->setStyleSheet(style.css());
    check->setStyleSheet(ThemeText::body_bold_16.withColor(ThemeColor::colorPrimary.value()).css());
    check->setVisible(chosen);
    // The id selector keeps the background on the row itself; a rule without it would also reach
    // the labels inside.
    row->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
                           .arg(row->objectName(),
                                chosen && !isList ? ThemeColor::colorPrimary20.value().name(QColor::HexArgb)
                                                  : QStringLiteral("transparent")));
}

// The colours are written into style sheet strings, so a new theme shows only after every string
// has been built again, the rows' through refresh.
void VoiceSetting::_applyTheme() {
    setStyleSheet(QStringLiteral("#voiceSetting, #voiceSettingContent { background: %1; }")
                      .arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
    _title->setStyleSheet(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css());
    _back->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 28px; color: %1; }")
                             .arg(ThemeColor::text1.value().name(QColor::HexArgb)));
    _reset->setStyleSheet(QStringLiteral("QPushButton { border: none; %1 }")
                              .arg(ThemeText::body_16.withColor(ThemeColor::colorPrimary.value()).css()));
    for (QLabel* h : _headings) h->setStyleSheet(ThemeText::headline_16.withColor(ThemeColor::text1.value()).css());
    _subHeading->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text2.value()).css());
    _card->setStyleSheet(QStringLiteral("#voiceCard { background: %1; border-radius: 12px; } #voiceLine { background: %2; }")
                             .arg(ThemeColor::surface1.value().name(QColor::HexArgb),
                                  ThemeColor::line.value().name(QColor::HexArgb)));
    refresh();
}
