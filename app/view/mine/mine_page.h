#pragma once
// The Mine tab (placeholder until the personal area lands). Finished pages that belong
// under Mine are reached from its entries meanwhile.
#include <functional>

#include "view/placeholder_page.h"

class APP_EXPORT MinePage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit MinePage(QWidget* parent = nullptr);
    // Adds an entry that runs `open` when pressed.
    void addEntry(const QString& title, std::function<void()> open);
};
