/*
 * Turns parsed markdown blocks into a tree of layout items and wraps them in one A4 section with a
 * running header and footer. Each block becomes its own items plus the gap below it; its inline
 * text is cut into segments, which become styled spans, with formulas as small boxes between them.
 * Formulas take two routes: fractions, roots and frames are drawn as nested items in running text,
 * while table cells and the stretches between drawn parts are rewritten as plain characters. The
 * builders share one set of font family names behind a mutex. _loadFonts must have filled it
 * before buildDocument runs, or the styles carry no family.
 */
#include "widgets/pdf_renderer.h"

#include <QDate>
#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>
#include <qcoro/qcorofuture.h>

#include "platform/assets/assets.h"
#include "platform/log/log.h"
#include "utils/ecma_regex.h"

using namespace platform::pdf;

namespace {

// WenQuanYi Micro Hei is a TrueType CJK face whose text map survives in the PDF; it has no bold
// face of its own, so bold text is the same face emboldened. DejaVu Sans supplies symbols and
// Symbola emoji.
const QString kRegularAsset = QStringLiteral("assets/fonts/wqy-microhei.ttc");
// Same path as the regular face. _loadFonts compares the two and reuses the first result, so the
// file is registered once; a different path here makes it load a second face.
const QString kBoldAsset = QStringLiteral("assets/fonts/wqy-microhei.ttc");
const QString kSymbolsAsset = QStringLiteral("assets/fonts/DejaVuSans.ttf");
const QString kEmojiAsset = QStringLiteral("assets/fonts/Symbola.ttf");

// Family names of the registered fonts. An empty name means not loaded yet or failed to load, and
// the readers skip it. The mutex is needed because a worker writes the names while other threads
// may be building styles.
struct FontSlots {
    std::mutex mutex;
    QString regular, bold, symbols, emoji;
};

// A function-local static is created on first use, and C++ makes that creation thread-safe, so the
// mutex exists before anyone can lock it.
FontSlots& fontSlots() {
    static FontSlots slots;
    return slots;
}

// A string QColor cannot read gives an invalid colour, which _style and filledBar replace with
// black.
QColor hex(const char* value) { return QColor(QString::fromLatin1(value)); }

// The text with every match replaced by what `make` makes of it.
QString replaceWith(const QString& text, const QRegularExpression& pattern,
                    const std::function<QString(const QRegularExpressionMatch&)>& make) {
    // The stretches between matches are copied as they are, from the end of one match to the start
    // of the next. What make returns goes straight to the output and is not scanned again, so a
    // replacement cannot set off another match in the same pass.
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    if (!it.hasNext()) return text;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += make(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}


// Registers the asset's font; its first family, or an error text.
struct LoadResult {
    QString family;
    QString error;
};

LoadResult loadFont(const QString& asset) {
    const QByteArray bytes = platform::Assets::read(asset);
    if (bytes.isEmpty()) return {QString(), QStringLiteral("missing asset ") + asset};
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    // Qt returns a negative id for data it cannot register. A font collection may list several
    // families; the first one is taken.
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return {QString(), QStringLiteral("unreadable font ") + asset};
    return {families.front(), QString()};
}

// Each use compiles its pattern once, on the first call of the enclosing function, and keeps it
// for later calls. The __VA_OPT__ part adds the comma only when flags are passed, so both forms of
// call expand correctly.
#define STATIC_RE(name, pattern, ...) \
    static const QRegularExpression name = ecma::regex(QStringLiteral(pattern) __VA_OPT__(, ) __VA_ARGS__)

// Limited to ASCII on purpose of the command rule: a TeX command name ends at the first character
// outside a-z and A-Z, so a Chinese character directly after \alpha ends the command, while
// QChar::isLetter would count it as part of the name.
bool isAsciiLetter(QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); }

struct Symbol {
    const char* tex;
    const char16_t* text;
};

// Longest first, so that a command that begins another is replaced after it.
const std::vector<std::pair<QString, QString>>& symbolTable() {
    static const std::vector<std::pair<QString, QString>> table = [] {
        const Symbol raw[] = {
            {"\\alpha", u"α"},    {"\\beta", u"β"},        {"\\gamma", u"γ"},   {"\\delta", u"δ"},
            {"\\epsilon", u"ε"},  {"\\theta", u"θ"},       {"\\lambda", u"λ"},  {"\\mu", u"μ"},
            {"\\pi", u"π"},       {"\\sigma", u"σ"},       {"\\phi", u"φ"},     {"\\omega", u"ω"},
            {"\\Delta", u"Δ"},    {"\\Gamma", u"Γ"},       {"\\Lambda", u"Λ"},  {"\\Omega", u"Ω"},
            {"\\infty", u"∞"},    {"\\pm", u"±"},          {"\\times", u"×"},   {"\\div", u"÷"},
            {"\\neq", u"≠"},      {"\\leq", u"≤"},         {"\\geq", u"≥"},     {"\\Rightarrow", u"⇒"},
            {"\\rightarrow", u"→"}, {"\\to", u"→"},        {"\\%", u"%"},       {"\\approx", u"≈"},
            {"\\equiv", u"≡"},    {"\\in", u"∈"},          {"\\subset", u"⊂"},  {"\\supset", u"⊃"},
            {"\\cup", u"∪"},      {"\\cap", u"∩"},         {"\\int", u"∫"},     {"\\sum", u"∑"},
            {"\\prod", u"∏"},     {"\\cdot", u"·"},        {"\\sqrt", u"√"},    {"\\partial", u"∂"},
            {"\\nabla", u"∇"},    {"\\square", u"□"},      {"\\Box", u"□"},     {"\\blacksquare", u"■"},
            {"\\cdots", u"..."},  {"\\ldots", u"..."},     {"\\dots", u"..."},  {"\\_", u"_"},
            {"\\sin", u"sin"},    {"\\cos", u"cos"},       {"\\tan", u"tan"},   {"\\log", u"log"},
            {"\\ln", u"ln"},
        };
        std::vector<std::pair<QString, QString>> t;
        for (const Symbol& s : raw) t.emplace_back(QString::fromLatin1(s.tex), QString::fromUtf16(s.text));
        // By length, \infty (6) comes before \int (4), and that before \in (3). The stable sort
        // keeps entries of equal length in the order of the table. replaceTexCommand adds a second
        // guard by leaving a command alone when a letter follows it.
        std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return t;
    }();
    return table;
}

// Gives _buildInline something to return for text without visible content, so that its callers can
// put the result into a row or column without a null check.
ItemPtr emptyItem() { return std::make_shared<Gap>(); }

// Lays pieces out in a line that may break; spacing lies between the pieces and runSpacing between
// the lines. Centring across the line keeps plain text level with the middle of a tall fraction
// next to it.
std::shared_ptr<Wrap> wrapOf(std::vector<ItemPtr> pieces, double spacing, double runSpacing, MainAlign align = MainAlign::Start) {
    auto w = std::make_shared<Wrap>();
    w->children = std::move(pieces);
    w->spacing = spacing;
    w->runSpacing = runSpacing;
    w->align = align;
    w->cross = CrossAlign::Center;
    return w;
}

// A box without a child, seen only by its fill. It draws the line of a fraction and the roof of a
// root.
ItemPtr filledBar(double width, double height, const QColor& color) {
    auto bar = std::make_shared<Box>();
    bar->width = width;
    bar->height = height;
    bar->fill = color.isValid() ? color : QColor(Qt::black);
    return bar;
}

}  // namespace

