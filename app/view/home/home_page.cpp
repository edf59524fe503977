#include "view/home/home_page.h"

#include "generated/l10n.h"

HomePage::HomePage(SwitchTab onSwitchTab, QWidget* parent)
    : PlaceholderPage(S::hasCurrent() ? S::current().tab_title1() : QStringLiteral("学习"), parent),
      _onSwitchTab(std::move(onSwitchTab)) {
    setObjectName(QStringLiteral("homePage"));
}

void HomePage::switchTab(ChatChannel channel) {
    if (_onSwitchTab) _onSwitchTab(channel);
}
