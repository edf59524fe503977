/*
 * Builds the alert card, opens it through the dialog service and suspends until the service
 * reports how it was closed. The buttons do not answer the caller directly: each one dismisses the
 * card with a bool, and that value comes back as the result of the awaited call. The coroutine
 * then turns it into true, false or nothing.
 */
#include "widget/my_dialog/my_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/dialog/dialog_service.h"

// The text is taken by value, so the coroutine owns its copy and does not depend on the caller's
// string.
QCoro::Task<std::optional<bool>> MyDialog::showAlert(QString text) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("myAlert"));
    // Makes this plain widget paint the background that the style sheet gives it.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(280);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 20, 0, 0);
    layout->setSpacing(16);

    auto* title = new QLabel(text, card);
    title->setObjectName(QStringLiteral("alertTitle"));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(title);

    auto* rule = new QFrame(card);
    rule->setFixedHeight(1);
    layout->addWidget(rule);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* cancel = new QPushButton(QStringLiteral("取消"), card);
    cancel->setObjectName(QStringLiteral("alertCancel"));
    auto* divider = new QFrame(card);
    divider->setFixedWidth(1);
    auto* sure = new QPushButton(QStringLiteral("确定"), card);
    sure->setObjectName(QStringLiteral("alertSure"));
    sure->setDefault(true);
    for (QPushButton* b : {cancel, sure}) {
        b->setFixedHeight(46);
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
    }
    // Both buttons have stretch 1 and share the width equally; the divider keeps its single pixel
    // between them.
    row->addWidget(cancel, 1);
    row->addWidget(divider);
    row->addWidget(sure, 1);
    layout->addLayout(row);

    // The colours are read on each run of the callback, and the two hairlines share one colour so
    // that they look like a single frame.
    ThemeStore::bind(card, [card, title, rule, divider, cancel, sure] {
        card->setStyleSheet(QStringLiteral("#myAlert { background: %1; border-radius: 14px; }")
                                .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
        title->setStyleSheet(QStringLiteral("QLabel { background: transparent; %1 }").arg(ThemeText::body_bold_16.withColor(ThemeColor::text1.value()).css()));
        const QString line = ThemeColor::surfaceDisable.value().name(QColor::HexArgb);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(line));
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(line));
        cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; %1 }")
                                  .arg(ThemeText::body_16.withColor(ThemeColor::text1.value()).css()));
        sure->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; %1 }")
                                .arg(ThemeText::body_bold_16.withColor(ThemeColor::colorPrimary.value()).css()));
    });

    // The handlers hold a guarded pointer, which turns null once the card is deleted, so the
    // service is not handed a dangling card.
    QPointer<QWidget> guard(card);
    QObject::connect(cancel, &QPushButton::clicked, card, [guard] {
        if (guard) platform::DialogService::instance().dismissContent(guard, false);
    });
    QObject::connect(sure, &QPushButton::clicked, card, [guard] {
        if (guard) platform::DialogService::instance().dismissContent(guard, true);
    });

    platform::DialogOptions options;
    // Neither the mask nor the back action closes the alert, so in normal use the result comes
    // from one of the two buttons.
    options.clickMaskDismiss = false;
    options.backDismiss = false;
    options.animationMs = 250;
    const QVariant result = co_await platform::DialogService::instance().show(card, options);
    // The type is checked before the value is read, because an empty QVariant also converts to
    // false and a card closed some other way would look like "取消".
    if (result.metaType().id() == QMetaType::Bool) co_return result.toBool();
    co_return std::nullopt;
}
