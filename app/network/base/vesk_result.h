#pragma once
// The server's reply envelope {"code", "msg", "data"}; code 0 means success.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "app_export.h"

class APP_EXPORT vesk_result {
public:
    std::optional<QString> msg;
    std::optional<qint64> code;
    std::optional<QString> data;

    vesk_result() = default;
    // Reads "msg", "code", "data"; a value of another kind throws ModelTypeError.
    static vesk_result fromJson(const nlohmann::ordered_json& json);
    // {"msg", "code", "data"} in this order, nulls included.
    nlohmann::ordered_json toJson() const;
};
