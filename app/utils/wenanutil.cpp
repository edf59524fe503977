/*
 * Cuts texts into sentences, rewrites formulas for speech, detects markdown and maths, and offers
 * a small popup that reads a text aloud. Both sentence functions share one splitter that puts each
 * delimiter back on its piece, and differ in where they cut and in what they do to the pieces. The
 * text functions keep no state beyond patterns compiled on first use. The popup is created per
 * call, owns a copy of its text and deletes itself when it closes.
 */
#include "utils/wenanutil.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "config/theme_store.h"
#include "utils/ecma_regex.h"
#include "utils/system_tts_util.h"

namespace {

// One ideograph is enough, so a mostly English text with a single Chinese character counts as
// Chinese here.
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
    // Delimiter i is the one that ended piece i. The text after the last delimiter has none, hence
    // the bounds check.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // The function sees only the text between delimiters, so the delimiter itself is never
        // rewritten.
        QString sentence = piece(pieces.at(i));
        if (i < delimiters.size()) sentence += delimiters.at(i);
        sentences.append(sentence);
    }
    return sentences;
}

}  // namespace

QString WenAnUtil::wenAnMathToListAddBack(const QString& lang, const QString& text) {
    // Commas cut here, line breaks do not. A dot cuts only after a character that is neither a
    // digit nor "+", which keeps "3.14" whole. That character belongs to the delimiter, so it
    // would be lost if delimiters were not put back.
    static const QRegularExpression splitter =
        ecma::regex(QStringLiteral(R"(,|。|!|！|”|？|\?|，|；|[^\d+]\.)"));
    // Only the exact code "en" selects English words.
    const bool chinese = lang != QStringLiteral("en");
    QStringList out;
    for (const QString& sentence :
         splitKeepingDelimiters(text, splitter, [chinese](const QString& p) { return processMathLine(p, chinese); })) {
        // Pieces left blank after trimming are dropped, so the output has no empty lines. With
        // "zh", "1+2=3,好" becomes "1加2=3," and "好".
        const QString trimmed = ecma::trim(sentence);
        if (!trimmed.isEmpty()) out.append(trimmed);
    }
    return out.join(u'\n');
}

QString WenAnUtil::processMathLine(const QString& line, bool chinese) {
    QString s = line;
    // The equals sign marks a formula. Without it "x", "/", "+" and "-" stay as they are, so
    // words, dates and hyphens in ordinary text are not spoken as operators.
    if (s.contains(u'=')) {
        // "x" and "/" are first turned into the proper signs, so the later replacements of "×" and
        // "÷" cover both spellings. These two lines must stay ahead of them: "3x4=12" becomes
        // "3×4=12", then "3乘以4=12".
        s.replace(u'x', u'×');
        s.replace(u'/', u'÷');
        s.replace(QStringLiteral("+"), chinese ? QStringLiteral("加") : QStringLiteral("plus"));
        s.replace(QStringLiteral("-"), chinese ? QStringLiteral("减") : QStringLiteral("minus"));
        s.replace(QStringLiteral("×"), chinese ? QStringLiteral("乘以") : QStringLiteral("times"));
        s.replace(QStringLiteral("÷"), chinese ? QStringLiteral("除以") : QStringLiteral("divided by"));
    }
    // Comparison signs are replaced with or without an equals sign.
    s.replace(QStringLiteral(">"), chinese ? QStringLiteral("大于") : QStringLiteral("greater than"));
    s.replace(QStringLiteral("<"), chinese ? QStringLiteral("小于") : QStringLiteral("less than"));
    return s;
}

