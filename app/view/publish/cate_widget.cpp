/*
 * Builds a sheet for choosing the grade, subject, category and, where offered, the AI voice of a
 * work, and hands the choice to a callback. The picks live in a CateWidgetStore: taps write to it,
 * its change signals run the refresh methods, and these rebuild the chips and rows from the
 * store's state. Only the no-voice flag is kept in the widget itself. Saving checks the picks,
 * writes their ids to AppConfig and the user tools, dismisses the sheet and then runs the
 * callback. The layouts must be built before the first refresh, because the refresh methods fill
 * them.
 */
#include "view/publish/cate_widget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "store/global_store.h"
#include "store/publish/cate_widget_store.h"
#include "tools/user_tools.h"
#include "widget/svg_icon_button.h"

namespace {

constexpr int kChipColumns = 4;
// Shared by the row layout and the scroll position in showEvent. That sum works only while rows
// have this fixed height and no spacing between them.
constexpr int kVoiceRowHeight = 44;

// A missing name becomes an empty string, which _save treats as "nothing chosen".
QString nameOf(const IdNameModel& m) { return m.name.value_or(QString()); }

// Falls back to a fixed text when no translation is loaded, so the sheet can be built without one.
QString saveText() { return S::hasCurrent() ? S::current().common_save() : QStringLiteral("保存"); }

QString chipStyle(bool on) {
    const QColor primary = ThemeColor::colorPrimary.value();
    return on ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px; padding: 4px 10px; }")
                    .arg(primary.name())
              : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid #c8c8c8; border-radius: 14px;"
                               " padding: 4px 10px; }")
                    .arg(ThemeColor::text1.value().name());
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(ThemeText::headline_16.withColor(ThemeColor::text1.value()).css() + QStringLiteral(" background: transparent;"));
    return label;
}

}  // namespace

CateWidget::CateWidget(Options options, OnSave onSave, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("cateWidget"));
    // Parented to the sheet, so the store is deleted along with it.
    _store = new CateWidgetStore(_options.detailName, _options.wenAn, this);
    // Must run before _buildView, which reads both the flag and showVoice. For this type the voice
    // block stays hidden and _save passes no voice.
    if (_options.type == QLatin1String("10")) {
        _noVoice = true;
        _options.showVoice = false;
        _store->setSoundCheckIndex(-1);
    }
    _buildView();
    // Connected after _buildView, since the slots use the grids created there. Subjects, details
    // and voices each listen to both their list and their index, because either one changes which
    // entry is highlighted.
    connect(_store, &CateWidgetStore::currentGradeIndexChanged, this, &CateWidget::_refreshGrades);
    connect(_store, &CateWidgetStore::subjectListChanged, this, &CateWidget::_refreshSubjects);
    connect(_store, &CateWidgetStore::currentSubjectIndexChanged, this, &CateWidget::_refreshSubjects);
    connect(_store, &CateWidgetStore::detailListChanged, this, &CateWidget::_refreshDetails);
    connect(_store, &CateWidgetStore::currentDetailIndexChanged, this, &CateWidget::_refreshDetails);
    connect(_store, &CateWidgetStore::soundCheckIndexChanged, this, &CateWidget::_refreshVoices);
    connect(_store, &CateWidgetStore::soundLoadingChanged, this, &CateWidget::_refreshVoices);
    connect(_store, &CateWidgetStore::soundListChanged, this, &CateWidget::_refreshVoices);
    // The store was created before the signals were connected, so its starting state has to be
    // drawn by hand once.
    _refreshGrades();
    _refreshSubjects();
    _refreshDetails();
    _refreshVoices();
}

CateWidget::~CateWidget() = default;

CateWidget* CateWidget::open(Options options, OnSave onSave, bool bottom) {
    auto* sheet = new CateWidget(std::move(options), std::move(onSave));
    auto& dialogs = platform::DialogService::instance();
    // The sheet takes the host's full width and 95% of its height, but at least 320: a host 800
    // high gives 760, one 300 high gives 320 rather than 285. Without a host the sheet keeps its
    // natural size.
    if (QWidget* host = dialogs.host()) sheet->setFixedSize(host->width(), std::max(320, int(host->height() * 0.95)));
    platform::DialogOptions dialogOptions;
    if (bottom) dialogOptions.aligned(platform::DialogAlignment::Bottom);
    dialogs.open(sheet, dialogOptions);
    return sheet;
}

