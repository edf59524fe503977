#pragma once
// A text centred in the user's chosen font, built on the given style.
#include <QLabel>

#include "app_export.h"
#include "config/theme_store.h"

class APP_EXPORT FontText : public QLabel {
    Q_OBJECT
public:
    FontText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
    // Applies the chosen font again (after the user picked another one).
    void refreshFont();

private:
    TextStyle _style;
};
