/*
 * Stacks a title, a fixed note and an initially empty column for further rows in the middle of the
 * page.
 */
#include "view/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "config/theme_store.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent), _title(title) {
    setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // This stretch and the equal one at the end share the spare height, which keeps the block
    // centred as rows are added to _body.
    layout->addStretch(1);
    _titleLabel = new QLabel(title, this);
    _titleLabel->setObjectName(QStringLiteral("placeholderTitle"));
    _titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(_titleLabel);
    _note = new QLabel(QStringLiteral("(placeholder)"), this);
    _note->setAlignment(Qt::AlignCenter);
    layout->addWidget(_note);
    _body = new QVBoxLayout();
    _body->setSpacing(12);
    layout->addLayout(_body);
    layout->addStretch(1);
    // Colours are read inside the callback, so each run takes the theme's values of that moment.
    ThemeStore::bind(this, [this] {
        _titleLabel->setStyleSheet(ThemeText::headline_24.withColor(ThemeColor::text1.value()).css());
        _note->setStyleSheet(ThemeText::body_14.withColor(ThemeColor::text3.value()).css());
    });
}

void PlaceholderPage::setTitle(const QString& title) {
    _title = title;
    _titleLabel->setText(title);
}
