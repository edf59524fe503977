/*
 * Lays out sections of nested items in points and turns them into page summaries or PDF bytes.
 * Layouter measures an item into a Node: a size, a flat list of primitives and the heights where
 * it may be cut. layoutDocument cuts a section's tall body node into page slices at those heights,
 * then lays out headers and footers with the real page count. layoutPages and save both start from
 * that result and fetch a page's share through sliceOf, so a summary describes the same pages that
 * the PDF shows.
 */
#include "platform/pdf/page_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <variant>

namespace platform::pdf {

Item::~Item() = default;

// The message is kept as UTF-8 inside the standard exception and message() converts it back, so
// text outside ASCII survives.
LayoutError::LayoutError(const QString& message) : std::runtime_error(message.toStdString()) {}
QString LayoutError::message() const { return QString::fromStdString(what()); }

QStringList PageSummary::texts() const {
    QStringList out;
    for (const PlacedText& line : lines)
        if (!line.text.isEmpty()) out << line.text;
    return out;
}

// Plain text is a rich text with a single span that has no link and no inline box, so it shares
// the shaping code.
ItemPtr text(const QString& value, const TextStyle& style, TextAlign align) {
    auto t = std::make_shared<RichText>();
    t->spans.push_back(Span{value, style, QString(), nullptr});
    t->align = align;
    return t;
}

ItemPtr gap(double height) {
    auto g = std::make_shared<Gap>();
    g->height = height;
    return g;
}

ItemPtr hgap(double width) {
    auto g = std::make_shared<Gap>();
    g->width = width;
    return g;
}

ItemPtr column(std::vector<ItemPtr> children, CrossAlign cross) {
    auto c = std::make_shared<Column>();
    c->children = std::move(children);
    c->cross = cross;
    return c;
}

namespace {

// Text is shaped at the writer's default resolution, so that no metric is rounded to whole
// points; the model itself stays in points.
constexpr int kDeviceDpi = 1200;
// Device units per point, 1200 / 72 = 16.67: a length of 12 points is 200 units.
constexpr double kScale = kDeviceDpi / 72.0;
// Slack in points for comparing positions and sizes, so that rounding in long sums neither forces
// a wrap nor loses a break.
constexpr double kEps = 0.01;
// The format property in which an object character carries the index of its node in InlineBoxes.
constexpr int kInlineIndex = QTextFormat::UserProperty + 1;
constexpr int kInlineObjectType = QTextFormat::UserObject + 17;

struct Node;
struct TextBlock;

// One line of a shaped text. The lines of a text share the block, which keeps the layout alive as
// long as any of them exists; moving a line changes its origin and leaves the shared layout alone.
struct TextLinePrim {
    std::shared_ptr<TextBlock> block;
    int line = 0;
    QPointF origin;  // the text layout's origin, points
};
// A filled or bordered rectangle. A splittable one may be cut at a page edge and continue on the
// next page; any other belongs whole to the page where its top lies.
struct DecoPrim {
    QRectF rect;
    QColor fill;
    double radius = 0;
    BorderSide left, top, right, bottom;
    bool splittable = false;
};
struct Prim;
// Content drawn smaller. Its primitives keep their own unscaled coordinates, so moving the group
// changes the origin alone, and copies can share the list.
struct GroupPrim {
    QPointF origin;
    double scale = 1;
    std::shared_ptr<std::vector<Prim>> prims;
};
// `bounds` is in the same coordinates as the holding node. It decides which page takes the
// primitive, while the variant holds what is drawn.
struct Prim {
    QRectF bounds;
    std::variant<TextLinePrim, DecoPrim, GroupPrim> v;
};

// The result of laying out one item, measured in points from its own top left corner. Nested items
// are flattened into `prims`, whose order is the paint order within decorations and within text.
struct Node {
    QSizeF size;
    std::vector<Prim> prims;
    std::vector<double> breaks;  // y positions where the content may move to the next page
};

// The bounds and the drawn position have to move together: one picks the page and the other the
// place on it.
void shiftPrim(Prim& p, double dx, double dy) {
    p.bounds.translate(dx, dy);
    if (auto* t = std::get_if<TextLinePrim>(&p.v)) t->origin += QPointF(dx, dy);
    else if (auto* d = std::get_if<DecoPrim>(&p.v)) d->rect.translate(dx, dy);
    else std::get<GroupPrim>(p.v).origin += QPointF(dx, dy);
}

// Moves the child's primitives into the parent at an offset. The parent's size is left for the
// caller to set. Without `withBreaks` the child's cut positions are dropped, either because the
// caller works them out itself or because the child must stay whole.
void append(Node& parent, Node&& child, double dx, double dy, bool withBreaks = true) {
    for (Prim& p : child.prims) {
        shiftPrim(p, dx, dy);
        parent.prims.push_back(std::move(p));
    }
    if (withBreaks)
        for (double b : child.breaks) parent.breaks.push_back(b + dy);
}

// Inline boxes of a rich text are objects of its text document, drawn from their laid-out nodes.
class InlineBoxes : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    std::vector<Node> nodes;
    // Per box, room below it (device units) that centres it on the text's x-height rather
    // than on the baseline.
    std::vector<double> below;
    // Set by shapeText, because paintPrims is declared after this class.
    std::function<void(QPainter*, const std::vector<Prim>&)> paint;

    // Answers in device units, as the surrounding text is shaped in them. A box of 30 by 12 points
    // with 80 units below it takes 500 by 280.
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const int index = format.property(kInlineIndex).toInt();
        const Node& n = nodes.at(index);
        return QSizeF(n.size.width() * kScale, n.size.height() * kScale + below.at(index));
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        const Node& n = nodes.at(format.property(kInlineIndex).toInt());
        painter->save();
        // The text is drawn in device units; the box's content is laid out in points.
        painter->translate(rect.topLeft());
        painter->scale(kScale, kScale);
        paint(painter, n.prims);
        painter->restore();
    }
};