QStringList WenAnUtil::wenAnToList(const QString& text) const {
    // The alternative with the closing bracket comes before the plain full stop, so a bracket
    // right after "。" stays with its sentence. Line breaks cut here, commas do not.
    static const QRegularExpression splitter =
        ecma::regex(QStringLiteral(R"((。\)|。|!|！|”|？|\?|；|[^\d+]\.|\n))"));
    static const QRegularExpression notWordy = ecma::regex(QStringLiteral(R"([^\u4E00-\u9FFFa-zA-Z0-9])"));
    QStringList out;
    for (const QString& sentence : splitKeepingDelimiters(text, splitter, [](const QString& p) { return p; })) {
        // Drops sentences without an ideograph, ASCII letter or digit. "Really?!" is cut into
        // "Really?" and "!", and only the first is kept. The test uses a stripped copy; the list
        // receives the original sentence.
        if (ecma::trim(ecma::replaceAll(sentence, notWordy, QString())).isEmpty()) continue;
        out.append(ecma::trim(sentence));
    }
    return out;
}

QString WenAnUtil::normalizeNewlines(const QString& text) const {
    static const QRegularExpression runOfBreaks = ecma::regex(QStringLiteral(R"(((\r\n|\n){2,}))"));
    static const QRegularExpression oneBreak = ecma::regex(QStringLiteral(R"((\r\n|\n))"));
    const QString joiner = holdsIdeograph(text) ? QStringLiteral("，") : QStringLiteral(",");
    // Runs of breaks must go before single ones, or they would turn into spaces and never get a
    // comma. "a\n\nb\nc" becomes "a,b c". The comma is chosen once for the whole text.
    QString s = ecma::replaceAll(text, runOfBreaks, joiner);
    s = ecma::replaceAll(s, oneBreak, QStringLiteral(" "));
    return ecma::trim(s);
}

// A single match of one pattern is enough, and the patterns are broad: a lone "#" or "*" anywhere
// counts.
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
        if (ecma::test(re, text)) return true;
    }
    return false;
}

// Decides in three stages: a TeX match returns true at once, weaker signs add up to a score, and a
// few typical shapes are tried when the score is too low.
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
            // The flag is derived from the pattern's source: an escaped dollar sign or an escaped
            // backslash makes the rule decisive. A new pattern containing either one therefore
            // becomes decisive by itself, while one such as the caret rule only scores.
            built.push_back(
                {ecma::regex(src), src.contains(QStringLiteral("\\$")) || src.contains(QStringLiteral("\\\\"))});
        }
        return built;
    }();

    int score = 0;
    for (const Rule& rule : rules) {
        if (!ecma::test(rule.re, text)) continue;
        if (rule.decisive) return true;
        // A rule adds one point however often it matches.
        ++score;
    }
    // Counts distinct symbols, not occurrences: "2×3×4" gets one point from this loop.
    for (QChar symbol : QStringLiteral("×÷±²³½¼¾")) {
        if (text.contains(symbol)) ++score;
    }
    if (score >= 3) return true;

    // Shapes that settle the matter below the threshold, such as "x²+y²", "a/b+c/d" and "(a+b)²".
    static const QRegularExpression shapes[] = {
        ecma::regex(QStringLiteral(R"([a-zA-Z][²³⁴⁵⁶⁷⁸⁹][+\-±][a-zA-Z][²³⁴⁵⁶⁷⁸⁹])")),
        ecma::regex(QStringLiteral(R"([a-zA-Z]/[a-zA-Z].*?[+\-±].*?[a-zA-Z]/[a-zA-Z])")),
        ecma::regex(QStringLiteral(R"(\([^)]+\)\s*[²³⁴⁵⁶⁷⁸⁹])")),
    };
    for (const auto& re : shapes) {
        if (ecma::test(re, text)) return true;
    }
    return false;
}

// Matches the simplified or the traditional spelling anywhere in the category name.
bool WenAnUtil::isDanCiBen(const QString& category) {
    return category.contains(QStringLiteral("单词本")) || category.contains(QStringLiteral("單字本"));
}

bool WenAnUtil::tapDisabled(const QString& category) {
    return category.contains(QStringLiteral("单词本")) || category.contains(QStringLiteral("重点句子")) ||
           category.contains(QStringLiteral("AI图片"));
}

// Hiding is the default, also for an empty category. The photo name is tested first and overrides
// the category.
bool WenAnUtil::hideWenAn(const QString& category, const QString& photoFileName) {
    if (photoFileName.contains(QStringLiteral("chun_se"))) return false;
    for (const char16_t* shown : {u"AI图片", u"写作文", u"AI圖片", u"寫作文"}) {
        if (category.contains(QString::fromUtf16(shown))) return false;
    }
    return true;
}

