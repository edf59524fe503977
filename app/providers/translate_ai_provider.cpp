/*
 * Creates the store on first use as a child of the application object, and the guarded pointer
 * turns null once that object has deleted it.
 */
#include "providers/translate_ai_provider.h"

#include <QCoreApplication>
#include <QPointer>

#include "store/translate_ai_store.h"

TranslateAIStore* translateAIStore() {
    static QPointer<TranslateAIStore> store;
    if (!store) store = new TranslateAIStore(QCoreApplication::instance());
    return store.data();
}