struct TextBlock {
    std::shared_ptr<QImage> device;  // the document's measuring device, kept while it lives
    std::unique_ptr<QTextDocument> doc;
    std::unique_ptr<QTextLayout> own;
    // Points into `doc` when the text has inline boxes and into `own` otherwise; it owns nothing.
    QTextLayout* layout = nullptr;
    QString text;  // the laid-out text
    std::unique_ptr<InlineBoxes> boxes;
    ~TextBlock() {
        // The document's layout refers to the handler: drop the document first.
        doc.reset();
    }
};

void paintPrims(QPainter* painter, const std::vector<Prim>& prims, const QRectF* slice = nullptr);

// Returns an empty string for a target it does not accept, and formatFor then draws the text
// without a link.
QString safeLinkTarget(const QString& target) {
    // Only web and mail links become annotations; the target is written percent-encoded and
    // without characters that the PDF string would take for its own syntax.
    const QUrl url(target.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return QString();
    QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
    // Parentheses delimit strings in PDF and the backslash escapes inside them, so "a(b)" is
    // written as "a%28b%29".
    encoded.replace("(", "%28").replace(")", "%29").replace("\\", "%5C");
    return QString::fromLatin1(encoded);
}

class Layouter {
public:
    // `bodyHeight` matters just to boxes that shrink to fit; `baseFamilies` serves spans that name
    // no font family of their own.
    Layouter(double bodyHeight, QStringList baseFamilies) : _bodyHeight(bodyHeight), _base(std::move(baseFamilies)) {
        _device = std::make_shared<QImage>(1, 1, QImage::Format_ARGB32);
        // The image has one pixel and is there for its resolution alone: 1200 dots per inch over
        // 0.0254 metres gives 47244 dots per metre.
        const int dpm = qRound(kDeviceDpi / 0.0254);
        _device->setDotsPerMeterX(dpm);
        _device->setDotsPerMeterY(dpm);
    }

    // Lays out one item for the width it is offered, by its dynamic type, and calls itself for
    // nested items. The node may come out wider than `width`, as a box with a fixed width does. A
    // null item or an unknown type gives a node with nothing to draw.
    Node layout(const ItemPtr& item, double width) {
        if (!item) return {};
        const Item* it = item.get();
        if (auto* t = dynamic_cast<const RichText*>(it)) return layoutText(*t, width);
        if (auto* b = dynamic_cast<const Box*>(it)) return layoutBox(*b, width);
        if (auto* r = dynamic_cast<const Row*>(it)) return layoutRow(*r, width);
        if (auto* c = dynamic_cast<const Column*>(it)) return layoutColumn(*c, width);
        if (auto* w = dynamic_cast<const Wrap*>(it)) return layoutWrap(*w, width);
        if (auto* tb = dynamic_cast<const Table*>(it)) return layoutTable(*tb, width);
        if (auto* g = dynamic_cast<const Gap*>(it)) {
            Node n;
            n.size = QSizeF(std::min(g->width, width), g->height);
            return n;
        }
        if (dynamic_cast<const Spacer*>(it)) return {};
        if (auto* a = dynamic_cast<const Align*>(it)) {
            Node child = layout(a->child, width);
            Node n;
            n.size = QSizeF(width, child.size.height());
            // Align takes the whole width and places its child in it. A child 50 wide in 200
            // leaves 150 free, so it starts at 75 when centred and at 150 when aligned to the end.
            const double free = std::max(0.0, width - child.size.width());
            const double x = a->horizontal == MainAlign::Center ? free / 2 : a->horizontal == MainAlign::End ? free : 0;
            append(n, std::move(child), x, 0);
            return n;
        }
        if (auto* rule = dynamic_cast<const Rule*>(it)) {
            Node n;
            n.size = QSizeF(width, rule->thickness);
            DecoPrim d;
            d.rect = QRectF(0, 0, width, rule->thickness);
            d.fill = rule->color;
            n.prims.push_back(Prim{d.rect, d});
            return n;
        }
        return {};
    }

    // The point size is turned into device units by the measuring image: 12 points become 200
    // units. Hinting is off so that glyph widths do not snap to a pixel grid.
    QFont fontFor(const TextStyle& style) const {
        QFont f;
        QStringList families = style.families.isEmpty() ? _base : style.families;
        if (families.isEmpty()) families << QStringLiteral("sans-serif");
        f.setFamilies(families);
        // Qt refuses a point size of zero or less, so tiny and negative sizes are raised to half a
        // point.
        f.setPointSizeF(std::max(0.5, style.size));
        f.setBold(style.bold);
        f.setItalic(style.italic);
        f.setUnderline(style.underline);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }

    QTextCharFormat formatFor(const Span& span) const {
        QTextCharFormat fmt;
        fmt.setFont(fontFor(span.style), QTextCharFormat::FontPropertiesAll);
        fmt.setForeground(span.style.color.isValid() ? span.style.color : QColor(Qt::black));
        if (span.style.underline) fmt.setFontUnderline(true);
        if (!span.link.isEmpty()) {
            const QString href = safeLinkTarget(span.link);
            if (!href.isEmpty()) {
                fmt.setAnchor(true);
                fmt.setAnchorHref(href);
            }
        }
        return fmt;
    }

    // A line feed becomes a line separator, which breaks the line without starting a new
    // paragraph. shapeText reads just the first block of its document, so a real paragraph break
    // would cut off the rest of the text.
    static QString flowText(QString s) {
        s.remove(QLatin1Char('\r'));
        s.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return s;
    }

    // The same text in the same style and width is shaped once per document (page headers,
    // labels, formula operators).
    static QString cacheKey(const RichText& rt, double width) {
        // The width counts in hundredths of a point, so 200 and 200.004 share the key 20000. Any
        // new style field that changes the look of a text must be added to this key, or two
        // different texts would share one node.
        QString key = QString::number(int(rt.align)) + QLatin1Char('|') + QString::number(rt.lineHeight) +
                      QLatin1Char('|') + QString::number(qRound(width * 100));
        for (const Span& s : rt.spans) {
            // An empty key means the text is not cached. The key holds neither a link's target nor
            // a box's content, so such texts could be taken for one another.
            if (s.inlineBox || !s.link.isEmpty()) return QString();
            key += QLatin1Char('\x1f') + s.text + QLatin1Char('\x1e') + QString::number(s.style.size) +
                   s.style.color.name(QColor::HexArgb) + QLatin1Char(s.style.bold ? 'b' : '-') +
                   QLatin1Char(s.style.italic ? 'i' : '-') + QLatin1Char(s.style.underline ? 'u' : '-') +
                   s.style.families.join(QLatin1Char(','));
        }
        return key;
    }

    Node layoutText(const RichText& rt, double width) {
        const QString key = cacheKey(rt, width);
        if (!key.isEmpty()) {
            auto it = _textCache.constFind(key);
            // The caller gets a copy and may shift it: the offset lives in the copied primitives,
            // while the shaped block behind them is shared and stays unchanged.
            if (it != _textCache.constEnd()) return *it;
        }
        Node n = shapeText(rt, width);
        if (!key.isEmpty()) _textCache.insert(key, n);
        return n;
    }

    // Shapes a text and makes one primitive for each line. Inline boxes need a QTextDocument,
    // whose layout can host foreign objects; text without them uses a bare QTextLayout. Both then
    // go through the same line breaking.
    Node shapeText(const RichText& rt, double width) {
        auto block = std::make_shared<TextBlock>();
        const bool hasBoxes = std::any_of(rt.spans.begin(), rt.spans.end(), [](const Span& s) { return bool(s.inlineBox); });
        const TextStyle firstStyle = rt.spans.empty() ? TextStyle() : rt.spans.front().style;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(rt.align == TextAlign::Center  ? Qt::AlignHCenter
                            : rt.align == TextAlign::Right ? Qt::AlignRight
                            : rt.align == TextAlign::Justify ? Qt::AlignJustify
                                                             : Qt::AlignLeft);
        if (hasBoxes) {
            block->boxes = std::make_unique<InlineBoxes>();
            block->boxes->paint = [](QPainter* p, const std::vector<Prim>& prims) { paintPrims(p, prims); };
            block->doc = std::make_unique<QTextDocument>();
            block->doc->setUndoRedoEnabled(false);
            block->doc->setDefaultFont(fontFor(firstStyle));
            // The text goes in before the document has a layout of its own, so that nothing
            // shapes it before the lines below are made.
            QTextCursor cursor(block->doc.get());
            for (const Span& span : rt.spans) {
                if (span.inlineBox) {
                    // A box in the text is an item of its own and is laid out first, because the
                    // line breaking needs its size.
                    block->boxes->nodes.push_back(layout(span.inlineBox, width));
                    block->boxes->below.push_back(QFontMetricsF(fontFor(span.style), _device.get()).xHeight());
                    QTextCharFormat fmt = formatFor(span);
                    fmt.setObjectType(kInlineObjectType);
                    fmt.setProperty(kInlineIndex, int(block->boxes->nodes.size() - 1));
                    fmt.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                    cursor.insertText(QString(QChar::ObjectReplacementCharacter), fmt);
                } else if (!span.text.isEmpty()) {
                    cursor.insertText(flowText(span.text), formatFor(span));
                }
            }
            block->device = _device;
            block->doc->documentLayout()->setPaintDevice(_device.get());
            // The handler must be registered before the lines are broken, since that is when the
            // sizes of the boxes are asked for.
            block->doc->documentLayout()->registerHandler(kInlineObjectType, block->boxes.get());
            block->layout = block->doc->firstBlock().layout();
            block->text = block->doc->firstBlock().text();
        } else {
            QString all;
            QList<QTextLayout::FormatRange> ranges;
            for (const Span& span : rt.spans) {
                const QString piece = flowText(span.text);
                if (piece.isEmpty()) continue;
                // Ranges index the joined text: spans "ab" and "cde" become start 0 with length 2
                // and start 2 with length 3.
                ranges.append(QTextLayout::FormatRange{int(all.size()), int(piece.size()), formatFor(span)});
                all += piece;
            }
            block->own = std::make_unique<QTextLayout>(all, fontFor(firstStyle), _device.get());
            block->own->setFormats(ranges);
            block->layout = block->own.get();
            block->text = all;
        }
        QTextLayout* tl = block->layout;
        tl->setTextOption(option);
        tl->setCacheEnabled(true);
        double y = 0, natural = 0;
        std::vector<std::pair<double, double>> lines;  // top, height (points)
        // Breaks the text into lines from scratch, so it can run a second time with another width.
        // `lineWidth` is in device units, while `y`, `natural` and `lines` are in points.
        auto breakLines = [&](double lineWidth) {
            y = 0;
            natural = 0;
            lines.clear();
            tl->beginLayout();
            while (true) {
                QTextLine line = tl->createLine();
                if (!line.isValid()) break;
                line.setLineWidth(lineWidth);
                line.setPosition(QPointF(0, y * kScale));
                const double h = line.height() / kScale * std::max(0.1, rt.lineHeight);
                lines.emplace_back(y, h);
                natural = std::max(natural, line.naturalTextWidth() / kScale);
                y += h;
            }
            tl->endLayout();
        };
        breakLines(std::max(1.0, width) * kScale);
        // A one-line text is as wide as its content whatever its alignment, so that a parent
        // can place it; a text of several lines aligns them within the whole width.
        const bool oneLine = lines.size() == 1 && rt.align != TextAlign::Justify;
        // The first pass aligned the line within the full width. Breaking again at the text's own
        // width brings its start back to about zero; the slack added to that width keeps the last
        // word from wrapping.
        if (oneLine && rt.align != TextAlign::Left && natural < width) breakLines((natural + kEps) * kScale);
        Node n;
        // Left-aligned text is as wide as its longest line even when it has several.
        const double nodeWidth = rt.align == TextAlign::Left || oneLine ? std::min(width, natural) : width;
        n.size = QSizeF(nodeWidth, y);
        for (int i = 0; i < int(lines.size()); ++i) {
            TextLinePrim p{block, i, QPointF(0, 0)};
            n.prims.push_back(Prim{QRectF(0, lines[i].first, nodeWidth, lines[i].second), p});
            // A text may be cut before any line but its first; a cut there is for the parent to
            // offer.
            if (i > 0) n.breaks.push_back(lines[i].first);
        }
        return n;
    }

    // Works inwards from margin to border to padding to get the content width, lays out the child,
    // then adds the same layers back around it for the outer size.
    Node layoutBox(const Box& b, double width) {
        const double borderH = b.left.width + b.right.width, borderV = b.top.width + b.bottom.width;
        // A fixed width is kept even where it overflows: a shrinking parent scales it down.
        const double outer = b.width ? *b.width : std::max(0.0, width - b.margin.horizontal());
        // With 200 offered and margins of 10, borders of 1 and padding of 5 on each side, `outer`
        // is 180 and `inner` is 168.
        const double inner = std::max(0.0, outer - borderH - b.padding.horizontal());
        Node child = layout(b.child, inner);
        double scale = 1;
        if (b.shrinkToFit) {
            // The tallest content that still leaves room for this box's own margin, border and
            // padding on one page body.
            const double maxH = std::max(1.0, _bodyHeight - b.margin.vertical() - borderV - b.padding.vertical());
            if (child.size.width() > inner + kEps || child.size.height() > maxH + kEps)
                scale = std::min(inner / std::max(kEps, child.size.width()), maxH / std::max(kEps, child.size.height()));
            // Content is made smaller but not larger. A child of 336 by 100 with 168 by 700 to
            // spare gives the smaller of 0.5 and 7, so 0.5.
            scale = std::clamp(scale, 0.01, 1.0);
        }
        const QSizeF content = child.size * scale;
        // A fixed width wins, then `expand` takes all that was offered, and otherwise the box
        // closes around its content.
        const double boxW = b.width ? outer : b.expand ? outer : content.width() + borderH + b.padding.horizontal();
        const double boxH = b.height ? *b.height : content.height() + borderV + b.padding.vertical();
        Node n;
        n.size = QSizeF(boxW + b.margin.horizontal(), boxH + b.margin.vertical());
        const bool decorated = b.fill.isValid() || b.left.visible() || b.top.visible() || b.right.visible() ||
                               b.bottom.visible();
        if (decorated) {
            DecoPrim d;
            d.rect = QRectF(b.margin.left, b.margin.top, boxW, boxH);
            d.fill = b.fill;
            d.radius = b.radius;
            d.left = b.left;
            d.top = b.top;
            d.right = b.right;
            d.bottom = b.bottom;
            d.splittable = true;
            // The background goes in before the content, so that a decorated child is painted over
            // it.
            n.prims.push_back(Prim{d.rect, d});
        }
        const double cx = b.margin.left + b.left.width + b.padding.left;
        const double cy = b.margin.top + b.top.width + b.padding.top;
        if (scale < 1) {
            GroupPrim g;
            g.origin = QPointF(cx, cy);
            g.scale = scale;
            // A scaled child becomes a single primitive and passes on no breaks, so it stays on
            // one page.
            g.prims = std::make_shared<std::vector<Prim>>(std::move(child.prims));
            n.prims.push_back(Prim{QRectF(QPointF(cx, cy), content), g});
        } else {
            // A box with a fixed height passes on no breaks either, since its content was given
            // that exact room.
            append(n, std::move(child), cx, cy, !b.height);
        }
        return n;
    }

    // Lays out the fixed children first, in order, each with the width that is left; the flexible
    // ones then share the rest by weight. With width 300, spacing 10 and three children, of which
    // one is 80 wide and two have weights 1 and 3, 200 remains and they get 50 and 150.
    Node layoutRow(const Row& r, double width) {
        const size_t count = r.children.size();
        std::vector<Node> nodes(count);
        double fixed = r.spacing * (count > 0 ? count - 1 : 0), flexSum = 0;
        std::vector<double> flex(count, 0);
        for (size_t i = 0; i < count; ++i) {
            flex[i] = i < r.flex.size() ? r.flex[i] : 0;
            // A spacer without a weight of its own counts as 1, so it takes up free room by
            // default.
            if (flex[i] <= 0 && dynamic_cast<const Spacer*>(r.children[i].get())) flex[i] = 1;
            if (flex[i] > 0) {
                flexSum += flex[i];
            } else {
                nodes[i] = layout(r.children[i], std::max(0.0, width - fixed));
                fixed += nodes[i].size.width();
            }
        }
        const double freeForFlex = std::max(0.0, width - fixed);
        for (size_t i = 0; i < count; ++i)
            if (flex[i] > 0) {
                const double w = freeForFlex * flex[i] / flexSum;
                nodes[i] = layout(r.children[i], w);
                // The child keeps its whole share even if its content is narrower; otherwise the
                // children after it would move left.
                nodes[i].size.setWidth(w);
            }
        double used = r.spacing * (count > 0 ? count - 1 : 0), height = 0;
        for (const Node& n : nodes) {
            used += n.size.width();
            height = std::max(height, n.size.height());
        }
        const double free = std::max(0.0, width - used);
        double x = 0, extra = 0;
        // Flexible children have already taken the free width, so `main` has an effect just in
        // rows without them. SpaceBetween with 60 free and four children adds 20 to each of the
        // three gaps.
        if (flexSum <= 0) {
            if (r.main == MainAlign::Center) x = free / 2;
            else if (r.main == MainAlign::End) x = free;
            else if (r.main == MainAlign::SpaceBetween && count > 1) extra = free / (count - 1);
        }
        Node out;
        const bool fullWidth = !r.narrow || flexSum > 0 || r.main != MainAlign::Start;
        out.size = QSizeF(fullWidth ? width : std::min(width, used), height);
        std::vector<double> candidates;
        std::vector<std::tuple<double, double, std::vector<double>>> spans;  // top, bottom, breaks
        for (Node& n : nodes) {
            double y = 0;
            if (r.cross == CrossAlign::Center) y = (height - n.size.height()) / 2;
            else if (r.cross == CrossAlign::End) y = height - n.size.height();
            std::vector<double> childBreaks;
            for (double b : n.breaks) childBreaks.push_back(b + y);
            // The extents and shifted breaks are noted before the node is moved into the row, for
            // the test that follows the loop.
            spans.emplace_back(y, y + n.size.height(), childBreaks);
            candidates.insert(candidates.end(), childBreaks.begin(), childBreaks.end());
            const double nw = n.size.width();
            // The child's breaks are held back here, because a cut that suits one child may run
            // through its neighbour.
            append(out, std::move(n), x, y, false);
            x += nw + r.spacing + extra;
        }
        // The row may break where every child may: inside its breaks, or outside the child.
        for (double c : candidates) {
            bool ok = c > kEps && c < height - kEps;
            for (auto& [top, bottom, breaks] : spans) {
                if (!ok) break;
                // A cut above or below this child does not touch it. If the left child has breaks
                // at 14 and 28 and the right one is 10 high and aligned to the top, both cuts are
                // kept; an unbreakable right child of full height rules both out.
                if (c <= top + kEps || c >= bottom - kEps) continue;
                ok = std::any_of(breaks.begin(), breaks.end(), [c](double b) { return std::abs(b - c) < kEps; });
            }
            if (ok) out.breaks.push_back(c);
        }
        return out;
    }

    // Measures the children first, because a narrow column is as wide as its widest child and that
    // width is needed to align them.
    Node layoutColumn(const Column& c, double width) {
        Node out;
        double y = 0, maxW = 0;
        std::vector<Node> nodes;
        for (const ItemPtr& child : c.children) {
            nodes.push_back(layout(child, width));
            maxW = std::max(maxW, nodes.back().size.width());
        }
        const double w = c.narrow ? std::min(width, maxW) : width;
        for (size_t i = 0; i < nodes.size(); ++i) {
            Node& n = nodes[i];
            if (i > 0) {
                y += c.spacing;
                // The cut falls after the spacing, at the top of the next child. Heights 20 and 30
                // with spacing 5 give a break at 25 and a total of 55. Breaks inside a child are
                // added by append().
                out.breaks.push_back(y);
            }
            double x = 0;
            if (c.cross == CrossAlign::Center) x = (w - n.size.width()) / 2;
            else if (c.cross == CrossAlign::End) x = w - n.size.width();
            const double h = n.size.height();
            append(out, std::move(n), x, y);
            y += h;
        }
        out.size = QSizeF(w, y);
        return out;
    }

    // Fills runs greedily from the start. With width 100, spacing 10 and children of 40, 40 and
    // 30, the first two take 90, and the third would need 130, so it opens a second run. A child
    // wider than the whole width gets a run to itself.
    Node layoutWrap(const Wrap& w, double width) {
        struct Run {
            std::vector<Node> nodes;
            double width = 0, height = 0;
        };
        std::vector<Run> runs(1);
        for (const ItemPtr& child : w.children) {
            Node n = layout(child, width);
            Run& run = runs.back();
            const double need = (run.nodes.empty() ? 0 : w.spacing) + n.size.width();
            if (!run.nodes.empty() && run.width + need > width + kEps) runs.emplace_back();
            // Taken afresh, because adding a run may move the vector's storage and leave `run`
            // dangling.
            Run& target = runs.back();
            target.width += (target.nodes.empty() ? 0 : w.spacing) + n.size.width();
            target.height = std::max(target.height, n.size.height());
            target.nodes.push_back(std::move(n));
        }
        Node out;
        double y = 0, maxW = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
            Run& run = runs[r];
            // This happens when the wrap has no children, as a new run is filled as soon as it is
            // opened.
            if (run.nodes.empty()) continue;
            if (r > 0) {
                y += w.runSpacing;
                out.breaks.push_back(y);
            }
            maxW = std::max(maxW, run.width);
            const double free = std::max(0.0, width - run.width);
            double x = w.align == MainAlign::Center ? free / 2 : w.align == MainAlign::End ? free : 0;
            for (Node& n : run.nodes) {
                double dy = 0;
                if (w.cross == CrossAlign::Center) dy = (run.height - n.size.height()) / 2;
                else if (w.cross == CrossAlign::End) dy = run.height - n.size.height();
                const double nw = n.size.width();
                // A cut is allowed between runs but not through one, so the children's own breaks
                // are left out.
                append(out, std::move(n), x, y + dy, false);
                x += nw + w.spacing;
            }
            y += run.height;
        }
        out.size = QSizeF(w.align == MainAlign::Start ? std::min(width, maxW) : width, y);
        return out;
    }

    Node layoutTable(const Table& t, double width) {
        size_t cols = t.columnFlex.size();
        // The table has as many columns as its longest row or its weights call for; a shorter row
        // leaves its last cells empty.
        for (const TableRow& row : t.rows) cols = std::max(cols, row.cells.size());
        Node out;
        if (cols == 0 || t.rows.empty()) return out;
        const double line = t.border.visible() ? t.border.width : 0;
        double flexSum = 0;
        std::vector<double> flex(cols, 1);
        for (size_t i = 0; i < cols; ++i) {
            // A column with no weight, or with one of zero or less, counts as 1, so the sum below
            // cannot be zero.
            if (i < t.columnFlex.size() && t.columnFlex[i] > 0) flex[i] = t.columnFlex[i];
            flexSum += flex[i];
        }
        // One line stands before each column and one after the last. Width 304 with lines of 1 and
        // three columns leaves 300; weights 1, 1 and 2 give widths 75, 75 and 150, starting at 1,
        // 77 and 153.
        const double cellSpace = std::max(0.0, width - line * (cols + 1));
        std::vector<double> colX(cols), colW(cols);
        double x = line;
        for (size_t i = 0; i < cols; ++i) {
            colX[i] = x;
            colW[i] = cellSpace * flex[i] / flexSum;
            x += colW[i] + line;
        }
        double y = 0;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const TableRow& row = t.rows[r];
            // The cut lies above the line between two rows, so that line moves to the next page
            // together with its row. Rows themselves are not cut, as the cells' breaks are left
            // out below.
            if (r > 0) out.breaks.push_back(y);
            const double cellsTop = y + line;
            std::vector<Node> cells;
            double h = 0;
            for (size_t c = 0; c < row.cells.size(); ++c) {
                cells.push_back(layout(row.cells[c], colW[c]));
                h = std::max(h, cells.back().size.height());
            }
            if (row.fill.isValid()) {
                DecoPrim d;
                // The fill needs the height of the tallest cell, so the cells are measured first
                // and added to the table after the fill and the lines.
                d.rect = QRectF(0, cellsTop, width, h);
                d.fill = row.fill;
                out.prims.push_back(Prim{d.rect, d});
            }
            if (line > 0) {
                // The line above the first row belongs to the outer frame.
                if (r > 0) {
                    DecoPrim d;
                    d.rect = QRectF(0, y, width, line);
                    d.fill = t.border.color;
                    out.prims.push_back(Prim{d.rect, d});
                }
                for (size_t c = 1; c < cols; ++c) {
                    DecoPrim d;
                    d.rect = QRectF(colX[c] - line, cellsTop, line, h);
                    d.fill = t.border.color;
                    out.prims.push_back(Prim{d.rect, d});
                }
            }
            for (size_t c = 0; c < cells.size(); ++c) append(out, std::move(cells[c]), colX[c], cellsTop, false);
            y = cellsTop + h;
        }
        y += line;
        if (line > 0) {
            DecoPrim frame;
            frame.rect = QRectF(0, 0, width, y);
            frame.left = frame.top = frame.right = frame.bottom = t.border;
            frame.splittable = true;
            // The frame's height is known just now, yet it goes to the front so that it is painted
            // first. Being splittable, it is drawn on each page it reaches, closed at the cut by
            // its own top and bottom edges.
            out.prims.insert(out.prims.begin(), Prim{frame.rect, frame});
        }
        out.size = QSizeF(width, y);
        return out;
    }

