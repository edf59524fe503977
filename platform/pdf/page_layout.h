#pragma once
// The page-layout model of our PDF writer. A document is a list of sections; a section has a
// page format, margins, a page theme, a header and a footer built for every page (they know the
// page's number and the document's page count) and a body of items that flows over as many
// pages as it needs. Items: rich text, box, row, column, wrap, table, gap, spacer, align, rule.
// All sizes are PDF points (1/72 inch).
//
// Pagination breaks text between its lines, columns between their children, tables between
// their rows and rows where all their children can break; a decorated box taller than the rest
// of a page splits between its content's lines and repeats its fill and border on each part;
// a box marked shrinkToFit (formulas) scales its content down to fit the body. Anything else
// that cannot be placed fails the layout with a LayoutError, never silently dropped.
#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/export.h"

namespace platform::pdf {

struct FERROLUX_PLATFORM_EXPORT Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
    static Insets all(double v) { return {v, v, v, v}; }
    static Insets symmetric(double horizontal, double vertical) {
        return {horizontal, vertical, horizontal, vertical};
    }
    static Insets only(double left, double top, double right, double bottom) { return {left, top, right, bottom}; }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
};

struct BorderSide {
    double width = 0;
    QColor color = Qt::black;
    bool visible() const { return width > 0; }
};

struct TextStyle {
    double size = 12;
    QColor color = Qt::black;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // The face first, then the fallback families tried per character. Empty: the page
    // theme's families, else the writer's default sans face.
    QStringList families;
};

class Item;
using ItemPtr = std::shared_ptr<const Item>;

class FERROLUX_PLATFORM_EXPORT Item {
public:
    virtual ~Item();
};

// One run of rich text: text in a style, optionally a link, or an inline box (`inlineBox`
// set, `text` ignored) placed in the line and centred on the text's middle.
struct Span {
    QString text;
    TextStyle style;
    QString link;
    ItemPtr inlineBox;
};

enum class TextAlign { Left, Center, Right, Justify };

class FERROLUX_PLATFORM_EXPORT RichText : public Item {
public:
    std::vector<Span> spans;
    TextAlign align = TextAlign::Left;
    // The distance between baselines as a multiple of the line's natural height.
    double lineHeight = 1.0;
};

class FERROLUX_PLATFORM_EXPORT Box : public Item {
public:
    ItemPtr child;
    QColor fill;  // invalid: none
    BorderSide left, top, right, bottom;
    double radius = 0;
    Insets padding, margin;
    std::optional<double> width, height;  // of the decorated area (padding and border included)
    // Scales the content down when it is wider than the space or taller than the page body.
    bool shrinkToFit = false;
    // Takes the whole width instead of its content's.
    bool expand = false;
    void setBorder(const BorderSide& side) { left = top = right = bottom = side; }
};

enum class CrossAlign { Start, Center, End, Stretch };
enum class MainAlign { Start, Center, End, SpaceBetween };

// Children side by side. A child with flex > 0 shares the width left after the others.
class FERROLUX_PLATFORM_EXPORT Row : public Item {
public:
    std::vector<ItemPtr> children;
    std::vector<double> flex;  // per child; missing entries count 0
    CrossAlign cross = CrossAlign::Start;
    MainAlign main = MainAlign::Start;
    double spacing = 0;
    bool narrow = false;  // as wide as the content instead of the whole width
};

class FERROLUX_PLATFORM_EXPORT Column : public Item {
public:
    std::vector<ItemPtr> children;
    CrossAlign cross = CrossAlign::Start;
    double spacing = 0;
    bool narrow = false;
};

// Children left to right, starting a new run when the width is used up.
class FERROLUX_PLATFORM_EXPORT Wrap : public Item {
public:
    std::vector<ItemPtr> children;
    double spacing = 0, runSpacing = 0;
    MainAlign align = MainAlign::Start;
    CrossAlign cross = CrossAlign::Center;
};

struct TableRow {
    std::vector<ItemPtr> cells;
    QColor fill;
};

class FERROLUX_PLATFORM_EXPORT Table : public Item {
public:
    std::vector<double> columnFlex;  // one factor per column
    std::vector<TableRow> rows;
    BorderSide border;  // around the table and between all rows and columns
};

// Fixed empty space: `height` in a column, `width` in a row.
class FERROLUX_PLATFORM_EXPORT Gap : public Item {
public:
    double width = 0, height = 0;
};

// Takes the width that is left in a row; nothing elsewhere.
class FERROLUX_PLATFORM_EXPORT Spacer : public Item {};

class FERROLUX_PLATFORM_EXPORT Align : public Item {
public:
    ItemPtr child;
    MainAlign horizontal = MainAlign::Center;
};

// A horizontal line across the width.
class FERROLUX_PLATFORM_EXPORT Rule : public Item {
public:
    double thickness = 1;
    QColor color = Qt::black;
};

struct PageFormat {
    double width = 595.28, height = 841.89;
    Insets margins;
    static PageFormat a4(const Insets& margins) { return {595.28, 841.89, margins}; }
};

struct PageTheme {
    QColor background;           // painted behind the whole page; invalid: none
    QStringList baseFamilies;    // used by every text whose style names none
};

struct PageContext {
    int pageNumber = 1;  // from 1
    int pagesCount = 1;  // of the whole document
};

using PageBuilder = std::function<ItemPtr(const PageContext&)>;

struct Section {
    PageFormat format;
    PageTheme theme;
    PageBuilder header, footer;
    std::vector<ItemPtr> body;
};

class FERROLUX_PLATFORM_EXPORT LayoutError : public std::runtime_error {
public:
    explicit LayoutError(const QString& message);
    QString message() const;
};

// What a laid-out page holds, for inspection: its text lines and decorations in page
// coordinates, in painting order.
struct PlacedText {
    QString text;
    QRectF rect;
};
struct PlacedDecoration {
    QRectF rect;
    QColor fill;
    BorderSide left, top, right, bottom;
};
struct PageSummary {
    std::vector<PlacedText> lines;
    std::vector<PlacedDecoration> decorations;
    // The non-empty line texts, in order.
    QStringList texts() const;
};

class LaidOutDocument;

class FERROLUX_PLATFORM_EXPORT Document {
public:
    Document();
    ~Document();
    void addSection(Section section);
    const std::vector<Section>& sections() const { return _sections; }

    // The PDF bytes. Throws LayoutError when an item cannot be placed. May run on any thread
    // (the items must not be shared with another thread that changes them).
    QByteArray save(const QString& title = QString()) const;
    // The pages as laid out for saving.
    std::vector<PageSummary> layoutPages() const;

private:
    std::vector<Section> _sections;
};

// Short builders for the common items.
FERROLUX_PLATFORM_EXPORT ItemPtr text(const QString& text, const TextStyle& style,
                                      TextAlign align = TextAlign::Left);
FERROLUX_PLATFORM_EXPORT ItemPtr gap(double height);
FERROLUX_PLATFORM_EXPORT ItemPtr hgap(double width);
FERROLUX_PLATFORM_EXPORT ItemPtr column(std::vector<ItemPtr> children, CrossAlign cross = CrossAlign::Start);

}  // namespace platform::pdf
