/*
 * Lists the request flag, status, answer and search hits as labelled text.
 */
#include "store/tts_request_store.h"

QString TTSRequestStore::toString() const {
    QStringList hits;
    for (const auto& r : _searchResults.value())
        hits << QStringLiteral("PdfTextSearchResult(%1, %2)").arg(r.pageNumber).arg(r.text);
    // All four values go in through one arg call, so a "%1" inside the answer stays as it is.
    return QStringLiteral("ttsRequesting: %1,\nttsStatus: %2,\naiAnswer: %3,\nsearchResults: [%4]\n    ")
        .arg(_ttsRequesting.value() ? QStringLiteral("true") : QStringLiteral("false"), ::toString(_ttsStatus.value()),
             _aiAnswer.value(), hits.join(QStringLiteral(", ")));
}