private:
    double _bodyHeight;
    QStringList _base;
    std::shared_ptr<QImage> _device;
    // Lives as long as the layouter, so texts are shared within one section's body or within its
    // headers and footers.
    QHash<QString, Node> _textCache;
};

// `rect` may be just a page's part of the decoration, so it is used in place of d.rect. Rounded
// borders need four equal sides; with mixed sides the radius shapes the fill alone and the borders
// are straight strips.
void paintDecoration(QPainter* painter, const DecoPrim& d, const QRectF& rect) {
    painter->save();
    const bool uniform = d.left.width == d.top.width && d.top.width == d.right.width &&
                         d.right.width == d.bottom.width && d.left.color == d.top.color &&
                         d.top.color == d.right.color && d.right.color == d.bottom.color && d.left.visible();
    if (d.fill.isValid() && d.fill.alpha() > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(d.fill);
        if (d.radius > 0) painter->drawRoundedRect(rect, d.radius, d.radius);
        else painter->drawRect(rect);
    }
    if (uniform && d.radius > 0) {
        const double w = d.left.width;
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(d.left.color, w));
        // A pen draws half its width on either side of the path. With a border of 2 the path moves
        // in by 1 and a radius of 6 becomes 5, which keeps the stroke inside the box.
        const QRectF inner = rect.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        painter->drawRoundedRect(inner, std::max(0.0, d.radius - w / 2), std::max(0.0, d.radius - w / 2));
    } else {
        painter->setPen(Qt::NoPen);
        auto strip = [&](const BorderSide& side, const QRectF& r) {
            if (!side.visible()) return;
            painter->setBrush(side.color);
            painter->drawRect(r);
        };
        strip(d.top, QRectF(rect.left(), rect.top(), rect.width(), d.top.width));
        strip(d.bottom, QRectF(rect.left(), rect.bottom() - d.bottom.width, rect.width(), d.bottom.width));
        // The side strips run the full height and are painted last, so they win the corners where
        // colours differ.
        strip(d.left, QRectF(rect.left(), rect.top(), d.left.width, rect.height()));
        strip(d.right, QRectF(rect.right() - d.right.width, rect.top(), d.right.width, rect.height()));
    }
    painter->restore();
}

