#pragma once
// A request to copy a work into a category.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT CopyWork {
public:
    std::optional<qint64> workId;
    std::optional<QString> myWorkCategory;  // JSON key "MyWorkCategory"

    CopyWork() = default;
    nlohmann::ordered_json toJson() const;
    bool operator==(const CopyWork&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const CopyWork& v) { j = v.toJson(); }
