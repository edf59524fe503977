#pragma once
// One sentence as a run of tappable words: Chinese text one character (one grapheme
// cluster, so a character outside the basic plane stays whole) per word, other text one
// blank-separated piece per word, punctuation included.
#include <QLabel>
#include <QString>
#include <QStringList>
#include <functional>

#include "app_export.h"

class APP_EXPORT FillWord : public QLabel {
    Q_OBJECT
public:
    using OnTap = std::function<void(const QString& word, int index)>;

    static constexpr int kMaxLines = 100;

    FillWord(const QString& text, OnTap onTap, QWidget* parent = nullptr);

    void setSentence(const QString& text);
    QString sentence() const { return _text; }
    const QStringList& words() const { return _words; }

    // The words of a text in its main language ("zh": characters, else blank-separated).
    static QStringList splitWords(const QString& text);
    // Taps the word at `index` (as a click on it would).
    void tapWord(int index);

private:
    void _build();

    QString _text;
    OnTap _onTap;
    QStringList _words;
};
