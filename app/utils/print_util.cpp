/*
 * Lays a text out as an A4 document and passes it to the print service. doPrint loads the fonts,
 * has a worker run buildDocument and save the result, then opens the print dialog. buildDocument
 * chooses between one plain paragraph and the Markdown path. There formulas are swapped for
 * tokens, lines are marked and parsed by cmark, and the tree becomes layout items with the
 * formulas put back. A Context carries the font and the formulas through these steps.
 */
#include "utils/print_util.h"

#include <QDateTime>
#include <QPageSize>
#include <QtConcurrent/QtConcurrentRun>
#include <cmark-gfm.h>
#include <qcoro/qcorofuture.h>

#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/printing.h"
#include "utils/ecma_regex.h"
#include "utils/math_util.h"
#include "utils/wenanutil.h"
#include "widgets/pdf_renderer.h"

using namespace platform::pdf;

namespace {

// Formulas stand in the text as opaque private-use tokens while CommonMark reads it, so that no
// emphasis or escape rule touches them; each node's text gets them back afterwards.
const QChar kFormulaOpen(0xE000);
const QChar kFormulaClose(0xE001);

// A line "3. abc" is rewritten with the 3 between these two markers, so that CommonMark does not
// read it as a list and renumber it. The three numbered-line patterns below spell the markers out
// and must change together with them.
const QString kNumberedStart = QStringLiteral("PRINTUTIL_NUMBERED_ITEM_START_");
const QString kNumberedEnd = QStringLiteral("_PRINTUTIL_NUMBERED_ITEM_END_");

// The two lists run in parallel: the number inside a token is the index into both. They have to be
// filled in pairs.
struct Context {
    QString font;
    QStringList formulas;   // the formula's content, delimiters removed
    QStringList originals;  // the formula as written
};

// token(2) is U+E000, "2", U+E001, which is exactly what tokenPattern matches.
QString token(int index) { return kFormulaOpen + QString::number(index) + kFormulaClose; }

const QRegularExpression& tokenPattern() {
    static const QRegularExpression re(QStringLiteral("\\x{E000}(\\d+)\\x{E001}"));
    return re;
}

// The text with every token replaced by what `restore` makes of its formula.
QString restoreTokens(const QString& text, const Context& ctx, const std::function<QString(int)>& restore) {
    // Most of the work is skipped when no opening mark is present.
    if (!text.contains(kFormulaOpen)) return text;
    QString out;
    qsizetype last = 0;
    auto it = tokenPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const int index = m.captured(1).toInt();
        // A number beyond the list did not come from token(), for instance when the source itself
        // holds such characters, and is left as it stands. The callbacks may therefore index the
        // lists directly.
        out += index < ctx.formulas.size() ? restore(index) : m.captured(0);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

TextStyle style(const Context& ctx, double size, bool bold = false, bool italic = false) {
    TextStyle s;
    s.size = size;
    s.bold = bold;
    s.italic = italic;
    // The chosen font comes first and the fallbacks follow for glyphs it lacks. The contains test
    // keeps a family from being listed twice.
    if (!ctx.font.isEmpty()) s.families << ctx.font;
    for (const QString& f : PDFRenderer::_fallbackFonts())
        if (!s.families.contains(f)) s.families << f;
    return s;
}

// The writer's flowing paragraph: justified, 5 mm below unless told otherwise.
ItemPtr paragraph(const Context& ctx, const QString& text, double size, bool italic = false, double lineHeight = 1.0,
                  double bottom = 14.17, TextAlign align = TextAlign::Justify) {
    auto rt = std::make_shared<RichText>();
    rt->spans.push_back(Span{text, style(ctx, size, false, italic), QString(), nullptr});
    rt->align = align;
    rt->lineHeight = lineHeight;
    // Without a bottom gap the bare text is enough. The default of 14.17 points is 5 mm: 5 / 25.4
    // × 72.
    if (bottom <= 0) return rt;
    auto box = std::make_shared<Box>();
    box->child = rt;
    box->margin = Insets::only(0, 0, 0, bottom);
    box->expand = true;
    return box;
}

ItemPtr spacer() { return gap(5); }

// The fixed width together with right alignment makes "9." and "10." end at the same edge, so the
// texts beside them line up.
ItemPtr labelBox(const Context& ctx, const QString& label, double size, bool bold, double width, const Insets& margin) {
    auto align = std::make_shared<Align>();
    auto s = style(ctx, size, bold);
    align->child = text(label, s);
    align->horizontal = MainAlign::End;
    auto box = std::make_shared<Box>();
    box->child = align;
    box->width = width;
    box->margin = margin;
    return box;
}

ItemPtr labelledRow(ItemPtr label, ItemPtr body) {
    auto row = std::make_shared<Row>();
    row->children = {std::move(label), std::move(body)};
    // One entry per child, in the same order: the label takes no share of the free width and the
    // body takes it all.
    row->flex = {0, 1};
    row->cross = CrossAlign::Start;
    return row;
}

// Text and formulas one below the other, in their order.
std::vector<ItemPtr> mixedContent(const QString& text, const Context& ctx) {
    std::vector<ItemPtr> out;
    qsizetype last = 0;
    auto addText = [&](const QString& piece) {
        // Blank pieces between two formulas, or at either end, would only add empty paragraphs
        // with their margins.
        if (!ecma::trim(piece).isEmpty()) out.push_back(paragraph(ctx, piece, 14));
    };
    auto it = tokenPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        addText(text.mid(last, m.capturedStart() - last));
        const int index = m.captured(1).toInt();
        // value() gives an empty text for an unknown index, so such a token prints nothing here.
        // "a $x$ b" becomes a paragraph, a formula box with a small gap, and another paragraph.
        const QString formula = ecma::trim(ctx.formulas.value(index));
        if (!formula.isEmpty()) {
            out.push_back(printutil::_renderMathFormula(formula, ctx.font));
            out.push_back(gap(4));
        }
        last = m.capturedEnd();
    }
    addText(text.mid(last));
    return out;
}

// Where a formula cannot stand as a box (headings, list items, quotes) it reads as text.
QString inlineFormulas(const QString& text, const Context& ctx) {
    return restoreTokens(text, ctx, [&](int i) { return printutil::_processMathSymbols(ctx.formulas.at(i)); });
}

// Flattens a node to plain text, depth first. Emphasis, links and nested blocks go through the
// default branch and contribute only their words, with no separator between neighbouring blocks.
QString nodeText(cmark_node* node) {
    QString out;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT: case CMARK_NODE_CODE: case CMARK_NODE_HTML_INLINE: case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            out += QString::fromUtf8(cmark_node_get_literal(child));
            break;
        // Both kinds of break become a line feed, because cmark gives them no literal text of
        // their own.
        case CMARK_NODE_SOFTBREAK: case CMARK_NODE_LINEBREAK:
            out += QLatin1Char('\n');
            break;
        case CMARK_NODE_IMAGE:
            break;  // images print nothing
        default:
            out += nodeText(child);
        }
    }
    return out;
}