void CateWidget::_buildView() {
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // object name in the selector keeps the style from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#cateWidget { background: %1; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                      .arg(ThemeColor::surfaceBg.value().name()));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 12, 16, 16);
    _column->setSpacing(8);

    auto* titleRow = new QHBoxLayout();
    // Offsets the close button on the right; without it the centred title would sit left of the
    // middle.
    titleRow->addSpacing(28);
    auto* title = new QLabel(QStringLiteral("设置作品类别"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css() + QStringLiteral(" background: transparent;"));
    titleRow->addWidget(title, 1);
    auto* close = new SvgIconButton(QStringLiteral("assets/images/icons/close.svg"), 22, ThemeColor::text1.value(), this);
    close->setObjectName(QStringLiteral("cateClose"));
    connect(close, &QToolButton::clicked, this, &CateWidget::_close);
    titleRow->addWidget(close);
    _column->addLayout(titleRow);

    // Makes one titled, scrollable chip section and returns its holder and its empty grid through
    // the reference parameters. _fillChips later finds the scroll area by walking up from the
    // grid's parent.
    auto block = [this](const QString& label, QWidget*& holder, QGridLayout*& grid) {
        holder = new QWidget(this);
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(sectionLabel(label, holder));
        auto* scroll = new QScrollArea(holder);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* inner = new QWidget(scroll);
        grid = new QGridLayout(inner);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(8);
        // The layout has to be set on the inner widget before it is given to the scroll area, as
        // the voice list below does too.
        scroll->setWidget(inner);
        v->addWidget(scroll);
        _column->addWidget(holder);
    };
    block(QStringLiteral("年级/Grade"), _gradeBlock, _gradeGrid);
    block(QStringLiteral("科目/Subject"), _subjectBlock, _subjectGrid);
    block(QStringLiteral("类别/Category"), _detailBlock, _detailGrid);
    if (_options.isKeySentence) _detailBlock->setVisible(false);

    _voiceBlock = new QWidget(this);
    auto* voice = new QVBoxLayout(_voiceBlock);
    voice->setContentsMargins(0, 0, 0, 0);
    auto* voiceHead = new QHBoxLayout();
    voiceHead->addWidget(sectionLabel(QStringLiteral("AI语音"), _voiceBlock));
    voiceHead->addStretch(1);
    _noVoiceBox = new QCheckBox(QStringLiteral("不需要语音"), _voiceBlock);
    // Set before the connection, so the starting value does not call setNoVoice.
    _noVoiceBox->setChecked(_noVoice);
    connect(_noVoiceBox, &QCheckBox::toggled, this, &CateWidget::setNoVoice);
    voiceHead->addWidget(_noVoiceBox);
    voice->addLayout(voiceHead);
    _voiceScroll = new QScrollArea(_voiceBlock);
    _voiceScroll->setWidgetResizable(true);
    _voiceScroll->setFrameShape(QFrame::NoFrame);
    _voiceScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _voiceScroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget(_voiceScroll);
    rows->setAutoFillBackground(false);
    _voiceRows = new QVBoxLayout(rows);
    _voiceRows->setContentsMargins(0, 0, 0, 0);
    _voiceRows->setSpacing(0);
    _voiceScroll->setWidget(rows);
    voice->addWidget(_voiceScroll, 1);
    _column->addWidget(_voiceBlock, 1);
    _voiceBlock->setVisible(_options.showVoice);
    // The voice block normally takes the spare height. When it is hidden this stretch does so
    // instead, keeping the save button at the bottom.
    if (!_options.showVoice) _column->addStretch(1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
    _column->addWidget(line);
    auto* save = new QPushButton(saveText(), this);
    save->setObjectName(QStringLiteral("cateSave"));
    save->setMinimumHeight(44);
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; font-size: 16px; }")
                            .arg(ThemeColor::colorPrimary.value().name()));
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    _column->addWidget(save);
}

void CateWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<CateWidget> self(this);
    // Waits 200 ms so that the rows are laid out: a scroll bar clamps its value to its range,
    // which is not known before that. Index 5 scrolls to 5 * 44 = 220, and -1 (no voice) to the
    // top. The QPointer covers a sheet that is deleted during the wait.
    platform::runLater(this, 200, [self] {
        if (self && self->_voiceScroll && self->_voiceBlock->isVisible())
            self->_voiceScroll->verticalScrollBar()->setValue(std::max(0, self->_store->soundCheckIndex()) * kVoiceRowHeight);
    });
}

