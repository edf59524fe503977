/*
 * Turns the source of a TeX-style formula into a tree of nodes for layout. The source is first cut
 * into a flat list of tokens closed by an end token; a recursive-descent parser then walks that
 * list with one cursor, collecting atoms into lists and hanging scripts, arguments and cells on
 * them. Command names are looked up in tables that are built once, on first use. Errors are not
 * thrown: the first message is stored, the parsing loops test for it and unwind, and the result
 * carries the message with whatever had been read.
 */
#include "platform/tex/tex_parser.h"

#include <QHash>

namespace tex {

namespace {

// Decides where a command name ends in tokenize. Being limited to ASCII, it lets a Greek or CJK
// letter follow a command directly: "\pi中" is the command "pi" and then one character.
bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The character a command stands for and its class. parseCommand makes a node from both;
// parseDelimiter uses the class to tell which commands may serve as delimiters.
struct SymbolInfo {
    char32_t cp;
    AtomType atom;
};

using A = AtomType;

// Commands that stand for one character.
const QHash<QString, SymbolInfo>& symbolCommands() {
    // Built once by the lambda. QHash::insert replaces the value of a key already present, so
    // where a name is added twice the later line decides; the order of the add calls matters.
    static const QHash<QString, SymbolInfo> table = [] {
        QHash<QString, SymbolInfo> t;
        const auto add = [&t](const char* name, char32_t cp, A atom) { t.insert(QString::fromLatin1(name), {cp, atom}); };
        // Greek, lower case (italic at layout) and upper case (upright).
        const char* lower[] = {"alpha", "beta",    "gamma", "delta", "epsilon", "zeta", "eta",     "theta",
                               "iota",  "kappa",   "lambda", "mu",   "nu",      "xi",   "omicron", "pi",
                               "rho",   "varsigma", "sigma", "tau",  "upsilon", "phi",  "chi",     "psi", "omega"};
        // The array index is the offset from U+03B1, so the names must keep the order of the
        // Unicode block. That is why "varsigma" stands between "rho" and "sigma": it has index 17,
        // and 0x3B1 + 17 is 0x3C2, the final sigma. Leaving it out would shift each letter after
        // it by one.
        for (int i = 0; i < 25; ++i) add(lower[i], 0x3B1 + i, A::ord);
        // These replace entries made by the loop above: "epsilon" goes from 0x3B5 to 0x3F5 and
        // "phi" from 0x3C6 to 0x3D5, and the characters they give up go to "varepsilon" and
        // "varphi". Run before the loop, they would be overwritten.
        add("epsilon", 0x3F5, A::ord);
        add("varepsilon", 0x3B5, A::ord);
        add("phi", 0x3D5, A::ord);
        add("varphi", 0x3C6, A::ord);
        add("vartheta", 0x3D1, A::ord);
        add("varpi", 0x3D6, A::ord);
        add("varrho", 0x3F1, A::ord);
        add("varkappa", 0x3F0, A::ord);
        const std::pair<const char*, char32_t> upper[] = {{"Gamma", 0x393}, {"Delta", 0x394}, {"Theta", 0x398},
                                                          {"Lambda", 0x39B}, {"Xi", 0x39E},   {"Pi", 0x3A0},
                                                          {"Sigma", 0x3A3}, {"Upsilon", 0x3A5}, {"Phi", 0x3A6},
                                                          {"Psi", 0x3A8},   {"Omega", 0x3A9}};
        for (const auto& [name, cp] : upper) add(name, cp, A::ord);
        // Binary operators.
        for (const auto& [name, cp] : std::initializer_list<std::pair<const char*, char32_t>>{
                 {"pm", 0xB1}, {"mp", 0x2213}, {"times", 0xD7}, {"div", 0xF7}, {"cdot", 0x22C5}, {"ast", 0x2217},
                 {"star", 0x22C6}, {"circ", 0x2218}, {"bullet", 0x2219}, {"cup", 0x222A}, {"cap", 0x2229},
                 {"setminus", 0x2216}, {"oplus", 0x2295}, {"ominus", 0x2296}, {"otimes", 0x2297}, {"odot", 0x2299},
                 {"wedge", 0x2227}, {"land", 0x2227}, {"vee", 0x2228}, {"lor", 0x2228}, {"diamond", 0x22C4},
                 {"uplus", 0x228E}, {"sqcup", 0x2294}, {"sqcap", 0x2293}, {"dagger", 0x2020}, {"amalg", 0x2A3F}})
            add(name, cp, A::bin);
        // Relations and arrows.
        for (const auto& [name, cp] : std::initializer_list<std::pair<const char*, char32_t>>{
                 {"leq", 0x2264}, {"le", 0x2264}, {"geq", 0x2265}, {"ge", 0x2265}, {"neq", 0x2260}, {"ne", 0x2260},
                 {"leqslant", 0x2A7D}, {"geqslant", 0x2A7E}, {"approx", 0x2248}, {"equiv", 0x2261}, {"sim", 0x223C},
                 {"simeq", 0x2243}, {"cong", 0x2245}, {"propto", 0x221D}, {"parallel", 0x2225}, {"perp", 0x27C2},
                 {"in", 0x2208}, {"notin", 0x2209}, {"ni", 0x220B}, {"subset", 0x2282}, {"supset", 0x2283},
                 {"subseteq", 0x2286}, {"supseteq", 0x2287}, {"subsetneq", 0x228A}, {"supsetneq", 0x228B},
                 {"ll", 0x226A}, {"gg", 0x226B}, {"mid", 0x2223}, {"nmid", 0x2224}, {"to", 0x2192},
                 {"rightarrow", 0x2192}, {"leftarrow", 0x2190}, {"gets", 0x2190}, {"leftrightarrow", 0x2194},
                 {"Rightarrow", 0x21D2}, {"Leftarrow", 0x21D0}, {"Leftrightarrow", 0x21D4}, {"implies", 0x27F9},
                 {"impliedby", 0x27F8}, {"iff", 0x27FA}, {"mapsto", 0x21A6}, {"longrightarrow", 0x27F6},
                 {"longleftarrow", 0x27F5}, {"longleftrightarrow", 0x27F7}, {"Longrightarrow", 0x27F9},
                 {"Longleftarrow", 0x27F8}, {"Longleftrightarrow", 0x27FA}, {"uparrow", 0x2191}, {"downarrow", 0x2193},
                 {"Uparrow", 0x21D1}, {"Downarrow", 0x21D3}, {"updownarrow", 0x2195}, {"nearrow", 0x2197},
                 {"searrow", 0x2198}, {"swarrow", 0x2199}, {"nwarrow", 0x2196}, {"rightleftharpoons", 0x21CC},
                 {"because", 0x2235}, {"therefore", 0x2234}, {"doteq", 0x2250}, {"triangleq", 0x225C},
                 {"prec", 0x227A}, {"succ", 0x227B}, {"preceq", 0x2AAF}, {"succeq", 0x2AB0}, {"vdash", 0x22A2},
                 {"models", 0x22A8}, {"asymp", 0x224D}, {"nless", 0x226E}, {"ngtr", 0x226F}, {"nleq", 0x2270},
                 {"ngeq", 0x2271}, {"cdotp", 0x22C5}, {"approxeq", 0x224A}, {"backsim", 0x223D}})
            add(name, cp, A::rel);
        // Ordinary symbols.
        for (const auto& [name, cp] : std::initializer_list<std::pair<const char*, char32_t>>{
                 {"infty", 0x221E}, {"partial", 0x2202}, {"nabla", 0x2207}, {"angle", 0x2220}, {"measuredangle", 0x2221},
                 {"triangle", 0x25B3}, {"emptyset", 0x2205}, {"varnothing", 0x2205}, {"forall", 0x2200},
                 {"exists", 0x2203}, {"nexists", 0x2204}, {"neg", 0xAC}, {"lnot", 0xAC}, {"ldots", 0x2026},
                 {"dots", 0x2026}, {"vdots", 0x22EE}, {"ddots", 0x22F1}, {"prime", 0x2032}, {"degree", 0xB0},
                 {"aleph", 0x2135}, {"hbar", 0x210F}, {"ell", 0x2113}, {"Re", 0x211C}, {"Im", 0x2111},
                 {"wp", 0x2118}, {"top", 0x22A4}, {"bot", 0x22A5}, {"square", 0x25A1}, {"Box", 0x25A1},
                 {"blacksquare", 0x25A0}, {"checkmark", 0x2713}, {"sharp", 0x266F}, {"flat", 0x266D},
                 {"natural", 0x266E}, {"clubsuit", 0x2663}, {"diamondsuit", 0x2662}, {"heartsuit", 0x2661},
                 {"spadesuit", 0x2660}, {"surd", 0x221A}, {"imath", 0x131}, {"jmath", 0x237}, {"vert", 0x7C},
                 {"Vert", 0x2016}, {"|", 0x2016}, {"backslash", 0x5C}, {"%", 0x25}, {"$", 0x24}, {"#", 0x23},
                 {"&", 0x26}, {"_", 0x5F}, {"S", 0xA7}, {"P", 0xB6}, {"copyright", 0xA9}, {"circledS", 0x24C8},
                 {"bigstar", 0x2605}, {"blacktriangle", 0x25B4}, {"lozenge", 0x25CA}, {"complement", 0x2201},
                 {"mho", 0x2127}, {"Finv", 0x2132}, {"eth", 0xF0}, {"beth", 0x2136}, {"gimel", 0x2137}})
            add(name, cp, A::ord);
        add("cdots", 0x22EF, A::inner);
        // The command is punctuation, while a typed ':' gets the relation class from
        // classOfCharacter, so the two are different atoms for the same character.
        add("colon", ':', A::punct);
        // Delimiters.
        for (const auto& [name, cp] : std::initializer_list<std::pair<const char*, char32_t>>{
                 {"{", '{'}, {"lbrace", '{'}, {"langle", 0x27E8}, {"lfloor", 0x230A}, {"lceil", 0x2308},
                 {"lvert", 0x7C}, {"lVert", 0x2016}, {"lbrack", '['}})
            add(name, cp, A::open);
        // The bars \rvert and \rVert have the same code points as \lvert and \lVert above; the
        // class alone tells a closing bar from an opening one.
        for (const auto& [name, cp] : std::initializer_list<std::pair<const char*, char32_t>>{
                 {"}", '}'}, {"rbrace", '}'}, {"rangle", 0x27E9}, {"rfloor", 0x230B}, {"rceil", 0x2309},
                 {"rvert", 0x7C}, {"rVert", 0x2016}, {"rbrack", ']'}})
            add(name, cp, A::close);
        return t;
    }();
    return table;
}

// Large operators: code point, whether limits go above and below in display style.
const QHash<QString, std::pair<char32_t, bool>>& largeOperators() {
    // The flag ends up in the node's stretchy field through largeNode. The integrals carry false,
    // the sums, products and big set operators true; parseCharacter makes the same split for the
    // characters it treats as large operators when typed directly.
    static const QHash<QString, std::pair<char32_t, bool>> table{
        {QStringLiteral("sum"), {0x2211, true}},      {QStringLiteral("prod"), {0x220F, true}},
        {QStringLiteral("coprod"), {0x2210, true}},   {QStringLiteral("int"), {0x222B, false}},
        {QStringLiteral("iint"), {0x222C, false}},    {QStringLiteral("iiint"), {0x222D, false}},
        {QStringLiteral("oint"), {0x222E, false}},    {QStringLiteral("oiint"), {0x222F, false}},
        {QStringLiteral("bigcup"), {0x22C3, true}},   {QStringLiteral("bigcap"), {0x22C2, true}},
        {QStringLiteral("bigoplus"), {0x2A01, true}}, {QStringLiteral("bigotimes"), {0x2A02, true}},
        {QStringLiteral("bigodot"), {0x2A00, true}},  {QStringLiteral("bigvee"), {0x22C1, true}},
        {QStringLiteral("bigwedge"), {0x22C0, true}}, {QStringLiteral("biguplus"), {0x2A04, true}},
        {QStringLiteral("bigsqcup"), {0x2A06, true}}};
    return table;
}

// Upright operator names; true when they take limits in display style.
const QHash<QString, bool>& operatorNames() {
    // The key is also the text that gets drawn: parseCommand copies the command name into the
    // node.
    static const QHash<QString, bool> table = [] {
        QHash<QString, bool> t;
        for (const char* n : {"sin", "cos", "tan", "cot", "sec", "csc", "arcsin", "arccos", "arctan", "sinh", "cosh",
                              "tanh", "coth", "log", "ln", "lg", "exp", "arg", "deg", "dim", "hom", "ker"})
            t.insert(QString::fromLatin1(n), false);
        for (const char* n : {"lim", "max", "min", "sup", "inf", "limsup", "liminf", "det", "gcd", "Pr"})
            t.insert(QString::fromLatin1(n), true);
        return t;
    }();
    return table;
}

// Accents: character and whether it stretches over its base.
const QHash<QString, std::pair<char32_t, bool>>& accents() {
    static const QHash<QString, std::pair<char32_t, bool>> table{
        {QStringLiteral("vec"), {0x20D7, false}},          {QStringLiteral("hat"), {0x302, false}},
        {QStringLiteral("widehat"), {0x302, true}},        {QStringLiteral("tilde"), {0x303, false}},
        {QStringLiteral("widetilde"), {0x303, true}},      {QStringLiteral("bar"), {0x304, false}},
        {QStringLiteral("dot"), {0x307, false}},           {QStringLiteral("ddot"), {0x308, false}},
        {QStringLiteral("acute"), {0x301, false}},         {QStringLiteral("grave"), {0x300, false}},
        {QStringLiteral("breve"), {0x306, false}},         {QStringLiteral("check"), {0x30C, false}},
        {QStringLiteral("mathring"), {0x30A, false}},      {QStringLiteral("overrightarrow"), {0x2192, true}},
        {QStringLiteral("overleftarrow"), {0x2190, true}}, {QStringLiteral("overleftrightarrow"), {0x2194, true}},
        {QStringLiteral("overbrace"), {0x23DE, true}},     {QStringLiteral("widecheck"), {0x30C, true}}};
    return table;
}

// Spaces in em.
const QHash<QString, qreal>& spaces() {
    // The fractions are TeX's maths units, 18 to the em: the thin space is 3/18, a sixth of an em.
    // A negative amount pulls the neighbours together.
    static const QHash<QString, qreal> table{
        {QStringLiteral(","), 3.0 / 18},  {QStringLiteral("thinspace"), 3.0 / 18}, {QStringLiteral(":"), 4.0 / 18},
        {QStringLiteral(">"), 4.0 / 18},  {QStringLiteral("medspace"), 4.0 / 18},  {QStringLiteral(";"), 5.0 / 18},
        {QStringLiteral("thickspace"), 5.0 / 18}, {QStringLiteral("!"), -3.0 / 18}, {QStringLiteral("negthinspace"), -3.0 / 18},
        {QStringLiteral("quad"), 1.0},    {QStringLiteral("qquad"), 2.0},          {QStringLiteral(" "), 1.0 / 3},
        {QStringLiteral("enspace"), 0.5}, {QStringLiteral("space"), 1.0 / 3},      {QStringLiteral("nobreakspace"), 1.0 / 3}};
    return table;
}

// Variant::normal is also the value by which applyVariant recognises a symbol not yet styled.
// \mathit therefore leaves its symbols open to a command further out: in \mathbf{\mathit{x}} the x
// becomes bold.
const QHash<QString, Variant>& variantCommands() {
    static const QHash<QString, Variant> table{
        {QStringLiteral("mathrm"), Variant::upright},       {QStringLiteral("mathit"), Variant::normal},
        {QStringLiteral("mathbf"), Variant::bold},          {QStringLiteral("mathbb"), Variant::doubleStruck},
        {QStringLiteral("mathcal"), Variant::calligraphic}, {QStringLiteral("mathscr"), Variant::calligraphic},
        {QStringLiteral("mathsf"), Variant::sansSerif},     {QStringLiteral("mathtt"), Variant::monospace},
        {QStringLiteral("boldsymbol"), Variant::boldItalic}, {QStringLiteral("bm"), Variant::boldItalic}};
    return table;
}

// Text-mode commands and the variant of their text.
const QHash<QString, Variant>& textCommands() {
    static const QHash<QString, Variant> table{
        {QStringLiteral("text"), Variant::upright},   {QStringLiteral("textrm"), Variant::upright},
        {QStringLiteral("mbox"), Variant::upright},   {QStringLiteral("textnormal"), Variant::upright},
        {QStringLiteral("textbf"), Variant::bold},    {QStringLiteral("textit"), Variant::normal},
        {QStringLiteral("textsf"), Variant::sansSerif}, {QStringLiteral("texttt"), Variant::monospace}};
    return table;
}

// Gives the class of a character typed directly; commands bring theirs from symbolCommands. The
// switch settles the ASCII cases, the two strings the common operators and relations, and whatever
// matches nothing is an ordinary atom, letters and digits included.
AtomType classOfCharacter(char32_t c) {
    switch (c) {
    case '+': case '-': case '*': return A::bin;
    case '=': case '<': case '>': case ':': return A::rel;
    case ',': case ';': return A::punct;
    case '(': case '[': return A::open;
    // As in TeX, '!' and '?' count as closing, so that a factorial sits tight against what comes
    // before it.
    case ')': case ']': case '!': case '?': return A::close;
    default: break;
    }
    static const std::u32string bins = U"±∓×÷⋅∘∙∪∩∧∨⊕⊖⊗⊙∖⋆∗";
    static const std::u32string rels = U"≠≤≥≈≡∈∉∋⊂⊃⊆⊇⊊⊋∼≃≅∝∥⊥→←↔⇒⇐⇔↦⟶⟵⟹⟸⟺≪≫∣∵∴⩽⩾≜≐↑↓";
    if (bins.find(c) != std::u32string::npos) return A::bin;
    if (rels.find(c) != std::u32string::npos) return A::rel;
    if (c == 0x27E8 || c == 0x230A || c == 0x2308) return A::open;
    if (c == 0x27E9 || c == 0x230B || c == 0x2309) return A::close;
    if (c == 0x22EF) return A::inner;
    return A::ord;
}

// Allocates a node with its kind and class set. Callers fill in the fields that their kind uses
// and rely on the defaults of Node for the rest.
NodePtr makeNode(Node::Kind kind, AtomType atom = A::ord) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->atom = atom;
    return n;
}

// The variant stays normal unless given, which leaves the symbol open to a later applyVariant.
NodePtr symbolNode(char32_t cp, AtomType atom, Variant variant = Variant::normal) {
    NodePtr n = makeNode(Node::symbol, atom);
    n->cp = cp;
    n->variant = variant;
    return n;
}

// Styles a finished list, going down through bodies and scripts. Only symbols still at normal are
// changed, so the innermost command wins: in \mathbf{x\mathrm{y}} the y was made upright while the
// argument was being parsed, and the outer call then turns x bold and passes over y. Text runs
// keep their own variant because they are not symbols.
void applyVariant(MathList& list, Variant v) {
    for (NodePtr& n : list) {
        if (n->kind == Node::symbol && n->variant == Variant::normal) n->variant = v;
        // An empty list ends the recursion, so the body fields a node does not use need no test.
        for (MathList* child : {&n->body, &n->body2, &n->body3}) applyVariant(*child, v);
        if (n->sup) applyVariant(*n->sup, v);
        if (n->sub) applyVariant(*n->sub, v);
    }
}

// Recursive descent with one token of lookahead. Methods share the cursor and the stored error; a
// method consumes what belongs to its construct and leaves the cursor on the token after it.
// Methods returning a node give null only after calling fail, but a node can also come back with
// an error stored, so callers that go on must test failed().
class Parser {
public:
    // The list must not be empty and must finish with an end token, as tokenize makes it: peek
    // computes size() - 1, and the loops look for the end token to stop.
    explicit Parser(std::vector<Token> tokens) : _t(std::move(tokens)) {}