// Code, HTML and text nodes are leaves whose content is their literal. nodeText looks only at
// children and would return nothing for them.
QString ownText(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_TEXT)
        return QString::fromUtf8(cmark_node_get_literal(node));
    return nodeText(node);
}

// Handles a paragraph without formulas. A numbered marker is taken off and its number becomes a
// bold label beside the text; otherwise the whole text is one paragraph.
ItemPtr parseParagraphWithInlineStyles(const QString& p, const Context& ctx) {
    static const QRegularExpression numbered = ecma::regex(
        QStringLiteral("^PRINTUTIL_NUMBERED_ITEM_START_(\\d+)_PRINTUTIL_NUMBERED_ITEM_END_\\s*(.*)"));
    auto box = std::make_shared<Box>();
    box->padding = Insets::only(0, 0, 0, 2);
    box->expand = true;
    const auto m = numbered.match(p);
    if (m.hasMatch()) {
        box->child = labelledRow(labelBox(ctx, m.captured(1) + QLatin1Char('.'), 9, true, 30, Insets::only(0, 0, 5, 0)),
                                 paragraph(ctx, m.captured(2), 14, false, 1.2, 0));
    } else {
        box->child = paragraph(ctx, p, 14, false, 1.2);
    }
    return box;
}

// Sorts a paragraph into one of three shapes: a blank-line marker becomes a gap, a text with
// tokens is split into text and formula boxes, and the rest goes to
// parseParagraphWithInlineStyles.
void paragraphElement(const QString& p, const Context& ctx, std::vector<ItemPtr>& out) {
    static const QRegularExpression numbered = ecma::regex(
        QStringLiteral("^PRINTUTIL_NUMBERED_ITEM_START_(\\d+)_PRINTUTIL_NUMBERED_ITEM_END_\\s*([\\s\\S]*)$"));
    // The marker was written as "__EMPTY_LINE__". CommonMark reads the outer underscores as strong
    // emphasis, so only the inner words arrive here.
    if (ecma::trim(p) == QLatin1String("EMPTY_LINE")) {
        out.push_back(spacer());
    } else if (p.contains(kFormulaOpen)) {
        const auto m = numbered.match(p);
        if (m.hasMatch()) {
            // A numbered line that holds formulas keeps its label beside its content.
            out.push_back(labelledRow(labelBox(ctx, m.captured(1) + QLatin1Char('.'), 9, true, 30, Insets::only(0, 0, 5, 0)),
                                      column(mixedContent(m.captured(2), ctx))));
        } else {
            for (ItemPtr& item : mixedContent(p, ctx)) out.push_back(item);
        }
    } else {
        out.push_back(parseParagraphWithInlineStyles(p, ctx));
    }
}

