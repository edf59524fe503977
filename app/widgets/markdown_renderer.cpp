/*
 * Turns text into a scrolling column of widgets. The constructor ends by running the build, which
 * parses the text once and makes running text or a boxed view of each block that is not blank.
 * Running text has its escaped markers hidden and its inline spans found, then fills document
 * views that measure and paint themselves. Formulas go to the formula engine when a maths font is
 * available and to a plain Unicode approximation otherwise. Views are made without a parent and
 * belong to the box whose layout takes them. The window size is looked up once per build and
 * shared by the formulas.
 */
#include "widgets/markdown_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/log/log.h"
#include "platform/tex/formula_text_object.h"
#include "platform/tex/formula_view.h"
#include "platform/tex/math_font.h"
#include "utils/ecma_regex.h"

namespace {

const QColor kGrey(0xBD, 0xBD, 0xBD);
const QColor kLightGrey(0xF5, 0xF5, 0xF5);
const QColor kDarkGrey(0x42, 0x42, 0x42);
const QColor kLabelGrey(0x75, 0x75, 0x75);

// Tells a usable length from a missing one: zero, negative values, infinity and NaN all fail, and
// the _resolve methods then move on to their next source.
bool valid(qreal v) { return std::isfinite(v) && v > 0; }

// A box with a vertical layout and the given margins.
QWidget* column(int left, int top, int right, int bottom, QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    return w;
}

// Sets both text roles: a label paints with WindowText by default, while text views take their
// colour from Text.
void setTextColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// A box with a fill, a border and round corners, painted directly.
class RoundedBox : public QWidget {
public:
    RoundedBox(const QColor& fill, const QColor& border, qreal radius) : _fill(fill), _border(border), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_border, 1));
        p.setBrush(_fill);
        // A one-pixel pen is centred on the path, so the outline is moved in by half a pixel. In a
        // box 100 wide it runs from 0.5 to 99.5, and the stroke fills the first and last pixel
        // columns instead of being cut in half at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    QColor _fill, _border;
    qreal _radius;
};

// A 4-pixel bar on the leading side.
class QuoteBar : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The bar takes the 4 leftmost pixels of the widget itself; _buildBlockquote adds the same
        // 4 to its left margin to keep the text clear of it.
        p.fillRect(QRect(0, 0, 4, height()), kGrey);
    }
};

// The column of a renderer's blocks. Its preferred size is taken at the width it was last
// measured for: the layout's own hint would lay every text out once more at the widest of its
// blocks' preferred widths, a width the column never takes.
class BlockColumn : public QWidget {
public:
    int heightForWidth(int width) const override {
        // Remembered from a const method, hence the mutable field: sizeHint() answers for this
        // width the next time it is asked.
        _measured = width;
        return QWidget::heightForWidth(width);
    }
    QSize sizeHint() const override {
        if (_measured <= 0 || !layout()) return QWidget::sizeHint();
        return QSize(_measured, heightForWidth(_measured));
    }

private:
    mutable int _measured = 0;
};

// Puts vertical space around a block as a box with margins. The child passes to the box through
// its layout, so the caller has only the returned widget to place.
QWidget* padded(QWidget* child, int top, int bottom) {
    QWidget* w = column(0, top, 0, bottom);
    w->layout()->addWidget(child);
    return w;
}

// A horizontally scrolling strip as tall as its content (plus the bar when it shows).
class HorizontalStrip : public QScrollArea {
public:
    HorizontalStrip(QWidget* content, bool centred, const QColor& background) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, background);
        p.setColor(QPalette::Base, background);
        setPalette(p);
        auto* holder = new QWidget;
        holder->setPalette(p);
        holder->setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        // With a stretch on both sides a narrow content is centred; with the trailing one alone it
        // stays at the left. Once the content is wider than the strip, the stretches shrink to
        // nothing.
        if (centred) layout->addStretch();
        layout->addWidget(content);
        layout->addStretch();
        setWidget(holder);
        viewport()->setPalette(p);
        _content = content;
        _fit();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        _fit();
    }

private:
    void _fit() {
        // The bar would cover the bottom of the content, so its height is added when it is going
        // to show. Content 900 wide and 40 high in a strip of 600, with a bar 14 high, gives 54;
        // in a strip of 1000 it gives 40.
        const int contentHeight = _content->sizeHint().height();
        const bool bar = _content->sizeHint().width() > width() && width() > 0;
        const int h = contentHeight + (bar ? horizontalScrollBar()->sizeHint().height() : 0);
        // setFixedHeight() can cause another resize event, which comes back here. Skipping the
        // call when the height is already right ends that loop, and the result settles because h
        // depends on the width and not on the current height.
        if (h != height() || minimumHeight() != h) setFixedHeight(h);
    }
    QWidget* _content;
};

struct Pattern {
    QRegularExpression re;
    MarkdownRenderer::_FormattingType type;
};