    // A '}', \right or \end stops a list at every level, so at the top one may be left over. For
    // "a}" the list holds a, the cursor stands on '}', and the check below reports it. The list is
    // handed back along with the error.
    ParseResult run() {
        ParseResult r;
        r.list = parseList(Stop::end);
        if (_error.isEmpty() && peek().kind != Token::end) fail(unexpected(peek()));
        r.error = _error;
        return r;
    }

private:
    // Tells parseList what it is reading for. The value cell adds '&', row breaks and \hline to
    // the tokens that end a list; the rest of the set is common to all values.
    enum class Stop { end, group, right, cell };

    std::vector<Token> _t;
    // Index of the next token. It stops at the last one, the end token, and does not move past it.
    size_t _i = 0;
    // Number of DepthGuard objects alive, which measures how deep the recursion is.
    int _depth = 0;
    // The first error; empty means none so far.
    QString _error;

    const Token& peek() const { return _t[std::min(_i, _t.size() - 1)]; }
    // The reference stays good after the cursor moves, because the token vector is not changed
    // once the parser is built. On the end token take does not advance and returns it again, so a
    // loop that only takes tokens must test for the end or it would not finish.
    const Token& take() {
        const Token& t = peek();
        if (_i < _t.size() - 1) ++_i;
        return t;
    }
    // Spaces mean nothing in maths, but tokenize keeps them because text mode and raw arguments
    // need them. Each place that looks for the next meaningful token has to skip them first.
    void skipSpaces() {
        while (peek().kind == Token::space) take();
    }
    bool failed() const { return !_error.isEmpty(); }
    // Keeps the first message and drops later ones, since those tend to follow from the first. It
    // does not stop anything by itself: the loops and callers do that by testing failed().
    void fail(const QString& message) {
        if (_error.isEmpty()) _error = message;
    }
    static QString unexpected(const Token& t) {
        switch (t.kind) {
        case Token::close: return QStringLiteral("Unexpected '}'");
        case Token::alignment: return QStringLiteral("Unexpected '&' outside an array");
        case Token::command: return QStringLiteral("Unexpected \\%1").arg(t.name);
        default: return QStringLiteral("Unexpected end of input");
        }
    }