void paintPrims(QPainter* painter, const std::vector<Prim>& prims, const QRectF* slice) {
    // Decorations and scaled groups first, then all text lines in one device-unit state: text
    // always lies above the boxes that hold it.
    bool anyText = false;
    for (const Prim& p : prims) {
        if (auto* d = std::get_if<DecoPrim>(&p.v)) {
            QRectF rect = d->rect;
            // Cuts the box to the height of the page's slice and leaves its width alone. Nothing
            // else needs cutting, because sliceOf has already given each remaining primitive to
            // one page.
            if (slice && d->splittable) rect = rect.intersected(QRectF(rect.left(), slice->top(), rect.width(), slice->height()));
            if (!rect.isEmpty()) paintDecoration(painter, *d, rect);
        } else if (auto* g = std::get_if<GroupPrim>(&p.v)) {
            painter->save();
            painter->translate(g->origin);
            painter->scale(g->scale, g->scale);
            // No slice is passed on: the group lies whole on this page and its content has other
            // coordinates.
            paintPrims(painter, *g->prims);
            painter->restore();
        } else {
            anyText = true;
        }
    }
    if (!anyText) return;
    painter->save();
    // Undoes the factor from points to device units, because the lines were shaped and positioned
    // in those units; just the origin has to be converted.
    painter->scale(1 / kScale, 1 / kScale);
    for (const Prim& p : prims)
        if (auto* t = std::get_if<TextLinePrim>(&p.v)) t->block->layout->lineAt(t->line).draw(painter, t->origin * kScale);
    painter->restore();
}