// Walks only the top-level blocks, in order; what lies deeper is flattened by nodeText. Each
// branch appends its items and, apart from some blank-line cases, a gap after them.
std::vector<ItemPtr> convertMarkdownToPdfWidgets(cmark_node* document, const Context& ctx) {
    std::vector<ItemPtr> out;
    for (cmark_node* node = cmark_node_first_child(document); node; node = cmark_node_next(node)) {
        const cmark_node_type type = cmark_node_get_type(node);
        const QString raw = ownText(node);
        // Levels 1 to 3 index the two tables, so level 2 gets size 17 and a gap of 8. Deeper
        // headings fall through to the last branch and print as ordinary text.
        if (type == CMARK_NODE_HEADING && cmark_node_get_heading_level(node) <= 3) {
            const int level = cmark_node_get_heading_level(node);
            static const double sizes[] = {21, 17, 16}, gaps[] = {10, 8, 6};
            out.push_back(text(inlineFormulas(raw, ctx), style(ctx, sizes[level - 1], true)));
            out.push_back(gap(gaps[level - 1]));
        } else if (type == CMARK_NODE_LIST) {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            static const QRegularExpression numberedItem = ecma::regex(
                QStringLiteral("^PRINTUTIL_NUMBERED_ITEM_START_(\\d+)_PRINTUTIL_NUMBERED_ITEM_END_\\s*([\\s\\S]*)$"));
            static const QRegularExpression leadingNumber = ecma::regex(QStringLiteral("^(\\d+)\\.?\\s*([\\s\\S]*)$"));
            int running = 1;
            for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item), ++running) {
                // A list item is a single paragraph beside its label, so formulas are written into
                // it as symbols and not as boxes.
                QString itemText = ecma::trim(inlineFormulas(nodeText(item), ctx));
                if (!ordered) {
                    out.push_back(labelledRow(labelBox(ctx, QStringLiteral("•"), 14, false, 15, Insets::only(0, 5, 5, 0)),
                                              paragraph(ctx, itemText, 14, false, 1.0, 0, TextAlign::Left)));
                    continue;
                }
                // The running count is only the default. An item text "7. abc" gives the label
                // "7." and the text "abc", so a number carried by the text wins.
                QString label = QString::number(running) + QLatin1Char('.');
                auto m = numberedItem.match(itemText);
                if (!m.hasMatch()) m = leadingNumber.match(itemText);
                if (m.hasMatch()) {
                    label = m.captured(1) + QLatin1Char('.');
                    itemText = ecma::trim(m.captured(2));
                }
                out.push_back(labelledRow(labelBox(ctx, label, 9, true, 30, Insets::only(0, 2, 5, 0)),
                                          paragraph(ctx, itemText, 14, false, 1.0, 0, TextAlign::Left)));
            }
            out.push_back(gap(4));
        } else if (type == CMARK_NODE_PARAGRAPH) {
            paragraphElement(raw, ctx, out);
            out.push_back(gap(4));
        } else if (type == CMARK_NODE_BLOCK_QUOTE) {
            auto box = std::make_shared<Box>();
            // Formulas are turned into text before the paragraph is made, because one italic run
            // cannot hold a formula box.
            box->child = paragraph(ctx, inlineFormulas(ecma::trim(raw), ctx), 14, true);
            box->padding = Insets::only(10, 0, 0, 0);
            box->margin = Insets::only(10, 0, 0, 0);
            box->left = BorderSide{3, QColor(0xE0, 0xE0, 0xE0)};
            box->expand = true;
            out.push_back(box);
            out.push_back(gap(8));
        } else if (type == CMARK_NODE_CODE_BLOCK) {
            // Code prints as written, formulas with their delimiters.
            QString code = restoreTokens(raw, ctx, [&](int i) { return ctx.originals.at(i); });
            // cmark ends the literal of a code block with a line feed, which would print as an
            // empty last line.
            if (code.endsWith(QLatin1Char('\n'))) code.chop(1);
            auto box = std::make_shared<Box>();
            // Left aligned, since justification would stretch the spaces inside code.
            box->child = paragraph(ctx, code, 12, false, 1.0, 14.17, TextAlign::Left);
            box->padding = Insets::all(8);
            box->margin = Insets::only(0, 4, 0, 4);
            box->fill = QColor(0xEE, 0xEE, 0xEE);
            box->radius = 4;
            box->expand = true;
            out.push_back(box);
            out.push_back(gap(8));
        } else if (type == CMARK_NODE_HTML_BLOCK) {
            // HTML is not interpreted: its source prints as text, tags included, and formulas
            // inside it still get their boxes. A blank block adds nothing, not even the gap.
            const QString p = raw;
            if (ecma::trim(p) == QLatin1String("EMPTY_LINE")) {
                out.push_back(spacer());
            } else if (!ecma::trim(p).isEmpty()) {
                if (p.contains(kFormulaOpen)) {
                    for (ItemPtr& item : mixedContent(p, ctx)) out.push_back(item);
                } else {
                    out.push_back(paragraph(ctx, p, 14));
                }
                out.push_back(gap(6));
            }
        } else {
            // Takes the block types without a branch of their own, headings of level 4 and deeper
            // among them.
            out.push_back(paragraph(ctx, inlineFormulas(raw, ctx), 14));
            out.push_back(gap(6));
        }
    }
    return out;
}

