#pragma once
// A reply in the common chat-completions shape: the text of the app server's chat and
// vision answers and the chat-completions service's reply. Every field is optional; a
// value of the wrong type fails decoding (AiJsonError).
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app_export.h"

struct APP_EXPORT GPTVision {
    struct APP_EXPORT Message {
        std::optional<QString> role;
        std::optional<QString> content;
        // "refusal" must be null or absent.
        static Message fromJson(const nlohmann::ordered_json& j);
        nlohmann::ordered_json toJson() const;
    };
    struct APP_EXPORT Choices {
        std::optional<int64_t> index;
        std::optional<Message> message;
        // "logprobs" must be null or absent.
        std::optional<QString> finishReason;
        static Choices fromJson(const nlohmann::ordered_json& j);
        nlohmann::ordered_json toJson() const;
    };
    struct APP_EXPORT Usage {
        std::optional<int64_t> promptTokens;
        std::optional<int64_t> completionTokens;
        std::optional<int64_t> totalTokens;
        static Usage fromJson(const nlohmann::ordered_json& j);
        nlohmann::ordered_json toJson() const;
    };

    std::optional<QString> id;
    std::optional<QString> object;
    std::optional<int64_t> created;
    std::optional<QString> model;
    std::optional<std::vector<Choices>> choices;
    std::optional<Usage> usage;
    std::optional<QString> systemFingerprint;

    static GPTVision fromJson(const nlohmann::ordered_json& j);
    // Parses `text` as JSON first; throws on anything that is not a well-typed object.
    static GPTVision fromJsonText(const QString& text);
    nlohmann::ordered_json toJson() const;

    // The content of the first choice's message; none when there are no choices, no
    // message or a null content. A present but empty "choices" list throws AiJsonError.
    std::optional<QString> firstContent() const;
};