QString primsText(const std::vector<Prim>& prims);

// Returns the text of one line with the text of its inline boxes put in place and line separators
// taken out.
QString lineText(const TextLinePrim& t) {
    const QTextLine line = t.block->layout->lineAt(t.line);
    QString s = t.block->text.mid(line.textStart(), line.textLength());
    if (t.block->boxes) {
        // Each object character stands for the next inline box of the text.
        const QString& all = t.block->text;
        // The boxes are numbered through the whole text, so those on earlier lines are counted
        // first: two before this line make its first box number 2.
        int index = int(all.left(line.textStart()).count(QChar::ObjectReplacementCharacter));
        QString out;
        for (QChar c : s) {
            if (c == QChar::ObjectReplacementCharacter && index < int(t.block->boxes->nodes.size()))
                out += primsText(t.block->boxes->nodes[index++].prims);
            else out += c;
        }
        s = out;
    }
    s.replace(QChar::LineSeparator, QString());
    return s;
}

// Joins the lines in primitive order with nothing between them, and goes into scaled groups;
// decorations have no text.
QString primsText(const std::vector<Prim>& prims) {
    QString out;
    for (const Prim& p : prims) {
        if (auto* t = std::get_if<TextLinePrim>(&p.v)) out += lineText(*t);
        else if (auto* g = std::get_if<GroupPrim>(&p.v)) out += primsText(*g->prims);
    }
    return out;
}

