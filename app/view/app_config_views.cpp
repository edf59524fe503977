// The view helpers of AppConfig: dropping the keyboard focus and the shared empty state.
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "platform/navigator/navigator.h"

void AppConfig::hideKeyboard() {
    platform::Navigator* navigator = navigatorKey();
    if (!navigator) return;
    QWidget* focused = QApplication::focusWidget();
    // Only a focused view below the navigator (not the navigator's own scope) loses it.
    if (!focused || focused == navigator || !navigator->isAncestorOf(focused)) return;
    focused->clearFocus();
}

QWidget* AppConfig::initEmpty(const QString& title, std::function<void()> ontap) {
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("emptyView"));
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    auto* button = new QToolButton(view);
    button->setObjectName(QStringLiteral("emptyRefresh"));
    button->setText(QStringLiteral("\u21BB"));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    auto* label = new QLabel(title, view);
    label->setObjectName(QStringLiteral("emptyTitle"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    QObject::connect(button, &QToolButton::clicked, view, [ontap] {
        if (ontap) ontap();
    });
    ThemeStore::bind(view, [button, label] {
        const QString colour = ThemeColor::text1.value().name(QColor::HexArgb);
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 28px; border: none; background: transparent; }").arg(colour));
        label->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text1.value()).css() + QStringLiteral(" background: transparent;"));
    });
    return view;
}
