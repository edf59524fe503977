/*
 * Ties each channel to its wire name and its display name. The two switches hold the texts, and
 * the list of values lets the reverse lookup go through the same wire names instead of a second
 * table. A new channel needs an entry in the enum, in the list with its size, and in both
 * switches.
 */
#include "models/chat_channel.h"

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const std::array<ChatChannel, 6>& chatChannelValues() {
    static const std::array<ChatChannel, 6> values{ChatChannel::gpt,  ChatChannel::gemini, ChatChannel::deeps,
                                                   ChatChannel::ali,  ChatChannel::kimi,   ChatChannel::baidu};
    return values;
}

QString chatChannelName(ChatChannel channel) {
    switch (channel) {
        case ChatChannel::gpt: return QStringLiteral("gpt");
        case ChatChannel::gemini: return QStringLiteral("gemini");
        case ChatChannel::deeps: return QStringLiteral("deeps");
        case ChatChannel::ali: return QStringLiteral("ali");
        case ChatChannel::kimi: return QStringLiteral("kimi");
        case ChatChannel::baidu: return QStringLiteral("baidu");
    }
    // Reached just for a value outside the enum, such as one cast from an integer; the result is a
    // null string.
    return {};
}

QString chatChannelDisplayName(ChatChannel channel) {
    switch (channel) {
        case ChatChannel::gpt: return QStringLiteral("ChatGPT");
        case ChatChannel::gemini: return QStringLiteral("Gemini");
        case ChatChannel::deeps: return QStringLiteral("Deepseek");
        case ChatChannel::ali: return QStringLiteral("阿里千问");
        case ChatChannel::kimi: return QStringLiteral("Kimi");
        case ChatChannel::baidu: return QStringLiteral("文言一心");
    }
    return {};
}

QString chatChannelToString(ChatChannel channel) { return QStringLiteral("ChatChannel.") + chatChannelName(channel); }

// The match is exact and case-sensitive: "gpt" is found, while "GPT", "ChatGPT" and
// "ChatChannel.gpt" give none.
std::optional<ChatChannel> chatChannelFromName(const QString& name) {
    for (ChatChannel c : chatChannelValues())
        if (chatChannelName(c) == name) return c;
    return std::nullopt;
}