// Replaces a command in place, wherever it stands as a whole name. The command must not be empty,
// because its last character decides the rule: a name ending in a letter needs a non-letter or the
// end of the text after it, while one such as "\," matches whatever follows.
void PDFRenderer::replaceTexCommand(QString& text, const QString& command, const QString& replacement) {
    const bool word = isAsciiLetter(command.back());
    qsizetype from = 0;
    QString out;
    bool changed = false;
    while (true) {
        const qsizetype at = text.indexOf(command, from);
        if (at < 0) break;
        const qsizetype after = at + command.size();
        out += QStringView(text).mid(from, at - from);
        // With \left searched in "\leftarrow", the next character is "a", so the name is copied
        // unchanged and the search goes on behind it. In "\left(" the next character is "(", and
        // the command is replaced.
        if (word && after < text.size() && isAsciiLetter(text.at(after))) {
            out += command;
        } else {
            out += replacement;
            changed = true;
        }
        from = after;
    }
    // With no replacement made, the text already is the result and the rebuilt copy is dropped.
    if (!changed) return;
    out += QStringView(text).mid(from);
    text = out;
}

// ---- fonts ----

QCoro::Task<> PDFRenderer::_loadFonts() {
    {
        // The lock ends with this block, before the coroutine suspends. Held over the await it
        // would block the worker, which needs the same mutex, and might be released on another
        // thread.
        std::lock_guard lock(fontSlots().mutex);
        // The regular face alone tells whether loading is done. If it failed, its name is still
        // empty and the next call tries again.
        if (!fontSlots().regular.isEmpty()) co_return;
    }
    // Reading and registering the faces takes a while: done on a worker.
    QFuture<void> work = QtConcurrent::run([] {
        FontSlots& slots = fontSlots();
        const LoadResult regular = loadFont(kRegularAsset);
        LoadResult bold;
        if (regular.error.isEmpty()) bold = kBoldAsset == kRegularAsset ? regular : loadFont(kBoldAsset);
        const QString error = !regular.error.isEmpty() ? regular.error : bold.error;
        // A failed text face is logged and not thrown: the names stay empty and the document is
        // still built, with whatever fonts the remaining names give.
        if (!error.isEmpty()) platform::logLine(QStringLiteral("Error loading Chinese fonts: ") + error);
        const LoadResult symbols = loadFont(kSymbolsAsset);
        const LoadResult emoji = loadFont(kEmojiAsset);
        // The files are read before the lock is taken, so readers are not held up by the slow
        // part. The four names are then stored under one lock, and a reader sees either none of
        // them or the full set.
        std::lock_guard lock(slots.mutex);
        slots.regular = regular.family;
        slots.bold = bold.family;
        slots.symbols = symbols.family;
        slots.emoji = emoji.family;
    });
    co_await work;
}

// Lists the loaded families in order of preference: text faces first, then symbols, then emoji.
// Empty and repeated names are dropped; as regular and bold are one family here, at most three
// remain.
QStringList PDFRenderer::_fallbackFonts() {
    std::lock_guard lock(fontSlots().mutex);
    QStringList out;
    for (const QString& f : {fontSlots().regular, fontSlots().bold, fontSlots().symbols, fontSlots().emoji})
        if (!f.isEmpty() && !out.contains(f)) out << f;
    return out;
}

QString PDFRenderer::regularFont() {
    std::lock_guard lock(fontSlots().mutex);
    return fontSlots().regular;
}

QString PDFRenderer::boldFont() {
    std::lock_guard lock(fontSlots().mutex);
    return fontSlots().bold;
}

// Builds a style whose family list starts with the wanted face. With fallback on, the other loaded
// families follow for characters that face lacks; the page header and footer turn it off and keep
// to the one text face.
TextStyle PDFRenderer::_style(double size, const QColor& color, bool bold, bool italic, bool fallback) {
    QString regular, boldFace;
    QStringList fallbacks;
    {
        // The names are copied here and not fetched through _fallbackFonts, regularFont or
        // boldFont: those lock the same mutex, which is not recursive, so a call from inside this
        // block would hang.
        std::lock_guard lock(fontSlots().mutex);
        regular = fontSlots().regular;
        boldFace = fontSlots().bold;
        for (const QString& f : {fontSlots().regular, fontSlots().bold, fontSlots().symbols, fontSlots().emoji})
            if (!f.isEmpty() && !fallbacks.contains(f)) fallbacks << f;
    }
    TextStyle s;
    s.size = size;
    s.color = color.isValid() ? color : QColor(Qt::black);
    // Both text slots hold the same family name, so this flag is what sets bold text apart from
    // regular text.
    s.bold = bold;
    s.italic = italic;
    // Without a bold face, bold text falls back to the regular one. If that is empty too, no
    // preferred face is added.
    const QString face = bold && !boldFace.isEmpty() ? boldFace : regular;
    if (!face.isEmpty()) s.families << face;
    if (fallback)
        for (const QString& f : fallbacks)
            if (!s.families.contains(f)) s.families << f;
    return s;
}

// ---- document ----

QCoro::Task<std::shared_ptr<Document>> PDFRenderer::renderToPDF(QList<MarkdownElement> elements) {
    // The elements are passed by value and so live in the coroutine frame, where they survive this
    // suspension even if the caller's list is gone.
    co_await _loadFonts();
    co_return buildDocument(elements);
}

