/*
 * Holds four independent pieces of observable state, each backed by a Qt bindable property with a
 * getter, a setter, a QBindable accessor and a change signal. Views either connect to a signal or
 * bind through the accessor; both routes see the same stored value. No property looks at another,
 * so a caller that starts a request has to set the flag, the status and the answer itself.
 */
#pragma once
// The application's one observable read-aloud and ask-AI store, held by GlobalStore.
#include <QBindable>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>

#include "app_export.h"
#include "store/chat_tts_status.h"
#include "store/pdf_text_search_result.h"

class APP_EXPORT TTSRequestStore : public QObject {
    Q_OBJECT
public:
    explicit TTSRequestStore(QObject* parent = nullptr) : QObject(parent) {}

    // A cloud-voice request runs.
    bool ttsRequesting() const { return _ttsRequesting.value(); }
    // Assigning goes through the property: the value it already holds emits nothing, and a binding
    // installed earlier on it is removed.
    void setTtsRequesting(bool value) { _ttsRequesting = value; }
    QBindable<bool> bindableTtsRequesting() { return &_ttsRequesting; }

    ChatTTsStatus ttsStatus() const { return _ttsStatus.value(); }
    void setTtsStatus(ChatTTsStatus value) { _ttsStatus = value; }
    QBindable<ChatTTsStatus> bindableTtsStatus() { return &_ttsStatus; }

    // The answer the ask-AI dialog shows; empty while pending.
    QString aiAnswer() const { return _aiAnswer.value(); }
    void setAiAnswer(const QString& value) { _aiAnswer = value; }
    QBindable<QString> bindableAiAnswer() { return &_aiAnswer; }

    // The PDF viewer's search hits (kept as given).
    QList<PdfTextSearchResult> searchResults() const { return _searchResults.value(); }
    void setSearchResults(const QList<PdfTextSearchResult>& value) { _searchResults = value; }
    QBindable<QList<PdfTextSearchResult>> bindableSearchResults() { return &_searchResults; }

    // "ttsRequesting: …,\nttsStatus: …,\naiAnswer: …,\nsearchResults: […]\n    "
    QString toString() const;

Q_SIGNALS:
    // The properties emit these signals themselves, so a change that arrives through a binding is
    // announced as well as one made by a setter.
    void ttsRequestingChanged();
    void ttsStatusChanged();
    void aiAnswerChanged();
    void searchResultsChanged();

private:
    // The first macro argument must be the enclosing class, because the property finds its owner,
    // and so the signal, from its place inside it.
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TTSRequestStore, bool, _ttsRequesting, false, &TTSRequestStore::ttsRequestingChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(TTSRequestStore, ChatTTsStatus, _ttsStatus, ChatTTsStatus::stop,
                                         &TTSRequestStore::ttsStatusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TTSRequestStore, QString, _aiAnswer, &TTSRequestStore::aiAnswerChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TTSRequestStore, QList<PdfTextSearchResult>, _searchResults,
                               &TTSRequestStore::searchResultsChanged)
};
