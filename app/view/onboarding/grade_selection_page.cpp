/*
 * Shows the last onboarding step, where a grade is picked, stored and onboarding is marked as
 * finished. _grades, _chosen and _loading hold the state, and _rebuild redraws the tile area and
 * the confirm button from them, so a change to any of the three has to be followed by a call to
 * it. Loading falls back to a built-in list, and confirming goes through to the end even when a
 * step fails, so that a network fault does not hold the user here.
 */
#include "view/onboarding/grade_selection_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "network/home_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "tools/grade_tools.h"
#include "tools/onboarding_tools.h"
#include "tools/subject_bridge_tools.h"
#include "tools/user_tools.h"
#include "view/onboarding/choice_tile.h"

GradeSelectionPage::GradeSelectionPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gradeSelectionPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 0, 32, 24);
    column->setSpacing(12);
    column->addSpacing(60);
    auto* head = new QHBoxLayout();
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("\u2190"));
    back->setAutoRaise(true);
    auto* counter = new QLabel(QStringLiteral("3/3"), this);
    head->addWidget(back);
    head->addStretch(1);
    head->addWidget(counter);
    column->addLayout(head);
    auto* title = new QLabel(QStringLiteral("📚 选择您的年级"), this);
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(QStringLiteral("帮助我们为您推荐合适的学习内容"), this);
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(subtitle);
    column->addSpacing(60);
    _area = new QWidget(this);
    _area->setObjectName(QStringLiteral("gradeArea"));
    // _rebuild casts this layout to QVBoxLayout and refills it, so it must exist, with this type,
    // before the first rebuild.
    new QVBoxLayout(_area);
    column->addWidget(_area, 1);
    _confirm = new QPushButton(QStringLiteral("确认选择"), this);
    _confirm->setObjectName(QStringLiteral("confirmButton"));
    _confirm->setFixedHeight(50);
    _confirm->setCursor(Qt::PointingHandCursor);
    column->addWidget(_confirm);
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto* navigator = platform::Navigator::of(this)) navigator->popPage(this);
    });
    connect(_confirm, &QPushButton::clicked, this, [this] { platform::fireAndForget(_onConfirmPressed(), "confirm grade"); });
    // Bound after _area and _confirm are made, because the callback uses both.
    ThemeStore::bind(this, [this, title, subtitle, counter] {
        setStyleSheet(QStringLiteral("#gradeSelectionPage { background: %1; }").arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
        title->setStyleSheet(ThemeText::headline_24.withColor(ThemeColor::text1.value()).css());
        subtitle->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
        counter->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
        _confirm->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 12px; } QPushButton:disabled { background: %3; }")
                                    .arg(ThemeText::body_bold_16.withColor(Qt::white).css(),
                                         ThemeColor::colorPrimary.value().name(QColor::HexArgb),
                                         ThemeColor::surfaceDisable.value().name(QColor::HexArgb)));
        // Notes get their colours when they are created, so a theme change needs new ones.
        _rebuild();
    });
    // Last, because the coroutine runs at once up to its first wait and calls _rebuild on the way.
    platform::fireAndForget(_loadGrades(), "GradeSelectionPage grades");
}

void GradeSelectionPage::choose(int index) {
    if (index < 0 || index >= _grades.size()) return;
    // The grade itself is kept and not its index, so the choice does not depend on positions in a
    // list that may be loaded again.
    _chosen = _grades[index];
    _rebuild();
}

// Also runs for the retry button. While _loading is set, the tiles are replaced by a note and the
// confirm button is disabled.
QCoro::Task<> GradeSelectionPage::_loadGrades() {
    QPointer<GradeSelectionPage> self(this);
    _loading = true;
    _rebuild();
    QList<IdNameModel> grades;
    bool fromServer = false;
    try {
        const auto reply = co_await HomeRepository::getGrades();
        if (!self) co_return;
        // A reply without a code counts as a failure, through the default of -1.
        if (reply.is_object() && reply.value("code", -1) == 0) {
            fromServer = true;
            if (reply.contains("data") && reply["data"].is_array())
                for (const auto& item : reply["data"]) grades.append(IdNameModel::from(item));
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("加载年级数据失败: ") + QString::fromUtf8(e.what()));
        if (!self) co_return;
        fromServer = false;
        // The exception may come from converting a row, after fromServer was set and some grades
        // were added; the partial list is dropped.
        grades.clear();
    }
    // A successful but empty reply stays empty and leads to the retry view; the built-in list
    // stands in only when the request failed.
    _grades = fromServer ? grades : GradeTools::getDefaultGradeList();
    _loading = false;
    _rebuild();
}

