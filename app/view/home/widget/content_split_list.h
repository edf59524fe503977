#pragma once
// A text listed sentence by sentence: each sentence can be read aloud, translated in place
// (and back), copied, drawn as an AI picture, and its words tapped to hear them, add them
// to the word book and open the word card.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"

class DetailStore;
class FillWord;
class QLabel;
class QVBoxLayout;
class TtsRepeat;

class APP_EXPORT ContentSplitList : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFallbackCategory = QStringLiteral("小五下学期,英文,单词本");

    ContentSplitList(const QStringList& lines, const AllWork& work, QWidget* parent = nullptr);

    const QStringList& lines() const { return _lines; }
    bool loading() const { return _loading; }
    DetailStore* store() const { return _store; }
    FillWord* wordsOf(int row) const;
    // Whether the row offers "AI画图".
    bool hasAiImageButton(int row) const;

    void onCopy(int row);
    void onRead(int row);
    QCoro::Task<> onTranslate(int row);
    QCoro::Task<> onAiImage(int row);
    QCoro::Task<> onWordTap(QString word);

    // The category an AI picture is published under: the path's last part becomes "AI图片".
    static QString aiImageCategory(const std::optional<QString>& category);
    // The drawing prompt of a sentence: list numbers, "#" and "*" removed, trimmed.
    static QString aiImagePrompt(const QString& sentence);
    static bool offersAiImage(const QString& sentence);

private:
    QCoro::Task<> _aiImage();
    void _showImage(const QString& address, const QString& sentence, const QString& channel);
    void _setLoading(bool loading);
    void _refreshRow(int row);

    QStringList _lines;
    QStringList _sourceLines;
    AllWork _work;
    QString _imageLine;
    bool _loading = false;
    DetailStore* _store;
    QWidget* _loadingRow = nullptr;
    QList<FillWord*> _rowWords;
    QList<QWidget*> _rowAiButtons;
    QPointer<TtsRepeat> _repeat;
};
