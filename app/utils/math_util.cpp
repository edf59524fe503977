/*
 * Finds TeX formulas in a text with one combined pattern and strips their delimiters. Detection
 * and extraction share that pattern, so a text that tests positive also yields at least one
 * formula.
 */
#include "utils/math_util.h"

#include "utils/ecma_regex.h"

const QRegularExpression& MathUtil::combinedMathRegex() {
    // The "$$" branch stands before the single "$" one, whose lookarounds refuse a neighbouring
    // "$". Inline maths may not cross a line break, while the other three forms may.
    static const QRegularExpression re = ecma::regex(
        QStringLiteral(R"(\$\$(.*?)\$\$|(?<!\$)\$([^$\n]+?)\$(?!\$)|\\\((.*?)\\\)|\\\[(.*?)\\\])"),
        ecma::Flags{.multiline = true, .dotAll = true});
    return re;
}

bool MathUtil::containsMathFormula(const QString& text) {
    return ecma::test(combinedMathRegex(), text);
}

QStringList MathUtil::extractMathFormulas(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList unique;
    for (const QString& formula : _extractWithPattern(combinedMathRegex(), text)) {
        if (!unique.contains(formula)) unique.append(formula);
    }
    return unique;
}

QStringList MathUtil::_extractWithPattern(const QRegularExpression& pattern, const QString& text) {
    QStringList found;
    auto it = ecma::globalMatch(pattern, text);
    while (it.hasNext()) found.append(it.next().captured(0));
    return found;
}

QString MathUtil::removeMathDelimiters(const QString& formula) {
    // The order matters: taking single dollars first would turn "$$x$$" into "$x$", which the
    // double-dollar step no longer matches.
    static const QString steps[] = {
        QStringLiteral(R"(^\$\$|\$\$$)"),
        QStringLiteral(R"(^\$|\$$)"),
        QStringLiteral(R"(^\\\(|\\\)$)"),
        QStringLiteral(R"(^\\\[|\\\]$)"),
    };
    QString result = formula;
    for (const QString& step : steps) result = ecma::replaceAll(result, ecma::regex(step), QString());
    return ecma::trim(result);
}
