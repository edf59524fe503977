#pragma once
// Views shared by the AI screens.
#include <QWidget>

#include "app_export.h"

class QVariantAnimation;

class APP_EXPORT CommonWidgets {
public:
    // The "thinking" row: a head icon and three dots in colorPrimary whose opacities follow
    // the caller's repeating controller (value 0 → 1): the icon pulses three times a
    // period, each dot 0.2 of a period behind the one before.
    static QWidget* buildThinkingAnimation(QVariantAnimation* controller, QWidget* parent = nullptr);

    // The ease-in-out curve of the animation.
    static double easeInOut(double t);
    // Opacity of the icon at controller value v.
    static double iconOpacity(double v);
    // Opacity of dot i (0, 1, 2) at controller value v.
    static double dotOpacity(double v, int i);
};
