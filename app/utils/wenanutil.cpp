#include "utils/wenanutil.h"

#include "utils/ecma_regex.h"

namespace {

bool holdsIdeograph(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    }
    return false;
}

// Splits `text` at `splitter` and appends to every piece the delimiter that ended it;
// each sentence passes through `piece` first.
template <typename PieceFn>
QStringList splitKeepingDelimiters(const QString& text, const QRegularExpression& splitter, PieceFn piece) {
    QStringList delimiters;
    const QStringList pieces = ecma::split(text, splitter, &delimiters);
    QStringList sentences;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString sentence = piece(pieces.at(i));
        if (i < delimiters.size()) sentence += delimiters.at(i);
        sentences.append(sentence);
    }
    return sentences;
}

}  // namespace

QString WenAnUtil::wenAnMathToListAddBack(const QString& lang, const QString& text) {
    static const QRegularExpression splitter =
        ecma::regex(QStringLiteral(R"(,|。|!|！|”|？|\?|，|；|[^\d+]\.)"));
    const bool chinese = lang != QStringLiteral("en");
    QStringList out;
    for (const QString& sentence :
         splitKeepingDelimiters(text, splitter, [chinese](const QString& p) { return processMathLine(p, chinese); })) {
        const QString trimmed = ecma::trim(sentence);
        if (!trimmed.isEmpty()) out.append(trimmed);
    }
    return out.join(u'\n');
}

QString WenAnUtil::processMathLine(const QString& line, bool chinese) {
    QString s = line;
    if (s.contains(u'=')) {
        s.replace(u'x', u'×');
        s.replace(u'/', u'÷');
        s.replace(QStringLiteral("+"), chinese ? QStringLiteral("加") : QStringLiteral("plus"));
        s.replace(QStringLiteral("-"), chinese ? QStringLiteral("减") : QStringLiteral("minus"));
        s.replace(QStringLiteral("×"), chinese ? QStringLiteral("乘以") : QStringLiteral("times"));
        s.replace(QStringLiteral("÷"), chinese ? QStringLiteral("除以") : QStringLiteral("divided by"));
    }
    s.replace(QStringLiteral(">"), chinese ? QStringLiteral("大于") : QStringLiteral("greater than"));
    s.replace(QStringLiteral("<"), chinese ? QStringLiteral("小于") : QStringLiteral("less than"));
    return s;
}

QStringList WenAnUtil::wenAnToList(const QString& text) const {
    static const QRegularExpression splitter =
        ecma::regex(QStringLiteral(R"((。\)|。|!|！|”|？|\?|；|[^\d+]\.|\n))"));
    static const QRegularExpression notWordy = ecma::regex(QStringLiteral(R"([^\u4E00-\u9FFFa-zA-Z0-9])"));
    QStringList out;
    for (const QString& sentence : splitKeepingDelimiters(text, splitter, [](const QString& p) { return p; })) {
        if (ecma::trim(ecma::replaceAll(sentence, notWordy, QString())).isEmpty()) continue;
        out.append(ecma::trim(sentence));
    }
    return out;
}

QString WenAnUtil::normalizeNewlines(const QString& text) const {
    static const QRegularExpression runOfBreaks = ecma::regex(QStringLiteral(R"(((\r\n|\n){2,}))"));
    static const QRegularExpression oneBreak = ecma::regex(QStringLiteral(R"((\r\n|\n))"));
    const QString joiner = holdsIdeograph(text) ? QStringLiteral("，") : QStringLiteral(",");
    QString s = ecma::replaceAll(text, runOfBreaks, joiner);
    s = ecma::replaceAll(s, oneBreak, QStringLiteral(" "));
    return ecma::trim(s);
}

bool WenAnUtil::containsMarkdown(const QString& text) const {
    static const QRegularExpression patterns[] = {
        ecma::regex(QStringLiteral("#")),
        ecma::regex(QStringLiteral(R"(\*)")),
        ecma::regex(QStringLiteral(R"(_.*_)")),
        ecma::regex(QStringLiteral(R"(\[.*\]\(.*\))")),
        ecma::regex(QStringLiteral("```")),
        ecma::regex(QStringLiteral(R"(\> )")),
    };
    for (const auto& re : patterns) {
        if (re.match(text).hasMatch()) return true;
    }
    return false;
}

