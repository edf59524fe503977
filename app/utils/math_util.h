#pragma once
// Finds and strips maths written with TeX delimiters: $$…$$, $…$, \(…\) and \[…\].
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "app_export.h"

class APP_EXPORT MathUtil {
public:
    // Display maths, inline maths (a "$" not next to another "$"), \( \) and \[ \];
    // multi-line and dot-all; built on first use and kept for the process.
    static const QRegularExpression& combinedMathRegex();

    static bool containsMathFormula(const QString& text);
    // Every formula, delimiters included, duplicates dropped, in order of first appearance.
    static QStringList extractMathFormulas(const QString& text);
    // The formula without the delimiters at its very start and end, trimmed.
    static QString removeMathDelimiters(const QString& formula);

private:
    static QStringList _extractWithPattern(const QRegularExpression& pattern, const QString& text);
};