const std::vector<Pattern>& inlinePatterns() {
    using T = MarkdownRenderer::_FormattingType;
    // The first capture is the text that will be shown, and _findFormatting relies on that. For
    // equal starts the earlier entry wins, so the order matters. The digit test in the first
    // pattern keeps "$5 and $6" from being read as a formula, and the look-arounds of the italic
    // patterns keep them off the markers of bold text.
    static const std::vector<Pattern> patterns{
        {ecma::regex(QStringLiteral(R"(\$(?![0-9])([^$\n\r]+?)\$)")), T::math},
        {ecma::regex(QStringLiteral(R"(\\\(([\s\S]+?)\\\))")), T::math},
        {ecma::regex(QStringLiteral(R"(\\\[([\s\S]*?)\\\])")), T::displayMath},
        {ecma::regex(QStringLiteral(R"(\$\$([\s\S]*?)\$\$)")), T::displayMath},
        {ecma::regex(QStringLiteral(R"(\*\*([^*]+)\*\*)")), T::bold},
        {ecma::regex(QStringLiteral(R"(__([^_]+)__)")), T::bold},
        {ecma::regex(QStringLiteral(R"((?<!\*)\*([^*]+)\*(?!\*))")), T::italic},
        {ecma::regex(QStringLiteral(R"((?<!_)_([^_]+)_(?!_))")), T::italic},
        {ecma::regex(QStringLiteral(R"(`([^`]+)`)")), T::code},
        {ecma::regex(QStringLiteral(R"(\[([^\]]+)\]\(([^)]+)\))")), T::link},
        {ecma::regex(QStringLiteral(R"(!\[([^\]]*)\]\(([^)]+)\))")), T::image},
    };
    return patterns;
}

// Texts where an escaped dollar is meant to delimit a formula.
bool escapedDollarsDelimit(const QString& text) {
    static const QRegularExpression signs[] = {
        ecma::regex(QStringLiteral(R"(\\\$[^$\s].*\\\$)")),
        ecma::regex(QStringLiteral(R"(\\\$[a-zA-Z])")),
        ecma::regex(QStringLiteral(R"(\\\$.*[=+\-*/^].*\\\$)")),
        ecma::regex(QStringLiteral(R"(\\\[[\s\S]*?\\\])")),
        ecma::regex(QStringLiteral(R"(\$\$[\s\S]*?\$\$)")),
    };
    // One sign is enough, and it decides for every escaped dollar in the text. "\$x\$" matches the
    // first pattern and becomes a formula, while a lone "\$5" matches none and stays a dollar
    // sign.
    return std::any_of(std::begin(signs), std::end(signs), [&](const QRegularExpression& re) { return re.match(text).hasMatch(); });
}

// The 36 commands that become characters, longest first.
const std::vector<std::pair<QString, QString>>& symbolCommands() {
    static const std::vector<std::pair<QString, QString>> table = [] {
        std::vector<std::pair<QString, QString>> t{
            {"\\alpha", "α"},  {"\\beta", "β"},    {"\\gamma", "γ"},  {"\\delta", "δ"},   {"\\epsilon", "ε"},
            {"\\theta", "θ"},  {"\\lambda", "λ"},  {"\\mu", "μ"},     {"\\pi", "π"},      {"\\sigma", "σ"},
            {"\\phi", "φ"},    {"\\omega", "ω"},   {"\\Delta", "Δ"},  {"\\Gamma", "Γ"},   {"\\Lambda", "Λ"},
            {"\\Omega", "Ω"},  {"\\infty", "∞"},   {"\\pm", "±"},     {"\\times", "×"},   {"\\div", "÷"},
            {"\\neq", "≠"},    {"\\leq", "≤"},     {"\\geq", "≥"},    {"\\approx", "≈"},  {"\\equiv", "≡"},
            {"\\in", "∈"},     {"\\subset", "⊂"},  {"\\supset", "⊃"}, {"\\cup", "∪"},     {"\\cap", "∩"},
            {"\\int", "∫"},    {"\\sum", "∑"},     {"\\prod", "∏"},   {"\\sqrt", "√"},    {"\\partial", "∂"},
            {"\\nabla", "∇"}};
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return t;
    }();
    return table;
}

// Entry i of from belongs to entry i of to, and count must not exceed the length of either.
// Characters without an entry are copied unchanged, so a script with no Unicode form for a letter
// still shows the letter.
QString mapCharacters(const QString& text, const char16_t* from, const char16_t* const* to, int count) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        bool mapped = false;
        for (int i = 0; i < count; ++i) {
            if (c.unicode() == from[i]) {
                out += QString::fromUtf16(to[i]);
                mapped = true;
                break;
            }
        }
        if (!mapped) out += c;
    }
    return out;
}

// Makes a single pass: what make returns is not searched again, and the text between and after the
// matches is copied as it stands.
QString replaceWithCaptures(const QString& text, const QRegularExpression& re,
                            const std::function<QString(const QRegularExpressionMatch&)>& make) {
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += make(m);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Running text

MarkdownRichText::MarkdownRichText(QWidget* parent) : QWidget(parent), _document(new QTextDocument(this)) {
    // The margin is taken away so that the document's height is the height of the text alone;
    // spacing comes from the boxes around the view.
    _document->setDocumentMargin(0);
    // No layout while the text is being built: the first width it gets lays it out once.
    _document->setPageSize(QSizeF(0, 0));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not call heightForWidth(), and wrapped text would get the
    // height of its size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    tex::FormulaTextObject::install(_document);
}

int MarkdownRichText::heightForWidth(int width) const {
    // Layouts ask for a few widths in turn (with and without a scroll bar, say): the heights
    // found are kept, so that the document is laid out once per width.
    for (const auto& [w, h] : _heights)
        if (w == width) return h;
    // The heights are stored by width alone, so the document has to be complete before the first
    // call. A stored answer returns above without touching the document, whose text width may then
    // belong to another width; paintEvent() therefore checks it again.
    _document->setTextWidth(width);
    const int height = int(std::ceil(_document->size().height()));
    // Keeps at most four widths and drops the oldest, so dragging a window edge does not make the
    // list grow.
    if (_heights.size() >= 4) _heights.erase(_heights.begin());
    _heights.emplace_back(width, height);
    return height;
}

// Sizes are asked for a width the view has had, so that the document is not laid out again for
// widths the view never takes.
QSize MarkdownRichText::sizeHint() const {
    if (!_heights.empty()) return QSize(_heights.back().first, _heights.back().second);
    // Not laid out yet: a line's height, until the layout gives a width (heightForWidth).
    return QSize(400, QFontMetrics(_document->defaultFont()).height());
}

// Lets a layout make the view narrower than its preferred width, so the text wraps instead of
// forcing the column wider.
QSize MarkdownRichText::minimumSizeHint() const { return QSize(0, 0); }

void MarkdownRichText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Measures the new width and asks for a new layout only when the height given does not fit it,
    // so a view of the right height causes no further layout round.
    if (heightForWidth(width()) != height()) updateGeometry();
}