// Does not suspend and touches no widgets, so it can run on a worker, as the exporter does. The
// caller has to await _loadFonts first.
std::shared_ptr<Document> PDFRenderer::buildDocument(const QList<MarkdownElement>& elements) {
    std::vector<ItemPtr> body;
    for (const MarkdownElement& e : elements) {
        std::vector<ItemPtr> items = _renderElement(e);
        body.insert(body.end(), items.begin(), items.end());
    }
    Section section;
    // The insets run left, top, right, bottom: 40 at the sides and 20 above and below.
    section.format = PageFormat::a4(Insets::only(40, 20, 40, 20));
    // Header and footer are passed as functions because they are made per page during layout; the
    // footer needs the page number and the page total, which are not known while the body is being
    // built.
    section.header = [](const PageContext&) { return _buildHeader(); };
    section.footer = [](const PageContext& ctx) { return _buildFooter(ctx); };
    section.body = std::move(body);
    auto doc = std::make_shared<Document>();
    doc->addSection(std::move(section));
    return doc;
}

// Returns the items of one block followed by the gap below it, so spacing depends on the block
// itself and not on its neighbour. Fields the block does not carry are read as empty, which gives
// an empty list, quote or table instead of a failure.
std::vector<ItemPtr> PDFRenderer::_renderElement(const MarkdownElement& element) {
    const QString content = element.content.value_or(QString());
    using T = MarkdownElementType;
    // The three tables are indexed by the heading type itself, so h1 to h6 must be the enum values
    // 0 to 5 and each table needs six entries. An h3, for example, has index 2: size 18 and a gap
    // of 10.
    static const double headingSizes[] = {24, 20, 18, 16, 14, 13};
    static const char* headingColors[] = {"#1565C0", "#1976D2", "#1E88E5", "#1E88E5", "#2196F3", "#42A5F5"};
    static const double headingGaps[] = {16, 12, 10, 8, 6, 6};
    switch (element.type) {
    case T::h1: case T::h2: case T::h3: case T::h4: case T::h5: case T::h6: {
        const int i = int(element.type);
        // Heading text is cleaned but not split into inline segments, so emphasis marks left in it
        // print as they are.
        return {text(_sanitize(content), _style(headingSizes[i], hex(headingColors[i]), true)), gap(headingGaps[i])};
    }
    case T::paragraph:
        return {_buildInline(content), gap(8)};
    case T::blankLine:
        // A count of zero or less is treated as one line. Three blank lines give a gap of 36.
        return {gap(std::max(element.count, 1) * 12.0)};
    case T::codeBlock: {
        auto col = std::make_shared<Column>();
        const QString language = element.language.value_or(QString());
        if (!language.isEmpty()) {
            col->children.push_back(text(_sanitize(language), _style(9, hex("#757575"))));
            col->children.push_back(gap(6));
        }
        QString code = content;
        if (code.endsWith(QLatin1Char('\n'))) code.chop(1);  // the fence's last line break
        // Code skips the inline parser, so stars, underscores and dollars in it keep their literal
        // meaning. _sanitize leaves line breaks alone, which keeps the lines of the block apart.
        col->children.push_back(text(_sanitize(code), _style(11, hex("#424242"))));
        auto box = std::make_shared<Box>();
        box->child = col;
        box->fill = hex("#F5F5F5");
        box->setBorder(BorderSide{1, hex("#E0E0E0")});
        box->radius = 4;
        box->padding = Insets::all(12);
        box->expand = true;
        return {box, gap(12)};
    }
    case T::blockquote: {
        auto col = std::make_shared<Column>();
        for (const QString& line : element.lines.value_or(QStringList())) {
            // Each quoted line is parsed on its own, so emphasis opened on one line cannot close
            // on the next. The grey colour and the slant are defaults for the line; links still
            // take the link colour.
            col->children.push_back(_buildInline(line, hex("#616161"), true));
            col->children.push_back(gap(2));
        }
        auto box = std::make_shared<Box>();
        box->child = col;
        // With a border on the left edge alone, the box shows as a vertical bar, and the padding
        // of 16 keeps the text off it.
        box->left = BorderSide{3, hex("#BDBDBD")};
        box->padding = Insets::only(16, 0, 0, 0);
        box->expand = true;
        return {box, gap(12)};
    }
    case T::table:
        return _renderTable(element.rows.value_or(QList<QStringList>()));
    case T::listOrdered: case T::listUnordered:
        return _renderList(element.items.value_or(QStringList()), element.ordered, element.numbers, element.gaps);
    case T::horizontalRule: {
        auto rule = std::make_shared<Rule>();
        rule->thickness = 1;
        rule->color = hex("#BDBDBD");
        return {rule, gap(16)};
    }
    case T::mathBlock: case T::mathInline: {
        auto box = std::make_shared<Box>();
        // Both kinds of formula block are built in the inline form, at size 12 and without
        // centring. The tinted, bordered box is what sets them apart from the text around them.
        box->child = _buildMathWidget(content, false);
        box->fill = hex("#E3F2FD");
        box->setBorder(BorderSide{1, hex("#90CAF9")});
        box->radius = 4;
        box->padding = Insets::all(8);
        box->shrinkToFit = true;
        return {box, gap(8)};
    }
    }
    return {};
}

std::vector<ItemPtr> PDFRenderer::_renderList(const QStringList& items, bool ordered,
                                              const std::optional<QList<qint64>>& numbers,
                                              const std::optional<QList<int>>& gaps) {
    auto col = std::make_shared<Column>();
    for (int i = 0; i < items.size(); ++i) {
        // An item without a number of its own is numbered by its position, counted from one.
        // Numbers carried by the block win, so a list that starts at 5 prints 5 first.
        const qint64 number = numbers && i < numbers->size() ? numbers->at(i) : i + 1;
        // Holds the blank lines before this item, at 12 each: a value of 2 puts a gap of 24 above
        // it. A list without gap data gets none.
        const int gapCount = gaps && i < gaps->size() ? gaps->at(i) : 0;
        if (gapCount > 0) col->children.push_back(gap(gapCount * 12.0));
        const QString label = ordered ? QString::number(number) + QLatin1Char('.') : QStringLiteral("•");
        auto row = std::make_shared<Row>();
        row->cross = CrossAlign::Start;
        row->children = {text(label, _style(12, Qt::black)), hgap(8), _buildInline(items.at(i))};
        // One entry per child: label and gap keep their own width and the text takes the rest.
        // Wrapped lines therefore start under the text and not under the label.
        row->flex = {0, 0, 1};
        col->children.push_back(row);
    }
    return {col, gap(12)};
}

