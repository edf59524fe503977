#pragma once
// The tutor tabs, Grammar and Ask (placeholder until the tutor chat page lands).
#include "models/chat_channel.h"
#include "view/placeholder_page.h"

enum class MiravelType { ask, grammar };

class APP_EXPORT AiChatPage : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AiChatPage(MiravelType type, QWidget* parent = nullptr);
    MiravelType type() const { return _type; }

    // Continues the conversation on `channel`.
    void switchToPage(ChatChannel channel);
    ChatChannel channel() const { return _channel; }

private:
    MiravelType _type;
    ChatChannel _channel = ChatChannel::gemini;
};

using AiChatPageState = AiChatPage;
