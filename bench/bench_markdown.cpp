// Benchmark of markdown with formulas on screen:
//  1. a long AI answer (about 6,000 characters: 20 in-line and 5 display formulas, a table,
//     lists, code) laid out and painted by MarkdownRenderer at 800 pixels wide, against the
//     anchor: the same text without formulas converted by cmark-gfm and laid out and painted
//     by QTextDocument at the same width. Target: at most 2 times the anchor.
//  2. one display formula's layout alone. Target: median under 0.2 ms.
// Prints the figures and the ratio; exit status 0.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/tex/formula.h"
#include "widgets/markdown_renderer.h"

#include "bench/bench_support.h"

namespace {

// Builds the sample answer from five parts, each with a heading, four paragraphs that hold one
// in-line formula, one display formula and a bullet list. A table, a numbered list and a code
// block follow once. Closing sentences are then added until the text has at least 6000 UTF-16
// units, so its length stays near that figure if a part above is shortened.
QString longAnswer() {
    QString s = QStringLiteral("# 一元二次方程与函数综合讲解\n\n");
    const char* inlineFormulas[] = {"x^2", "ax^2+bx+c=0", "a\\neq 0", "\\Delta=b^2-4ac", "\\Delta>0", "x_1+x_2=-\\frac{b}{a}",
                                    "x_1x_2=\\frac{c}{a}", "\\sqrt{2}", "f(x)", "\\frac{1}{2}", "y=kx+b", "\\sin\\alpha",
                                    "\\alpha\\in(0,\\pi)", "\\vec{a}", "|x|<1", "\\log_2 8=3", "n\\in\\mathbb{N}", "S_n", "a_{n+1}",
                                    "\\angle A=60^\\circ"};
    const char* displayFormulas[] = {"x_{1,2}=\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}", "\\sum_{k=1}^{n}k^2=\\frac{n(n+1)(2n+1)}{6}",
                                     "\\begin{cases} x+y=5 \\\\ x-y=1 \\end{cases}",
                                     "\\int_0^1 x^2\\,dx=\\left.\\frac{x^3}{3}\\right|_0^1=\\frac{1}{3}",
                                     "\\lim_{n\\to\\infty}\\left(1+\\frac{1}{n}\\right)^n=e"};
    for (int part = 0; part < 5; ++part) {
        s += QStringLiteral("## 第%1部分\n\n").arg(part + 1);
        for (int k = 0; k < 4; ++k) {
            // The index part * 4 + k runs from 0 to 19, for example 2 * 4 + 3 = 11 for the last
            // paragraph of part three. The loop bounds and the length of inlineFormulas must
            // therefore change together, or the index runs past the array.
            s += QStringLiteral("我们先看 $%1$ 这个式子，它在**解题**中非常常见。对于初学者来说，理解每一步的含义比记住结论更重要，"
                                "因此下面会逐步说明推导的过程，并给出*典型例题*与练习建议。")
                     .arg(QString::fromUtf8(inlineFormulas[part * 4 + k]));
            s += QStringLiteral("在实际计算时，要注意符号与范围，避免把条件遗漏，也不要忘记检验结果是否满足题意。\n\n");
        }
        s += QStringLiteral("$$\n%1\n$$\n\n").arg(QString::fromUtf8(displayFormulas[part]));
        s += QStringLiteral("- 第一步：整理方程，把所有项移到一边\n- 第二步：计算判别式并判断根的个数\n- 第三步：代入求根公式并化简\n\n");
    }
    s += QStringLiteral("| 判别式 | 根的情况 | 图像与 x 轴 |\n|---|---|---|\n| 大于 0 | 两个不等实根 | 两个交点 |\n"
                        "| 等于 0 | 两个相等实根 | 一个交点 |\n| 小于 0 | 没有实根 | 没有交点 |\n\n");
    s += QStringLiteral("1. 先判断开口方向\n2. 再求对称轴\n3. 最后比较端点\n\n");
    s += QStringLiteral("```python\ndef roots(a, b, c):\n    d = b * b - 4 * a * c\n    if d < 0:\n        return []\n"
                        "    return [(-b + d ** 0.5) / (2 * a), (-b - d ** 0.5) / (2 * a)]\n```\n\n");
    while (s.size() < 6000) s += QStringLiteral("总结：掌握公式的来历，多做练习，注意检验。\n\n");
    return s;
}

// The same text with every formula (display and in-line) removed.
QString withoutFormulas(const QString& text) {
    QString s = text;
    // The lazy *? ends each match at the nearest closing pair; a greedy one would delete
    // everything from the first display formula to the last. Display formulas go first because the
    // in-line pattern would turn a one-line $$a$$ into a leftover $$.
    s.remove(QRegularExpression(QStringLiteral("\\$\\$[\\s\\S]*?\\$\\$")));
    s.remove(QRegularExpression(QStringLiteral("\\$[^$\\n]+\\$")));
    return s;
}

// Times one full pass in milliseconds: building the widget from markdown, measuring, allocating
// the image and painting. A new renderer each time means that no widget state carries over from
// the previous run.
double timeOurs(const QString& text) {
    QElapsedTimer t;
    t.start();
    MarkdownRenderer renderer(text, 21, Qt::white, Qt::black);
    // The phase figures are running totals since the start, so a phase's own time is the
    // difference between two of them.
    if (qEnvironmentVariableIsSet("BENCH_PHASES")) std::printf("  built %.1f\n", t.nsecsElapsed() / 1e6);
    // The widget is never shown, so nothing else gives it a size. The height for 800 pixels is
    // found first and then used for both widget and image, so that the whole answer is painted,
    // not just a screenful.
    const int height = renderer.body()->heightForWidth(800);
    if (qEnvironmentVariableIsSet("BENCH_PHASES")) std::printf("  measured %.1f\n", t.nsecsElapsed() / 1e6);
    renderer.resize(800, height);
    QImage image(800, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    renderer.render(&image);
    if (qEnvironmentVariableIsSet("BENCH_PHASES")) std::printf("  painted %.1f\n", t.nsecsElapsed() / 1e6);
    // The variable's value is the file name. Each call writes to that same name, so the picture of
    // the last run remains.
    if (qEnvironmentVariableIsSet("BENCH_SAVE")) image.save(qEnvironmentVariable("BENCH_SAVE"));
    return t.nsecsElapsed() / 1e6;
}

// Times the same span for the anchor, from the QString to a painted image of the same width and
// pixel format, with the conversion to UTF-8 and HTML counted in.
double timeAnchor(const QString& text) {
    QElapsedTimer t;
    t.start();
    const QByteArray utf8 = text.toUtf8();
    // cmark allocates the returned string and the caller must free it, which happens below once
    // fromUtf8 has made its own copy.
    char* html = cmark_markdown_to_html(utf8.constData(), size_t(utf8.size()), CMARK_OPT_HARDBREAKS);
    QTextDocument doc;
    QFont font = QApplication::font();
    font.setPixelSize(21);
    doc.setDefaultFont(font);
    doc.setHtml(QString::fromUtf8(html));
    free(html);
    // The width must be set before the height is read, since the wrapping at 800 pixels decides
    // how tall the document is.
    doc.setTextWidth(800);
    const int height = int(doc.size().height());
    QImage image(800, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    doc.drawContents(&painter);
    painter.end();
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin in the QApplication constructor, so this has to come first. A
    // value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString text = longAnswer();
    const QString plain = withoutFormulas(text);
    std::printf("answer: %lld characters (anchor text without formulas: %lld)\n", qint64(text.size()), qint64(plain.size()));

    // Warm-up: fonts, the maths font, the regular expressions.
    timeOurs(text);
    timeAnchor(plain);
    std::vector<double> ours, anchor;
    // The two sides take turns, so a slow spell of the machine falls on both and disturbs the
    // ratio less than two separate series would.
    for (int i = 0; i < 15; ++i) {
        ours.push_back(timeOurs(text));
        anchor.push_back(timeAnchor(plain));
    }
    const double o = bench::median(ours), a = bench::median(anchor);
    std::printf("MarkdownRenderer, layout + paint at 800 px: median %.2f ms\n", o);
    std::printf("cmark-gfm + QTextDocument (no formulas):    median %.2f ms\n", a);
    std::printf("ratio: %.2f (target <= 2.00)\n", a > 0 ? o / a : 0.0);

    const QString formula = QStringLiteral("x_{1,2}=\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}");
    // One untimed layout first, so that set-up done on first use stays out of the samples.
    tex::Formula::layout(formula, 27.3, true);
    std::vector<double> one;
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer t;
        t.start();
        const tex::Formula f = tex::Formula::layout(formula, 27.3, true);
        // The clock is read before the validity check and before f is destroyed, so neither
        // counts. An invalid layout ends the run with status 1, because its time would not measure
        // a drawn formula.
        one.push_back(t.nsecsElapsed() / 1e6);
        if (!f.isValid()) return 1;
    }
    std::printf("one display formula's layout: median %.4f ms (target < 0.2 ms)\n", bench::median(one));
    return 0;
}