std::vector<ItemPtr> PDFRenderer::_renderTable(const QList<QStringList>& rows) {
    auto table = std::make_shared<Table>();
    table->border = BorderSide{1, hex("#BDBDBD")};
    // The first row sets the number of columns, all of equal weight. The minimum of one covers a
    // first row without cells; a table with no rows keeps its default columns.
    if (!rows.isEmpty()) table->columnFlex.assign(std::max<qsizetype>(1, rows.front().size()), 1.0);
    for (int r = 0; r < rows.size(); ++r) {
        const bool header = r == 0;
        TableRow row;
        if (header) row.fill = hex("#EEEEEE");
        for (const QString& cell : rows.at(r)) {
            auto rt = std::make_shared<RichText>();
            rt->align = TextAlign::Center;
            // Dollar formulas are turned into characters before the cell is split into segments.
            // Cells hold text spans and no formula boxes, so a fraction reads "(1)/(2)" here and
            // is not stacked.
            rt->spans = _inlineTextSpans(_renderTableCell(cell), header);
            // _inlineTextSpans styles its spans at size 12. The table sets its own sizes, 11 in
            // the header row and 10 below, and keeps the bold and italic flags.
            for (Span& s : rt->spans) {
                s.style.size = header ? 11 : 10;
                s.style.color = Qt::black;
            }
            // An empty cell still gets one span, so that its text item carries a style of the
            // right size.
            if (rt->spans.empty()) rt->spans.push_back(Span{QString(), _style(header ? 11 : 10, Qt::black), QString(), nullptr});
            auto centred = std::make_shared<Align>();
            centred->child = rt;
            auto box = std::make_shared<Box>();
            box->child = centred;
            box->padding = Insets::all(header ? 8 : 6);
            box->expand = true;
            row.cells.push_back(box);
        }
        table->rows.push_back(std::move(row));
    }
    return {table, gap(16)};
}

// A cell without a dollar sign is returned untouched. In others each formula is rewritten where it
// stands: "$x^{10}$ m" becomes "x^(10) m".
QString PDFRenderer::_renderTableCell(const QString& text) {
    if (text.isEmpty() || !text.contains(QLatin1Char('$'))) return text;
    // Formulas follow the running text's rule: a "$" before a digit opens none ("$5 and $6").
    STATIC_RE(escaped, R"(\\\$(.*?)\\\$)");
    STATIC_RE(dollar, R"(\$(?!\d)(.+?)\$)");
    auto convert = [](const QRegularExpressionMatch& m) { return _renderMathFormula(m.captured(1)); };
    // The escaped form is converted first. Run the other way round, the dollar pattern would match
    // inside "\$x\$", capture the second backslash with the formula and leave the first one in the
    // text.
    return replaceWith(replaceWith(text, escaped, convert), dollar, convert);
}

ItemPtr PDFRenderer::_buildHeader() {
    const TextStyle s = _style(10, hex("#757575"), false, false, false);
    auto row = std::make_shared<Row>();
    // The date is read when a page header is built, so it shows the day of the export.
    row->children = {text(QStringLiteral("米澜AI棠溪"), s), text(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), s)};
    row->main = MainAlign::SpaceBetween;
    row->cross = CrossAlign::Center;
    auto box = std::make_shared<Box>();
    box->child = row;
    box->padding = Insets::only(0, 0, 0, 10);
    box->bottom = BorderSide{1, hex("#BDBDBD")};
    box->expand = true;
    // The gap below the ruled box keeps the body text clear of the line.
    return column({box, gap(20)});
}

ItemPtr PDFRenderer::_buildFooter(const PageContext& page) {
    const TextStyle s = _style(9, hex("#9E9E9E"), false, false, false);
    auto row = std::make_shared<Row>();
    row->children = {text(QStringLiteral("由米澜AI生成"), s),
                     text(QStringLiteral("第 %1 页 / 共 %2 页").arg(page.pageNumber).arg(page.pagesCount), s)};
    row->main = MainAlign::SpaceBetween;
    row->cross = CrossAlign::Center;
    auto box = std::make_shared<Box>();
    box->child = row;
    box->padding = Insets::only(0, 10, 0, 0);
    box->top = BorderSide{1, hex("#BDBDBD")};
    box->expand = true;
    return box;
}

// ---- inline text ----

namespace {

// Cuts text without formulas into code, image, link, bold, italic and plain segments and appends
// them to out. A match is consumed whole, so marks inside it are not read again: a star pair
// within backticks stays literal. "a **b** c" gives plain "a ", bold "b" and plain " c".
void tokenizeText(const QString& text, QList<InlineSegment>& out) {
    STATIC_RE(token, R"(`[^`]+`|!\[[^\]]*\]\([^\)]+\)|\[[^\]]+\]\([^\)]+\)|\*\*[^*]+\*\*|__[^_]+__|\*[^*]+\*|_[^_]+_)");
    qsizetype last = 0;
    auto plain = [&](qsizetype from, qsizetype to) {
        // Tokens that touch each other, or stand at either end of the text, leave an empty stretch
        // here, which adds no segment.
        if (to <= from) return;
        InlineSegment seg;
        seg.value = text.mid(from, to - from);
        out.append(seg);
    };
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        plain(last, m.capturedStart());
        const QString t = m.captured(0);
        InlineSegment seg;
        if (t.size() >= 2 && t.startsWith(QLatin1Char('`')) && t.endsWith(QLatin1Char('`'))) {
            seg.value = t.mid(1, t.size() - 2);
            seg.code = true;
        } else if (t.startsWith(QLatin1String("!["))) {
            // The picture is not drawn; its alternative text takes its place in brackets, or a
            // bare label if that text is blank. The index of "]" less the two characters of "!["
            // is the length of the text.
            const QString alt = ecma::trim(t.mid(2, t.indexOf(QLatin1Char(']')) - 2));
            seg.value = alt.isEmpty() ? QStringLiteral("[图片]") : QStringLiteral("[图片:") + alt + QLatin1Char(']');
        } else if (t.startsWith(QLatin1Char('['))) {
            // In "[a](b)" the "](" is found at 2, so the label is one character from 1. The
            // address starts at 4 and is 6 - 2 - 3 = 1 character long, which leaves out the
            // closing bracket.
            const qsizetype close = t.indexOf(QLatin1String("]("));
            seg.value = t.mid(1, close - 1);
            seg.link = true;
            seg.url = t.mid(close + 2, t.size() - close - 3);
        } else if ((t.startsWith(QLatin1String("**")) && t.endsWith(QLatin1String("**"))) || t.startsWith(QLatin1String("__"))) {
            seg.value = t.mid(2, t.size() - 4);
            seg.bold = true;
        } else {
            seg.value = t.mid(1, t.size() - 2);
            seg.italic = true;
        }
        out.append(seg);
        last = m.capturedEnd();
    }
    plain(last, text.size());
}

}  // namespace

