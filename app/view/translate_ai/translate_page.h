#pragma once
// The Translate tab (placeholder until the translation page lands).
#include "view/placeholder_page.h"

class APP_EXPORT TranslatePage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit TranslatePage(QWidget* parent = nullptr);
};