void MarkdownRichText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The last width measured need not be the width shown, since layouts try several. Without this
    // the lines could be painted with the breaks of another width.
    if (_document->textWidth() != width()) _document->setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    _document->documentLayout()->draw(&painter, context);
}

// ---------------------------------------------------------------------------------------------
// The renderer

MarkdownRenderer::MarkdownRenderer(const QString& content, qreal fontSize, const QColor& backgroundColor,
                                   const QColor& textColor, QWidget* parent)
    : QScrollArea(parent), _content(content), _fontSize(fontSize), _backgroundColor(backgroundColor), _textColor(textColor) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The column always takes the width of the viewport. Wide code and display formulas scroll
    // inside their own strips instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette p = palette();
    p.setColor(QPalette::Window, backgroundColor);
    p.setColor(QPalette::Base, backgroundColor);
    setPalette(p);
    // A fully transparent colour leaves the viewport unfilled, so what lies behind the view shows
    // through.
    viewport()->setAutoFillBackground(backgroundColor.alpha() > 0);
    // The viewport covers the whole area (no frame, no horizontal bar): with an opaque colour
    // it paints every pixel, and the area's own background would only be painted over.
    setAttribute(Qt::WA_OpaquePaintEvent, backgroundColor.alpha() == 255);
    _build();
}

QSize MarkdownRenderer::sizeHint() const {
    if (!_body) return QScrollArea::sizeHint();
    // Before the view has a width of its own, 600 stands in for it.
    const int w = width() > 0 ? width() : 600;
    // Measuring first also sets the width for which the column's own sizeHint() answers, so the
    // comparison below is made at the same width w.
    const int h = _body->hasHeightForWidth() ? _body->heightForWidth(w) : _body->sizeHint().height();
    return QSize(w, std::max(h, _body->sizeHint().height()));
}

void MarkdownRenderer::_build() {
    // The scrolling area gets its column before the blocks, so that they are laid out once,
    // at the width the view finally has. The blocks stand in the column itself: every box
    // between the column and a text would have the text laid out again at that box's
    // preferred width.
    auto* body = new BlockColumn;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);
    bodyLayout->setSpacing(0);
    // The viewport fills the background; the column only carries the colour for its children.
    QPalette p = body->palette();
    p.setColor(QPalette::Window, _backgroundColor);
    body->setPalette(p);
    _body = body;
    setWidget(body);
    body->setAutoFillBackground(false);  // the scrolling area turns it on; the viewport already fills
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    _buildingWindow = _windowSize();  // looking the window up walks every widget of the program
    // Clears the stored size on every way out, including an exception, so that later calls of
    // _windowSize() look at the real windows again. It runs at the end of the function, so the
    // fallback is still built with the stored size.
    const auto done = qScopeGuard([this] { _buildingWindow.reset(); });
    try {
        _buildMarkdownWidgets(layout);
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("MarkdownRenderer error: ") + QString::fromUtf8(e.what()));
        FLOG(QStringLiteral("  while building the blocks of a text of %1 characters").arg(_content.size()));
        // Takes out the blocks finished before the failure, so the fallback does not stand below
        // half a text. A layout item does not own its widget, so the two are deleted separately;
        // for spacing items the widget is null and the first delete does nothing.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->addWidget(_buildMarkdownFallback());
    }
    // Takes up the spare height when the text is shorter than the view; otherwise it would be
    // shared out among the blocks.
    layout->addStretch(1);
}

void MarkdownRenderer::_buildMarkdownWidgets(QVBoxLayout* layout) {
    const QList<MarkdownElement> elements = MarkdownParser::parse(_content);
    for (const MarkdownElement& element : elements) {
        if (element.type == MarkdownElementType::paragraph) {
            // A paragraph's padding is space around it rather than a box of its own.
            layout->addSpacing(4);
            // The 4 pixels on either side equal those of _buildParagraph, which gives a paragraph
            // the same spacing as a box when it comes through _buildElement. A change to one needs
            // the other.
            layout->addWidget(_buildRichText(element.content.value_or(QString())));
            layout->addSpacing(4);
        } else if (QWidget* view = _buildElement(element)) {
            layout->addWidget(view);
        }
    }
}

// Shows the source as it was given, markers included, through a plain-text label that needs
// neither the parser nor the formula engine.
QWidget* MarkdownRenderer::_buildMarkdownFallback() {
    QWidget* body = column(0, 0, 0, 0);
    auto* label = new QLabel(_content);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(_font());
    setTextColor(label, _textColor);
    body->layout()->addWidget(label);
    return body;
}