// Separates formulas from text in two steps, first those in \[ \] and \( \), then those in
// dollars, and hands what is left to tokenizeText. Formulas have to come out first, or an
// underscore or star inside one would be read as emphasis. The result holds at least one segment,
// an empty one for empty input.
QList<InlineSegment> PDFRenderer::_parseInlineSegments(const QString& source) {
    QList<InlineSegment> out;
    if (source.isEmpty()) return {InlineSegment()};
    QString text = source;
    // From here on an escaped dollar counts as a plain one, so "\$x\$" yields the formula x, as it
    // does in a table cell.
    text.replace(QLatin1String("\\$"), QLatin1String("$"));
    STATIC_RE(bracketed, R"((\\\[(.*?)\\\])|(\\\((.*?)\\\)))", ecma::Flags{false, true, false});
    STATIC_RE(dollar, R"(\$(?!\d)(.+?)\$)");
    struct Part {
        QString text;
        bool formula = false, display = false;
    };
    std::vector<Part> parts;
    qsizetype last = 0;
    auto it = bracketed.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > last) parts.push_back({text.mid(last, m.capturedStart() - last)});
        // Group 1 is the whole \[ \] form and group 2 its content; group 4 is the content of \(
        // \). A group that took no part in the match starts at -1, which tells the two forms
        // apart.
        const bool display = m.capturedStart(1) >= 0;
        parts.push_back({ecma::trim(display ? m.captured(2) : m.captured(4)), true, display});
        last = m.capturedEnd();
    }
    if (last < text.size()) parts.push_back({text.mid(last)});

    for (const Part& part : parts) {
        if (part.formula) {
            InlineSegment seg;
            seg.value = part.text;
            seg.math = true;
            seg.display = part.display;
            out.append(seg);
            continue;
        }
        const QString& t = part.text;
        qsizetype pos = 0;
        auto mit = dollar.globalMatch(t);
        while (mit.hasNext()) {
            const auto m = mit.next();
            if (m.capturedStart() < pos) continue;
            QString before = t.mid(pos, m.capturedStart() - pos);
            QStringView after = QStringView(t).mid(m.capturedEnd());
            qsizetype strippedAfter = 0;
            bool bold = false, italic = false;
            // Moves emphasis marks that enclose a formula onto the formula itself. The formula
            // splits the text, so tokenizeText would see an opening mark in one piece and the
            // closing mark in another. For "a **$x$** b" this cuts before to "a ", counts two
            // characters to skip after the formula and sets bold. Nothing changes unless both
            // sides carry the marker.
            auto consumeWrap = [&](QLatin1String marker, bool boldFlag, bool italicFlag) {
                const QStringView rest = after.mid(strippedAfter);
                if (before.size() < marker.size() || rest.size() < marker.size()) return false;
                if (!before.endsWith(marker) || !rest.startsWith(marker)) return false;
                before.chop(marker.size());
                strippedAfter += marker.size();
                bold = bold || boldFlag;
                italic = italic || italicFlag;
                return true;
            };
            // The longest markers have to go first. Taken one star at a time, "**" would count as
            // italic twice and the bold would be lost.
            while (consumeWrap(QLatin1String("***"), true, true) || consumeWrap(QLatin1String("___"), true, true)) {}
            while (consumeWrap(QLatin1String("**"), true, false) || consumeWrap(QLatin1String("__"), true, false)) {}
            while (consumeWrap(QLatin1String("*"), false, true) || consumeWrap(QLatin1String("_"), false, true)) {}
            if (!before.isEmpty()) tokenizeText(before, out);
            InlineSegment seg;
            seg.value = m.captured(1);
            seg.math = true;
            seg.bold = bold;
            seg.italic = italic;
            out.append(seg);
            // Resumes behind the closing marks counted above, so they do not show up again as
            // text.
            pos = m.capturedEnd() + strippedAfter;
        }
        if (pos < t.size()) tokenizeText(t.mid(pos), out);
    }
    if (out.isEmpty()) out.append(InlineSegment());
    return out;
}

// Gathers segments into a run of spans and closes the run whenever a display formula needs a line
// of its own. The result is a single item where possible, otherwise a column of runs and formulas
// in reading order.
ItemPtr PDFRenderer::_buildInline(const QString& text, std::optional<QColor> color, bool italic) {
    std::vector<ItemPtr> items;
    std::vector<Span> spans;
    auto flushSpans = [&] {
        if (spans.empty()) return;
        auto rt = std::make_shared<RichText>();
        rt->spans = spans;
        items.push_back(rt);
        spans.clear();
    };
    auto segmentStyle = [&](const InlineSegment& seg) {
        // A link keeps its own colour even where the caller asks for another; next comes the
        // caller's colour, then black.
        const QColor c = seg.link ? hex("#1E88E5") : color ? *color : QColor(Qt::black);
        TextStyle s = _style(12, c, seg.bold, italic || seg.italic);
        s.underline = seg.link;
        return s;
    };
    for (const InlineSegment& seg : _parseInlineSegments(text)) {
        if (seg.math && seg.display) {
            // The text gathered so far has to be placed before the formula, or the two would
            // change order.
            flushSpans();
            auto box = std::make_shared<Box>();
            box->child = _buildMathWidget(seg.value, true);
            box->margin = Insets::only(0, 10, 0, 10);
            box->expand = true;
            box->shrinkToFit = true;
            items.push_back(box);
        } else if (seg.math) {
            auto box = std::make_shared<Box>();
            box->child = _buildMathWidget(seg.value, false);
            box->padding = Insets::only(2, 1, 2, 1);
            box->shrinkToFit = true;
            // The span's text is empty because the box stands in its place; this way a formula
            // flows and wraps with the words around it.
            spans.push_back(Span{QString(), segmentStyle(seg), QString(), box});
        } else {
            TextStyle s = segmentStyle(seg);
            // Plain runs print as written; only formulas are converted.
            const QString value = _preserveBoundarySpaces(_sanitize(seg.value));
            // A link without an address falls through to the branches below and prints as
            // coloured, underlined text with no target.
            if (seg.link && seg.url && !seg.url->isEmpty()) {
                spans.push_back(Span{value, s, *seg.url, nullptr});
            } else if (seg.code) {
                s.color = hex("#424242");
                auto box = std::make_shared<Box>();
                // The qualified name is needed because the parameter called text hides the layout
                // function here.
                box->child = platform::pdf::text(value, s);
                box->fill = hex("#EEEEEE");
                box->radius = 2;
                box->padding = Insets::only(3, 1, 3, 1);
                spans.push_back(Span{QString(), s, QString(), box});
            } else if (!value.isEmpty()) {
                spans.push_back(Span{value, s, QString(), nullptr});
            }
        }
    }
    flushSpans();
    if (items.empty()) return emptyItem();
    if (items.size() == 1) return items.front();
    return column(std::move(items));
}

