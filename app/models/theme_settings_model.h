#pragma once
// The user's theme choices: navigation colour, button colour and an optional background
// image. Immutable: every change makes a new value.
#include <QColor>
#include <QString>
#include <optional>

#include <nlohmann/json.hpp>

#include "app_export.h"

struct APP_EXPORT ThemeSettingsModel {
    QColor navigationColor = QColor::fromRgba(0xFF2196F3);
    QColor buttonColor = QColor::fromRgba(0xFF2196F3);
    std::optional<QString> backgroundImagePath;
    bool useBackgroundImage = false;

    static ThemeSettingsModel defaultTheme() { return {}; }

    // Missing colours give blue 0xFF2196F3, a missing flag false, a missing path none.
    // A colour that is not an integer, a flag that is not a bool, or a path that is neither
    // a string nor null throws std::invalid_argument.
    static ThemeSettingsModel fromJson(const nlohmann::ordered_json& json);
    // {"navigationColor", "buttonColor", "backgroundImagePath", "useBackgroundImage"}
    nlohmann::ordered_json toJson() const;

    struct Changes {
        std::optional<QColor> navigationColor = std::nullopt;
        std::optional<QColor> buttonColor = std::nullopt;
        std::optional<QString> backgroundImagePath = std::nullopt;
        std::optional<bool> useBackgroundImage = std::nullopt;
        bool clearBackgroundImage = false;
    };
    // Each given value replaces the old one; clearBackgroundImage removes the path whatever
    // path is given with it.
    ThemeSettingsModel copyWith(const Changes& changes) const;

    bool operator==(const ThemeSettingsModel& other) const;
};