// Follows the same slicing rule as paintPrims but records rectangles in page points instead of
// drawing. A change to one has to be made in the other, or the summary stops matching the PDF.
void summarise(const std::vector<Prim>& prims, const QTransform& tf, const QRectF* slice, PageSummary& out) {
    for (const Prim& p : prims) {
        if (auto* t = std::get_if<TextLinePrim>(&p.v)) {
            out.lines.push_back({lineText(*t), tf.mapRect(p.bounds)});
        } else if (auto* d = std::get_if<DecoPrim>(&p.v)) {
            QRectF rect = d->rect;
            if (slice && d->splittable) rect = rect.intersected(QRectF(rect.left(), slice->top(), rect.width(), slice->height()));
            if (!rect.isEmpty()) out.decorations.push_back({tf.mapRect(rect), d->fill, d->left, d->top, d->right, d->bottom});
        } else {
            const GroupPrim& g = std::get<GroupPrim>(p.v);
            // A point is scaled first and then moved: with origin (10, 20) and scale 0.5, (4, 6)
            // lands on (12, 23). The outer transform is applied after that.
            QTransform inner = QTransform::fromTranslate(g.origin.x(), g.origin.y());
            inner.scale(g.scale, g.scale);
            summarise(*g.prims, inner * tf, nullptr, out);
        }
    }
}

