#include "view/onboarding/welcome_intro_page.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/navigator/navigator.h"
#include "services/demo_service.h"
#include "view/demo/demo_video_player_page.h"
#include "view/onboarding/onboarding_placeholder.h"

namespace {

// One button per demo flagged for the introduction, each opening its video.
QCoro::Task<> addIntroDemos(QPointer<PlaceholderPage> page) {
    const QList<DemoVideo> demos = co_await DemoService::loadIntroDemos();
    if (!page) co_return;
    int at = 0;
    for (const DemoVideo& demo : demos) {
        auto* button = new QPushButton(demo.introTitle.isEmpty() ? demo.title : demo.introTitle, page);
        button->setObjectName(QStringLiteral("introDemo_") + demo.id);
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QPushButton::clicked, page, [page, demo] {
            if (auto* navigator = platform::Navigator::of(page)) navigator->open(new DemoVideoPlayerPage(demo));
        });
        page->body()->insertWidget(at++, button, 0, Qt::AlignHCenter);
    }
}

}  // namespace

WelcomeIntroPage::WelcomeIntroPage(QWidget* parent) : PlaceholderPage(QStringLiteral("欢迎"), parent) {
    setObjectName(QStringLiteral("welcomeIntroPage"));
    setAttribute(Qt::WA_StyledBackground);
    ThemeStore::bind(this, [this] { setStyleSheet(QStringLiteral("#welcomeIntroPage { background: %1; }").arg(ThemeColor::surfaceBg.value().name())); });
    addCloseButton(this);
    platform::fireAndForget(addIntroDemos(this), "intro demos");
}