// The text-only counterpart of _buildInline, used for table cells. Formulas become characters,
// while links and code keep their words but lose the target and the tinted box. Empty values are
// left out, so the list itself may be empty and the caller has to allow for that.
std::vector<Span> PDFRenderer::_inlineTextSpans(const QString& text, bool bold) {
    std::vector<Span> out;
    for (const InlineSegment& seg : _parseInlineSegments(text)) {
        const QString value = _sanitize(seg.math ? _renderMathFormula(seg.value) : seg.value);
        if (value.isEmpty()) continue;
        out.push_back(Span{value, _style(12, Qt::black, bold || seg.bold, seg.italic), QString(), nullptr});
    }
    return out;
}

// Turns each whitespace character at either end into an ordinary space and keeps their number, so
// a line break before "b" becomes one space. The segments of a line are printed as separate spans,
// and without these spaces the words at their borders would run together. Whitespace inside the
// text is left alone.
QString PDFRenderer::_preserveBoundarySpaces(const QString& text) {
    if (text.isEmpty()) return text;
    qsizetype start = 0, end = text.size();
    while (start < end && ecma::isSpace(text.at(start))) ++start;
    // Text that is blank throughout is settled here; past this point at least one visible
    // character stops the backward scan.
    if (start == end) return QString(text.size(), QLatin1Char(' '));
    while (end > start && ecma::isSpace(text.at(end - 1))) --end;
    return QString(start, QLatin1Char(' ')) + text.mid(start, end - start) + QString(text.size() - end, QLatin1Char(' '));
}

QString PDFRenderer::_sanitize(const QString& input) {
    if (input.isEmpty()) return input;
    QString text = input;
    // Done before the removal below, so a tab leaves a space between the words on either side of
    // it.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Drops control characters but keeps line feed and carriage return, which code blocks rely on.
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F);
    });
    text.replace(QChar(0x2B1C), QChar(0x25A1));
    static const std::pair<const char16_t*, const char*> symbols[] = {
        {u"✅", "OK"}, {u"✔️", "OK"}, {u"✔", "OK"}, {u"❌", "No"}, {u"✘", "X"}, {u"✖️", "X"}, {u"✖", "X"},
        {u"⚠️", "Warning:"}, {u"⚠", "Warning:"}, {u"ℹ️", "Info:"}, {u"ℹ", "Info:"}, {u"❗", "!"},
        {u"❕", "!"}, {u"❓", "?"}, {u"❔", "?"}, {u"💡", "Tip:"}, {u"🚫", "No:"}, {u"⭐", "*"}, {u"🌟", "*"},
        {u"¼", "1/4"}, {u"½", "1/2"}, {u"¾", "3/4"}, {u"⅐", "1/7"}, {u"⅑", "1/9"}, {u"⅒", "1/10"},
        {u"⅓", "1/3"}, {u"⅔", "2/3"}, {u"⅕", "1/5"}, {u"⅖", "2/5"}, {u"⅗", "3/5"}, {u"⅘", "4/5"},
        {u"⅙", "1/6"}, {u"⅚", "5/6"}, {u"⅛", "1/8"}, {u"⅜", "3/8"}, {u"⅝", "5/8"}, {u"⅞", "7/8"},
    };
    // Replacements run in table order, so the two-character forms with a variation selector stand
    // before the bare sign. With the bare sign first, the invisible selector would be left behind
    // in the text.
    for (const auto& [from, to] : symbols) text.replace(QString::fromUtf16(from), QLatin1String(to));
    return text;
}

// ---- formulas ----

ItemPtr PDFRenderer::_buildMathWidget(const QString& formula, bool display) {
    // A display formula is set at 14, an inline one at 12; both are blue and slanted.
    TextStyle style = _style(display ? 14 : 12, hex("#1565C0"), false, true);
    TextStyle boldStyle = style;
    boldStyle.bold = true;
    // Also accepts the command without its backslash or its first letter. The braces may hold no
    // further braces, so a match ends at the first closing one.
    STATIC_RE(boxed, R"((?:\\boxed|boxed|oxed)\{([^{}]*)\})");
    std::vector<ItemPtr> pieces;
    qsizetype last = 0;
    auto it = boxed.globalMatch(formula);
    while (it.hasNext()) {
        const auto m = it.next();
        // The formula between two frames goes through the normal piece builder, so fractions and
        // roots there are still drawn.
        for (ItemPtr& p : _buildMathInlinePieces(formula.mid(last, m.capturedStart() - last), style)) pieces.push_back(p);
        auto frame = std::make_shared<Box>();
        frame->child = wrapOf(_buildMathInlinePieces(m.captured(1), boldStyle), 4, 2);
        frame->fill = Qt::white;
        frame->setBorder(BorderSide{1, hex("#42A5F5")});
        frame->radius = 4;
        frame->padding = Insets::only(6, 2, 6, 2);
        frame->margin = Insets::only(2, 1, 2, 1);
        pieces.push_back(frame);
        last = m.capturedEnd();
    }
    for (ItemPtr& p : _buildMathInlinePieces(formula.mid(last), style)) pieces.push_back(p);
    // A blank formula yields no pieces. It still gets a wrap, only an empty one, so the caller can
    // use the result as a child without a check.
    std::shared_ptr<Wrap> wrap = pieces.empty() ? wrapOf(_buildMathInlinePieces(formula, style), 0, 0) : wrapOf(pieces, 4, 4);
    if (!display) return wrap;
    auto align = std::make_shared<Align>();
    align->child = wrap;
    align->horizontal = MainAlign::Center;
    return align;
}

std::vector<ItemPtr> PDFRenderer::_buildMathInlinePieces(const QString& formula, const TextStyle& style) {
    return _buildMathInlinePiecesAt(formula, style, 0);
}