// One laid-out page: the slice [from, to) of its section's body, with its header and footer.
struct LaidOutPage {
    // Points into the caller's list of sections, which must stay unchanged while the pages are in
    // use.
    const Section* section = nullptr;
    std::shared_ptr<Node> body;
    double from = 0, to = 0;
    double bodyTop = 0;
    Node header, footer;
    double footerTop = 0;
};

struct LaidOut {
    std::vector<LaidOutPage> pages;
};

// Works in two passes, because headers and footers may print the page count. The first cuts each
// body into slices, which gives the count; the second lays out the header and footer of each page
// with its real number.
LaidOut layoutDocument(const std::vector<Section>& sections) {
    LaidOut out;
    struct Pending {
        const Section* section;
        std::shared_ptr<Node> body;
        std::vector<std::pair<double, double>> slices;
        double bodyTop, bodyHeight;
    };
    std::vector<Pending> pending;
    for (const Section& section : sections) {
        const PageFormat& f = section.format;
        const double bodyWidth = f.width - f.margins.horizontal();
        // Stands in for the real numbers while the heights are measured. The body height rests on
        // this, so a header or footer has to be as tall on the other pages as it is for page 1 of
        // 1.
        const PageContext probe{1, 1};
        double headerH = 0, footerH = 0;
        {
            Layouter l(f.height, section.theme.baseFamilies);
            if (section.header) headerH = l.layout(section.header(probe), bodyWidth).size.height();
            if (section.footer) footerH = l.layout(section.footer(probe), bodyWidth).size.height();
        }
        // A page 842 high with 100 of vertical margins, a header of 30 and a footer of 20 leaves
        // 692 for the body.
        const double bodyHeight = f.height - f.margins.vertical() - headerH - footerH;
        if (bodyHeight < 1) throw LayoutError(QStringLiteral("页眉和页脚占满了整页，正文无处可放"));
        Layouter l(bodyHeight, section.theme.baseFamilies);
        auto body = std::make_shared<Node>();
        {
            // The column is a local that the pointer below does not own. That works because the
            // finished node keeps no reference to the items.
            Column all;
            all.children = section.body;
            *body = l.layout(std::shared_ptr<const Item>(&all, [](const Item*) {}), bodyWidth);
        }
        std::vector<double> breaks = body->breaks;
        // Items add their breaks in layout order, and the binary search below needs them
        // ascending.
        std::sort(breaks.begin(), breaks.end());
        double end = 0;
        // The end is the bottom of the lowest primitive, not the node's height, so a gap at the
        // very end does not add an empty page.
        for (const Prim& p : body->prims) end = std::max(end, p.bounds.bottom());
        std::vector<std::pair<double, double>> slices;
        double start = 0;
        while (true) {
            if (end - start <= bodyHeight + kEps) {
                // An empty body also ends here with the slice 0 to 0, so each section has at least
                // one page.
                slices.emplace_back(start, std::max(end, start));
                break;
            }
            // Finds the first break that no longer fits; the one before it is the last that does.
            // With a body of 700 and breaks at 300, 650 and 720, the search stops at 720 and the
            // page ends at 650.
            auto it = std::upper_bound(breaks.begin(), breaks.end(), start + bodyHeight + kEps);
            double chosen = -1;
            while (it != breaks.begin()) {
                --it;
                if (*it > start + kEps) {
                    chosen = *it;
                    break;
                }
                // The breaks are sorted: if the last one that fits is not past `start`, no earlier
                // one is either.
                break;
            }
            if (chosen < 0) {
                // Counts the pages of earlier sections and the slices made so far, so the message
                // names the page as it would be numbered.
                const int pageNo = int(out.pages.size() + slices.size() + 1);
                throw LayoutError(QStringLiteral("第 %1 页的内容高于一页且无法分割").arg(pageNo));
            }
            slices.emplace_back(start, chosen);
            // The next page starts with the next content, not with the space above it, unless
            // a split box continues there.
            double next = chosen;
            bool crossing = false;
            double firstTop = end;
            for (const Prim& p : body->prims) {
                if (p.bounds.top() < chosen - kEps && p.bounds.bottom() > chosen + kEps) crossing = true;
                if (p.bounds.top() >= chosen - kEps) firstTop = std::min(firstTop, p.bounds.top());
            }
            // With a cut at 650 followed by a gap of 12, the next page starts at 662. A box that
            // runs across the cut holds the start at 650, so that its background goes on without a
            // hole.
            if (!crossing) next = std::max(chosen, firstTop);
            start = next;
        }
        pending.push_back({&section, body, slices, f.margins.top + headerH, bodyHeight});
        // Placeholders, filled in by the second pass; their number is the page count.
        for (size_t i = 0; i < slices.size(); ++i) out.pages.push_back({});
    }
    const int count = int(out.pages.size());
    int index = 0;
    for (const Pending& p : pending) {
        const PageFormat& f = p.section->format;
        const double bodyWidth = f.width - f.margins.horizontal();
        // One layouter serves the whole section, so a header that does not change is shaped once
        // and then taken from the cache.
        Layouter l(f.height, p.section->theme.baseFamilies);
        for (const auto& [from, to] : p.slices) {
            LaidOutPage& page = out.pages[index];
            const PageContext ctx{index + 1, count};
            page.section = p.section;
            page.body = p.body;
            page.from = from;
            page.to = to;
            page.bodyTop = p.bodyTop;
            if (p.section->header) page.header = l.layout(p.section->header(ctx), bodyWidth);
            if (p.section->footer) {
                page.footer = l.layout(p.section->footer(ctx), bodyWidth);
                // The footer stands on the bottom margin: on a page 842 high with a margin of 50,
                // a footer of 20 starts at 772.
                page.footerTop = f.height - f.margins.bottom - page.footer.size.height();
            }
            ++index;
        }
    }
    return out;
}

