#pragma once
// The text-generation service's reply. Every field is optional; a value of the wrong type
// fails decoding (AiJsonError).
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app_export.h"

struct APP_EXPORT QianwenModel {
    struct APP_EXPORT Message {
        std::optional<QString> role;
        std::optional<QString> content;
        static Message fromJson(const nlohmann::ordered_json& j);
        nlohmann::ordered_json toJson() const;
    };
    struct APP_EXPORT Choices {
        std::optional<QString> finishReason;
        std::optional<Message> message;
        static Choices fromJson(const nlohmann::ordered_json& j);
        nlohmann::ordered_json toJson() const;
    };
    struct APP_EXPORT Output {
        std::optional<std::vector<Choices>> choices;
        static Output fromJson(const nlohmann::ordered_json& j);
        nlohmann::ordered_json toJson() const;
    };
    struct APP_EXPORT Usage {
        std::optional<int64_t> totalTokens;
        std::optional<int64_t> outputTokens;
        std::optional<int64_t> inputTokens;
        static Usage fromJson(const nlohmann::ordered_json& j);
        nlohmann::ordered_json toJson() const;
    };

    std::optional<Output> output;
    std::optional<Usage> usage;
    std::optional<QString> requestId;

    static QianwenModel fromJson(const nlohmann::ordered_json& j);
    nlohmann::ordered_json toJson() const;

    // The content of the first choice's message of `output`, or none.
    std::optional<QString> firstContent() const;
};
