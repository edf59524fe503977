#pragma once
// The overlay settings of a work's text while it is placed or edited.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT TextModel {
public:
    std::optional<QString> title;
    std::optional<QString> x;  // numbers in text form
    std::optional<QString> y;
    std::optional<QString> color;
    std::optional<qint64> fontSize;
    std::optional<bool> skipAudioUpdate;

    TextModel() = default;
    void fromJson(const nlohmann::ordered_json& json);  // throws ModelTypeError
    static TextModel from(const nlohmann::ordered_json& json) {
        TextModel m;
        m.fromJson(json);
        return m;
    }
    nlohmann::ordered_json toJson() const;
    bool operator==(const TextModel&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const TextModel& v) { j = v.toJson(); }
