/*
 * Keeps one lazily made ChatTools and passes the greeting switch to and from the preference store.
 * instance() returns the object at once, while getInstance() also opens the store; until that has
 * worked, getGreet() answers true and setGreet() stores nothing.
 */
#include "tools/chat_tools.h"

#include "platform/prefs/preferences.h"
#include "tools/preference_kinds.h"

namespace {
ChatTools*& slot() {
    static ChatTools* s = nullptr;
    return s;
}
}  // namespace

QCoro::Task<ChatTools*> ChatTools::getInstance() {
    // A failed open throws before _prefs is set, so the next call tries again.
    if (slot() && slot()->_prefs) co_return slot();
    ChatTools* tools = instance();
    tools->_prefs = co_await platform::Preferences::getInstance();
    checkPreferenceKinds(tools->_prefs);
    co_return tools;
}

ChatTools* ChatTools::instance() {
    if (!slot()) slot() = new ChatTools();
    return slot();
}

bool ChatTools::getGreet() const {
    if (!_prefs) return true;
    return _prefs->getBool(kGreetingKey).value_or(true);
}

void ChatTools::setGreet(bool enabled) {
    if (_prefs) _prefs->setBool(kGreetingKey, enabled);
}
