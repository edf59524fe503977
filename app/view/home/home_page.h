#pragma once
// The Study tab (placeholder until the study home lands). It hands the tab-switch callback
// the channel the pupil picks for the tutor.
#include <functional>

#include "models/chat_channel.h"
#include "view/placeholder_page.h"

class APP_EXPORT HomePage : public PlaceholderPage {
    Q_OBJECT
public:
    using SwitchTab = std::function<void(ChatChannel)>;
    explicit HomePage(SwitchTab onSwitchTab, QWidget* parent = nullptr);

    // Asks the shell to open the tutor on `channel`.
    void switchTab(ChatChannel channel);

private:
    SwitchTab _onSwitchTab;
};

// The page's state is the page itself.
using HomePageState = HomePage;
