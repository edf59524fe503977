#pragma once
// The word card: a word or short text shown large, translated, read three times, added to
// the pupil's word book and explained by the AI. An AI answer opens in a second dialog and
// is published as a private work of the word book when that dialog closes.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/ai_model.h"
#include "models/all_work.h"
#include "models/to_work.h"

class DetailStore;
class QLabel;
class QPushButton;
class CircularProgress;
class TtsRepeat;

class APP_EXPORT SingleWordWidget : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFallbackCategory = QStringLiteral("小五下学期,英文,单词本");

    SingleWordWidget(const QString& word, const AllWork& work, QWidget* parent = nullptr);

    QString shownText() const { return _shownText; }
    QString askedWord() const { return _askedWord; }
    bool busy() const { return _busy; }
    DetailStore* store() const { return _store; }

    // The buttons' actions (the buttons call these).
    QCoro::Task<> onTranslate();
    QCoro::Task<> onSpeak();
    QCoro::Task<> onAddToWordBook();
    // One of "中文解释", "Explains", "Sample".
    QCoro::Task<> onAsk(QString button);

    static std::vector<GptMessage> _getPrompt(const QString& text);
    // The category path for a word added from the answer dialog.
    static QString _getCate(const QString& word);
    // The body published for an answer read while reading `work`.
    static class ApiPublishWorkBody publishBody(const QString& answer, const AllWork& work);
    // Publishes the answer as a private work.
    static QCoro::Task<> _doSaveProduct(QString answer, AllWork work);

    QLabel* textLabel() const { return _text; }
    QPushButton* addButton() const { return _addButton; }

private:
    QCoro::Task<> _showExplain(QString answer, QString channel);
    ToWork _wordBookEntry(qint64 userId, const QString& cate) const;
    void _readThreeTimes(const QString& text);
    void _setBusy(bool busy);

    QString _shownText;
    QString _askedWord;
    AllWork _work;
    bool _busy = false;
    DetailStore* _store;
    QLabel* _text = nullptr;
    QPushButton* _addButton = nullptr;
    CircularProgress* _progress = nullptr;
    QPointer<TtsRepeat> _repeat;
};
