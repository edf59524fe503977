#pragma once
// A text to append to a work of a category (a saved word, sentence or translation).
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT ToWork {
public:
    std::optional<qint64> userId;
    std::optional<QString> wenAn;
    std::optional<QString> wenAnTran;
    std::optional<QString> cate;

    ToWork() = default;
    nlohmann::ordered_json toJson() const;
    bool operator==(const ToWork&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const ToWork& v) { j = v.toJson(); }
