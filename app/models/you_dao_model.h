#pragma once
// The OCR-translation service's reply. Every field is optional; a value of the wrong type
// fails decoding (AiJsonError).
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app_export.h"

struct APP_EXPORT ResRegions {
    std::optional<QString> boundingBox;
    std::optional<int64_t> linesCount;
    std::optional<int64_t> lineheight;
    std::optional<QString> context;  // the recognised source text of the region
    std::optional<int64_t> linespace;
    std::optional<QString> tranContent;  // its translation

    static ResRegions fromJson(const nlohmann::ordered_json& j);
    nlohmann::ordered_json toJson() const;
};

struct APP_EXPORT YouDaoModel {
    std::optional<QString> orientation;
    std::optional<QString> lanFrom;
    std::optional<QString> textAngle;
    std::optional<QString> errorCode;
    std::optional<QString> lanTo;
    std::optional<QString> renderImage;  // "render_image": the translated picture as Base64
    std::optional<std::vector<ResRegions>> resRegions;

    static YouDaoModel fromJson(const nlohmann::ordered_json& j);
    nlohmann::ordered_json toJson() const;
};
