// Exporting a 10-page answer to PDF: cold (the first export of the process, fonts included) and
// warm, with the longest stall of the event loop while an export runs, beside writing the same
// text, stripped of its markdown, through QTextDocument into QPdfWriter.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <poppler-qt6.h>
#include <qcoro/qcorotask.h>

#include "bench/bench_support.h"

#include "platform/assets/assets.h"
#include "widgets/markdown_parser.h"
#include "widgets/pdf_exporter.h"
#include "widgets/pdf_renderer.h"

namespace {

// One section with a fixed mix of blocks: heading, text, display formula, both list kinds, table,
// quote, code and rule. Only the number in the heading depends on n, so the answer's length grows
// in nearly equal steps.
QString section(int n) {
    QString t;
    t += QStringLiteral("## 第%1节 二次函数的最值\n").arg(n);
    t += QStringLiteral("设函数 $f(x)=x^2+2x+1$，求它在实数范围内的最小值。我们先配方，得到 $f(x)=(x+1)^2$，"
                        "因为平方总是非负的，所以当 $x=-1$ 时取得最小值 0。The minimum is reached at x = -1, "
                        "which we can also check with the vertex formula.\n\n");
    t += QStringLiteral("$$\nx = \\frac{-b}{2a} = \\frac{-2}{2} = -1\n$$\n");
    // The third item uses the \( \) delimiters while the others use dollar signs, so both in-line
    // forms are exercised.
    t += QStringLiteral("1. 先求导数 $f'(x) = 2x + 2$\n2. 令导数为零，解得 $x=-1$\n3. 检验二阶导数 \\(f''(x) = 2 > 0\\)\n\n");
    t += QStringLiteral("- 配方法：适用于所有二次函数\n- 公式法：直接代入 $\\sqrt{b^2-4ac}$\n\n");
    t += QStringLiteral("| x | f(x) | 说明 |\n|---|---|---|\n| 0 | 1 | 截距 |\n| -1 | 0 | 顶点 |\n| 1 | 4 | 对称点 |\n\n");
    t += QStringLiteral("> 注意：**开口向上**的抛物线在顶点处取得最小值。\n\n");
    t += QStringLiteral("```python\ndef f(x):\n    return x**2 + 2*x + 1\n```\n---\n");
    return t;
}

// A much smaller step than a section, for filling up the last page. The blank line at its end
// keeps repeated fillers separate paragraphs.
const QString kFiller = QStringLiteral("补充说明：二次函数的图像是一条抛物线，它的对称轴是 x = -1。\n\n");

QString makeAnswer(int sections, int fillers) {
    QString text;
    for (int n = 1; n <= sections; ++n) text += section(n);
    for (int i = 0; i < fillers; ++i) text += kFiller;
    return text;
}

// Parses, builds and lays out the text without saving it to bytes. buildDocument does not load
// fonts, so they must be loaded before this is called.
int layoutPages(const QString& text) {
    return int(PDFRenderer::buildDocument(MarkdownParser::parse(text))->layoutPages().size());
}

// The sections and filler paragraphs that make exactly `pages` pages.
std::pair<int, int> findShape(int pages) {
    // Adds sections while one more still fits in the wanted pages, then fillers until the page
    // count is reached. Each step lays out the whole text again, which is slow but only happens
    // with --find. The constants 12 and 0 below mean that twelve sections reach ten pages without
    // any filler.
    int sections = 1;
    while (layoutPages(makeAnswer(sections + 1, 0)) <= pages) ++sections;
    int fillers = 0;
    while (layoutPages(makeAnswer(sections, fillers)) < pages) ++fillers;
    return {sections, fillers};
}

// Found with --find; checked on every run.
constexpr int kSections = 12, kFillers = 0;

// Removes the markup characters wherever they stand, so \frac{-b}{2a} becomes frac-b2a. A line
// made only of three or more hyphens is emptied, but the table's |---|---|---| keeps its nine
// hyphens, because matching runs on the original text, where that line starts with a pipe.
QString stripped(QString text) {
    static const QRegularExpression marks(QStringLiteral("[#*`>|$\\\\]|^-{3,}$|\\{|\\}"), QRegularExpression::MultilineOption);
    return text.remove(marks);
}

// Writes plain text to an A4 PDF in memory. The document has no page size of its own, so print()
// breaks it into pages to suit the writer.
QByteArray baseline(const QString& plain) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(40, 20, 40, 20), QPageLayout::Point);
    QTextDocument doc;
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSizeF(12);
    doc.setDefaultFont(font);
    doc.setPlainText(plain);
    doc.print(&writer);
    return bytes;
}

