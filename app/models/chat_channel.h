#pragma once
// The AI provider channels of the tutor and the app server's AI endpoints. The wire name
// (the member's name) goes into every "Source" field; screens show the display name.
#include <QString>
#include <array>
#include <optional>

#include "app_export.h"

enum class ChatChannel { gpt, gemini, deeps, ali, kimi, baidu };

// Every member in index order.
APP_EXPORT const std::array<ChatChannel, 6>& chatChannelValues();
// "gpt", "gemini", "deeps", "ali", "kimi", "baidu".
APP_EXPORT QString chatChannelName(ChatChannel channel);
// "ChatGPT", "Gemini", "Deepseek", "阿里千问", "Kimi", "文言一心".
APP_EXPORT QString chatChannelDisplayName(ChatChannel channel);
// "ChatChannel." followed by the name.
APP_EXPORT QString chatChannelToString(ChatChannel channel);
// The member with this wire name, or none.
APP_EXPORT std::optional<ChatChannel> chatChannelFromName(const QString& name);