// Returns a view without a parent, or null when there is nothing to draw. The switch has no
// default, so a compiler that warns about unhandled enum values can point out a new block kind.
QWidget* MarkdownRenderer::_buildElement(const MarkdownElement& e) {
    const QString content = e.content.value_or(QString());
    switch (e.type) {
    case MarkdownElementType::h1:
    case MarkdownElementType::h2:
    case MarkdownElementType::h3:
    case MarkdownElementType::h4:
    case MarkdownElementType::h5:
    case MarkdownElementType::h6: return _buildHeader(content, e.headingLevel());
    case MarkdownElementType::paragraph: return _buildParagraph(content);
    case MarkdownElementType::blankLine: return nullptr;
    case MarkdownElementType::codeBlock: return _buildCodeBlock(content, e.language.value_or(QString()));
    case MarkdownElementType::blockquote: return _buildBlockquote(e.lines.value_or(QStringList()));
    case MarkdownElementType::table: return _buildTableFromData(e.rows.value_or(QList<QStringList>()));
    case MarkdownElementType::listOrdered: return _buildOrderedList(e.items.value_or(QStringList()), e.numbers);
    case MarkdownElementType::listUnordered: return _buildUnorderedList(e.items.value_or(QStringList()));
    case MarkdownElementType::horizontalRule: return _buildHorizontalRule();
    case MarkdownElementType::mathBlock: return _buildBlockMath(content);
    case MarkdownElementType::mathInline: return _buildInlineMathWidget(content);
    }
    return nullptr;
}

