#pragma once
// The reader's column of round buttons over the current work: ask the AI about the page, a
// quiz, the page's key points, the work's text as markdown with tap-to-read (when the reader
// hides it), and the page's own switches (picture side, translation, read aloud, line list).
// The reader makes a new one whenever the current work changes.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"

class DetailStore;
class QVBoxLayout;
class TTSRequestStore;
class TTSUtil;

class APP_EXPORT DetailMenuBtnsV2 : public QWidget {
    Q_OBJECT
public:
    struct Args {
        AllWork work;
        QString wenAn;
        bool hideWenan = false;
        bool textSide = true;
        bool hasMarkdown = false;
        std::optional<QImage> pageImage;
        QPointer<QWidget> captureKey;          // the rendered page
        QPointer<DetailStore> readerStore;     // the reader's works, for the text at merge time
        std::function<void()> onSwitchSide, onTranslate, onPlay, onStop, onShowLines;
    };
    explicit DetailMenuBtnsV2(Args args, QWidget* parent = nullptr);
    ~DetailMenuBtnsV2() override;

    // The work's id as text and "_detail": the prefix of the reader's answer-cache keys.
    QString msgIdBase() const;
    // The cache key of a typed question: the prefix, "_" and a hash of the whole question.
    QString questionKey(const QString& question) const;
    // The tags of the buttons shown, top to bottom (the read-aloud indicator included).
    QStringList shownTags() const;

    // The buttons' actions.
    QCoro::Task<> _handleQuiz();
    QCoro::Task<> _handleLearningPoint();
    QCoro::Task<> _startAIConversation();
    void _showAnswer();
    // Shows the answer dialog and produces the answer: the cached one, or the AI's, which is
    // then cached, recorded into the work's text on the server and read aloud.
    QCoro::Task<> showQA(QString question, QString key, QString cached, std::optional<QString> image);

    // Records a question and its answer into the text of the work with `workId`: the reader's
    // current text of that work (the menu's own when the reader is gone), saved on the server
    // and announced to the reader once the server took it.
    static QCoro::Task<> _updateArticleWithQA(AllWork work, QPointer<DetailStore> reader, QString question, QString answer);

private:
    QWidget* _button(const QString& tag, const QString& label, const QString& glyph, std::function<void()> press);
    void _rebuild();
    std::optional<QString> _captureRenderedImageForChat();
    static std::optional<QString> _createRenderedImageFile(const QImage& image);
    QCoro::Task<> _playMsg(QString answer, QString key);
    QWidget* _initBottomBtn(QWidget* dialog);
    QCoro::Task<> _onTapDown(QPoint at);
    bool _cacheable() const;

    Args _a;
    TTSUtil* _ttsUtil = nullptr;
    TTSRequestStore* _ttsStore = nullptr;
    QString _aiChannel = QStringLiteral("baidu");
    QPointer<QWidget> _answerKey;
    DetailStore* _store = nullptr;  // tap-to-read inside the "内容" dialog
    QVBoxLayout* _column = nullptr;
    QStringList _tags;
};