    // Bounds the recursion so that deeply nested input ends in an error message instead of
    // exhausting the stack. The destructor takes the level back on every return path. A method
    // that can reach itself again through its arguments needs one. A braced group costs two
    // levels, one in parseAtom and one in parseList.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser) : p(parser) {
            if (++p._depth > kMaxDepth) p.fail(QStringLiteral("Formula nested too deeply"));
        }
        ~DepthGuard() { --p._depth; }
    };

    // Looks at a token without consuming it; the caller checks that it is the closer it expects
    // and takes it.
    bool isStop(const Token& t, Stop stop) const {
        if (t.kind == Token::end) return true;
        if (t.kind == Token::close) return true;
        if (t.kind == Token::command && (t.name == QLatin1String("right") || t.name == QLatin1String("end"))) return true;
        if (stop == Stop::cell && (t.kind == Token::alignment ||
                                   (t.kind == Token::command && (t.name == QLatin1String("\\") || t.name == QLatin1String("cr") ||
                                                                 t.name == QLatin1String("hline")))))
            return true;
        if (t.kind == Token::command && t.name == QLatin1String("middle") && stop != Stop::right) return false;
        return false;
    }

    // Reads atoms until a token that isStop accepts, and leaves that token for the caller. The
    // order of the tests matters: stops come first, then the commands that act on the list itself,
    // and parseAtom gets what remains.
    MathList parseList(Stop stop) {
        DepthGuard guard(*this);
        MathList list;
        while (!failed()) {
            skipSpaces();
            const Token& t = peek();
            if (isStop(t, stop)) break;
            // In a cell isStop has already caught the '&', so this one is outside an array or
            // inside a group within a cell, as in "{a & b}".
            if (t.kind == Token::alignment) {
                fail(unexpected(t));
                break;
            }
            if (t.kind == Token::command && (t.name == QLatin1String("\\") || t.name == QLatin1String("cr") ||
                                             t.name == QLatin1String("newline"))) {
                take();  // a line break outside an array has no effect here
                continue;
            }
            // The colour holds to the end of the enclosing list, so the rest is parsed as the body
            // of the new node with the same stop, and this list is then finished: "a\color{red}b
            // c" gives a and one coloured node holding b and c. The inner call leaves the stop
            // token in place, where our caller finds it.
            if (t.kind == Token::command && t.name == QLatin1String("color")) {
                take();
                const QColor c = parseColor();
                NodePtr n = makeNode(Node::colored);
                n->color = c;
                n->body = parseList(stop);
                list.push_back(n);
                break;
            }
            // Works like \color above: the style takes the whole remainder of the list as its
            // body.
            if (t.kind == Token::command && (t.name == QLatin1String("displaystyle") || t.name == QLatin1String("textstyle") ||
                                             t.name == QLatin1String("scriptstyle") || t.name == QLatin1String("scriptscriptstyle"))) {
                const QString name = take().name;
                NodePtr n = makeNode(Node::styleChange);
                n->style = name == QLatin1String("displaystyle") ? Style::display
                           : name == QLatin1String("textstyle")  ? Style::text
                           : name == QLatin1String("scriptstyle") ? Style::script
                                                                  : Style::scriptScript;
                n->body = parseList(stop);
                list.push_back(n);
                break;
            }
            if (t.kind == Token::character && (t.cp == '\'' || t.cp == 0x2032)) {
                // The font's prime is drawn raised already: it follows its atom as a character.
                take();
                // As a node of its own the prime takes a script that follows it: in f'^2 the 2
                // hangs on the prime. Being upright already, it is passed over by applyVariant.
                list.push_back(symbolNode(0x2032, A::ord, Variant::upright));
                continue;
            }
            if (t.kind == Token::superscript || t.kind == Token::subscript) {
                // A script with nothing before it, or after a space, hangs on an empty group. "^2"
                // becomes a group with no body and 2 as its superscript.
                if (list.empty() || !canTakeScripts(*list.back())) list.push_back(makeNode(Node::group));
                parseScripts(list.back());
                continue;
            }
            if (t.kind == Token::command && (t.name == QLatin1String("limits") || t.name == QLatin1String("nolimits"))) {
                const bool limits = take().name == QLatin1String("limits");
                // The choice is stored on the node before the command: 1 for \limits, -1 for
                // \nolimits. The node stays last in the list, so in \sum\limits_{i} the subscript
                // still finds it. With no node before it the command is dropped.
                if (!list.empty()) list.back()->limits = limits ? 1 : -1;
                continue;
            }
            NodePtr atom = parseAtom();
            // The failed test is needed besides the null test: an atom can come back half read,
            // and it is then left out of the list.
            if (failed() || !atom) break;
            list.push_back(atom);
        }
        return list;
    }

    static bool canTakeScripts(const Node& n) {
        return n.kind != Node::space && n.kind != Node::styleChange && n.kind != Node::colored && n.kind != Node::middle;
    }

    // Attaches the run of scripts that follows, in either order: x_1^2 and x^2_1 give the same
    // node. The target is a reference into the caller's list, which must not grow meanwhile; it
    // does not, as arguments are parsed into lists of their own.
    void parseScripts(NodePtr& target) {
        while (!failed()) {
            skipSpaces();
            const Token& t = peek();
            if (t.kind != Token::superscript && t.kind != Token::subscript) return;
            const bool up = take().kind == Token::superscript;
            std::optional<MathList>& slot = up ? target->sup : target->sub;
            MathList arg = parseArgument();
            if (failed()) return;
            // Tested after the argument has been read, so that an error inside the argument is the
            // one reported.
            if (slot) {
                fail(up ? QStringLiteral("Double superscript") : QStringLiteral("Double subscript"));
                return;
            }
            // The slot is filled even when the argument is empty. That makes x^{}^2 a double
            // superscript just like x^1^2.
            if (!slot) slot = MathList{};
            for (NodePtr& n : arg) slot->push_back(n);
        }
    }

    // A group in braces, or one atom.
    MathList parseArgument() {
        DepthGuard guard(*this);
        skipSpaces();
        const Token& t = peek();
        if (t.kind == Token::open) {
            take();
            MathList list = parseList(Stop::group);
            expectClose();
            return list;
        }
        // These tokens cannot begin an argument. Catching them here gives a clearer message than
        // parseAtom would.
        if (t.kind == Token::end || t.kind == Token::close || t.kind == Token::alignment || t.kind == Token::superscript ||
            t.kind == Token::subscript) {
            fail(QStringLiteral("Missing argument"));
            return {};
        }
        // Without braces the argument is a single atom, and tokenize makes each digit a token:
        // \frac12 is 1 over 2, and in x^10 only the 1 is raised. Scripts are not read here, so in
        // \sqrt x^2 the 2 goes to the whole radical.
        NodePtr atom = parseAtom();
        if (!atom) return {};
        return MathList{atom};
    }

    // Called after parseList(Stop::group), which can also have stopped at \right, \end or the end
    // of input; the message depends on which. With an error already stored it consumes nothing.
    void expectClose() {
        if (failed()) return;
        if (peek().kind != Token::close) {
            fail(peek().kind == Token::end ? QStringLiteral("Missing '}'") : unexpected(peek()));
            return;
        }
        take();
    }

    // "[...]" when present.
    std::optional<MathList> parseOptional() {
        // Without a '[' nothing but spaces is consumed and the result is empty, so a caller can go
        // straight on to its next argument.
        skipSpaces();
        if (peek().kind != Token::character || peek().cp != '[') return std::nullopt;
        take();
        DepthGuard guard(*this);
        MathList list;
        // A loop of its own, because ']' is an ordinary character to parseList. A ']' inside
        // braces is read by parseAtom as part of the group, so \sqrt[{]}]{x} has ']' as its index.
        while (!failed()) {
            skipSpaces();
            const Token& t = peek();
            if (t.kind == Token::character && t.cp == ']') {
                take();
                return list;
            }
            if (t.kind == Token::end || t.kind == Token::close) {
                fail(QStringLiteral("Missing ']'"));
                break;
            }
            if (t.kind == Token::superscript || t.kind == Token::subscript) {
                if (list.empty()) list.push_back(makeNode(Node::group));
                parseScripts(list.back());
                continue;
            }
            NodePtr atom = parseAtom();
            if (!atom) break;
            list.push_back(atom);
        }
        return list;
    }

    // The raw characters of a braced argument (colour names, environment names, column specs).
    QString parseRawArgument() {
        skipSpaces();
        // Without braces one character is the whole argument.
        if (peek().kind != Token::open) {
            const Token& t = take();
            if (t.kind == Token::character) return QString::fromUcs4(&t.cp, 1);
            fail(QStringLiteral("Missing argument"));
            return {};
        }
        take();
        QString s;
        // Counts inner braces, which are kept in the result: "{a{b}c}" gives "a{b}c". The '}' met
        // at level 0 ends the argument and is not kept.
        int level = 0;
        while (!failed()) {
            const Token& t = take();
            // The test that ends the loop on unclosed input, since take would go on returning the
            // end token.
            if (t.kind == Token::end) {
                fail(QStringLiteral("Missing '}'"));
                break;
            }
            if (t.kind == Token::close) {
                if (level == 0) break;
                --level;
                s += u'}';
            } else if (t.kind == Token::open) {
                ++level;
                s += u'{';
            } else if (t.kind == Token::character) {
                s += QString::fromUcs4(&t.cp, 1);
            } else if (t.kind == Token::space) {
                s += u' ';
            } else if (t.kind == Token::command) {
                s += u'\\' + t.name;
            } else if (t.kind == Token::superscript) {
                s += u'^';
            } else if (t.kind == Token::subscript) {
                s += u'_';
            } else if (t.kind == Token::alignment) {
                s += u'&';
            }
        }
        // Trimming makes "{ matrix }" the same name as "{matrix}".
        return s.trimmed();
    }

    // Accepts "#ff8800", the same six digits without the '#', or a colour name in any letter case.
    // A six-letter name takes the second test too: "#yellow" is not a valid colour, so "yellow"
    // falls through to the lookup by name.
    QColor parseColor() {
        const QString name = parseRawArgument();
        QColor c;
        if (name.startsWith(u'#')) c = QColor(name);
        else if (name.size() == 6 && QColor(u'#' + name).isValid()) c = QColor(u'#' + name);
        else c = QColor(name.toLower());
        if (!c.isValid() && !failed()) fail(QStringLiteral("Unknown colour '%1'").arg(name));
        return c;
    }

    // Text mode: characters and spaces as they stand, a few escapes and spaces.
    NodePtr parseText(Variant variant) {
        // Spaces before the brace are dropped; those inside it belong to the text.
        skipSpacesIfNotOpen();
        NodePtr n = makeNode(Node::textRun);
        n->variant = variant;
        if (peek().kind != Token::open) {
            const Token& t = take();
            if (t.kind != Token::character) fail(QStringLiteral("Missing argument"));
            n->text = QString::fromUcs4(&t.cp, 1);
            return n;
        }
        take();
        // Inner braces only group and leave no trace in the text, but they must be counted to find
        // the one that closes the argument.
        int level = 0;
        while (!failed()) {
            const Token& t = take();
            if (t.kind == Token::end) {
                fail(QStringLiteral("Missing '}'"));
                break;
            }
            if (t.kind == Token::close) {
                if (level == 0) break;
                --level;
            } else if (t.kind == Token::open) {
                ++level;
            } else if (t.kind == Token::character) {
                n->text += t.cp == '~' ? QString(QChar(0xA0)) : QString::fromUcs4(&t.cp, 1);
            } else if (t.kind == Token::space) {
                if (!n->text.endsWith(u' ')) n->text += u' ';
            } else if (t.kind == Token::command) {
                // The size test also keeps out the empty name that a backslash at the very end of
                // the source produces; contains() would be true for an empty string.
                if (t.name.size() == 1 && QStringLiteral("{}%$#&_ ").contains(t.name)) n->text += t.name;
                else if (t.name == QLatin1String("quad")) n->text += QStringLiteral("\u2003");
                else if (t.name == QLatin1String("qquad")) n->text += QStringLiteral("\u2003\u2003");
                else if (t.name == QLatin1String(",") || t.name == QLatin1String(";")) n->text += QChar(0x2009);
                else if (t.name == QLatin1String("textbackslash")) n->text += u'\\';
                else fail(QStringLiteral("Unknown command \\%1 in text").arg(t.name));
            } else if (t.kind == Token::superscript) {
                n->text += u'^';
            } else if (t.kind == Token::subscript) {
                n->text += u'_';
            } else {
                fail(QStringLiteral("Unexpected '&' in text"));
            }
        }
        return n;
    }
    void skipSpacesIfNotOpen() { skipSpaces(); }

    // A delimiter after \left, \right, \middle, \big….
    std::optional<char32_t> parseDelimiter() {
        // A result of 0 stands for '.', the delimiter that is not drawn, while no result means an
        // error has been stored. Callers must therefore test whether there is a value, not whether
        // it is zero.
        skipSpaces();
        const Token& t = take();
        if (t.kind == Token::character) {
            switch (t.cp) {
            case '.': return char32_t(0);
            case '(': case ')': case '[': case ']': case '|': case '/': case '<': case '>':
                // '<' and '>' are relations elsewhere; as delimiters they become the angle
                // brackets U+27E8 and U+27E9.
                return t.cp == '<' ? char32_t(0x27E8) : t.cp == '>' ? char32_t(0x27E9) : t.cp;
            default:
                if (t.cp == 0x2016 || t.cp == 0x27E8 || t.cp == 0x27E9 || t.cp == 0x230A || t.cp == 0x230B ||
                    t.cp == 0x2308 || t.cp == 0x2309 || t.cp == 0x2223)
                    return t.cp;
            }
        } else if (t.kind == Token::command) {
            // Any command of the opening or closing class will do. The bars, the backslash and the
            // vertical arrows have other classes in the table and are let in by name. \mid is
            // turned into a plain '|'.
            auto it = symbolCommands().constFind(t.name);
            if (it != symbolCommands().constEnd() &&
                (it->atom == A::open || it->atom == A::close || t.name == QLatin1String("vert") || t.name == QLatin1String("Vert") ||
                 t.name == QLatin1String("|") || t.name == QLatin1String("mid") || t.name == QLatin1String("backslash") ||
                 t.name == QLatin1String("uparrow") || t.name == QLatin1String("downarrow") || t.name == QLatin1String("Uparrow") ||
                 t.name == QLatin1String("Downarrow") || t.name == QLatin1String("updownarrow")))
                return it->cp == 0x2223 ? char32_t('|') : it->cp;
        }
        fail(QStringLiteral("Missing or unknown delimiter"));
        return std::nullopt;
    }

    // Takes one token and builds the node it begins, reading arguments as needed. Scripts are left
    // to the calling list. The token is copied so that it stays at hand while the cursor moves on.
    NodePtr parseAtom() {
        const Token t = take();
        switch (t.kind) {
        case Token::open: {
            DepthGuard guard(*this);
            // The braces make one ordinary atom, so a script after them applies to the whole: in
            // {ab}^2 the 2 belongs to the group.
            NodePtr g = makeNode(Node::group);
            g->body = parseList(Stop::group);
            expectClose();
            return g;
        }
        case Token::character: return parseCharacter(t);
        case Token::command: return parseCommand(t);
        default: fail(unexpected(t)); return nullptr;
        }
    }

    NodePtr parseCharacter(const Token& t) {
        char32_t c = t.cp;
        if (c == 0x221A) return parseRadical();  // √ as written or left by source cleaning
        // The same split as in largeOperators: these take limits above and below in display style,
        // while the integral signs in the range below have them at the side.
        if (c == 0x2211 || c == 0x220F || c == 0x2210 || c == 0x22C3 || c == 0x22C2) return largeNode(c, true);
        if (c >= 0x222B && c <= 0x2233) return largeNode(c, false);
        if (c == '~') {
            NodePtr n = makeNode(Node::space);
            n->amount = 1.0 / 3;
            return n;
        }
        // The keyboard's hyphen and asterisk are replaced by the minus sign U+2212 and the
        // operator U+2217, which are what maths fonts draw.
        if (c == '-') c = 0x2212;
        if (c == '*') c = 0x2217;
        // The class is looked up from the character as typed. With the replaced one a minus would
        // come out as an ordinary atom, for U+2212 is not in the operator string.
        return symbolNode(c, classOfCharacter(t.cp));
    }

    NodePtr largeNode(char32_t cp, bool limits) {
        NodePtr n = makeNode(Node::large, A::op);
        n->cp = cp;
        n->stretchy = limits;  // takes limits in display style
        return n;
    }

    // \sqrt[3]{x} gives x as the body and 3 as body2; without an index body2 stays empty. The
    // typed character √ comes here as well, so "√2" takes the 2 as its argument.
    NodePtr parseRadical() {
        DepthGuard guard(*this);
        NodePtr n = makeNode(Node::radical);
        if (auto index = parseOptional()) n->body2 = std::move(*index);
        n->body = parseArgument();
        return n;
    }

    NodePtr parseFraction(const QString& name) {
        DepthGuard guard(*this);
        NodePtr n = makeNode(Node::fraction, A::inner);
        n->body = parseArgument();
        n->body2 = parseArgument();
        // The name decides the rest. "dbinom" ends in "binom", so it has no bar, gets parentheses
        // and stays an inner atom; its 'd' then asks for display style. "tfrac" keeps its bar,
        // becomes an ordinary atom and is set in text style. Plain "frac" and "binom" leave the
        // style unset.
        const bool binom = name.endsWith(QLatin1String("binom"));
        if (binom) {
            n->thickness = 0;
            n->left = '(';
            n->right = ')';
        }
        if (name.startsWith(u'd') || name == QLatin1String("cfrac")) n->style = Style::display;
        if (name.startsWith(u't')) n->style = Style::text;
        // The under flag serves here to mark a \cfrac for the layout.
        n->under = name == QLatin1String("cfrac");
        if (!binom) n->atom = A::ord;
        return n;
    }

    // The name chooses delimiters, cell style and columns; the loop after that reads the cells,
    // the same way for all environments. The name has been read past \begin, and the matching \end
    // is consumed here as well.
    NodePtr parseEnvironment() {
        const QString name = parseRawArgument();
        if (failed()) return nullptr;
        DepthGuard guard(*this);
        NodePtr n = makeNode(Node::array, A::inner);
        // The star makes no difference to the layout, but the full name is kept for the comparison
        // with \end: "align*" must be closed by "align*".
        const QString base = name.endsWith(u'*') ? name.chopped(1) : name;
        if (base == QLatin1String("matrix") || base == QLatin1String("smallmatrix")) {
            n->small = base == QLatin1String("smallmatrix");
            n->atom = A::ord;
        } else if (base == QLatin1String("pmatrix")) {
            n->left = '(';
            n->right = ')';
        } else if (base == QLatin1String("bmatrix")) {
            n->left = '[';
            n->right = ']';
        } else if (base == QLatin1String("Bmatrix")) {
            n->left = '{';
            n->right = '}';
        } else if (base == QLatin1String("vmatrix")) {
            n->left = n->right = '|';
        } else if (base == QLatin1String("Vmatrix")) {
            n->left = n->right = 0x2016;
        } else if (base == QLatin1String("cases") || base == QLatin1String("dcases")) {
            n->left = '{';
            n->casesLayout = true;
            n->columns = QStringLiteral("ll");
            if (base == QLatin1String("dcases")) n->cellStyle = Style::display;
        } else if (base == QLatin1String("aligned") || base == QLatin1String("align") || base == QLatin1String("split") ||
                   base == QLatin1String("alignat") || base == QLatin1String("alignedat")) {
            // These two take a column count as an argument. It is read so that it does not land in
            // the first cell, and then dropped.
            if (base.startsWith(QLatin1String("alignat")) || base == QLatin1String("alignedat")) parseRawArgument();
            n->alignedPairs = true;
            n->cellStyle = Style::display;
            n->atom = A::ord;
        } else if (base == QLatin1String("gathered") || base == QLatin1String("gather") || base == QLatin1String("equation")) {
            n->cellStyle = Style::display;
            n->columns = QStringLiteral("c");
            n->atom = A::ord;
        } else if (base == QLatin1String("array") || base == QLatin1String("darray")) {
            const QString columnLetters = parseRawArgument();
            for (QChar c : columnLetters) {
                // A rule is stored as the number of columns to its left: "l|cr" gives the columns
                // "lcr" and a rule at 1, and "|c|" gives rules at 0 and 1. Other characters of the
                // column spec are passed over.
                if (c == u'l' || c == u'c' || c == u'r') n->columns += c;
                else if (c == u'|') n->vlines.push_back(static_cast<int>(n->columns.size()));
            }
            n->atom = A::ord;
        } else {
            fail(QStringLiteral("Unknown environment '%1'").arg(name));
            return nullptr;
        }
        // The cells of the row being read. An environment with nothing between \begin and \end
        // produces one empty cell, which is discarded below, so it has no rows.
        std::vector<MathList> row;
        while (!failed()) {
            skipSpaces();
            if (peek().kind == Token::command && peek().name == QLatin1String("hline")) {
                take();
                // A line is stored as the number of finished rows above it: 0 is the top edge, and
                // a \hline after the first "\\" gives 1.
                n->hlines.push_back(static_cast<int>(n->rows.size()));
                continue;
            }
            // The cell ends at '&', a row break, \hline, \end or a stray closer, and the token
            // that follows tells which. Nothing before an '&' still makes a cell, so "a & & b" has
            // three.
            MathList cell = parseList(Stop::cell);
            if (failed()) break;
            row.push_back(std::move(cell));
            const Token& t = peek();
            if (t.kind == Token::alignment) {
                take();
                continue;
            }
            if (t.kind == Token::command && (t.name == QLatin1String("\\") || t.name == QLatin1String("cr"))) {
                take();
                parseOptional();  // an extra row space is not kept
                n->rows.push_back(std::move(row));
                // A moved-from vector may hold anything, so it is cleared before the next row is
                // gathered.
                row.clear();
                continue;
            }
            if (t.kind == Token::command && t.name == QLatin1String("hline")) continue;
            if (t.kind == Token::command && t.name == QLatin1String("end")) {
                take();
                const QString closing = parseRawArgument();
                // Compares names with the star included. An error while reading the closing name
                // is left as it is.
                if (!failed() && closing != name) fail(QStringLiteral("\\begin{%1} ended by \\end{%2}").arg(name, closing));
                break;
            }
            fail(t.kind == Token::end ? QStringLiteral("Missing \\end{%1}").arg(name) : unexpected(t));
        }
        // A final "\\" leaves one empty cell behind; it makes no row.
        if (!(row.size() == 1 && row.front().empty())) n->rows.push_back(std::move(row));
        if (!n->hlines.empty() && n->hlines.back() > static_cast<int>(n->rows.size())) n->hlines.back() = static_cast<int>(n->rows.size());
        return n;
    }

    // Looks the name up in the tables first, in this order, and then compares it with the commands
    // that need parsing of their own. A name in a table is therefore not seen by the branches
    // further down.
    NodePtr parseCommand(const Token& t) {
        const QString& name = t.name;
        if (auto it = symbolCommands().constFind(name); it != symbolCommands().constEnd()) return symbolNode(it->cp, it->atom);
        if (auto it = largeOperators().constFind(name); it != largeOperators().constEnd()) return largeNode(it->first, it->second);
        if (auto it = operatorNames().constFind(name); it != operatorNames().constEnd()) {
            NodePtr n = makeNode(Node::opName, A::op);
            n->text = name;
            // For operator names, as for large operators, stretchy means that limits go above and
            // below in display style.
            n->stretchy = *it;
            return n;
        }
        if (auto it = spaces().constFind(name); it != spaces().constEnd()) {
            NodePtr n = makeNode(Node::space);
            n->amount = *it;
            return n;
        }
        if (auto it = variantCommands().constFind(name); it != variantCommands().constEnd()) {
            DepthGuard guard(*this);
            NodePtr g = makeNode(Node::group);
            g->body = parseArgument();
            // The argument has to be parsed completely first: by then commands inside it have
            // styled their own symbols, and applyVariant leaves those alone. A script after the
            // argument attaches to the group later and is not styled, so in \mathbf{x}^2 the 2
            // stays normal.
            applyVariant(g->body, *it);
            return g;
        }
        if (auto it = textCommands().constFind(name); it != textCommands().constEnd()) return parseText(*it);
        if (auto it = accents().constFind(name); it != accents().constEnd()) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::accent);
            n->cp = it->first;
            n->stretchy = it->second;
            n->body = parseArgument();
            // As in TeX, the braces are operator atoms, the class whose scripts can go above and
            // below as a label.
            if (name == QLatin1String("overbrace")) n->atom = A::op;
            return n;
        }
        if (name == QLatin1String("underbrace")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::accent, A::op);
            n->cp = 0x23DF;
            n->stretchy = true;
            n->under = true;
            n->body = parseArgument();
            return n;
        }
        if (name == QLatin1String("overline") || name == QLatin1String("underline")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::rule);
            n->under = name == QLatin1String("underline");
            n->body = parseArgument();
            return n;
        }
        if (name == QLatin1String("frac") || name == QLatin1String("dfrac") || name == QLatin1String("tfrac") ||
            name == QLatin1String("cfrac") || name == QLatin1String("binom") || name == QLatin1String("dbinom") ||
            name == QLatin1String("tbinom"))
            return parseFraction(name);
        if (name == QLatin1String("sqrt")) return parseRadical();
        if (name == QLatin1String("left")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::delimited, A::inner);
            const auto l = parseDelimiter();
            // Tests for a value, not for zero: "\left." is valid and leaves the side open.
            if (!l) return nullptr;
            n->left = *l;
            // An inner \left consumes its own \right, so the one this list stops at belongs to us.
            // The list can also stop at '}', \end or the end of input, hence the check below.
            n->body = parseList(Stop::right);
            if (failed()) return nullptr;
            if (peek().kind != Token::command || peek().name != QLatin1String("right")) {
                fail(QStringLiteral("Missing \\right"));
                return nullptr;
            }
            take();
            const auto r = parseDelimiter();
            if (!r) return nullptr;
            n->right = *r;
            return n;
        }
        if (name == QLatin1String("middle")) {
            const auto d = parseDelimiter();
            if (!d) return nullptr;
            NodePtr n = makeNode(Node::middle, A::rel);
            n->cp = *d;
            return n;
        }
        static const QStringList bigs{QStringLiteral("big"), QStringLiteral("Big"), QStringLiteral("bigg"), QStringLiteral("Bigg")};
        for (int level = 0; level < 4; ++level) {
            for (const char* suffix : {"", "l", "r", "m"}) {
                // Names are matched as size plus suffix. "Bigl" is level 1 with suffix "l": size 2
                // and the opening class. The empty suffix starts with a null character, matches
                // none of the letters and gives an ordinary atom.
                if (name != bigs[level] + QLatin1String(suffix)) continue;
                const auto d = parseDelimiter();
                if (!d) return nullptr;
                NodePtr n = makeNode(Node::bigDelimiter, *suffix == 'l' ? A::open : *suffix == 'r' ? A::close : *suffix == 'm' ? A::rel : A::ord);
                n->cp = *d;
                n->size = level + 1;
                return n;
            }
        }
        if (name == QLatin1String("operatorname") || name == QLatin1String("operatornamewithlimits")) {
            bool limits = name != QLatin1String("operatorname");
            // A command name holds letters only, so the star of \operatorname* arrives as a
            // character token of its own.
            if (peek().kind == Token::character && peek().cp == '*') {
                take();
                limits = true;
            }
            NodePtr n = makeNode(Node::opName, A::op);
            n->text = parseRawArgument();
            n->stretchy = limits;
            return n;
        }
        if (name == QLatin1String("pmod") || name == QLatin1String("bmod") || name == QLatin1String("mod")) {
            DepthGuard guard(*this);
            NodePtr g = makeNode(Node::group);
            auto word = makeNode(Node::opName, A::ord);
            word->text = QStringLiteral("mod");
            // \bmod is just the word as a binary operator and reads no argument. The other two
            // build a group: \pmod{n} is a space of 1 em, '(', "mod", a third of an em, n and ')',
            // and \mod is the same without the parentheses.
            if (name == QLatin1String("bmod")) {
                word->atom = A::bin;
                return word;
            }
            NodePtr space = makeNode(Node::space);
            space->amount = name == QLatin1String("pmod") ? 1.0 : 1.0;
            g->body.push_back(space);
            if (name == QLatin1String("pmod")) g->body.push_back(symbolNode('(', A::open));
            g->body.push_back(word);
            NodePtr gap = makeNode(Node::space);
            gap->amount = 1.0 / 3;
            g->body.push_back(gap);
            for (NodePtr& a : parseArgument()) g->body.push_back(a);
            if (name == QLatin1String("pmod")) g->body.push_back(symbolNode(')', A::close));
            return g;
        }
        if (name == QLatin1String("phantom") || name == QLatin1String("hphantom") || name == QLatin1String("vphantom")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::phantom);
            // \hphantom keeps the width alone, \vphantom the height alone, and \phantom both.
            n->phantomWidth = name != QLatin1String("vphantom");
            n->phantomHeight = name != QLatin1String("hphantom");
            n->body = parseArgument();
            return n;
        }
        if (name == QLatin1String("boxed")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::boxed);
            n->body = parseArgument();
            return n;
        }
        if (name == QLatin1String("fbox")) {
            NodePtr n = makeNode(Node::boxed);
            // The content is text, which parseText reads in a flat loop without recursion, so no
            // DepthGuard is needed here.
            n->body.push_back(parseText(Variant::upright));
            return n;
        }
        // Unlike \color this affects its argument alone. The outer group also lets a following
        // script attach, as canTakeScripts refuses a bare coloured node.
        if (name == QLatin1String("textcolor")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::colored);
            n->color = parseColor();
            n->body = parseArgument();
            NodePtr g = makeNode(Node::group);  // an atom of its own, spaced as one
            g->body.push_back(n);
            return g;
        }
        if (name == QLatin1String("stackrel") || name == QLatin1String("overset") || name == QLatin1String("underset")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::stack, name == QLatin1String("stackrel") ? A::rel : A::ord);
            MathList first = parseArgument();
            n->body = parseArgument();
            (name == QLatin1String("underset") ? n->body3 : n->body2) = std::move(first);
            // A base of one atom passes its class on, so \overset{!}{=} is still spaced as a
            // relation. A longer base stays ordinary, and \stackrel is a relation whatever its
            // base.
            if (n->atom == A::ord && n->body.size() == 1) n->atom = n->body.front()->atom;
            return n;
        }
        if (name == QLatin1String("xrightarrow") || name == QLatin1String("xleftarrow") ||
            name == QLatin1String("xRightarrow") || name == QLatin1String("xLeftarrow") ||
            name == QLatin1String("xleftrightarrow")) {
            DepthGuard guard(*this);
            NodePtr n = makeNode(Node::stack, A::rel);
            // The optional argument goes below the arrow and the required one above it. The body
            // stays empty: the arrow itself is given by cp and stretches.
            if (auto below = parseOptional()) n->body3 = std::move(*below);
            n->body2 = parseArgument();
            n->cp = name == QLatin1String("xrightarrow")  ? 0x2192
                    : name == QLatin1String("xleftarrow") ? 0x2190
                    : name == QLatin1String("xRightarrow") ? 0x21D2
                    : name == QLatin1String("xLeftarrow") ? 0x21D0
                                                          : 0x2194;
            n->stretchy = true;
            return n;
        }
        if (name == QLatin1String("begin")) return parseEnvironment();
        // The pair is replaced by the one character that already has the stroke, so only operands
        // listed here work: \not\in becomes U+2209. The operand is taken only after a match.
        if (name == QLatin1String("not")) {
            skipSpaces();
            const Token& next = peek();
            char32_t negated = 0;
            if (next.kind == Token::character && next.cp == '=') negated = 0x2260;
            else if (next.kind == Token::character && next.cp == '<') negated = 0x226E;
            else if (next.kind == Token::character && next.cp == '>') negated = 0x226F;
            else if (next.kind == Token::command && next.name == QLatin1String("in")) negated = 0x2209;
            else if (next.kind == Token::command && next.name == QLatin1String("equiv")) negated = 0x2262;
            else if (next.kind == Token::command && next.name == QLatin1String("subset")) negated = 0x2284;
            else if (next.kind == Token::command && next.name == QLatin1String("parallel")) negated = 0x2226;
            if (!negated) {
                fail(QStringLiteral("Unsupported use of \\not"));
                return nullptr;
            }
            take();
            return symbolNode(negated, A::rel);
        }
        if (name == QLatin1String("mathop")) {
            DepthGuard guard(*this);
            NodePtr g = makeNode(Node::group, A::op);
            g->body = parseArgument();
            return g;
        }
        // The group gives its whole content the class named by the command, in place of the
        // classes of the atoms inside, as \mathop does above.
        for (const auto& [cmd, atom] : {std::pair{"mathrel", A::rel}, std::pair{"mathbin", A::bin}, std::pair{"mathord", A::ord},
                                        std::pair{"mathopen", A::open}, std::pair{"mathclose", A::close},
                                        std::pair{"mathpunct", A::punct}, std::pair{"mathinner", A::inner}}) {
            if (name != QLatin1String(cmd)) continue;
            DepthGuard guard(*this);
            NodePtr g = makeNode(Node::group, atom);
            g->body = parseArgument();
            return g;
        }
        if (name == QLatin1String("hspace") || name == QLatin1String("kern") || name == QLatin1String("mkern") ||
            name == QLatin1String("hskip") || name == QLatin1String("mskip")) {
            // Removing the spaces lets "2 em" pass as "2em". The braces are required: without them
            // a single character is read, which is too short for a number and a unit, and
            // parseLength reports it.
            const QString length = parseRawArgument().remove(u' ');
            NodePtr n = makeNode(Node::space);
            n->amount = parseLength(length);
            return n;
        }
        // A list stops before these two, but an argument or an optional index can still run into
        // them, as in "\frac\right)". They then get this message instead of being called unknown.
        if (name == QLatin1String("right") || name == QLatin1String("end")) {
            fail(unexpected(t));
            return nullptr;
        }
        fail(QStringLiteral("Unknown command \\%1").arg(name));
        return nullptr;
    }

    // Returns the length in em. The absolute units take 10 pt to the em: an inch is 72.27 pt,
    // hence 7.227. "-3mu" gives -3/18, the same as \!.
    qreal parseLength(const QString& text) {
        static const std::pair<const char*, qreal> units[] = {{"em", 1.0}, {"ex", 0.43}, {"mu", 1.0 / 18}, {"pt", 0.1},
                                                             {"px", 0.1}, {"mm", 0.2845}, {"cm", 2.845}, {"in", 7.227}};
        for (const auto& [unit, factor] : units) {
            if (!text.endsWith(QLatin1String(unit))) continue;
            bool ok = false;
            // Cuts off the unit; this relies on all units in the table having two letters.
            const qreal value = text.chopped(2).toDouble(&ok);
            if (ok && std::abs(value) <= 100) return value * factor;
        }
        fail(QStringLiteral("Bad length '%1'").arg(text));
        return 0;
    }
};

}  // namespace

