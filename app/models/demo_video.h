#pragma once
// One entry of the demo-video list (read tolerantly from the asset file).
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT DemoVideo {
public:
    QString id;
    QString title;
    QString description;
    std::optional<QString> videoFileName;  // trimmed; null when missing or blank
    QString duration;
    QString thumbnail;
    QString introTitle;
    QString iconType;
    QString iconValue;
    bool showOnIntro = false;

    // Missing or null texts give ""; a text field of another type, or an "icon" that is not
    // an object, throws ModelTypeError.
    static DemoVideo fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const DemoVideo&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const DemoVideo& v) { j = v.toJson(); }
