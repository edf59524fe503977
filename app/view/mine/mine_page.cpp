#include "view/mine/mine_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/navigator/navigator.h"
#include "view/settings/voice_setting.h"

MinePage::MinePage(QWidget* parent)
    : PlaceholderPage(S::hasCurrent() ? S::current().tab_title4() : QStringLiteral("我的"), parent) {
    setObjectName(QStringLiteral("minePage"));
    // The voice settings page, until the settings page that opens it lands.
    addEntry(QStringLiteral("选择音效"), [this] {
        if (auto* nav = platform::Navigator::of(this) ? platform::Navigator::of(this) : platform::Navigator::global())
            nav->open(new VoiceSetting());
    });
}

void MinePage::addEntry(const QString& title, std::function<void()> open) {
    auto* button = new QPushButton(title, this);
    button->setCursor(Qt::PointingHandCursor);
    ThemeStore::bind(button, [button] {
        button->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 8px; padding: 12px 24px; }")
                                  .arg(ThemeText::body_16.withColor(ThemeColor::text1.value()).css(),
                                       ThemeColor::surface1.value().name(QColor::HexArgb)));
    });
    connect(button, &QPushButton::clicked, this, [open] {
        if (open) open();
    });
    body()->addWidget(button, 0, Qt::AlignHCenter);
}