// Header and footer mirror each other: the header has its line and spacing below, the footer
// above, so the line lies between them and the body.
ItemPtr headerOrFooter(const Context& ctx, const QString& left, const QString& right, double size, bool header) {
    auto row = std::make_shared<Row>();
    row->children = {text(left, style(ctx, size)), text(right, style(ctx, size))};
    row->main = MainAlign::SpaceBetween;
    row->cross = CrossAlign::Center;
    auto box = std::make_shared<Box>();
    box->child = row;
    box->expand = true;
    const BorderSide line{0.5, QColor(0x9E, 0x9E, 0x9E)};
    if (header) {
        box->margin = Insets::only(0, 0, 0, 10);
        box->padding = Insets::only(0, 0, 0, 5);
        box->bottom = line;
    } else {
        box->margin = Insets::only(0, 10, 0, 0);
        box->padding = Insets::only(0, 5, 0, 0);
        box->top = line;
    }
    return box;
}

Section pageSection(const Context& ctx, bool markdown) {
    Section s;
    s.format = PageFormat::a4(Insets::only(30, 40, 30, 40));
    s.theme.background = Qt::white;
    if (!ctx.font.isEmpty()) s.theme.baseFamilies << ctx.font;
    // Taken once, before the callbacks, so that all pages carry the same minute even if layout
    // runs past it.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Both callbacks run later, during layout, when this function has returned. They therefore
    // capture copies and no references.
    s.header = [ctx, markdown, stamp](const PageContext&) {
        return headerOrFooter(ctx, markdown ? QStringLiteral("米澜 AI 棠溪") : QStringLiteral("米澜AI棠溪"), stamp,
                              markdown ? 12 : 10, true);
    };
    s.footer = [ctx, markdown](const PageContext& page) {
        return headerOrFooter(ctx, markdown ? QStringLiteral("由米澜 AI 生成") : QStringLiteral("米澜AI生成"),
                              QStringLiteral("第 %1 页 / 共 %2 页").arg(page.pageNumber).arg(page.pagesCount), 10, false);
    };
    return s;
}

// A formula alone is enough to choose the Markdown path, because only that path can draw formula
// boxes.
bool isMarkdown(const QString& text) { return WenAnUtil().containsMarkdown(text) || MathUtil::containsMathFormula(text); }

}  // namespace

