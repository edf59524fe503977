#include "view/translate_ai/translate_page.h"

#include "generated/l10n.h"

TranslatePage::TranslatePage(QWidget* parent)
    : PlaceholderPage(S::hasCurrent() ? S::current().translation() : QStringLiteral("翻译"), parent) {
    setObjectName(QStringLiteral("translatePage"));
}
