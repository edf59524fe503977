/*
 * Reads theme settings from JSON, writes them back and derives changed copies. fromJson builds on
 * a default-constructed value, so a missing key keeps its default, while a present key of the
 * wrong type throws. Colours travel as 32-bit ARGB integers in both directions.
 */
#include "models/theme_settings_model.h"

#include <stdexcept>

namespace {
QColor colourFrom(const nlohmann::ordered_json& json, const char* key) {
    // The default covers a missing key only; a key that is present with null fails the integer
    // check below.
    if (!json.contains(key)) return QColor::fromRgba(0xFF2196F3);
    const auto& v = json.at(key);
    if (!v.is_number_integer()) throw std::invalid_argument(std::string(key) + " is not an integer");
    // The mask keeps the low 32 bits, so signed and unsigned forms agree: -14575885 and 4280391411
    // both give 0xFF2196F3. fromRgba is used because building a QColor straight from a QRgb would
    // ignore the alpha byte.
    return QColor::fromRgba(static_cast<QRgb>(v.get<int64_t>() & 0xFFFFFFFFLL));
}
}  // namespace

ThemeSettingsModel ThemeSettingsModel::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw std::invalid_argument("theme settings are not an object");
    ThemeSettingsModel model;
    model.navigationColor = colourFrom(json, "navigationColor");
    model.buttonColor = colourFrom(json, "buttonColor");
    if (json.contains("backgroundImagePath")) {
        const auto& v = json.at("backgroundImagePath");
        if (v.is_string()) {
            model.backgroundImagePath = QString::fromStdString(v.get<std::string>());
        } else if (!v.is_null()) {
            // Null is let through and leaves the path empty, which matches what toJson writes for
            // no image.
            throw std::invalid_argument("backgroundImagePath is not a string");
        }
    }
    if (json.contains("useBackgroundImage")) {
        const auto& v = json.at("useBackgroundImage");
        if (!v.is_boolean()) throw std::invalid_argument("useBackgroundImage is not a bool");
        model.useBackgroundImage = v.get<bool>();
    }
    return model;
}

nlohmann::ordered_json ThemeSettingsModel::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Written unsigned, so an opaque colour appears as a positive number such as 4280391411.
    json["navigationColor"] = static_cast<uint32_t>(navigationColor.rgba());
    json["buttonColor"] = static_cast<uint32_t>(buttonColor.rgba());
    if (backgroundImagePath) {
        json["backgroundImagePath"] = backgroundImagePath->toStdString();
    } else {
        json["backgroundImagePath"] = nullptr;
    }
    json["useBackgroundImage"] = useBackgroundImage;
    return json;
}

ThemeSettingsModel ThemeSettingsModel::copyWith(const Changes& changes) const {
    ThemeSettingsModel next = *this;
    if (changes.navigationColor) next.navigationColor = *changes.navigationColor;
    if (changes.buttonColor) next.buttonColor = *changes.buttonColor;
    // An empty optional means "keep the old path", so it cannot also ask for removal; that is why
    // the separate clear flag exists.
    if (changes.backgroundImagePath) next.backgroundImagePath = changes.backgroundImagePath;
    if (changes.useBackgroundImage) next.useBackgroundImage = *changes.useBackgroundImage;
    // Must follow the path assignment, or a path given together with the flag would survive.
    if (changes.clearBackgroundImage) next.backgroundImagePath.reset();
    return next;
}

bool ThemeSettingsModel::operator==(const ThemeSettingsModel& other) const {
    // Compares the 8-bit ARGB values that toJson stores. QColor's own comparison also looks at the
    // colour model, so an HSV colour and an RGB colour that look the same would differ.
    return navigationColor.rgba() == other.navigationColor.rgba() && buttonColor.rgba() == other.buttonColor.rgba() &&
           backgroundImagePath == other.backgroundImagePath && useBackgroundImage == other.useBackgroundImage;
}