QFont MarkdownRenderer::_font(qreal factor, int weight) const {
    QFont f = QApplication::font();
    // Qt does not accept a pixel size of 0 or less, so tiny factors end at 1. At a base size of
    // 16, a factor of 1.35 gives 21.6 and thus 22 pixels.
    f.setPixelSize(std::max(1, qRound(_fontSize * factor)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QWidget* MarkdownRenderer::_buildHeader(const QString& text, int level) {
    static const struct {
        qreal factor;
        int weight;
        QRgb color;
    } styles[] = {{1.5, 700, 0x1565C0}, {1.35, 600, 0x1976D2}, {1.25, 600, 0x1E88E5},
                  {1.15, 500, 0x1E88E5}, {1.1, 500, 0x2196F3},  {1.05, 500, 0x42A5F5}};
    // The clamp keeps the index inside the six entries; the spacing below still uses the level as
    // it was passed.
    const auto& s = styles[std::clamp(level, 1, 6) - 1];
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("heading%1").arg(level));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(_font(s.factor, s.weight));
    // The colours in the table have no alpha part, and fromRgb() ignores alpha and makes them
    // opaque. The QColor constructor would do the same, but fromRgba() would make the headings
    // invisible.
    setTextColor(label, QColor::fromRgb(s.color));
    const int space = level <= 3 ? 12 : 8;
    return padded(label, space, space);
}

QWidget* MarkdownRenderer::_buildParagraph(const QString& text) { return padded(_buildRichText(text), 4, 4); }

QWidget* MarkdownRenderer::_buildCodeBlock(const QString& code, const QString& language) {
    auto* box = new RoundedBox(kLightGrey, kGrey, 8);
    box->setObjectName(QStringLiteral("codeBlock"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    if (!language.isEmpty()) {
        auto* label = new QLabel(language);
        label->setTextFormat(Qt::PlainText);
        label->setFont(_font(0.8, 500));
        setTextColor(label, kLabelGrey);
        layout->addWidget(label);
        layout->addSpacing(8);
    }
    auto* codeLabel = new QLabel(code);
    codeLabel->setObjectName(QStringLiteral("code"));
    codeLabel->setTextFormat(Qt::PlainText);
    // Word wrap stays off for code, so the label is as wide as its longest line and the strip
    // around it can tell when to scroll.
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(std::max(1, qRound(_fontSize * 0.9)));
    codeLabel->setFont(mono);
    setTextColor(codeLabel, kDarkGrey);
    layout->addWidget(new HorizontalStrip(codeLabel, false, kLightGrey));  // long lines scroll, the page keeps its width
    return padded(box, 8, 8);
}

QWidget* MarkdownRenderer::_buildBlockquote(const QStringList& lines) {
    auto* box = new QuoteBar;
    box->setObjectName(QStringLiteral("quote"));
    auto* layout = new QVBoxLayout(box);
    // 4 pixels for the bar that QuoteBar paints and 16 between the bar and the text.
    layout->setContentsMargins(16 + 4, 0, 0, 0);
    layout->setSpacing(4);
    QFont f = _font();
    f.setItalic(true);
    for (const QString& line : lines) {
        auto* label = new QLabel(line);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(f);
        setTextColor(label, kDarkGrey);
        layout->addWidget(label);
    }
    return padded(box, 8, 8);
}

QWidget* MarkdownRenderer::_buildTableFromData(const QList<QStringList>& rows) {
    if (rows.isEmpty()) return nullptr;
    // The header fixes the number of columns for the whole table.
    const int columns = static_cast<int>(rows.first().size());
    auto* table = new RoundedBox(kGrey, kGrey, 8);
    table->setObjectName(QStringLiteral("table"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(1, 1, 1, 1);
    // Together with the outer margin of 1, the gaps let the box's fill show as lines around and
    // between the cells. This works only because each cell paints its own background.
    grid->setSpacing(1);  // the grey behind the cells shows as the grid
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns; ++c) {
            // Shorter rows get empty cells; cells beyond the header's count are not shown.
            const QString text = c < rows[r].size() ? rows[r][c] : QString();
            auto* cell = new QWidget;
            cell->setAutoFillBackground(true);
            QPalette p = cell->palette();
            // With a fully transparent view colour the cells are painted white, because otherwise
            // the grey of the box would fill them.
            p.setColor(QPalette::Window, r == 0 ? kLightGrey : _backgroundColor.alpha() > 0 ? _backgroundColor : QColor(Qt::white));
            cell->setPalette(p);
            auto* layout = new QVBoxLayout(cell);
            layout->setContentsMargins(12, 12, 12, 12);
            layout->addWidget(_buildRichText(text));
            // The preferred width of the text is ignored, so the equal stretches set below share
            // the width evenly: in a table 600 wide with 3 columns, 4 pixels go to lines and each
            // cell gets about 198. A long text makes its row taller, not its column wider.
            QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            policy.setHeightForWidth(true);
            cell->setSizePolicy(policy);
            grid->addWidget(cell, r, c);
        }
    }
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    return padded(table, 8, 8);
}

// The label has a fixed width so that the item texts line up whatever their number, and it is
// aligned to the top so that it stays beside the first line of a wrapped item.
QWidget* MarkdownRenderer::_buildList(const QStringList& items, const QStringList& labels, int labelWidth, qreal labelSize) {
    QWidget* list = column(0, 8, 0, 8);
    for (int i = 0; i < items.size(); ++i) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 4);
        layout->setSpacing(0);
        // value() gives an empty string past the end of the list, so a missing label leaves a gap
        // instead of failing.
        auto* label = new QLabel(labels.value(i));
        label->setObjectName(QStringLiteral("listLabel"));
        label->setFixedWidth(labelWidth);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The size also picks the weight: bullets come with 1.2 and are bold, numbers come with
        // 1.0 and are medium.
        label->setFont(_font(labelSize, labelSize > 1 ? 700 : 500));
        setTextColor(label, _textColor);
        layout->addWidget(label, 0, Qt::AlignTop);
        layout->addWidget(_buildRichText(items[i]), 1);
        list->layout()->addWidget(row);
    }
    return list;
}

QWidget* MarkdownRenderer::_buildOrderedList(const QStringList& items, const std::optional<QList<qint64>>& numbers) {
    QStringList labels;
    for (int i = 0; i < items.size(); ++i) {
        // The numbers written in the text are kept, so a list that starts at 3 is drawn from 3.
        // The position counted from 1 is used only where no number was given.
        const qint64 n = numbers && i < numbers->size() ? numbers->at(i) : i + 1;
        labels.append(QString::number(n) + u'.');
    }
    return _buildList(items, labels, 40, 1.0);
}

QWidget* MarkdownRenderer::_buildUnorderedList(const QStringList& items) {
    return _buildList(items, QStringList(items.size(), QStringLiteral("•")), 30, 1.2);
}

QWidget* MarkdownRenderer::_buildHorizontalRule() {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("rule"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, kGrey);
    line->setPalette(p);
    return padded(line, 16, 16);
}

// ---------------------------------------------------------------------------------------------
// Inline formatting

QString MarkdownRenderer::_prepareInlineText(const QString& text) {
    QString prepared = text;
    // The choice is made on the untouched text and applies to all escaped dollars at once.
    // Otherwise the escaped characters become private-use characters that no inline pattern treats
    // as a marker: "\*a\*" is not read as italic, and _restoreEscapedPlaceholders later turns it
    // into "*a*".
    prepared.replace(QLatin1String("\\$"), escapedDollarsDelimit(text) ? QStringLiteral("$") : QString(QChar(0xE000)));
    prepared.replace(QLatin1String("\\*"), QString(QChar(0xE001)));
    prepared.replace(QLatin1String("\\_"), QString(QChar(0xE002)));
    // The result is shorter than the source wherever an escape was replaced, so positions found in
    // it must be applied to it and not to the original text.
    return prepared;
}

QString MarkdownRenderer::_restoreEscapedPlaceholders(const QString& text) {
    QString out = text;
    out.replace(QChar(0xE000), u'$');
    out.replace(QChar(0xE001), u'*');
    out.replace(QChar(0xE002), u'_');
    return out;
}

// Returns spans in text order that do not overlap. Each pattern searches the whole text on its
// own, so the raw matches can overlap or contain one another, and the choice is made afterwards.
QList<MarkdownRenderer::_FormattingMatch> MarkdownRenderer::_findFormatting(const QString& prepared) {
    QList<_FormattingMatch> all;
    for (const Pattern& p : inlinePatterns()) {
        auto it = p.re.globalMatch(prepared);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            all.append(_FormattingMatch{int(m.capturedStart()), int(m.capturedEnd()), p.type, m.captured(1)});
        }
    }
    // The sort is stable so that matches with the same start keep the order of the patterns.
    std::stable_sort(all.begin(), all.end(), [](const _FormattingMatch& a, const _FormattingMatch& b) { return a.start < b.start; });
    QList<_FormattingMatch> kept;
    for (const _FormattingMatch& m : all) {
        // The earliest start wins, and whatever begins inside a kept span is dropped. "$$x$$" is
        // found as a display formula at 0 to 5 and as an inline one at 1 to 4, and only the first
        // stays. In the same way "![a](u)" remains an image although its tail also matches as a
        // link.
        if (kept.isEmpty() || m.start >= kept.last().end) kept.append(m);
    }
    return kept;
}

// Gives back a single text view, or a column of text views and formula strips once a display
// formula occurs. Spans are not searched for further markers, so a code span inside bold text
// shows its backticks.
QWidget* MarkdownRenderer::_buildRichText(const QString& text) {
    const bool haveMathFont = tex::MathFont::instance() != nullptr;
    const std::optional<QSizeF> window = _windowSize();
    QTextCharFormat base;
    base.setForeground(_textColor);
    base.setFont(_font());

    // The running text is one document; a display formula inside it stands between two
    // documents, in a strip that scrolls sideways when the formula is wider than the view.
    QWidget* column = nullptr;
    MarkdownRichText* view = nullptr;
    QTextCursor cursor;
    // Creates the text view on first use, so two display formulas in a row have no empty view
    // between them. Each view opened here starts an edit block that endSegment has to close before
    // view is cleared or the function returns.
    const auto segment = [&]() -> QTextCursor& {
        if (!view) {
            view = new MarkdownRichText;
            view->document()->setDefaultFont(_font());
            cursor = QTextCursor(view->document());
            cursor.beginEditBlock();  // one change notice for the whole text
            cursor.setCharFormat(base);
            if (column) column->layout()->addWidget(view);
        }
        return cursor;
    };
    const auto endSegment = [&]() {
        if (view) cursor.endEditBlock();
    };

    const QString prepared = _prepareInlineText(text);
    const QList<_FormattingMatch> matches = _findFormatting(prepared);
    bool afterDisplay = false;
    const auto plain = [&](QString s, bool beforeDisplay) {
        // A display formula already stands on a row of its own, so the line feed next to it would
        // only add an empty line. "a\n$$x$$\nb" gives the text "a", the formula and the text "b".
        if (afterDisplay && s.startsWith(u'\n')) s.remove(0, 1);
        if (beforeDisplay && s.endsWith(u'\n')) s.chop(1);
        afterDisplay = false;
        if (!s.isEmpty()) segment().insertText(_restoreEscapedPlaceholders(s), base);
    };
    int at = 0;
    for (const _FormattingMatch& m : matches) {
        // Without a maths font a display formula stays in the running text, so the line feeds
        // around it have to be kept and no strip is made.
        const bool display = m.type == _FormattingType::displayMath && haveMathFont;
        plain(prepared.mid(at, m.start - at), display);
        at = m.end;
        const QString inner = _restoreEscapedPlaceholders(m.content);
        QTextCharFormat f = base;
        switch (m.type) {
        case _FormattingType::math:
            if (haveMathFont)
                tex::FormulaTextObject::insert(segment(), _cleanMathContent(inner), _fontSize, false, _textColor,
                                               _resolveInlineDisplayWidth(window), _fontSize * 12);
            else segment().insertText(_renderMathAsFallback(inner), f);
            break;
        case _FormattingType::displayMath: {
            if (!display) {
                segment().insertText(QStringLiteral("\n") + _renderMathAsFallback(inner) + u'\n', f);
                break;
            }
            if (!column) {
                // The local variable hides the helper of the same name, hence the leading colons.
                // Any text written so far moves into the new column first, to stay above the
                // formula.
                column = ::column(0, 0, 0, 0);
                if (view) column->layout()->addWidget(view);
            }
            endSegment();
            view = nullptr;
            // The width of 0 has no effect here, because the last argument leaves the width
            // unbounded; the strip does the limiting and scrolls.
            QWidget* formula = _buildMathContent(inner, std::nullopt, 0, true, true);
            auto* strip = new HorizontalStrip(formula, false, _backgroundColor.alpha() > 0 ? _backgroundColor : QColor(Qt::white));
            strip->setMaximumWidth(int(_resolveInlineDisplayWidth(window)));
            column->layout()->addWidget(padded(strip, 12, 12));
            afterDisplay = true;
            break;
        }
        case _FormattingType::bold:
            f.setFontWeight(700);
            segment().insertText(inner, f);
            break;
        case _FormattingType::italic:
            f.setFontItalic(true);
            segment().insertText(inner, f);
            break;
        case _FormattingType::code: {
            QFont mono(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            mono.setPixelSize(std::max(1, qRound(_fontSize * 0.9)));
            f.setFont(mono);
            f.setForeground(kDarkGrey);
            f.setBackground(QColor(0xEE, 0xEE, 0xEE));
            // The thin spaces carry the grey background a little beyond the text on both sides,
            // since a character format has no padding of its own.
            segment().insertText(QStringLiteral("\u2009") + inner + QStringLiteral("\u2009"), f);
            break;
        }
        case _FormattingType::link:
            f.setForeground(QColor(0x21, 0x96, 0xF3));
            f.setFontUnderline(true);
            // Only the label is available, because _findFormatting keeps the first capture and not
            // the target.
            segment().insertText(inner, f);
            break;
        case _FormattingType::image:
            f.setFontItalic(true);
            f.setForeground(QColor(0x9E, 0x9E, 0x9E));
            // No picture is loaded: the alternative text stands in brackets in its place.
            segment().insertText(QStringLiteral("[图片: ") + inner + u']', f);
            break;
        }
    }
    plain(prepared.mid(at), false);
    // Every caller puts the result straight into a layout, so null must not come back, and an
    // empty table cell still gets the height of a line.
    if (!column && !view) segment();  // an empty text is one empty line
    endSegment();
    return column ? column : view;
}

// ---------------------------------------------------------------------------------------------
// Formulas

QString MarkdownRenderer::_cleanMathContent(const QString& source) {
    QString s = ecma::trim(source);
    // The forms with a doubled backslash have to go first. The loop below would find "\pm" inside
    // "\\pm" and leave a stray backslash before the sign.
    s.replace(QLatin1String("\\\\pm"), QStringLiteral("±"));
    s.replace(QLatin1String("\\\\times"), QStringLiteral("×"));
    s.replace(QLatin1String("\\\\cdots"), QStringLiteral("⋯"));
    s.replace(QLatin1String("\\\\ldots"), QStringLiteral("…"));
    // A command is a whole control word: it is replaced only where no ASCII letter follows
    // ("\subseteq" and "\inf" stay themselves).
    for (const auto& [command, symbol] : symbolCommands()) {
        qsizetype from = 0;
        while ((from = s.indexOf(command, from)) >= 0) {
            const qsizetype after = from + command.size();
            // For "\infty" the entry "\in" is found first in the text but is followed by "f", so
            // it is passed over and left to the longer entry. A digit does not extend a command:
            // "\alpha1" becomes "α1".
            const bool letterFollows = after < s.size() && s.at(after).unicode() < 128 && s.at(after).isLetter();
            if (letterFollows) {
                from = after;
                continue;
            }
            s.replace(from, command.size(), symbol);
            // Continues behind the inserted symbol, so each occurrence is looked at once and the
            // loop ends.
            from += symbol.size();
        }
    }
    return s;
}

// Characters without an entry keep their normal form, so "2a" becomes "²a".
QString MarkdownRenderer::_convertToSuperscript(const QString& text) {
    static const char16_t from[] = u"0123456789+-=()ni";
    static const char16_t* const to[] = {u"⁰", u"¹", u"²", u"³", u"⁴", u"⁵", u"⁶", u"⁷", u"⁸",
                                         u"⁹", u"⁺", u"⁻", u"⁼", u"⁽", u"⁾", u"ⁿ", u"ⁱ"};
    // The count is the number of characters in from without its closing zero; it has to change
    // whenever an entry is added to the two tables.
    return mapCharacters(text, from, to, 17);
}

QString MarkdownRenderer::_convertToSubscript(const QString& text) {
    static const char16_t from[] = u"0123456789+-=()aehijklmnoprstuvx";
    static const char16_t* const to[] = {u"₀", u"₁", u"₂", u"₃", u"₄", u"₅", u"₆", u"₇", u"₈", u"₉", u"₊",
                                         u"₋", u"₌", u"₍", u"₎", u"ₐ", u"ₑ", u"ₕ", u"ᵢ", u"ⱼ", u"ₖ", u"ₗ",
                                         u"ₘ", u"ₙ", u"ₒ", u"ₚ", u"ᵣ", u"ₛ", u"ₜ", u"ᵤ", u"ᵥ", u"ₓ"};
    return mapCharacters(text, from, to, 32);
}

namespace {

// Runs of word characters followed by `marker` and a braced text or one word character: the
// text or character converted by `convert`.
QString convertScripts(const QString& text, QChar marker, QString (*convert)(const QString&)) {
    // Escaped because "^" would otherwise be an anchor in the patterns.
    const QString m = QRegularExpression::escape(QString(marker));
    const QRegularExpression braced = ecma::regex(QStringLiteral(R"((\w+)%1\{([^}]+)\})").arg(m));
    // Takes one character, as TeX does for a script without braces: "x^10" becomes "x¹0", while
    // "x^{10}" becomes "x¹⁰". Both patterns need a word character before the marker, so "(a+b)^2"
    // stays as it is.
    const QRegularExpression single = ecma::regex(QStringLiteral(R"((\w+)%1(\w))").arg(m));
    const auto apply = [convert](const QRegularExpressionMatch& match) { return match.captured(1) + convert(match.captured(2)); };
    return replaceWithCaptures(replaceWithCaptures(text, braced, apply), single, apply);
}

}  // namespace

QString MarkdownRenderer::_processSuperscripts(const QString& text) { return convertScripts(text, u'^', &_convertToSuperscript); }

QString MarkdownRenderer::_processSubscripts(const QString& text) { return convertScripts(text, u'_', &_convertToSubscript); }

QString MarkdownRenderer::_renderMathAsFallback(const QString& source) {
    static const QRegularExpression fraction = ecma::regex(QStringLiteral(R"(\\frac\{([^}]+)\}\{([^}]+)\})"));
    static const QRegularExpression root = ecma::regex(QStringLiteral(R"(√\{([^}]+)\})"));
    // Scripts are converted before fractions because the fraction pattern stops at the first
    // closing brace: "\frac{x^{2}}{3}" has to become "\frac{x²}{3}" before it can match and give
    // "(x²)/(3)".
    QString s = _processSubscripts(_processSuperscripts(_cleanMathContent(source)));
    s = replaceWithCaptures(s, fraction, [](const QRegularExpressionMatch& m) {
        // Both captures go into one arg() call, so a "%2" inside the numerator is not taken for
        // the second placeholder.
        return QStringLiteral("(%1)/(%2)").arg(m.captured(1), m.captured(2));
    });
    // Looks for the root sign that _cleanMathContent has put in place of "\sqrt". Coming after the
    // fractions, it can also handle "√{\frac{a}{b}}", whose inner braces are gone by then, and
    // gives "√((a)/(b))".
    return replaceWithCaptures(s, root, [](const QRegularExpressionMatch& m) { return QStringLiteral("√(%1)").arg(m.captured(1)); });
}

// A given width comes first, then the window less 48, then 600. A window 800 wide gives 752; one
// only 40 wide is used whole, since the subtraction would leave nothing.
qreal MarkdownRenderer::_resolveMathContentWidth(qreal maxWidth, std::optional<QSizeF> window) {
    if (valid(maxWidth)) return maxWidth;
    if (window && valid(window->width())) return window->width() - 48 > 0 ? window->width() - 48 : window->width();
    return 600;
}

qreal MarkdownRenderer::_resolveMathContentHeight(std::optional<qreal> maxHeight, bool isDisplay, std::optional<QSizeF> window) {
    if (maxHeight && valid(*maxHeight)) return *maxHeight;
    if (window && valid(window->height())) {
        // Half the window for a display formula and three tenths for an inline one, within limits.
        // A window 900 high gives 450 and 270; one 200 high would give 100 for a display formula
        // and is raised to 120.
        return isDisplay ? std::clamp(window->height() * 0.5, 120.0, 1600.0) : std::clamp(window->height() * 0.3, 120.0, 800.0);
    }
    return isDisplay ? 800 : 240;
}

// Leaves 32 pixels of the window free, so 800 gives 768. A window of 32 or less is used whole, and
// 600 serves when no window is known.
qreal MarkdownRenderer::_resolveInlineDisplayWidth(std::optional<QSizeF> window) {
    if (window && valid(window->width() - 32)) return window->width() - 32;
    if (window && valid(window->width())) return window->width();
    return 600;
}

qreal MarkdownRenderer::_resolveMathMaxWidth(qreal layoutMaxWidth, std::optional<QSizeF> window) {
    if (std::isfinite(layoutMaxWidth)) return layoutMaxWidth;
    if (window && valid(window->width())) return window->width();
    return 600;
}

std::optional<QSizeF> MarkdownRenderer::_windowSize() const {
    // While the blocks are built nothing else runs: the size found for the first is theirs.
    if (_buildingWindow) return *_buildingWindow;
    // A renderer that has not been placed anywhere yet is its own window, and its size says
    // nothing about the space it will get. The active window is tried next, then the first visible
    // top-level window that has a size.
    const QWidget* top = window() != this ? window() : nullptr;
    if (!top || top->size().isEmpty()) top = QApplication::activeWindow();
    if (!top) {
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && !w->size().isEmpty()) {
                top = w;
                break;
            }
        }
    }
    if (!top || top->size().isEmpty()) return std::nullopt;
    return QSizeF(top->size());
}