// Prepares text for both paths: entities are decoded, a set of symbols is replaced by simpler
// text, and emoji in four Unicode ranges are removed.
QString printutil::_decodeHtmlEntities(const QString& input) {
    QString text = input;
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Has to come last. Decoded first, "&amp;lt;" would become "&lt;" and then "<", although the
    // source meant the literal text "&lt;".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // Only characters typed as such are affected: "≤" prints as "<=", while the command \leq in a
    // formula is still a command at this point and becomes "≤" later.
    static const std::pair<const char16_t*, const char*> symbols[] = {
        {u"✅", "[✓]"}, {u"✔", "[✓]"}, {u"☑", "[✓]"}, {u"✖", "[×]"}, {u"❌", "[×]"}, {u"❎", "[×]"},
        {u"❗", "!"},   {u"❓", "?"},   {u"→", "->"},  {u"←", "<-"},  {u"↑", "^"},   {u"↓", "v"},
        {u"↔", "<->"}, {u"⇒", "=>"},  {u"⇐", "<="},  {u"⇔", "<=>"}, {u"±", "+/-"}, {u"∞", "inf"},
        {u"≈", "~="},  {u"≠", "!="},  {u"≤", "<="},  {u"≥", ">="},
    };
    for (const auto& [from, to] : symbols) text.replace(QString::fromUtf16(from), QString::fromUtf8(to));
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        // Characters above U+FFFF take two QChars, and the ranges below can only be tested on the
        // joined code point. U+1F600 is stored as D83D DE00. A surrogate without its partner is
        // copied unchanged.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        const bool emoji = (cp >= 0x1F600 && cp <= 0x1F64F) || (cp >= 0x1F300 && cp <= 0x1F5FF) ||
                           (cp >= 0x1F680 && cp <= 0x1F6FF) || (cp >= 0x1F900 && cp <= 0x1F9FF);
        if (!emoji) {
            out += text.at(i);
            if (pair) out += text.at(i + 1);
        }
        // The second half was handled together with the first; visiting it again would copy it
        // alone, even after a removed emoji.
        if (pair) ++i;
    }
    return out;
}

// The order of steps matters. Entities go first so that formulas are stored decoded, and formulas
// become tokens before the split into lines, so that one written over several lines is not cut
// apart.
std::vector<ItemPtr> printutil::_doPrintMarkdown(const QString& source, const QString& font) {
    Context ctx;
    ctx.font = font;
    QString t = _decodeHtmlEntities(source);
    if (MathUtil::containsMathFormula(t)) {
        static const QRegularExpression dollars = ecma::regex(QStringLiteral("^\\$+|\\$+$"));
        for (const QString& f : MathUtil::extractMathFormulas(t)) {
            QString c = MathUtil::removeMathDelimiters(f);
            // Second attempt for a formula that comes out empty. If nothing is left here either,
            // as with "$$$$", it gets no token and stays in the text as written.
            if (c.isEmpty()) c = ecma::trim(QString(f).remove(dollars));
            if (c.isEmpty()) continue;
            ctx.formulas << c;
            ctx.originals << f;
            // Both lists have just grown, so the first formula gets token 0. replace() changes all
            // its occurrences at once, which is why the extracted list needs no duplicates.
            t.replace(f, token(int(ctx.formulas.size() - 1)));
        }
    }
    static const QRegularExpression numberedStart = ecma::regex(QStringLiteral("^\\d+\\.\\s"));
    static const QRegularExpression numbered = ecma::regex(QStringLiteral("^(\\d+)\\.\\s(.*)$"));
    QStringList lines;
    for (const QString& raw : t.split(QLatin1Char('\n'))) {
        const QString line = ecma::trim(raw);
        if (line.isEmpty()) {
            // CommonMark drops blank lines between blocks, so each one is carried through as a
            // marker that later turns into a gap.
            lines << QStringLiteral("__EMPTY_LINE__");
            continue;
        }
        if (numberedStart.match(line).hasMatch()) {
            const auto m = numbered.match(line);
            if (m.hasMatch()) {
                // "3. abc" keeps its own number this way, even when the lines around it are not
                // numbered in sequence.
                lines << kNumberedStart + m.captured(1) + kNumberedEnd + m.captured(2);
                continue;
            }
        }
        lines << line;
    }
    // Blank lines between the joined lines make each ordinary line a paragraph. With single line
    // feeds CommonMark would merge neighbouring lines into one. Adjacent list items still form one
    // list.
    const QByteArray input = lines.join(QStringLiteral("\n\n")).toUtf8();
    // cmark wants the length in bytes of the UTF-8 text, not in characters.
    cmark_node* document = cmark_parse_document(input.constData(), size_t(input.size()), CMARK_OPT_DEFAULT);
    std::vector<ItemPtr> out = convertMarkdownToPdfWidgets(document, ctx);
    // The tree is owned here. The items hold their own QString copies, so it can go once the
    // conversion is done.
    cmark_node_free(document);
    return out;
}

