#pragma once
// Operations on the text of a work or an AI answer: sentences, spoken maths, markdown and
// maths detection, line joining, and the category rules for showing and tapping a text.
#include <QString>
#include <QStringList>

#include "app_export.h"

class QWidget;

class APP_EXPORT WenAnUtil {
public:
    // The text cut into sentences, formulas spoken as words (Chinese unless `lang` is
    // "en"), one sentence a line.
    static QString wenAnMathToListAddBack(const QString& lang, const QString& text);
    // The line with its operators as spoken words.
    static QString processMathLine(const QString& line, bool chinese);

    static bool isDanCiBen(const QString& category);
    static bool tapDisabled(const QString& category);
    static bool hideWenAn(const QString& category, const QString& photoFileName);

    // Opens the small "机器朗读" popup over `anchor`; choosing it reads `text` with the
    // system voice. Does nothing when the anchor is not on screen. Returns at once.
    static void showSpeakMenu(QWidget* anchor, QWidget* context, const QString& text);

    QStringList wenAnToList(const QString& text) const;
    QString normalizeNewlines(const QString& text) const;
    bool containsMarkdown(const QString& text) const;
    bool hasComplexMathFormula(const QString& text) const;
};
