/*
 * Builds the confirmation card by hand, measures it against the window it will cover, and passes
 * it to the dialog service without waiting for an answer. The size has to be settled before the
 * card is opened, because the height is computed from the wrapped message at the card's final
 * width. The answer comes back only through the button handlers, which close the card through the
 * same service.
 */
#include "widget/dialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"

namespace {

// The size comes from the service's host, else from the window of `context`, else it is 980 by
// 730, so a null context is accepted.
QSize screenSize(QWidget* context) {
    QWidget* host = platform::DialogService::instance().host();
    if (!host && context) host = context->window();
    return host ? host->size() : QSize(980, 730);
}

}  // namespace

QWidget* showConfirmDialog(std::function<void()> confirm, QWidget* context, const QString& message,
                           const std::optional<QString>& sureTitle) {
    const S s = S::maybeOf(context).value_or(S::current());
    const QSize screen = screenSize(context);

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("confirmDialog"));
    card->setAttribute(Qt::WA_StyledBackground);
    // Leaves 30 pixels on each side: a 980 wide host gives a 920 wide card. Hosts narrower than
    // 160 still get 100.
    card->setFixedWidth(std::max(100, screen.width() - 60));
    card->setMinimumHeight(200);
    card->setMaximumHeight(int(screen.height() * 0.8));

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 20, 0, 0);
    layout->setSpacing(12);

    auto* title = new QLabel(s.common_tips(), card);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("confirmMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // Plain text keeps any markup in the message from being interpreted.
    text->setTextFormat(Qt::PlainText);
    auto* scroll = new QScrollArea(card);
    scroll->setWidget(text);
    // The label follows the width of the viewport and wraps there, so a long message scrolls only
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    auto* cancel = new QPushButton(s.common_cancel(), card);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto* sure = new QPushButton(sureTitle.value_or(s.common_sure()), card);
    sure->setObjectName(QStringLiteral("confirmSure"));
    for (QPushButton* b : {cancel, sure}) {
        b->setFixedHeight(50);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    layout->addLayout(buttons);

    // The card's natural height: the message as tall as it needs, within the limits.
    text->setFixedWidth(card->width() - 40);
    // Top margin, title, gap, message, gap, buttons and 8 spare pixels. With a title of 24 and a
    // message of 60 that is 20 + 24 + 12 + 60 + 12 + 50 + 8 = 186, which the clamp below raises to
    // 200.
    const int wanted = 20 + title->sizeHint().height() + 12 + text->heightForWidth(card->width() - 40) + 12 + 50 + 8;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: a host 200 high would give 160.
    card->setFixedHeight(std::clamp(wanted, 200, std::max(200, int(screen.height() * 0.8))));
    // The fixed width served only the measurement. Releasing it lets the scroll area resize the
    // label again.
    text->setMinimumWidth(0);
    text->setMaximumWidth(QWIDGETSIZE_MAX);

    // The theme colours are looked up inside the callback, so each run takes the current ones. The
    // cancel button uses literal colours and looks the same in every theme.
    ThemeStore::bind(card, [card, title, text, cancel, sure] {
        card->setStyleSheet(QStringLiteral("#confirmDialog { background: %1; border-radius: 12px; }")
                                .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
        title->setStyleSheet(QStringLiteral("QLabel { background: transparent; %1 }").arg(TextStyle{20, 700, ThemeColor::text1.value()}.css()));
        text->setStyleSheet(QStringLiteral("QLabel { background: transparent; %1 }").arg(TextStyle{16, 500, ThemeColor::text1.value()}.css()));
        cancel->setStyleSheet(QStringLiteral("QPushButton { background: #F8F8F8; color: #888888; border: none; "
                                             "border-bottom-left-radius: 12px; font-size: 16px; }"));
        sure->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                           "border-bottom-right-radius: 12px; font-size: 16px; }")
                                .arg(ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
    });

    QPointer<QWidget> guard(card);
    QObject::connect(cancel, &QPushButton::clicked, card, [guard] {
        if (guard) platform::DialogService::instance().dismissContent(guard);
    });
    // The card is dismissed before `confirm` runs, so the callback must not rely on the card. An
    // empty `confirm` is allowed and makes this button a plain close.
    QObject::connect(sure, &QPushButton::clicked, card, [guard, confirm] {
        if (guard) platform::DialogService::instance().dismissContent(guard);
        if (confirm) confirm();
    });

    platform::DialogOptions options;
    options.clickMaskDismiss = true;
    platform::DialogService::instance().open(card, options);
    return card;
}