// Builds the whole document from the text and font alone, which lets doPrint run it on a worker.
// The same Markdown decision sets both the body and the header and footer wording.
std::shared_ptr<Document> printutil::buildDocument(const QString& text, const QString& font) {
    Context ctx;
    ctx.font = font;
    const bool markdown = isMarkdown(text);
    Section section = pageSection(ctx, markdown);
    if (markdown) section.body = _doPrintMarkdown(text, font);
    else section.body = {paragraph(ctx, _decodeHtmlEntities(text), 14)};
    auto doc = std::make_shared<Document>();
    doc->addSection(std::move(section));
    return doc;
}

QCoro::Task<> printutil::doPrint(QString text) {
    QString error;
    try {
        // Must finish before regularFont() is asked and before the worker starts, since the layout
        // depends on the loaded fonts.
        co_await PDFRenderer::_loadFonts();
        const QString font = PDFRenderer::regularFont();
        if (font.isEmpty()) throw std::runtime_error("font asset could not be loaded");
        // Layout and saving can take long, so they leave the calling thread. An exception there is
        // carried back as the second half of the pair and thrown again below, which brings it to
        // the same handler as the others.
        QFuture<QPair<QByteArray, QString>> work = QtConcurrent::run([text, font] {
            try {
                return qMakePair(buildDocument(text, font)->save(QStringLiteral("Document")), QString());
            } catch (const std::exception& e) {
                return qMakePair(QByteArray(), QString::fromUtf8(e.what()));
            }
        });
        const auto [bytes, buildError] = co_await work;
        if (!buildError.isEmpty()) throw std::runtime_error(buildError.toStdString());
        const auto printing = platform::Services::get<platform::Printing>();
        if (!printing) throw std::runtime_error("no print service");
        const auto result = co_await printing->printPdf(bytes, QStringLiteral("Document"), QPageSize(QPageSize::A4));
        // Only a failure is reported; other results of the dialog end quietly.
        if (result == platform::Printing::Result::Failed) throw std::runtime_error("the print dialog could not print");
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The errors caught above meet here, so the user gets one message and the log one line.
    if (!error.isEmpty()) {
        platform::logLine(QStringLiteral("打印失败: ") + error);
        platform::DialogService::instance().toast(QStringLiteral("打印失败: ") + error);
    }
}

// ---- formula boxes ----

ItemPtr printutil::_renderMathFormula(const QString& formula, const QString& font) {
    const QString f = ecma::trim(formula);
    // An empty formula or the bare placeholder word gives an empty gap, so callers get a usable
    // item and need no null check.
    if (f.isEmpty() || f == QLatin1String("MATH_FORMULA")) return std::make_shared<Gap>();
    if (f.contains(QLatin1String("\\frac"))) return _renderFraction(f, font);
    QString shown = _processMathSymbols(f);
    // Falls back to the formula as written when the replacement leaves nothing visible.
    if (ecma::trim(shown).isEmpty()) shown = f;
    Context ctx;
    ctx.font = font;
    auto box = std::make_shared<Box>();
    box->child = text(shown, style(ctx, 15), TextAlign::Center);
    box->padding = Insets::symmetric(6, 3);
    box->margin = Insets::only(2, 0, 2, 0);
    box->fill = Qt::white;
    box->setBorder(BorderSide{0.5, QColor(0xE0, 0xE0, 0xE0)});
    box->radius = 4;
    box->shrinkToFit = true;
    return box;
}

// Stacks the first fraction of a formula and sets the text before and after it on either side:
// "x=\frac{1}{2}+y" gives "x=", 1 over 2, and "+y".
ItemPtr printutil::_renderFraction(const QString& formula, const QString& font) {
    // The arguments end at their first closing brace, so "\frac{a^{2}}{b}" does not match and
    // takes the fallback below.
    static const QRegularExpression frac = ecma::regex(QStringLiteral("\\\\frac\\{([^}]+)\\}\\{([^}]+)\\}"));
    const auto m = frac.match(formula);
    // Without its backslash the word no longer counts as a fraction in _renderMathFormula, so the
    // two methods cannot call each other endlessly.
    if (!m.hasMatch()) return _renderMathFormula(QString(formula).replace(QLatin1String("\\frac"), QLatin1String("frac")), font);
    Context ctx;
    ctx.font = font;
    // Numerator and denominator share this small bold style; the bar between them has a fixed
    // width of 20, whatever their length.
    auto part = [&](const QString& t) {
        auto box = std::make_shared<Box>();
        box->child = text(t, style(ctx, 12, true), TextAlign::Center);
        box->padding = Insets::symmetric(4, 1);
        return box;
    };
    auto bar = std::make_shared<Box>();
    bar->width = 20;
    bar->height = 1;
    bar->fill = Qt::black;
    bar->margin = Insets::only(0, 1, 0, 1);
    auto stack = std::make_shared<Column>();
    stack->cross = CrossAlign::Center;
    stack->narrow = true;
    stack->children = {part(m.captured(1)), bar, part(m.captured(2))};
    auto stackBox = std::make_shared<Box>();
    stackBox->child = stack;
    stackBox->margin = Insets::only(2, 0, 2, 0);
    auto row = std::make_shared<Row>();
    row->narrow = true;
    row->cross = CrossAlign::Center;
    const QString before = formula.left(m.capturedStart());
    const QString after = formula.mid(m.capturedEnd());
    // Blank text on either side is left out so that the row gets no empty item.
    if (!ecma::trim(before).isEmpty()) row->children.push_back(text(_processMathSymbols(before), style(ctx, 14, false, true)));
    row->children.push_back(stackBox);
    if (!ecma::trim(after).isEmpty()) row->children.push_back(text(_processMathSymbols(after), style(ctx, 14, false, true)));
    auto box = std::make_shared<Box>();
    box->child = row;
    box->shrinkToFit = true;
    return box;
}

// Turns TeX commands into single characters, one table entry after another: \times becomes "×".
// Commands that are not in the table remain as typed. It serves both the formula boxes and the
// places where a formula has to read as text.
QString printutil::_processMathSymbols(const QString& input) {
    static const std::pair<const char*, const char16_t*> table[] = {
        {"\\cdot", u"·"},   {"\\times", u"×"},     {"\\div", u"÷"},     {"\\pm", u"±"},      {"\\mp", u"∓"},
        {"\\leq", u"≤"},    {"\\geq", u"≥"},       {"\\neq", u"≠"},     {"\\approx", u"≈"},  {"\\infty", u"∞"},
        {"\\alpha", u"α"},  {"\\beta", u"β"},      {"\\gamma", u"γ"},   {"\\delta", u"δ"},   {"\\pi", u"π"},
        {"\\theta", u"θ"},  {"\\lambda", u"λ"},    {"\\mu", u"μ"},      {"\\sigma", u"σ"},   {"\\phi", u"φ"},
        {"\\omega", u"ω"},  {"\\sum", u"∑"},       {"\\prod", u"∏"},    {"\\int", u"∫"},     {"\\sqrt", u"√"},
        {"\\partial", u"∂"}, {"\\nabla", u"∇"},    {"\\in", u"∈"},      {"\\notin", u"∉"},   {"\\subset", u"⊂"},
        {"\\supset", u"⊃"}, {"\\cup", u"∪"},       {"\\cap", u"∩"},     {"\\emptyset", u"∅"}, {"\\forall", u"∀"},
        {"\\exists", u"∃"}, {"\\rightarrow", u"→"}, {"\\leftarrow", u"←"}, {"\\leftrightarrow", u"↔"},
        {"\\Rightarrow", u"⇒"}, {"\\Leftarrow", u"⇐"}, {"\\Leftrightarrow", u"⇔"},
    };
    QString text = input;
    for (const auto& [command, symbol] : table) PDFRenderer::replaceTexCommand(text, QString::fromLatin1(command), QString::fromUtf16(symbol));
    return text;
}