// Sets limits on the view and returns the same view, without a box around it. A limit that is not
// a usable length becomes 600, because converting infinity or NaN to int is undefined behaviour.
QWidget* MarkdownRenderer::_wrapMathWithConstraints(QWidget* view, bool allowUnboundedWidth, qreal width, qreal height) {
    if (!valid(width)) width = 600;
    if (!valid(height)) height = 600;
    view->setMaximumSize(allowUnboundedWidth ? QWIDGETSIZE_MAX : int(width), int(height));
    view->setMinimumSize(0, 0);
    return view;
}

QWidget* MarkdownRenderer::_buildMathFallbackWidget(const QString& source) {
    // Takes the uncleaned source, since _renderMathAsFallback does the cleaning itself.
    auto* label = new QLabel(_renderMathAsFallback(source));
    label->setObjectName(QStringLiteral("mathFallback"));
    label->setTextFormat(Qt::PlainText);
    QFont serif(QStringLiteral("serif"));
    serif.setStyleHint(QFont::Serif);
    serif.setItalic(true);
    serif.setPixelSize(std::max(1, qRound(_fontSize)));
    label->setFont(serif);
    setTextColor(label, QColor(0x0D, 0x47, 0xA1));
    auto* box = new RoundedBox(QColor(0xE3, 0xF2, 0xFD), QColor(0x21, 0x96, 0xF3), 4);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(label);
    return box;
}

