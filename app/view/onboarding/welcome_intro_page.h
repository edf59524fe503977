#pragma once
// The first onboarding page (placeholder until onboarding lands): closes with its button.
#include "view/placeholder_page.h"

class APP_EXPORT WelcomeIntroPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit WelcomeIntroPage(QWidget* parent = nullptr);
};
