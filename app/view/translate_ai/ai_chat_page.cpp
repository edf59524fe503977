#include "view/translate_ai/ai_chat_page.h"

#include "generated/l10n.h"

namespace {
QString titleOf(MiravelType type) {
    if (!S::hasCurrent()) return type == MiravelType::ask ? QStringLiteral("问米澜") : QStringLiteral("语法");
    return type == MiravelType::ask ? S::current().tab_title2() : S::current().tab_title3();
}
}  // namespace

AiChatPage::AiChatPage(MiravelType type, QWidget* parent) : PlaceholderPage(titleOf(type), parent), _type(type) {
    setObjectName(type == MiravelType::ask ? QStringLiteral("askPage") : QStringLiteral("grammarPage"));
}

void AiChatPage::switchToPage(ChatChannel channel) { _channel = channel; }