// Walks the formula once, drawing each fraction and root and passing the stretches between them to
// _buildMathPlainPieces. The groups of a drawn command go through the same method one level
// deeper. "a+\frac{1}{2}" gives the plain pieces of "a+" and then one stacked fraction.
std::vector<ItemPtr> PDFRenderer::_buildMathInlinePiecesAt(const QString& formula, const TextStyle& style, int depth) {
    std::vector<ItemPtr> pieces;
    if (formula.isEmpty()) return pieces;
    auto add = [&pieces](std::vector<ItemPtr> more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
    // Bounds the recursion, whatever the nesting of the input. From this depth on the rest is set
    // as plain text, where a simple fraction reads "(1)/(2)".
    if (depth >= maxFormulaDepth) {
        add(_buildMathPlainPieces(formula, style));
        return pieces;
    }
    auto skipSpace = [&formula](qsizetype i) {
        while (i < formula.size() && ecma::isSpace(formula.at(i))) ++i;
        return i;
    };
    qsizetype start = 0;  // the rest of the text still to place begins here
    qsizetype i = 0;
    while (i < formula.size()) {
        if (formula.at(i) != QLatin1Char('\\')) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < formula.size() && formula.at(j) == QLatin1Char('\\')) ++j;  // a run counts as one
        // Backslashes at the very end introduce no command; they stay in the remainder, which is
        // placed after the loop.
        if (j >= formula.size()) break;
        const QStringView after = QStringView(formula).mid(j);
        std::optional<BalancedGroup> first, second;
        bool fraction = false;
        if (after.startsWith(QLatin1String("frac"))) {
            first = _scanBalanced(formula, int(skipSpace(j + 4)));
            // The second group is looked for behind the first, with spaces allowed between them.
            // If either is absent the command is not drawn and stays in the plain stretch.
            if (first) second = _scanBalanced(formula, int(skipSpace(first->end)));
            fraction = first && second;
        } else if (after.startsWith(QLatin1String("sqrt"))) {
            // In "\sqrt 2" no group opens, so nothing is drawn here and the plain route later
            // turns the command into the sign √.
            first = _scanBalanced(formula, int(skipSpace(j + 4)));
        }
        if (fraction) {
            if (i > start) add(_buildMathPlainPieces(formula.mid(start, i - start), style));
            // Measured from the readable text of both parts, because the number of pieces says
            // little about width: a long sum may be a single piece.
            const double minWidth = std::max(_estimateWidthFromText(first->text, style), _estimateWidthFromText(second->text, style));
            pieces.push_back(_fractionWidgetWidgets(_buildMathInlinePiecesAt(first->text, style, depth + 1),
                                                    _buildMathInlinePiecesAt(second->text, style, depth + 1), style, minWidth));
            // Both positions move behind the second group, so its content is neither scanned nor
            // printed a second time.
            start = i = second->end;
        } else if (first && after.startsWith(QLatin1String("sqrt"))) {
            if (i > start) add(_buildMathPlainPieces(formula.mid(start, i - start), style));
            pieces.push_back(_sqrtWidget(_buildMathInlinePiecesAt(first->text, style, depth + 1), style,
                                         _estimateWidthFromText(first->text, style)));
            start = i = first->end;
        } else {
            // Steps over the backslashes but leaves start where it is, so the command name remains
            // part of the pending plain text.
            i = j;
        }
    }
    if (start < formula.size()) add(_buildMathPlainPieces(formula.mid(start), style));
    return pieces;
}

// Reads the brace group that opens exactly at start. The result is its content without the outer
// braces and the position just behind the closing one. For "{a{b}}" at 0 the depth goes 1, 2, 1,
// and the brace at 5 closes the group: content "a{b}", end 6. A different character at start, a
// position outside the text or an unclosed group gives no result.
std::optional<PDFRenderer::BalancedGroup> PDFRenderer::_scanBalanced(const QString& text, int start) {
    if (start < 0 || start >= text.size() || text.at(start) != QLatin1Char('{')) return std::nullopt;
    int depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            if (depth == 1) return BalancedGroup{text.mid(start + 1, i - start - 1), int(i + 1)};
            --depth;
        }
    }
    return std::nullopt;
}

// A rough figure that takes each piece as four characters of 0.6 times the font size: one piece at
// size 12 counts as 28.8.
double PDFRenderer::_estimateWidth(const std::vector<ItemPtr>& pieces, const TextStyle& style) {
    return double(pieces.size()) * 4 * 0.6 * style.size;
}

// Counts the characters left once commands are resolved and spaces removed. "x^{2}" becomes "x^2",
// three characters, so 21.6 at size 12.
double PDFRenderer::_estimateWidthFromText(const QString& tex, const TextStyle& style) {
    QString plain = _sanitize(_renderMathFormula(tex));
    plain.removeIf([](QChar c) { return ecma::isSpace(c); });
    return plain.size() * 0.6 * style.size;
}

ItemPtr PDFRenderer::_fractionWidgetWidgets(const std::vector<ItemPtr>& numerator, const std::vector<ItemPtr>& denominator,
                                            const TextStyle& style, double minWidth) {
    const double size = style.size > 0 ? style.size : 12;
    const double width = std::clamp(std::max({_estimateWidth(numerator, style), _estimateWidth(denominator, style), minWidth}), 12.0, 200.0);
    const double thickness = std::clamp(size * 0.08, 1.0, 1.8);
    auto part = [width](const std::vector<ItemPtr>& pieces) {
        auto box = std::make_shared<Box>();
        box->width = width;
        box->child = wrapOf(pieces, 0, 0, MainAlign::Center);
        return box;
    };
    auto col = std::make_shared<Column>();
    col->cross = CrossAlign::Center;
    col->narrow = true;
    col->children = {part(numerator), gap(1), filledBar(width, thickness, style.color), gap(1), part(denominator)};
    auto box = std::make_shared<Box>();
    box->child = col;
    box->padding = Insets::only(2, 0, 2, 0);
    return box;
}

// Sets the sign beside a column of roof and content. The roof is a little longer than the
// estimated content: for one piece at size 12 it is 28.8 + 4.32 = 33.12, held between 12 and 220.
// The sign is one size larger than the text and lines up with the bottom of the column.
ItemPtr PDFRenderer::_sqrtWidget(const std::vector<ItemPtr>& radicand, const TextStyle& style, double minWidth) {
    const double size = style.size > 0 ? style.size : 12;
    const double width = std::max(_estimateWidth(radicand, style), minWidth);
    const double length = std::clamp(width + 0.6 * 0.6 * size, 12.0, 220.0);
    const double thickness = std::clamp(size * 0.08, 1.0, 1.6);
    TextStyle signStyle = style;
    signStyle.size = size + 1;
    auto col = std::make_shared<Column>();
    col->cross = CrossAlign::Center;
    col->narrow = true;
    col->children = {filledBar(length, thickness, style.color), wrapOf(radicand, 0, 0)};
    auto row = std::make_shared<Row>();
    row->cross = CrossAlign::End;
    row->narrow = true;
    row->children = {text(QStringLiteral("√"), signStyle), col};
    return row;
}