// Returns -1 when the bytes cannot be read as a PDF, which also fails the ten-page check in main.
int pagesOf(const QByteArray& pdf) {
    std::unique_ptr<Poppler::Document> d = Poppler::Document::loadFromData(pdf);
    return d ? d->numPages() : -1;
}

// Runs one export on the event loop and reports its time and the longest gap between ticks of a
// 1 ms timer meanwhile.
std::pair<double, double> timedExport(const QString& text, QByteArray* out) {
    QElapsedTimer clock, tick;
    double longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    // The timer lives on the thread that runs the export's event loop, so a tick can only arrive
    // when that thread is free. If the export holds it for 30 ms, the next tick sees a gap of
    // about 30 ms; an idle loop shows about 1 ms.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    clock.start();
    tick.start();
    ticker.start();
    *out = QCoro::waitFor(PDFExporter::renderMarkdown(text));
    ticker.stop();
    // Counts the gap since the last tick too. Without it, a stall just before the export finished
    // would be missed, as no later tick would report it.
    longest = std::max(longest, tick.nsecsElapsed() / 1e6);
    return {clock.nsecsElapsed() / 1e6, longest};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The fonts are read from the assets, so the root must be set before the first export or
    // _loadFonts call.
    platform::Assets::setRoot(QStringLiteral(FERROLUX_BUILD_DIR "/data"));

    if (app.arguments().contains(QStringLiteral("--find"))) {
        // The search calls buildDocument directly, which skips the font loading, so it is awaited
        // here.
        QCoro::waitFor(PDFRenderer::_loadFonts());
        const auto [sections, fillers] = findShape(10);
        std::printf("kSections = %d, kFillers = %d\n", sections, fillers);
        return 0;
    }
    // Cold: the first export of the process, with the font loading.
    const QString answer = makeAnswer(kSections, kFillers);
    QByteArray pdf;
    // This must stay the first export in the process: anything earlier that loaded the fonts would
    // turn the cold figure into a warm one.
    const auto [coldMs, coldStall] = timedExport(answer, &pdf);
    const int runs = 7;
    std::vector<double> ours, stalls, anchor;
    for (int i = 0; i < runs; ++i) {
        const auto [ms, stall] = timedExport(answer, &pdf);
        ours.push_back(ms);
        stalls.push_back(stall);
    }
    // Each export overwrites pdf, so the pages counted are those of the last warm run.
    const int pages = pagesOf(pdf);
    const QString plain = stripped(answer);
    QByteArray anchorPdf;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        anchorPdf = baseline(plain);
        anchor.push_back(t.nsecsElapsed() / 1e6);
    }
    const double warm = bench::median(ours), base = bench::median(anchor);
    // The worst stall of all warm runs, not the median, because a single long freeze is what a
    // user would notice.
    const double stall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("answer: %lld characters, %d pages (QTextDocument anchor: %d pages)\n", (long long)answer.size(), pages,
                pagesOf(anchorPdf));
    std::printf("cold export (first of the process, fonts loaded): %.1f ms, longest stall %.1f ms\n", coldMs, coldStall);
    std::printf("warm export: median %.1f ms over %d runs\n", warm, runs);
    std::printf("anchor QTextDocument -> QPdfWriter (stripped text): median %.1f ms\n", base);
    std::printf("ratio warm / anchor: %.2fx (target <= 1.5x)\n", warm / base);
    std::printf("longest event-loop stall during warm exports: %.1f ms (target <= 50 ms)\n", stall);
    // The figures are meant for a ten-page answer. If a layout change alters the page count, the
    // results are still printed but the run ends with status 1 until the constants are found
    // again.
    if (pages != 10) {
        std::fprintf(stderr, "expected 10 pages, got %d: run with --find and update kSections/kFillers\n", pages);
        return 1;
    }
    return 0;
}
