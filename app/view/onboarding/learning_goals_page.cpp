/*
 * Collects the pupil's goals and subjects on one page whose `_step` switches between two views.
 * Handlers change the state (`_step`, `_goals`, `_subjectIds`, `_loading`, `_subjects`) and then
 * call `_rebuild`, which redraws the whole page from it; widgets never hold the selection
 * themselves. The subject list is requested as soon as the page is constructed, so it may already
 * be there when step two opens. Finishing stores both selections, while "稍后设置" in step two moves
 * on without storing; both routes end in `_navigateToGradeSelection`.
 */
#include "view/onboarding/learning_goals_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "network/home_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "tools/onboarding_tools.h"
#include "view/onboarding/choice_tile.h"
#include "view/onboarding/grade_selection_page.h"

// The key identifies a goal: it is what `toggleGoal` collects, what gets stored and what names the
// tile. Title and description are display text, so they can be reworded without touching stored
// choices, whereas a changed key no longer matches them.
QList<LearningGoal> LearningGoal::all() {
    return {
        {QStringLiteral("homework_help"), QStringLiteral("📝 作业辅导"),
         QStringLiteral("解答作业难题，提供详细解析 \n（建议下载我们的Windows或苹果电脑版本）")},
        {QStringLiteral("exam_prep"), QStringLiteral("📊 考试准备"), QStringLiteral("复习重点，模拟练习")},
        {QStringLiteral("language_learning"), QStringLiteral("🌍 语言学习"), QStringLiteral("英语翻译，口语练习")},
        {QStringLiteral("reading_comprehension"), QStringLiteral("📖 阅读理解"), QStringLiteral("文本分析，内容总结")},
        {QStringLiteral("knowledge_expansion"), QStringLiteral("🧠 知识拓展"), QStringLiteral("探索新领域，扩展视野")},
        {QStringLiteral("skill_improvement"), QStringLiteral("⚡ 技能提升"), QStringLiteral("学习方法，效率提升")},
    };
}

QString LearningGoalsPage::subjectEmoji(const QString& name) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("数学"), QStringLiteral("📐")},     {QStringLiteral("语文"), QStringLiteral("📝")},
        {QStringLiteral("英文"), QStringLiteral("🇬🇧")},    {QStringLiteral("物理"), QStringLiteral("⚛\uFE0F")},
        {QStringLiteral("化学"), QStringLiteral("🧪")},     {QStringLiteral("生物"), QStringLiteral("🔬")},
        {QStringLiteral("历史"), QStringLiteral("📚")},     {QStringLiteral("地理"), QStringLiteral("🌍")},
        {QStringLiteral("音乐"), QStringLiteral("🎵")},     {QStringLiteral("科学"), QStringLiteral("🔬")},
        {QStringLiteral("道法"), QStringLiteral("⚖\uFE0F")}, {QStringLiteral("美术"), QStringLiteral("🎨")},
        {QStringLiteral("体育"), QStringLiteral("⚽")},     {QStringLiteral("信息技术"), QStringLiteral("💻")},
        {QStringLiteral("通用技术"), QStringLiteral("🔧")}, {QStringLiteral("政治"), QStringLiteral("🏛\uFE0F")},
    };
    return table.value(name, QStringLiteral("📚"));
}

