/*
 * Prints the current channel as one labelled line, followed by an indented blank.
 */
#include "store/translate_ai_store.h"

TranslateAIStore::TranslateAIStore(QObject* parent) : QObject(parent) {}

QString TranslateAIStore::toString() const {
    return QStringLiteral("aiChannel: ") + chatChannelToString(aiChannel()) + QStringLiteral("\n    ");
}