void CateWidget::_fillChips(QGridLayout* grid, QWidget* block, const QStringList& names, int current,
                            std::function<void(int)> tap) {
    // takeAt hands over the layout item, so it is deleted here. The chip itself goes through
    // deleteLater because this often runs inside that chip's own click: the tap changes the store,
    // whose signal leads back here. Deleting it at once would destroy the sender while its signal
    // is still being handled.
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (int i = 0; i < names.size(); ++i) {
        auto* chip = new QPushButton(names[i], grid->parentWidget());
        chip->setObjectName(QStringLiteral("chip"));
        chip->setProperty("chipIndex", i);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chipStyle(i == current));
        connect(chip, &QPushButton::clicked, this, [tap, i] { tap(i); });
        // Fills row by row: chip 5 goes to row 5 / 4 = 1, column 5 % 4 = 1.
        grid->addWidget(chip, i / kChipColumns, i % kChipColumns);
    }
    // Rounds up, so 9 names give (9 + 3) / 4 = 3 rows and no names give 0.
    const int rows = (int(names.size()) + kChipColumns - 1) / kChipColumns;
    // An empty section disappears together with its title. The detail section needs the extra test
    // because a later list change would otherwise show it again in key sentence mode.
    block->setVisible(!names.isEmpty() && !(block == _detailBlock && _options.isKeySentence));
    // At most a few rows on screen; the rest scrolls.
    const int cap = block == _gradeBlock ? 2 : 3;
    const int shown = std::min(rows, cap);
    // The scroll area is not the direct parent, as its viewport lies between, so the loop climbs
    // until it finds it.
    QWidget* up = grid->parentWidget();
    while (up && !qobject_cast<QScrollArea*>(up)) up = up->parentWidget();
    // Allows 36 per row, the grid's spacing of 8 between rows and 2 spare: three rows give 108 +
    // 16 + 2 = 126. Changing the grid spacing means changing the 8 here.
    if (auto* scroll = qobject_cast<QScrollArea*>(up))
        scroll->setFixedHeight(shown * 36 + std::max(0, shown - 1) * 8 + 2);
}

void CateWidget::_refreshGrades() {
    QStringList names;
    int current = -1;
    // Each chip carries the store's own grade index, which may differ from its position in the
    // row. The loop turns the store's index into a position for the highlight, and the tap below
    // turns a position back into the store's index.
    const auto chips = CateWidgetStore::gradeChips();
    for (int i = 0; i < chips.size(); ++i) {
        names.append(nameOf(chips[i].second));
        if (chips[i].first == _store->currentGradeIndex()) current = i;
    }
    // The list is captured by value, since the tap comes long after this method has returned.
    _fillChips(_gradeGrid, _gradeBlock, names, current, [this, chips](int i) { _store->selectGrade(chips[i].first); });
}

void CateWidget::_refreshSubjects() {
    QStringList names;
    for (const IdNameModel& m : _store->subjectList()) names.append(nameOf(m));
    _fillChips(_subjectGrid, _subjectBlock, names, _store->currentSubjectIndex(), [this](int i) { _store->selectSubject(i); });
}

void CateWidget::_refreshDetails() {
    QStringList names;
    for (const IdNameModel& m : _store->detailList()) names.append(nameOf(m));
    _fillChips(_detailGrid, _detailBlock, names, _store->currentDetailIndex(), [this](int i) { _store->setCurrentDetailIndex(i); });
}