LearningGoalsPage::LearningGoalsPage(QWidget* parent) : QWidget(parent), _allGoals(LearningGoal::all()) {
    setObjectName(QStringLiteral("learningGoalsPage"));
    // A plain QWidget subclass does not paint a stylesheet background without this attribute;
    // `_rebuild` sets the page colour that way.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 16, 32, 24);
    column->setSpacing(12);
    auto* head = new QHBoxLayout();
    auto* backButton = new QToolButton(this);
    backButton->setObjectName(QStringLiteral("backButton"));
    backButton->setText(QStringLiteral("\u2190"));
    backButton->setAutoRaise(true);
    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("stepCounter"));
    head->addWidget(backButton);
    head->addStretch(1);
    head->addWidget(_counter);
    column->addLayout(head);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("goalsTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _subtitle = new QLabel(this);
    _subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    _progress = new QProgressBar(this);
    // Two steps, with `_rebuild` setting `_step + 1`: step 0 shows 1 of 2, a half-filled bar, and
    // step 1 shows it full.
    _progress->setRange(0, 2);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    column->addWidget(_progress);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #qt_scrollarea_viewport { background: transparent; }"));
    _content = new QWidget();
    _content->setObjectName(QStringLiteral("goalsContent"));
    // The layout has to be in place before `setWidget`, as QScrollArea expects. It stays for the
    // life of the page; `_rebuild` only empties and refills it.
    new QVBoxLayout(_content);
    scroll->setWidget(_content);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    _primary = new QPushButton(this);
    _primary->setObjectName(QStringLiteral("primaryButton"));
    _primary->setFixedHeight(50);
    _primary->setCursor(Qt::PointingHandCursor);
    column->addWidget(_primary);
    _later = new QPushButton(QStringLiteral("稍后设置"), this);
    _later->setObjectName(QStringLiteral("laterButton"));
    _later->setFlat(true);
    column->addWidget(_later, 0, Qt::AlignHCenter);
    connect(backButton, &QToolButton::clicked, this, [this] { back(); });
    connect(_primary, &QPushButton::clicked, this, [this] { _handleNext(); });
    connect(_later, &QPushButton::clicked, this, [this] { later(); });
    ThemeStore::bind(this, [this] { _rebuild(); });
    // A QCoro task starts running at once, up to its first suspension, so `_loadSubjectsFromAPI`
    // already calls `_rebuild` from inside this constructor. All the widgets that `_rebuild`
    // touches must therefore exist before this line.
    platform::fireAndForget(_loadSubjectsFromAPI(), "LearningGoalsPage subjects");
}

// Step 0 needs at least one goal, step 1 at least one subject. The same test enables the primary
// button and guards `_handleNext`.
bool LearningGoalsPage::_canProceed() const { return _step == 0 ? !_goals.isEmpty() : !_subjectIds.isEmpty(); }

void LearningGoalsPage::toggleGoal(const QString& key) {
    // `removeOne` returns false when the key is absent, and only then is it appended. The list
    // thus stays free of duplicates and in order of choosing: toggling A, B, A leaves just B.
    if (!_goals.removeOne(key)) _goals.append(key);
    _rebuild();
}

void LearningGoalsPage::toggleSubject(qint64 id) {
    if (!_subjectIds.removeOne(id)) _subjectIds.append(id);
    // A tile is given its selected state on construction, so a toggle becomes visible by building
    // the tiles again; this also updates the primary button.
    _rebuild();
}

// From step two this only returns to the goals; both selections are kept, since nothing but
// `_step` changes. From step one it pops the page, or does nothing if there is no navigator.
void LearningGoalsPage::back() {
    if (_step == 1) {
        _step = 0;
        _rebuild();
        return;
    }
    if (auto* navigator = platform::Navigator::of(this)) navigator->popPage(this);
}

void LearningGoalsPage::_handleNext() {
    // The method is public and can be called without the button, so the disabled state alone would
    // not stop an empty selection.
    if (!_canProceed()) return;
    if (_step == 0) {
        _step = 1;
        _rebuild();
        return;
    }
    platform::fireAndForget(_savePreferencesAndContinue(), "save onboarding");
}

// Skips the current step without asking for a selection. In step two it goes straight to the grade
// page, bypassing `_savePreferencesAndContinue`, so neither goals nor subjects are stored on this
// route.
void LearningGoalsPage::later() {
    if (_step == 0) {
        _step = 1;
        _rebuild();
        return;
    }
    _navigateToGradeSelection();
}