QWidget* MarkdownRenderer::_buildMathContent(const QString& source, std::optional<qreal> maxHeight, qreal maxWidth,
                                             bool isDisplay, bool allowUnboundedWidth) {
    const std::optional<QSizeF> window = _windowSize();
    const qreal width = allowUnboundedWidth ? qreal(QWIDGETSIZE_MAX) : _resolveMathContentWidth(maxWidth, window);
    const qreal height = _resolveMathContentHeight(maxHeight, isDisplay, window);
    // Display formulas are set larger than the text around them: a base size of 16 gives 20.8.
    const qreal size = _fontSize * (isDisplay ? 1.3 : 1.0);
    QWidget* view = nullptr;
    // The engine always gives a view (a source it cannot read shows its error message); only a
    // missing maths font leaves the plain approximation.
    if (tex::MathFont::instance()) view = new tex::FormulaView(_cleanMathContent(source), size, isDisplay, _textColor);
    else view = _buildMathFallbackWidget(source);
    return _wrapMathWithConstraints(view, allowUnboundedWidth, width, height);
}

QWidget* MarkdownRenderer::_buildBlockMath(const QString& source) {
    QWidget* formula = _buildMathContent(source, std::nullopt, 0, true, true);
    auto* panel = new RoundedBox(QColor(0xFA, 0xFA, 0xFA), kGrey, 8);
    panel->setObjectName(QStringLiteral("mathPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    // The strip has the same colour as the panel, so its edges do not show. The width is left
    // unbounded above so that a long formula scrolls in the strip instead of being held to the
    // window.
    layout->addWidget(new HorizontalStrip(formula, true, QColor(0xFA, 0xFA, 0xFA)));
    return padded(panel, 8, 8);
}

QWidget* MarkdownRenderer::_buildInlineMathWidget(const QString& source) {
    // Unlike a block formula it gets limits in both directions: the width allowed by the window
    // and 12 times the font size in height, which is 192 at a size of 16.
    QWidget* formula = _buildMathContent(source, _fontSize * 12, _resolveInlineDisplayWidth(_windowSize()), false, false);
    QWidget* row = column(0, 4, 0, 4);
    // The alignment keeps the formula at its own width; without it the layout would stretch the
    // view across the row.
    static_cast<QVBoxLayout*>(row->layout())->addWidget(formula, 0, Qt::AlignLeft);
    return row;
}