bool WenAnUtil::hasComplexMathFormula(const QString& text) const {
    struct Rule {
        QRegularExpression re;
        bool decisive;  // TeX notation: one match settles it
    };
    static const std::vector<Rule> rules = [] {
        const QString sources[] = {
            QStringLiteral(R"(\$[^$]+\$)"),
            QStringLiteral(R"(\\\([^)]+\\\))"),
            QStringLiteral(R"(\\\[[^\]]+\\\])"),
            QStringLiteral(R"(\\begin\{.*?\})"),
            QStringLiteral(R"(\\end\{.*?\})"),
            QStringLiteral("[∫∑∏√∂∞±≤≥≠≈∈∉∪∩⊆⊇∅∇∆Ω]"),
            QStringLiteral("[αβγδεζηθικλμνξοπρστυφχψω]"),
            QStringLiteral("[ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ]"),
            QStringLiteral(R"(\^[0-9\{\(])"),
            QStringLiteral(R"(_[0-9\{\(])"),
            QStringLiteral(R"(\\frac\{[^}]+\}\{[^}]+\})"),
            QStringLiteral(R"(\\sqrt(\[[0-9]+\])?\{[^}]+\})"),
            QStringLiteral(R"([a-zA-Z]\s*[=<>≤≥]\s*[∫∑∏])"),
            QStringLiteral(R"(lim\s*[_{].*?[}]?\s*→)"),
            QStringLiteral(R"(d[xyz]/d[xyz])"),
            QStringLiteral(R"(\[[\s\S]*?\].*?\[[\s\S]*?\])"),
            QStringLiteral(R"(vec\{.*?\})"),
            QStringLiteral(R"(||.*?||)"),
        };
        std::vector<Rule> built;
        for (const QString& src : sources) {
            built.push_back(
                {ecma::regex(src), src.contains(QStringLiteral("\\$")) || src.contains(QStringLiteral("\\\\"))});
        }
        return built;
    }();

    int score = 0;
    for (const Rule& rule : rules) {
        if (!rule.re.match(text).hasMatch()) continue;
        if (rule.decisive) return true;
        ++score;
    }
    for (QChar symbol : QStringLiteral("×÷±²³½¼¾")) {
        if (text.contains(symbol)) ++score;
    }
    if (score >= 3) return true;

    static const QRegularExpression shapes[] = {
        ecma::regex(QStringLiteral(R"([a-zA-Z][²³⁴⁵⁶⁷⁸⁹][+\-±][a-zA-Z][²³⁴⁵⁶⁷⁸⁹])")),
        ecma::regex(QStringLiteral(R"([a-zA-Z]/[a-zA-Z].*?[+\-±].*?[a-zA-Z]/[a-zA-Z])")),
        ecma::regex(QStringLiteral(R"(\([^)]+\)\s*[²³⁴⁵⁶⁷⁸⁹])")),
    };
    for (const auto& re : shapes) {
        if (re.match(text).hasMatch()) return true;
    }
    return false;
}

bool WenAnUtil::isDanCiBen(const QString& category) {
    return category.contains(QStringLiteral("单词本")) || category.contains(QStringLiteral("單字本"));
}

bool WenAnUtil::tapDisabled(const QString& category) {
    return category.contains(QStringLiteral("单词本")) || category.contains(QStringLiteral("重点句子")) ||
           category.contains(QStringLiteral("AI图片"));
}

bool WenAnUtil::hideWenAn(const QString& category, const QString& photoFileName) {
    if (photoFileName.contains(QStringLiteral("chun_se"))) return false;
    for (const char16_t* shown : {u"AI图片", u"写作文", u"AI圖片", u"寫作文"}) {
        if (category.contains(QString::fromUtf16(shown))) return false;
    }
    return true;
}
