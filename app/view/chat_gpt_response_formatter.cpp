#include "view/chat_gpt_response_formatter.h"

#include <QCache>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmark-gfm.h>

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "config/app_config.h"
#include "platform/log/log.h"
#include "platform/tex/formula_view.h"
#include "platform/tex/math_font.h"
#include "tools/font_tools.h"
#include "utils/ecma_regex.h"
#include "utils/math_util.h"
#include "utils/utils.h"

namespace {

// What an answer's view is made of.
struct CachedAnswer {
    bool hasMath = false;
    QList<ChatGPTResponseFormatter::Piece> pieces;
    // Per piece: the rich text of a Markdown piece; the laid-out formula of a formula piece.
    QStringList html;
    std::vector<tex::Formula> formulas;
};

QCache<QString, CachedAnswer>& responseCache() {
    static QCache<QString, CachedAnswer> cache(ChatGPTResponseFormatter::kCacheCapacity);
    return cache;
}

QString headingsAtBodySize(int px) {
    return QStringLiteral("h1, h2, h3, h4, h5, h6, p, li, blockquote, th, td { font-size: %1px; font-weight: 400; }"
                          " h1, h2, h3, h4, h5, h6, p, ul, ol, blockquote, table, pre { margin-top: 0px; margin-bottom: 12px; }"
                          " a { color: #1976D2; }")
        .arg(px);
}

QWidget* plainAnswer(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

MarkdownTextView::MarkdownTextView(const QString& html, const QFont& font, const QColor& color, QWidget* parent)
    : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    document()->setDocumentMargin(0);
    document()->setDefaultFont(font);
    document()->setDefaultStyleSheet(headingsAtBodySize(font.pixelSize()));
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setHtml(html);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int MarkdownTextView::heightForWidth(int width) const {
    document()->setTextWidth(width);
    return int(std::ceil(document()->size().height())) + 2;
}

QSize MarkdownTextView::sizeHint() const {
    const int w = width() > 0 ? width() : int(std::ceil(document()->idealWidth()));
    return QSize(w, heightForWidth(w));
}

QSize MarkdownTextView::minimumSizeHint() const { return QSize(0, heightForWidth(width() > 0 ? width() : 200)); }

void MarkdownTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    const int h = heightForWidth(viewport()->width());
    if (h != height()) setFixedHeight(h);
}

// ---------------------------------------------------------------------------------------------

ResponseDisplayScreen::ResponseDisplayScreen(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setObjectName(QStringLiteral("responseDisplayScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 30, 16, 16);
    layout->addWidget(ChatGPTResponseFormatter(text).formatResponse());
    layout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
}

// ---------------------------------------------------------------------------------------------

QString ChatGPTResponseFormatter::_getCacheKey() const { return _text + QStringLiteral("-17.0-false"); }

qreal ChatGPTResponseFormatter::_calculateFontSize() const {
    const qreal size = Utils::isChinese(_text) ? 17 : 20;
    return AppConfig::tabletMode ? size + 2 : size;
}

ChatGPTResponseFormatter::Styles ChatGPTResponseFormatter::_createStyles(qreal fontSize) const {
    Styles s;
    s.color = QColor(0, 0, 0, qRound(255 * 0.87));
    QFont text;
    text.setPixelSize(qRound(AppConfig::tabletMode ? fontSize + 5 : fontSize));
    text.setWeight(QFont::Normal);
    QFont math;
    math.setPixelSize(qRound(AppConfig::tabletMode ? fontSize + 9 : fontSize + 6));
    math.setWeight(QFont::Bold);
    if (FontTools* tools = AppConfig::fontTools()) {
        if (auto f = tools->getTextFont(QString(), text)) text = *f;
        if (auto f = tools->getTextFont(QString(), math)) math = *f;
    }
    s.text = text;
    s.math = math;
    return s;
}

QList<ChatGPTResponseFormatter::Piece> ChatGPTResponseFormatter::_splitTextWithMath(const QString& text) {
    static const QRegularExpression formula = ecma::regex(
        QStringLiteral(R"(\\\([\s\S]*?\\\)|\\\[[\s\S]*?\\\]|\$\$[\s\S]*?\$\$|(?<!\$)\$[^$\n]+?\$(?!\$))"));
    static const QRegularExpression blank = ecma::regex(QStringLiteral(R"(^\s*$)"));
    QList<Piece> pieces;
    qsizetype last = 0;
    const auto markdown = [&](const QString& s) {
        if (!blank.match(s).hasMatch()) pieces.append(Piece{s, false});
    };
    auto it = formula.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        markdown(text.mid(last, m.capturedStart() - last));
        pieces.append(Piece{m.captured(0), true});
        last = m.capturedEnd();
    }
    markdown(text.mid(last));
    if (pieces.isEmpty()) pieces.append(Piece{text, false});
    return pieces;
}

QString ChatGPTResponseFormatter::_stripDelimiters(const QString& piece) {
    QString s = piece;
    const auto wraps = [&](const char* open, const char* close) {
        return s.size() >= 4 && s.startsWith(QLatin1String(open)) && s.endsWith(QLatin1String(close));
    };
    if (wraps("\\(", "\\)") || wraps("\\[", "\\]") || wraps("$$", "$$")) s = s.mid(2, s.size() - 4);
    else if (s.size() >= 2 && s.startsWith(u'$') && s.endsWith(u'$')) s = s.mid(1, s.size() - 2);
    return ecma::trim(s);
}

QString ChatGPTResponseFormatter::_markdownToHtml(const QString& markdown) {
    const QByteArray utf8 = markdown.toUtf8();
    // Safe is the library's default: raw HTML is left out and unsafe link targets are emptied.
    char* html = cmark_markdown_to_html(utf8.constData(), size_t(utf8.size()), CMARK_OPT_HARDBREAKS | CMARK_OPT_SAFE);
    QString out = QString::fromUtf8(html);
    free(html);
    // Headings read as body text: the rich-text importer would otherwise enlarge them.
    static const QRegularExpression heading(QStringLiteral("<(/?)h[1-6]>"));
    out.replace(heading, QStringLiteral("<\\1p>"));
    return out;
}

int ChatGPTResponseFormatter::cachedAnswers() { return responseCache().size(); }

QWidget* ChatGPTResponseFormatter::formatResponse() const {
    const qreal fontSize = _calculateFontSize();
    const Styles styles = _createStyles(fontSize);
    const QString key = _getCacheKey();
    CachedAnswer* answer = responseCache().object(key);
    try {
        if (!answer) {
            auto made = std::make_unique<CachedAnswer>();
            made->hasMath = !MathUtil::extractMathFormulas(_text).isEmpty();
            made->pieces = made->hasMath ? _splitTextWithMath(_text) : QList<Piece>{Piece{_text, false}};
            for (const Piece& p : made->pieces) {
                made->html.append(p.isMath ? QString() : _markdownToHtml(p.content));
                made->formulas.push_back(p.isMath ? tex::Formula::layout(_stripDelimiters(p.content), styles.math.pixelSize(), true,
                                                                          styles.color)
                                                  : tex::Formula());
            }
            answer = made.get();
            responseCache().insert(key, made.release());
        }
        if (!answer->hasMath) return new MarkdownTextView(answer->html.value(0), styles.text, styles.color);
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("mathMarkdownBody"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (qsizetype i = 0; i < answer->pieces.size(); ++i) {
            const Piece& p = answer->pieces[i];
            if (!p.isMath) {
                layout->addWidget(new MarkdownTextView(answer->html[i], styles.text, styles.color));
                continue;
            }
            if (tex::MathFont::instance()) {
                auto* view = new tex::FormulaView(answer->formulas[size_t(i)]);
                layout->addSpacing(4);
                layout->addWidget(view, 0, Qt::AlignLeft);
                layout->addSpacing(4);
            } else {
                layout->addSpacing(2);
                layout->addWidget(plainAnswer(p.content, styles.math, styles.color));
                layout->addSpacing(2);
            }
        }
        return column;
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Error in _buildSimplifiedContent: ") + QString::fromUtf8(e.what()));
        return plainAnswer(_text, styles.math, styles.color);
    }
}
