/*
 * Holds the record as optional fields, so a missing value stays distinct from zero or empty text,
 * with from and to_json as thin wrappers over fromJson and toJson.
 */
#pragma once
// The user record. `password` and `token` are secrets: never log the record or its text form.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT UserInfo {
public:
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<qint64> role;
    std::optional<QString> password;
    // Text here, so a JSON number under "status" fails the read.
    std::optional<QString> status;
    std::optional<QString> avatar;
    // An integer, so leading zeros cannot be kept: 0042 would be held as 42.
    std::optional<qint64> passCode;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> token;
    std::optional<QString> userLang;

    UserInfo() = default;
    void fromJson(const nlohmann::ordered_json& json);  // throws ModelTypeError
    static UserInfo from(const nlohmann::ordered_json& json) {
        UserInfo u;
        u.fromJson(json);
        return u;
    }
    nlohmann::ordered_json toJson() const;
    bool operator==(const UserInfo&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const UserInfo& v) { j = v.toJson(); }
