/*
 * Builds a panel of chips below an empty strip and closes itself through the dialog service,
 * either on a chip's click or on a press outside the panel. The chips are made once from the given
 * entries, and their order fixes the index that is reported.
 */
#include "view/home/widget/grade_expand.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/dialog/dialog_service.h"
#include "platform/widgets/flow_layout.h"

GradeExpand::GradeExpand(QList<IdNameModel> items, int selectedIndex, int topOffset, std::function<void(int)> onSelected,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("gradeExpand"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(topOffset);
    auto* panel = new QWidget(this);
    _panel = panel;
    panel->setObjectName(QStringLiteral("gradeExpandPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto* flow = new platform::FlowLayout(panel, 10, 10);
    flow->setContentsMargins(16, 14, 16, 18);
    column->addWidget(panel);
    for (int i = 0; i < items.size(); ++i) {
        // An entry without a name still gets a chip, so chip numbers stay equal to entry indexes.
        auto* chip = new QPushButton(items[i].name.value_or(QString()), panel);
        chip->setObjectName(QStringLiteral("expandChip%1").arg(i));
        chip->setCursor(Qt::PointingHandCursor);
        // A selectedIndex outside the list, such as -1, highlights no chip.
        const bool chosen = i == selectedIndex;
        chip->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 16px; padding: 7px 16px; }")
                                .arg(ThemeText::body_14.withColor(chosen ? Qt::white : ThemeColor::text1.value()).css(),
                                     (chosen ? ThemeColor::colorPrimary : ThemeColor::surface3).value().name(QColor::HexArgb)));
        // The index and the callback are captured by value, so after the dismissal nothing is read
        // from the panel's members.
        connect(chip, &QPushButton::clicked, this, [this, i, onSelected] {
            platform::DialogService::instance().dismissContent(this);
            if (onSelected) onSelected(i);
        });
        flow->addWidget(chip);
        _chips.append(chip);
    }
    panel->setStyleSheet(QStringLiteral("#gradeExpandPanel { background: %1; border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }")
                             .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
}

// The test is needed because a press in a gap between chips is passed up from the panel to this
// widget and must not close it.
void GradeExpand::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) platform::DialogService::instance().dismissContent(this);
}
