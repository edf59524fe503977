/*
 * Adds a themed, centred button to a placeholder page that pops this page from its navigator when
 * clicked.
 */
#include "view/onboarding/onboarding_placeholder.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/navigator/navigator.h"
#include "view/placeholder_page.h"

void addCloseButton(PlaceholderPage* page) {
    // Without a current localisation the literal serves as the label.
    auto* button = new QPushButton(S::hasCurrent() ? S::current().common_sure() : QStringLiteral("确定"), page);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setCursor(Qt::PointingHandCursor);
    ThemeStore::bind(button, [button] {
        button->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 8px; padding: 10px 32px; }")
                                  .arg(ThemeText::body_16.withColor(ThemeColor::colorBaseWhite.value()).css(),
                                       ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
    });
    // With the page as context object, the connection ends when the page is destroyed. Without a
    // navigator the click does nothing.
    QObject::connect(button, &QPushButton::clicked, page, [page] {
        if (auto* navigator = platform::Navigator::of(page)) navigator->popPage(page);
    });
    page->body()->addWidget(button, 0, Qt::AlignHCenter);
}
