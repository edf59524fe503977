#pragma once
// One of the user's own work categories.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT CateModel {
public:
    std::optional<qint64> id;
    std::optional<qint64> userID;
    std::optional<qint64> status;
    std::optional<QString> name;
    std::optional<QString> photo;
    std::optional<bool> selected;  // not in JSON: the category picked in the chooser

    CateModel() = default;
    void fromJson(const nlohmann::ordered_json& json);  // throws ModelTypeError
    static CateModel from(const nlohmann::ordered_json& json) {
        CateModel m;
        m.fromJson(json);
        return m;
    }
    nlohmann::ordered_json toJson() const;
    bool operator==(const CateModel&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const CateModel& v) { j = v.toJson(); }
