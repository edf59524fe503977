#include "view/home/home_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "models/all_work.h"
#include "network/home_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "view/home/detail_page.h"
#include "view/pdf/learning_content_page.h"
#include "view/player/audio_list_page.h"

namespace {

// TEMPORARY, until the study home and its work list are part of the program: opens the
// reader on the demo works of the development server.
QCoro::Task<> openDemoReader(QPointer<QWidget> from) {
    QList<AllWork> works;
    try {
        const nlohmann::ordered_json reply = co_await HomeRepository::getMyPlaylist(QStringLiteral("阅读示例,全部"), 0);
        if (reply.is_object() && reply.value("code", -1) == 0 && reply["data"].is_array())
            for (const auto& w : reply["data"]) works.append(AllWork::from(w));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("demo works: ") + QString::fromUtf8(e.what()));
    }
    if (!from) co_return;
    if (works.isEmpty()) {
        platform::DialogService::instance().toast(QStringLiteral("暂无数据"));
        co_return;
    }
    platform::Navigator* nav = platform::Navigator::of(from) ? platform::Navigator::of(from) : platform::Navigator::global();
    if (nav) nav->open(new DetailPage(0, works));
}

}  // namespace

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
    // TEMPORARY entry to the reader (replaced by the work list).
    auto* reader = new QPushButton(QStringLiteral("阅读示例作品"), this);
    reader->setObjectName(QStringLiteral("homeDemoReader"));
    reader->setCursor(Qt::PointingHandCursor);
    ThemeStore::bind(reader, [reader] {
        reader->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 8px; padding: 12px 24px; }")
                                  .arg(ThemeText::body_16.withColor(ThemeColor::text1.value()).css(),
                                       ThemeColor::surface1.value().name(QColor::HexArgb)));
    });
    connect(reader, &QPushButton::clicked, this,
            [this] { platform::fireAndForget(openDemoReader(QPointer<QWidget>(this)), "HomePage.openDemoReader"); });
    body()->addWidget(reader, 0, Qt::AlignHCenter);
}

void HomePage::switchTab(ChatChannel channel) {
    if (_onSwitchTab) _onSwitchTab(channel);
}
