#pragma once
// Read-aloud status shared by the chat, the reader, the PDF viewer and the ask-AI dialog.
#include <QString>

enum class ChatTTsStatus { playing, stop };

// "ChatTTsStatus.playing" / "ChatTTsStatus.stop"
inline QString toString(ChatTTsStatus status) {
    return status == ChatTTsStatus::playing ? QStringLiteral("ChatTTsStatus.playing") : QStringLiteral("ChatTTsStatus.stop");
}