QCoro::Task<> LearningGoalsPage::_loadSubjectsFromAPI() {
    // The page can be destroyed while the request is pending. The guarded pointer lives in the
    // coroutine frame and turns null then, so it must be tested after the await before any member
    // is used.
    QPointer<LearningGoalsPage> self(this);
    _loading = true;
    _rebuild();
    try {
        const auto reply = co_await HomeRepository::getSubject(0);
        if (!self) co_return;
        QList<IdNameModel> subjects;
        // A missing code counts as -1 and so as a failure. Any reply that fails these checks
        // yields an empty list, which leads to the retry view without a toast; an exception shows
        // the toast and leaves the earlier `_subjects` in place.
        if (reply.is_object() && reply.value("code", -1) == 0 && reply.contains("data") && reply["data"].is_array())
            for (const auto& item : reply["data"]) subjects.append(IdNameModel::from(item));
        _subjects = subjects;
    } catch (const std::exception& e) {
        // Logging uses no member, so it can come before the check that the page still exists.
        platform::logLine(QStringLiteral("Failed to load subjects: ") + QString::fromUtf8(e.what()));
        if (!self) co_return;
        platform::DialogService::instance().toast(QStringLiteral("科目加载失败，请重试"));
    }
    // Reached after success and after a caught exception alike, so the waiting note always gives
    // way to the list or the retry view while the page lives.
    _loading = false;
    _rebuild();
}

QCoro::Task<> LearningGoalsPage::_savePreferencesAndContinue() {
    QPointer<LearningGoalsPage> self(this);
    try {
        // The order matters: an exception skips the calls after it, so the onboarding step is
        // advanced only when both stores have returned normally. The failure is logged and the
        // pupil still moves on.
        OnboardingTools::saveLearningGoals(_goals);
        OnboardingTools::saveSubjectPreferencesAsIds(_subjectIds);
        OnboardingTools::setOnboardingStep(OnboardingStep::gradeSelection);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("saving onboarding choices: ") + QString::fromUtf8(e.what()));
    }
    co_await platform::delay(0);
    // The page may have gone during the await, and the navigation call needs it alive.
    if (self) _navigateToGradeSelection();
}

void LearningGoalsPage::_navigateToGradeSelection() {
    platform::Navigator* navigator = platform::Navigator::of(this);
    if (!navigator) return;
    QPointer<LearningGoalsPage> self(this);
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine frame. Captures would live in the temporary lambda object, which
    // is gone once this statement ends, while the coroutine may still be suspended.
    platform::fireAndForget([](platform::Navigator* navigator, QPointer<LearningGoalsPage> self) -> QCoro::Task<> {
        // Named first: a temporary inside the awaited call would be destroyed twice (g++ 12).
        std::function<bool(QWidget*)> keep = [self](QWidget* page) { return page != self.data(); };
        co_await navigator->pushAndRemoveUntil(new GradeSelectionPage(), keep);
    }(navigator, self), "to grade selection");
}