// Works on code points, not UTF-16 units, so a character beyond the basic plane is one token, and
// pos counts code points too. It reports no errors: odd input simply becomes tokens that the
// parser judges.
std::vector<Token> tokenize(const QString& source) {
    std::vector<Token> tokens;
    const std::u32string s = source.toStdU32String();
    size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        Token t;
        t.pos = static_cast<int>(i);
        if (c == '\\') {
            t.kind = Token::command;
            size_t j = i + 1;
            while (j < s.size() && isAsciiLetter(s[j])) ++j;
            // Covers "\," and "\{", and "\\", whose name is a single backslash. A backslash that
            // ends the source has nothing to take and gets an empty name.
            if (j == i + 1 && j < s.size()) ++j;  // a control symbol: one character
            t.name = QString::fromStdU32String(s.substr(i + 1, j - i - 1));
            i = j;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n') ++i;
            // A comment yields no token. Its newline is left in place and becomes a space on the
            // next turn. "\%" does not come here, as the branch above takes both characters
            // together.
            continue;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000 || c == 0xA0) {
            // A whole run of blanks makes one token. The ideographic space and the no-break space
            // count as blanks too, so they have no width in maths.
            t.kind = Token::space;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == 0x3000 || s[i] == 0xA0)) ++i;
        } else {
            switch (c) {
            case '{': t.kind = Token::open; break;
            case '}': t.kind = Token::close; break;
            case '^': t.kind = Token::superscript; break;
            case '_': t.kind = Token::subscript; break;
            case '&': t.kind = Token::alignment; break;
            // Everything else is a plain character, '[', '~' and the prime included; what it means
            // depends on where the parser meets it.
            default: t.kind = Token::character; t.cp = c; break;
            }
            ++i;
        }
        tokens.push_back(std::move(t));
    }
    // The parser depends on this last token: it makes the list non-empty even for an empty source,
    // and the cursor comes to rest on it.
    Token end;
    end.kind = Token::end;
    end.pos = static_cast<int>(s.size());
    tokens.push_back(end);
    return tokens;
}

// The length is checked before any work is done, so an oversized source costs nothing and gives an
// empty list with a message. An empty error in the result means success.
ParseResult parse(const QString& source) {
    if (source.size() > kMaxSourceLength) return ParseResult{{}, QStringLiteral("Formula too long")};
    Parser parser(tokenize(source));
    return parser.run();
}

}  // namespace tex
