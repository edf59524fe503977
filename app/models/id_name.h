/*
 * Carries a record of optional fields between JSON and the program, where from builds a new value
 * through fromJson and the free to_json hands writing over to toJson.
 */
#pragma once
// One node of the grade, subject and unit tree.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT IdNameModel {
public:
    std::optional<qint64> id;
    std::optional<qint64> userID;
    std::optional<qint64> status;
    std::optional<qint64> type;
    std::optional<QString> name;
    std::optional<QString> photo;

    IdNameModel() = default;
    IdNameModel(qint64 id_, QString name_) : id(id_), name(std::move(name_)) {}
    void fromJson(const nlohmann::ordered_json& json);  // throws ModelTypeError
    // Decodes into a local, so a throw gives the caller no half-filled record, unlike fromJson on
    // an existing object.
    static IdNameModel from(const nlohmann::ordered_json& json) {
        IdNameModel m;
        m.fromJson(json);
        return m;
    }
    nlohmann::ordered_json toJson() const;
    bool operator==(const IdNameModel&) const = default;
};

// nlohmann finds this by argument-dependent lookup, so it must stay in the type's own namespace.
inline void to_json(nlohmann::ordered_json& j, const IdNameModel& v) { j = v.toJson(); }
