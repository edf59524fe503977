#pragma once
// A thumbs-up request.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT Thumbup {
public:
    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<qint64> thumbUpCount;
    std::optional<qint64> workId;
    std::optional<QString> createTime;

    Thumbup() = default;
    nlohmann::ordered_json toJson() const;
    bool operator==(const Thumbup&) const = default;
    // "Thumbup[id=…, userId=…, thumbUpCount=…, workId=…, createTime=…, ]" (null shows as "null").
    QString toString() const;
};

inline void to_json(nlohmann::ordered_json& j, const Thumbup& v) { j = v.toJson(); }