// Rebuilds the whole list on a change of voices, selection or loading state, which keeps the
// highlight and the play buttons in step with the store.
void CateWidget::_refreshVoices() {
    if (!_options.showVoice) return;
    while (QLayoutItem* item = _voiceRows->takeAt(0)) {
        // The stretch at the end of the list is an item without a widget, hence the test. Rows are
        // deleted later for the same reason as chips: a click inside a row can trigger this
        // rebuild.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const QList<VoiceEntry> list = _store->soundList();
    const QColor primary = ThemeColor::colorPrimary.value();
    for (int i = 0; i < list.size(); ++i) {
        auto* row = new QWidget(_voiceRows->parentWidget());
        row->setObjectName(QStringLiteral("voiceRow"));
        row->setFixedHeight(kVoiceRowHeight);
        row->setAttribute(Qt::WA_StyledBackground, true);
        const bool on = i == _store->soundCheckIndex();
        row->setStyleSheet(on ? QStringLiteral("#voiceRow { background: %1; border-radius: 8px; }")
                                    .arg(QColor(primary.red(), primary.green(), primary.blue(), 40).name(QColor::HexArgb))
                              : QStringLiteral("#voiceRow { background: transparent; }"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 0, 8, 0);
        auto* pick = new QPushButton(list[i].value(QStringLiteral("title")), row);
        pick->setFlat(true);
        pick->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; color: %1; font-size: 15px; }")
                                .arg(on ? primary.name() : ThemeColor::text1.value().name()));
        connect(pick, &QPushButton::clicked, this, [this, i] { _store->setSoundCheckIndex(i); });
        h->addWidget(pick, 1);
        // While a sample loads, the play icons of all rows turn grey, but only the row being
        // loaded shows the "…".
        const bool loadingHere = _store->soundLoading() && _store->soundIndex() == i;
        auto* play = new SvgIconButton(QStringLiteral("assets/common/sound_play.svg"), 20,
                                       _store->soundLoading() ? QColor(0xbd, 0xbd, 0xbd) : primary, row);
        play->setToolTip(loadingHere ? QStringLiteral("…") : QString());
        if (loadingHere) play->setText(QStringLiteral("…"));
        connect(play, &QToolButton::clicked, this, [this, i] { _store->playSample(i); });
        h->addWidget(play);
        _voiceRows->addWidget(row);
    }
    // Keeps a short list at the top instead of spreading its rows over the height. The next
    // rebuild removes it with the rows.
    _voiceRows->addStretch(1);
}

void CateWidget::setNoVoice(bool value) {
    _noVoice = value;
    if (!value) _store->setSoundCheckIndex(-1);
    // setChecked emits toggled, which calls this method again. The comparison ends that loop, and
    // it also lets code calling this method directly update the box.
    if (_noVoiceBox && _noVoiceBox->isChecked() != value) _noVoiceBox->setChecked(value);
}

// Leaves without running the callback or writing any ids.
void CateWidget::_close() { platform::DialogService::instance().dismissContent(this); }

// Each failed check shows a toast and returns with the sheet still open and nothing written, so
// the user can correct the choice.
void CateWidget::_save() {
    auto& dialogs = platform::DialogService::instance();
    if (_store->currentGradeIndex() == -1) {
        dialogs.toast(QStringLiteral("请选择学期\nPlease select a semester"));
        return;
    }
    const IdNameModel grade = _store->selecGrade();
    // Without an argument selectSubject returns the chosen subject; with an index, as the subject
    // chips call it, it makes the choice.
    const IdNameModel subject = _store->selectSubject();
    const IdNameModel detail = _store->selectDetail();
    if (nameOf(grade).isEmpty() || nameOf(subject).isEmpty() || nameOf(detail).isEmpty()) {
        dialogs.toast(QStringLiteral("请选择作品保存的类别"));
        return;
    }
    if (nameOf(grade) == QLatin1String("Demo")) {
        dialogs.toast(QStringLiteral("不可选择Demo分类发布"));
        return;
    }
    // Set in key sentence mode as well, unlike the publish detail id further down. A detail
    // without an id falls back to 131.
    AppConfig::currentCategoryId = detail.id.value_or(131);
    // Everything the callback needs is taken before the sheet goes.
    const OnSave onSave = _onSave;
    UserTools* tools = AppConfig::userTools();
    tools->setPublishGradeId(grade.id.value_or(0));
    tools->setPublishSubjectId(subject.id.value_or(0));
    std::optional<VoiceEntry> voice;
    const QList<VoiceEntry> sounds = _store->soundList();
    const int index = _store->soundCheckIndex();
    // Stays empty when voice is switched off, when nothing is picked (-1), or when the index no
    // longer fits the list.
    if (!_noVoice && index >= 0 && index < sounds.size()) voice = sounds[index];
    QString path, detailName;
    // Here the fixed label stands in for the category, both as the third part of the path and as
    // the name passed on. Otherwise names A, B and C give the path "A,B,C" and the name "C".
    if (_options.isKeySentence) {
        path = nameOf(grade) + QLatin1Char(',') + nameOf(subject) + QStringLiteral(",重点句子");
        detailName = QStringLiteral("重点句子");
    } else {
        tools->setPublishSublectDetailId(detail.id.value_or(0));
        path = QStringList{nameOf(grade), nameOf(subject), nameOf(detail)}.join(QLatin1Char(','));
        detailName = nameOf(detail);
    }
    // Dismissing may delete the sheet, so the code after this must use locals only, never members.
    // The callback therefore runs once the dismissal has been requested, and it may be empty.
    dialogs.dismissContent(this);
    if (onSave) onSave(path, detailName, voice);
}