// Sets a stretch without drawn parts. Commands become characters first, then the operators get
// spaces around them, so "a-b=c" reads "a − b = c" with a true minus sign.
std::vector<ItemPtr> PDFRenderer::_buildMathPlainPieces(const QString& source, const TextStyle& style) {
    std::vector<ItemPtr> pieces;
    if (source.isEmpty()) return pieces;
    QString t = _sanitize(_renderMathFormula(source));
    t.replace(QLatin1String("-"), QStringLiteral(" − "));
    t.replace(QLatin1String("="), QLatin1String(" = "));
    t.replace(QLatin1String("+"), QLatin1String(" + "));
    t.replace(QStringLiteral("±"), QStringLiteral(" ± "));
    // Function names directly before a bracket are set upright, as is usual in maths, while their
    // arguments stay slanted. "sin(x)" gives three pieces: an upright "sin", then "(" and "x)".
    STATIC_RE(function, R"(\b(sin|cos|tan|log|ln)\s*\()");
    TextStyle upright = style;
    upright.italic = false;
    // True for an empty stretch as well, so a formula that begins or ends with a function adds no
    // empty piece.
    auto isBlank = [](QStringView v) { return std::all_of(v.begin(), v.end(), [](QChar c) { return ecma::isSpace(c); }); };
    qsizetype last = 0;
    auto it = function.globalMatch(t);
    while (it.hasNext()) {
        const auto m = it.next();
        const QStringView before = QStringView(t).mid(last, m.capturedStart() - last);
        if (!isBlank(before)) pieces.push_back(text(before.toString(), style));
        pieces.push_back(text(m.captured(1), upright));
        pieces.push_back(text(QStringLiteral("("), style));
        last = m.capturedEnd();
    }
    const QStringView rest = QStringView(t).mid(last);
    if (!isBlank(rest)) pieces.push_back(text(rest.toString(), style));
    return pieces;
}

// Rewrites a formula as readable plain characters. The steps build on each other: spacing and
// bracket commands, text and root groups, symbols, then scripts and at last fractions. Unknown
// commands stay as they are.
QString PDFRenderer::_renderMathFormula(const QString& tex) {
    if (tex.isEmpty()) return tex;
    QString t = tex;
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\left"), QString());
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\right"), QString());
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\,"), QStringLiteral(" "));
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\;"), QStringLiteral(" "));
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\!"), QString());
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\quad"), QStringLiteral("  "));
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\qquad"), QStringLiteral("    "));
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\("), QStringLiteral("("));
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\)"), QStringLiteral(")"));
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\["), QStringLiteral("["));
    PDFRenderer::replaceTexCommand(t, QStringLiteral("\\]"), QStringLiteral("]"));
    STATIC_RE(textCommand, R"(\\text\s*\{([^}]*)\})");
    t.replace(textCommand, QStringLiteral("\\1"));
    // A radical with its group reads as √(…) in plain text.
    STATIC_RE(sqrtGroup, R"(\\sqrt\s*\{([^{}]*)\})");
    // Has to run before the symbol table, which would turn the bare command into √ and leave the
    // braces standing: "√{x}" in place of "√(x)".
    t.replace(sqrtGroup, QStringLiteral("√(\\1)"));
    for (const auto& [command, symbol] : symbolTable()) PDFRenderer::replaceTexCommand(t, command, symbol);
    STATIC_RE(lostTimes, R"((?:^|\s)[\t ]?imes\b)");
    // Handles an "imes" that follows whitespace, as when the start of \times was read as a tab.
    // The last four characters are cut and the sign is added, so the whitespace before it is kept.
    t = replaceWith(t, lostTimes, [](const QRegularExpressionMatch& m) { return m.captured(0).chopped(4) + QStringLiteral("×"); });
    // Scripts come before fractions because the fraction pattern accepts no closing brace inside a
    // group. "\frac{x^{2}}{3}" first becomes "\frac{x^2}{3}", which then matches and gives
    // "(x^2)/(3)".
    t = _processSuperscripts(t);
    t = _processSubscripts(t);
    t = _processFractions(t);
    return t;
}

namespace {

// A single character stays bare and a longer script gets brackets to show where it ends: "2" gives
// "^2" and "10" gives "^(10)". Subscripts carry no mark, so they give "2" and "(10)". A blank
// script disappears along with its caret.
QString script(const QString& raw, bool super) {
    const QString s = ecma::trim(raw);
    if (s.isEmpty()) return s;
    if (s.size() == 1) return super ? QStringLiteral("^") + s : s;
    return (super ? QStringLiteral("^(") : QStringLiteral("(")) + s + QLatin1Char(')');
}

}  // namespace

// Only braced exponents need work; "x^2" already has the form this produces.
QString PDFRenderer::_processSuperscripts(const QString& text) {
    STATIC_RE(sup, R"((\w+)\^\{([^}]+)\})");
    return replaceWith(text, sup, [](const auto& m) { return m.captured(1) + script(m.captured(2), true); });
}

// "x_{10}" becomes "x(10)" in the first pass, and "x_1" becomes "x1" in the second, which drops
// the underscore.
QString PDFRenderer::_processSubscripts(const QString& text) {
    STATIC_RE(braced, R"((\w+)_\{([^}]+)\})");
    STATIC_RE(single, R"((\w+)_(\w))");
    const QString t = replaceWith(text, braced, [](const auto& m) { return m.captured(1) + script(m.captured(2), false); });
    return replaceWith(t, single, [](const auto& m) { return m.captured(1) + m.captured(2); });
}

QString PDFRenderer::_processFractions(const QString& text) {
    STATIC_RE(frac, R"(\\frac\{([^}]+)\}\{([^}]+)\})");
    // Catches a fraction command that has lost its first characters. The word boundary keeps it
    // from matching inside an intact \frac, where the "f" stands directly before the "r".
    STATIC_RE(lost, R"(\brac\{([^}]+)\}\{([^}]+)\})");
    auto make = [](const QRegularExpressionMatch& m) {
        // Both parts are bracketed even when short, so the extent of each stays clear: "a+1" over
        // "b" reads "(a+1)/(b)".
        return QLatin1Char('(') + m.captured(1) + QStringLiteral(")/(") + m.captured(2) + QLatin1Char(')');
    };
    return replaceWith(replaceWith(text, frac, make), lost, make);
}