namespace {

// A speaker-phone glyph: a handset with sound waves, drawn in one colour.
class SpeakerPhoneIcon : public QWidget {
public:
    SpeakerPhoneIcon(const QColor& color, QWidget* parent) : QWidget(parent), _color(color) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_color, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6, 8.5, 8, 10.5), 1.5, 1.5);
        p.setBrush(_color);
        p.drawEllipse(QPointF(10, 15.5), 1.3, 1.3);
        p.setBrush(Qt::NoBrush);
        // Qt measures arc angles in sixteenths of a degree. This one runs from 30° to 150° and the
        // next from 35° to 145°, so both are centred above the handset.
        p.drawArc(QRectF(6.5, 3.5, 7, 7), 30 * 16, 120 * 16);
        p.drawArc(QRectF(4, 1, 12, 12), 35 * 16, 110 * 16);
    }

private:
    QColor _color;
};

// The one-item popup; reads the text with the system voice when its item is chosen.
class SpeakMenuPopup : public QWidget {
public:
    // As a Qt::Popup it closes on a click outside, and WA_DeleteOnClose then frees it, so nobody
    // has to keep the pointer. The translucent background lets the margin around the card show
    // only the shadow.
    SpeakMenuPopup(const QString& text, QWidget* context) : QWidget(context, Qt::Popup | Qt::FramelessWindowHint), _text(text) {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("speakMenu"));
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(10, 10, 10, 10);  // room for the shadow
        _card = new QWidget(this);
        _card->setObjectName(QStringLiteral("speakMenuCard"));
        _card->setAttribute(Qt::WA_StyledBackground);
        _card->setStyleSheet(QStringLiteral("#speakMenuCard { background: %1; border-radius: 12px; }")
                                 .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
        auto* shadow = new QGraphicsDropShadowEffect(_card);
        shadow->setBlurRadius(16);  // elevation 8
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 70));
        _card->setGraphicsEffect(shadow);
        outer->addWidget(_card);

        auto* row = new QHBoxLayout(_card);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(12);
        row->addWidget(new SpeakerPhoneIcon(ThemeColor::colorPrimary.value(), _card));
        auto* label = new QLabel(QStringLiteral("机器朗读"), _card);
        label->setObjectName(QStringLiteral("speakMenuItem"));
        ThemeText::body_14.withColor(ThemeColor::text1.value()).applyTo(label);
        row->addWidget(label);
        row->addStretch();
        _card->setFixedHeight(48);
        _card->setMinimumWidth(140);
        _card->setCursor(Qt::PointingHandCursor);
    }

    // Chooses the item, as a tap on it does.
    void choose() {
        // Copied before close(), because closing hands this widget over for deletion and the
        // speech call must not depend on its members.
        const QString text = _text;
        close();
        SystemTtsUtil::speakWenan(text, SystemTtsUtil::fTTS());
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The card is a direct child, so its geometry and the event position use the same
        // coordinates. A release on the shadow margin does not choose the item.
        if (_card->geometry().contains(event->position().toPoint())) choose();
        else QWidget::mouseReleaseEvent(event);
    }

private:
    QString _text;
    QWidget* _card = nullptr;
};

}  // namespace

void WenAnUtil::showSpeakMenu(QWidget* anchor, QWidget* context, const QString& text) {
    if (!anchor || !anchor->isVisible() || anchor->size().isEmpty()) return;
    const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
    // The popup needs a parent window; without a context it takes the anchor's.
    auto* popup = new SpeakMenuPopup(text, context ? context : anchor->window());
    // Fits the popup to its layout before it is placed and shown.
    popup->adjustSize();
    // Opened at the top-left of the rectangle (x, y - 10, x + w, y + h); the margin
    // around the card holds its shadow.
    popup->move(topLeft.x() - 10, topLeft.y() - 10 - 10);
    popup->show();
}
