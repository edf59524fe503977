#pragma once
// TeX maths source → tokens → a math list (a tree of nodes). Unknown commands, unbalanced
// groups, too deep nesting and too long sources are parse errors, never exceptions.
#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tex {

// Limits against hostile input.
inline constexpr int kMaxSourceLength = 4000;
inline constexpr int kMaxDepth = 40;

struct Token {
    enum Kind { command, character, open, close, superscript, subscript, alignment, space, end };
    Kind kind = end;
    QString name;  // command name without the backslash
    char32_t cp = 0;
    int pos = 0;
};

// Splits a source into tokens. A control word ends at the first non-letter ("\cosθ" is
// "\cos" then "θ"); "%" starts a comment to the end of the line.
std::vector<Token> tokenize(const QString& source);

// The TeX atom classes that decide spacing.
enum class AtomType { ord, op, bin, rel, open, close, punct, inner };

// How a letter is drawn.
enum class Variant { normal, upright, bold, doubleStruck, calligraphic, sansSerif, monospace, boldItalic };

// The four maths styles (cramping is a separate flag of the layout).
enum class Style { display = 0, text = 1, script = 2, scriptScript = 3 };

struct Node;
using NodePtr = std::shared_ptr<Node>;
using MathList = std::vector<NodePtr>;

struct Node {
    enum Kind {
        symbol,      // cp, variant
        group,       // body
        fraction,    // body = numerator, body2 = denominator; thickness < 0: default; style: forced
        radical,     // body = radicand, body2 = index
        delimited,   // \left … \right: left, right, body; middles inside body as `middle` nodes
        middle,      // a \middle delimiter: cp
        bigDelimiter,// cp, size 1-4
        accent,      // cp (accent character), body = base; stretchy, under
        rule,        // overline (under = false) / underline (under = true): body
        textRun,     // textual run: text, variant
        space,       // amount in em (negative allowed)
        phantom,     // body; phantomWidth / phantomHeight
        boxed,       // body
        colored,     // color, body
        styleChange, // style applies to the rest of the list
        array,       // rows of cells; columns; hlines; left/right delimiters
        stack,       // body = base, body2 = over (may be empty), body3 = under (may be empty); stretchyArrow cp
        opName,      // upright operator name: text
        large,       // a large operator: cp
    };
    Kind kind = symbol;
    AtomType atom = AtomType::ord;
    char32_t cp = 0;
    Variant variant = Variant::normal;
    QString text;
    MathList body, body2, body3;
    // Scripts of the atom (empty when absent).
    std::optional<MathList> sup, sub;
    int limits = 0;  // -1 \nolimits, 0 default, 1 \limits
    qreal amount = 0;
    qreal thickness = -1;
    int size = 0;
    std::optional<Style> style;
    bool stretchy = false;
    bool under = false;
    bool phantomWidth = true, phantomHeight = true;
    char32_t left = 0, right = 0;  // 0: none (\left.)
    QColor color;
    // Arrays.
    std::vector<std::vector<MathList>> rows;
    QString columns;           // one of l c r per column; empty: all centred
    std::vector<int> hlines;   // row indexes above which a rule is drawn (rows.size() for below the last)
    std::vector<int> vlines;   // column indexes before which a rule is drawn (column count for after the last)
    bool alignedPairs = false; // aligned / align: right-left column pairs
    bool casesLayout = false;
    bool small = false;
    qreal columnGap = 1.0;     // em
    std::optional<Style> cellStyle;
};

struct ParseResult {
    MathList list;
    QString error;  // empty on success
};

ParseResult parse(const QString& source);

}  // namespace tex