QCoro::Task<> GradeSelectionPage::_onConfirmPressed() {
    QPointer<GradeSelectionPage> self(this);
    if (!_chosen || _loading) co_return;
    auto& dialogs = platform::DialogService::instance();
    // Copied before the wait: the code from there to the event below uses locals and services, so
    // it still completes if the page is closed meanwhile.
    const IdNameModel grade = *_chosen;
    // A grade without an id is published and transferred as 1.
    const qint64 id = grade.id.value_or(1);
    dialogs.showLoading(QStringLiteral("正在设置您的学习偏好..."));
    try {
        // Stored before the network call, so the choice is kept even if the transfer fails.
        GradeTools::saveSelectedGrade(grade);
        if (UserTools* user = UserTools::instance()) user->setPublishGradeId(id);
        co_await SubjectBridgeTools::transferOnboardingToSubjectMgr(id);
        dialogs.dismissLoading();
        dialogs.toast(QStringLiteral("欢迎使用米澜AI棠溪！"), 3000);
    } catch (const std::exception& e) {
        dialogs.dismissLoading();
        dialogs.toast(QStringLiteral("设置失败，但不影响使用"));
        platform::logLine(QStringLiteral("Failed to transfer onboarding subjects: ") + QString::fromUtf8(e.what()));
    }
    // A block of its own, so onboarding is marked as finished after a failed transfer too, and a
    // storage error here does not stop the event or the closing.
    try {
        GradeTools::markGradeSelectionCompleted();
        OnboardingTools::setOnboardingStep(OnboardingStep::completed);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("storing the onboarding end: ") + QString::fromUtf8(e.what()));
    }
    // Sent before the page is tested, so listeners hear of the end even if the page has already
    // gone.
    AppConfig::eventBus()->fire(QStringLiteral("gradeSelectionCompleted"));
    if (!self) co_return;
    if (auto* navigator = platform::Navigator::of(this)) navigator->popPage(this);
}

// Clears the area and fills it with one of three contents: the loading note, the grid of grades,
// or the empty note with a retry button.
void GradeSelectionPage::_rebuild() {
    _confirm->setEnabled(_chosen.has_value() && !_loading);
    auto* layout = static_cast<QVBoxLayout*>(_area->layout());
    clearLayout(layout);
    auto note = [this](const QString& text) {
        auto* label = new QLabel(text, _area);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
        return label;
    };
    if (_loading) {
        layout->addWidget(note(QStringLiteral("\u231B\n正在加载年级信息...")));
    } else if (!_grades.isEmpty()) {
        auto* grid = new QGridLayout();
        grid->setSpacing(16);
        const int columns = AppConfig::tabletMode ? 8 : 3;
        QPointer<GradeSelectionPage> self(this);
        for (int i = 0; i < _grades.size(); ++i) {
            // Id and name must both match: two grades without ids compare equal by id, and the
            // name then tells them apart.
            const bool chosen = _chosen && _chosen->id == _grades[i].id && _chosen->name == _grades[i].name;
            // The tile passes its index, which fits the list it was built from, and choose checks
            // the range again. The tap leads to a rebuild that clears this very tile, which
            // clearLayout allows for by deleting later.
            auto* tile = new ChoiceTile(ChoiceTile::Look::grade, {_grades[i].name.value_or(QString())}, chosen, 2.5, [self, i] {
                if (self) self->choose(i);
            }, _area);
            tile->setObjectName(QStringLiteral("grade_%1").arg(i));
            // Fills row by row: with 3 columns, index 4 lands in row 1, column 1; with 8 columns,
            // in row 0, column 4.
            grid->addWidget(tile, i / columns, i % columns);
        }
        layout->addLayout(grid);
    } else {
        layout->addWidget(note(QStringLiteral("\u26A0\n暂无年级数据")));
        auto* retry = new QPushButton(QStringLiteral("重新加载"), _area);
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setFlat(true);
        connect(retry, &QPushButton::clicked, this, [this] { platform::fireAndForget(_loadGrades(), "reload grades"); });
        layout->addWidget(retry, 0, Qt::AlignHCenter);
    }
    // Takes up the remaining height so the content stays at the top; clearLayout removes it along
    // with the rest next time.
    layout->addStretch(1);
}
