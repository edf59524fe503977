#pragma once
// The reader's text over the photo: the work's text (or its translation) as tappable line
// chips in a scrolling area limited to the room the work's position leaves. A chip holding
// one word is read three times and opens the word card; a longer one is read once.
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app_export.h"
#include "models/all_work.h"

class FillSentence;
class QScrollArea;
class TtsRepeat;

class APP_EXPORT TextContent : public QWidget {
    Q_OBJECT
public:
    using Tap = std::function<void(const QString& shownText)>;

    TextContent(const AllWork& work, Tap onTap, QWidget* parent = nullptr);

    QString shownText() const { return _shownText; }
    // Between the work's text and its translation.
    void updateWenanForLocal();
    void updateWenan(const QString& text);
    void updateWenanForSlider(const QString& text);
    // The work changed (style, texts); the shown text stays.
    void setWork(const AllWork& work);
    const AllWork& work() const { return _work; }

    // The size of the view the text is laid over (the reader page) and its bottom inset.
    void setViewSize(const QSizeF& size, qreal bottomInset = 0);

    // The largest text area for a work's position on a view; nothing for an empty text.
    static std::optional<QSizeF> textAreaLimits(const AllWork& work, const QString& shownText, const QSizeF& view,
                                                qreal bottomInset = 0);
    // Whether a line, cleaned of special characters, is one word (one Chinese character or
    // one word of another language).
    static bool isOneWord(const QString& cleaned);

    FillSentence* sentences() const { return _sentences; }
    QScrollArea* scrollArea() const { return _scroll; }

    // A line chip was tapped.
    void onLineTap(const QString& line, int index);

Q_SIGNALS:
    // A chip with one word opened the word card with this word.
    void wordCardRequested(const QString& word);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void _show(const QString& text);
    void _relayout();

    AllWork _work;
    Tap _onTap;
    QString _shownText;
    QSizeF _view;
    qreal _bottomInset = 0;
    QScrollArea* _scroll = nullptr;
    FillSentence* _sentences = nullptr;
    QPointer<TtsRepeat> _repeat;
};

// The reader page reaches a work's text view through this name.
using TextContentState = TextContent;
