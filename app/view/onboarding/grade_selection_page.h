#pragma once
// The onboarding grade choice (placeholder until onboarding lands): closes with its button.
#include "view/placeholder_page.h"

class APP_EXPORT GradeSelectionPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit GradeSelectionPage(QWidget* parent = nullptr);
};