// Updates texts, progress and theme styles first, then empties the content area and fills it with
// one of four views: goals, waiting note, subject grid or retry. It reads only the current state,
// so it can be called after any change, including a theme change.
void LearningGoalsPage::_rebuild() {
    const bool goals = _step == 0;
    _counter->setText(QStringLiteral("%1/2").arg(_step + 1));
    _title->setText(goals ? QStringLiteral("🎯 您的学习目标") : QStringLiteral("📚 感兴趣的学科"));
    _subtitle->setText(goals ? QStringLiteral("选择您使用米澜棠溪的主要目的") : QStringLiteral("选择您主要学习的学科领域"));
    _progress->setValue(_step + 1);
    _primary->setText(goals ? QStringLiteral("下一步") : QStringLiteral("完成设置"));
    _primary->setEnabled(_canProceed());

    const QString primary = ThemeColor::colorPrimary.value().name(QColor::HexArgb);
    // The object name selector keeps the background on the page itself instead of passing it down
    // to the child widgets.
    setStyleSheet(QStringLiteral("#learningGoalsPage { background: %1; }").arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
    _title->setStyleSheet(ThemeText::headline_24.withColor(ThemeColor::text1.value()).css());
    _subtitle->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
    _counter->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
    _progress->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; } QProgressBar::chunk { background: %2; border-radius: 2px; }")
                                 .arg(ThemeColor::line.value().name(QColor::HexArgb), primary));
    _primary->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 12px; } QPushButton:disabled { background: %3; }")
                                .arg(ThemeText::body_bold_16.withColor(Qt::white).css(), primary,
                                     ThemeColor::surfaceDisable.value().name(QColor::HexArgb)));
    _later->setStyleSheet(QStringLiteral("QPushButton { %1 background: transparent; border: none; }")
                              .arg(ThemeText::body_14.withColor(ThemeColor::text2.value()).css()));

    // The cast holds because the constructor gave `_content` a QVBoxLayout and nothing replaces
    // it.
    auto* layout = static_cast<QVBoxLayout*>(_content->layout());
    clearLayout(layout);
    auto note = [this](const QString& text) {
        auto* label = new QLabel(text, _content);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text2.value()).css());
        return label;
    };
    // The tile callbacks are plain functions without a receiver object that would disconnect them,
    // so they check this pointer before calling into the page.
    QPointer<LearningGoalsPage> self(this);
    if (goals) {
        auto* grid = new QGridLayout();
        grid->setSpacing(16);
        const int columns = AppConfig::tabletMode ? 3 : 2;
        for (int i = 0; i < _allGoals.size(); ++i) {
            const LearningGoal& goal = _allGoals[i];
            // Copied, because the callback outlives this loop pass and must not refer to the list
            // element.
            const QString key = goal.key;
            auto* tile = new ChoiceTile(ChoiceTile::Look::goal, {goal.title, goal.description}, _goals.contains(key), 1.2,
                                        [self, key] {
                                            if (self) self->toggleGoal(key);
                                        }, _content);
            tile->setObjectName(QStringLiteral("goal_") + key);
            // Tiles fill row by row: with two columns, index 3 lands in row 1, column 1, and six
            // goals take three rows; with three columns they take two.
            grid->addWidget(tile, i / columns, i % columns);
        }
        layout->addLayout(grid);
        layout->addWidget(note(QStringLiteral("可以选择多个目标，帮助我们为您提供更好的服务")));
    } else if (_loading) {
        layout->addStretch(1);
        layout->addWidget(note(QStringLiteral("\u231B\n正在加载科目列表...")));
        // An empty subject list is only taken as a failure once loading has ended, which is why
        // `_loading` is tested before it.
        layout->addStretch(1);
    } else if (!_subjects.isEmpty()) {
        auto* grid = new QGridLayout();
        grid->setSpacing(16);
        const int columns = AppConfig::tabletMode ? 4 : 3;
        for (int i = 0; i < _subjects.size(); ++i) {
            const IdNameModel& s = _subjects[i];
            const qint64 id = s.id.value_or(0);
            const QString name = s.name.value_or(QString());
            auto* tile = new ChoiceTile(ChoiceTile::Look::subject, {subjectEmoji(name), name}, _subjectIds.contains(id), 1.0,
                                        [self, id] {
                                            if (self) self->toggleSubject(id);
                                        }, _content);
            tile->setObjectName(QStringLiteral("subject_%1").arg(id));
            grid->addWidget(tile, i / columns, i % columns);
        }
        layout->addLayout(grid);
        layout->addWidget(note(QStringLiteral("选择您感兴趣的学科，我们会为您推荐相关的学习资源")));
    } else {
        layout->addStretch(1);
        layout->addWidget(note(QStringLiteral("\u26A0\n科目加载失败，请重试")));
        auto* retry = new QPushButton(QStringLiteral("重新加载"), _content);
        retry->setObjectName(QStringLiteral("retryButton"));
        // The reload sets `_loading` and rebuilds, so this button gives way to the waiting note as
        // soon as it is pressed.
        connect(retry, &QPushButton::clicked, this, [this] { platform::fireAndForget(_loadSubjectsFromAPI(), "reload subjects"); });
        layout->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    // Takes up the spare height, so that a short grid stays at the top instead of being stretched.
    layout->addStretch(1);
}
