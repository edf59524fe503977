#include "view/home/home_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "generated/l10n.h"
#include "platform/navigator/navigator.h"
#include "view/pdf/learning_content_page.h"
#include "view/player/audio_list_page.h"

HomePage::HomePage(SwitchTab onSwitchTab, QWidget* parent)
    : PlaceholderPage(S::hasCurrent() ? S::current().tab_title1() : QStringLiteral("学习"), parent),
      _onSwitchTab(std::move(onSwitchTab)) {
    setObjectName(QStringLiteral("homePage"));
    // Until the category grid is here: the audio books of the first grade's Chinese and English.
    auto* audio = new QPushButton(QStringLiteral("有声课本"), this);
    audio->setObjectName(QStringLiteral("audioListEntry"));
    audio->setCursor(Qt::PointingHandCursor);
    connect(audio, &QPushButton::clicked, this, [this] {
        if (auto* navigator = platform::Navigator::global())
            navigator->open(new AudioListPage(QStringLiteral("一年级,语文,有声课本;一年级,英语,有声课本")));
    });
    body()->addWidget(audio, 0, Qt::AlignHCenter);
    // The textbook library.
    auto* textbooks = new QPushButton(QStringLiteral("学习内容"), this);
    textbooks->setObjectName(QStringLiteral("textbookLibraryEntry"));
    textbooks->setCursor(Qt::PointingHandCursor);
    connect(textbooks, &QPushButton::clicked, this, [] {
        if (auto* navigator = platform::Navigator::global()) navigator->open(new LearningContentPage());
    });
    body()->addWidget(textbooks, 0, Qt::AlignHCenter);
}

void HomePage::switchTab(ChatChannel channel) {
    if (_onSwitchTab) _onSwitchTab(channel);
}
