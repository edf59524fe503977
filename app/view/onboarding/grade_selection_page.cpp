#include "view/onboarding/grade_selection_page.h"

#include "config/theme_store.h"
#include "view/onboarding/onboarding_placeholder.h"

GradeSelectionPage::GradeSelectionPage(QWidget* parent) : PlaceholderPage(QStringLiteral("选择年级"), parent) {
    setObjectName(QStringLiteral("gradeSelectionPage"));
    setAttribute(Qt::WA_StyledBackground);
    ThemeStore::bind(this, [this] { setStyleSheet(QStringLiteral("#gradeSelectionPage { background: %1; }").arg(ThemeColor::surfaceBg.value().name())); });
    addCloseButton(this);
}