// The prims of a page's body slice, in page coordinates.
std::vector<Prim> sliceOf(const LaidOutPage& page, QRectF& slice) {
    std::vector<Prim> prims;
    // Moves the slice's start to the top of the body area. With a slice from 650 and a body top of
    // 80, the shift is -570 and a line at 660 lands on 90.
    const double dy = page.bodyTop - page.from;
    const double left = page.section->format.margins.left;
    for (const Prim& p : page.body->prims) {
        const bool splittable = std::holds_alternative<DecoPrim>(p.v) && std::get<DecoPrim>(p.v).splittable;
        bool inside;
        // A splittable box is taken by each page it overlaps, so it is tested by both edges. The
        // slack keeps a box that ends right at the cut from leaving a sliver on the next page.
        if (splittable) inside = p.bounds.bottom() > page.from + kEps && p.bounds.top() < page.to - kEps;
        else inside = p.bounds.top() >= page.from - kEps && p.bounds.top() < page.to - kEps;
        if (!inside) continue;
        // The body node is shared by the pages of its section, so the shift is made on a copy.
        Prim copy = p;
        shiftPrim(copy, left, dy);
        prims.push_back(std::move(copy));
    }
    // Just the top and height are used for cutting; the decorations keep their own width.
    slice = QRectF(left, page.bodyTop, page.section->format.width, page.to - page.from);
    return prims;
}

}  // namespace

Document::Document() = default;
Document::~Document() = default;

void Document::addSection(Section section) { _sections.push_back(std::move(section)); }

// Lays the document out anew on each call and reports the pages in points.
std::vector<PageSummary> Document::layoutPages() const {
    const LaidOut laid = layoutDocument(_sections);
    std::vector<PageSummary> out;
    for (const LaidOutPage& page : laid.pages) {
        PageSummary s;
        const QPointF origin(page.section->format.margins.left, page.section->format.margins.top);
        summarise(page.header.prims, QTransform::fromTranslate(origin.x(), origin.y()), nullptr, s);
        QRectF slice;
        const std::vector<Prim> body = sliceOf(page, slice);
        // The body is already in page coordinates, so it needs no transform, unlike the header and
        // footer.
        summarise(body, QTransform(), &slice, s);
        summarise(page.footer.prims, QTransform::fromTranslate(origin.x(), page.footerTop), nullptr, s);
        out.push_back(std::move(s));
    }
    return out;
}

QByteArray Document::save(const QString& title) const {
    const LaidOut laid = layoutDocument(_sections);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("ferrolux"));
    if (!title.isEmpty()) writer.setTitle(title);
    // The painter works in the writer's dots, so this factor lets everything below be given in
    // points.
    const double k = writer.resolution() / 72.0;
    QPainter painter;
    for (size_t i = 0; i < laid.pages.size(); ++i) {
        const LaidOutPage& page = laid.pages[i];
        const PageFormat& f = page.section->format;
        const QPageSize size(QSizeF(f.width, f.height), QPageSize::Point, QString(), QPageSize::ExactMatch);
        if (i == 0) {
            // The first page's size and margins have to be set before the painter begins, since
            // beginning opens that page. Later pages get their size before newPage() for the same
            // reason.
            writer.setPageSize(size);
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (!painter.begin(&writer)) throw LayoutError(QStringLiteral("无法写入 PDF"));
        } else {
            writer.setPageSize(size);
            writer.newPage();
        }
        // The scale from the page before is still in force here; without the reset the factors
        // would multiply.
        painter.resetTransform();
        painter.scale(k, k);
        if (page.section->theme.background.isValid()) painter.fillRect(QRectF(0, 0, f.width, f.height), page.section->theme.background);
        painter.save();
        painter.translate(f.margins.left, f.margins.top);
        paintPrims(&painter, page.header.prims);
        painter.restore();
        QRectF slice;
        const std::vector<Prim> body = sliceOf(page, slice);
        painter.save();
        paintPrims(&painter, body, &slice);
        painter.restore();
        painter.save();
        painter.translate(f.margins.left, page.footerTop);
        paintPrims(&painter, page.footer.prims);
        painter.restore();
    }
    // A document without sections has no pages and its painter was not started. Otherwise end()
    // must come before the bytes are returned, as it writes the closing parts of the PDF.
    if (painter.isActive()) painter.end();
    return bytes;
}

}  // namespace platform::pdf

#include "page_layout.moc"
