#include "view/onboarding/welcome_intro_page.h"

#include "config/theme_store.h"
#include "view/onboarding/onboarding_placeholder.h"

WelcomeIntroPage::WelcomeIntroPage(QWidget* parent) : PlaceholderPage(QStringLiteral("欢迎"), parent) {
    setObjectName(QStringLiteral("welcomeIntroPage"));
    setAttribute(Qt::WA_StyledBackground);
    ThemeStore::bind(this, [this] { setStyleSheet(QStringLiteral("#welcomeIntroPage { background: %1; }").arg(ThemeColor::surfaceBg.value().name())); });
    addCloseButton(this);
}
