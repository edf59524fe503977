#pragma once
// Request records of the AI endpoints: one chat message, an image question and a
// voice-generation request.
#include <QString>
#include <nlohmann/json.hpp>

#include "app_export.h"

// One chat message: {"role", "content"}; roles "system", "user", "assistant".
struct APP_EXPORT GptMessage {
    QString role;
    QString content;

    nlohmann::ordered_json toJson() const;
    static GptMessage fromJson(const nlohmann::ordered_json& j);
};

// The body of an image question. Serialised as "CCode", "Prompt", "Base64", "Source".
struct APP_EXPORT AiModel {
    QString CCode;
    QString Prompt;
    QString Source;  // a channel's wire name
    QString Base64;  // the image bytes in standard Base64, no data-URL prefix

    nlohmann::ordered_json toJson() const;
    static AiModel fromJson(const nlohmann::ordered_json& j);
};

// The body of a voice-generation request. "CCode" always goes out as "CN".
struct APP_EXPORT VoiceAiModel {
    QString CCode = QStringLiteral("CN");
    QString Voice;
    QString WenAn;
    qint64 UserId = 0;
    qint64 WorkId = 0;
    QString Source;
    QString Lang;  // "zh" or "en"

    nlohmann::ordered_json toJson() const;
};
