// Benchmark of the textbook viewer's PDF work on a generated 300-page book (warm file cache,
// the same poppler library as the command-line tools), each against its anchor measured in
// the same run, in turns:
//  1. open + first page at 144 dpi through the page view's worker, vs `pdftoppm -r 144 -f 1
//     -l 1 -png` (the tool's own start on a blank one-page PDF is reported apart);
//  2. whole-book search to completion, vs `pdftotext book - | grep -o -i QUERY | wc -l`, with
//     the hit counts compared;
//  3. one page's text, vs `pdftotext -f p -l p book -`.
// Targets: 1 and 3 at most 1.2x, 2 at most 1.0x. Prints the figures; exit status 0 unless the
// book cannot be made or the counts differ.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bench/bench_support.h"

#include "platform/engine/services.h"
#include "platform/pdfview/pdf_text_searcher.h"
#include "platform/pdfview/pdf_worker.h"
#include "platform/plugins/qt/on_demand_services.h"
#include "utils/pdf_search_util.h"

namespace {

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

QByteArray shell(const QString& command) {
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

QString quoted(const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); }

// Open + first page, the way the page view does it: the worker opens the file (page sizes)
// and draws page 1.
double openAndFirstPage(const QString& path) {
    QElapsedTimer t;
    t.start();
    platform::PdfWorker worker;
    QEventLoop loop;
    QImage image;
    worker.open(path, [&](QList<QSizeF>) {
        worker.run<QImage>([](const platform::PdfDocument* doc) { return doc ? doc->render(0, 144) : QImage(); },
                           [&](QImage rendered) {
                               image = std::move(rendered);
                               loop.quit();
                           });
    });
    loop.exec();
    const double ms = msSince(t);
    if (image.isNull()) std::fprintf(stderr, "first page not drawn\n");
    return ms;
}

std::pair<double, int> searchWhole(const QString& path, int pages, const QString& query) {
    QElapsedTimer t;
    t.start();
    platform::PdfTextSearcher searcher;
    QEventLoop loop;
    QObject::connect(&searcher, &platform::PdfTextSearcher::finished, &loop, &QEventLoop::quit);
    searcher.search(path, pages, query);
    loop.exec();
    return {msSince(t), int(searcher.matches().size())};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Services::provideFactory<platform::PdfEngine>(&platform::makeOnDemandPdfEngine);
    QTemporaryDir dir;
    const QString tool = QStringLiteral(FERROLUX_BUILD_DIR "/bin/ferrolux-textbooks");
    if (QProcess::execute(tool, {dir.path(), QStringLiteral("--pages"), QStringLiteral("300")}) != 0) {
        std::fprintf(stderr, "could not make the book\n");
        return 1;
    }
    const QString book = dir.path() + QStringLiteral("/大书.pdf");
    const QString blank = dir.path() + QStringLiteral("/blank.pdf");
    shell(QStringLiteral("cat %1 > /dev/null").arg(quoted(book)));  // warm file cache
    {
        // A blank one-page PDF for the tool's own start.
        QFile f(blank);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] "
                "/Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj\n"
                "trailer << /Root 1 0 R >>\n%%EOF\n");
    }
    const int pages = 300;
    const QString query = QStringLiteral("apple");
    const int textPage = 150;
    const int rounds = 7;
    std::vector<double> open, openCli, blankCli, search, searchCli, text, textCli;
    int ourHits = 0, cliHits = 0;
    openAndFirstPage(book);  // the engine's library loads once, as on a first viewer
    for (int r = 0; r < rounds; ++r) {
        open.push_back(openAndFirstPage(book));
        QElapsedTimer t;
        t.start();
        shell(QStringLiteral("pdftoppm -r 144 -f 1 -l 1 -png %1 %2/out").arg(quoted(book), quoted(dir.path())));
        openCli.push_back(msSince(t));
        t.restart();
        shell(QStringLiteral("pdftoppm -r 1 -f 1 -l 1 -png %1 %2/blank").arg(quoted(blank), quoted(dir.path())));
        blankCli.push_back(msSince(t));

        const auto [ms, hits] = searchWhole(book, pages, query);
        search.push_back(ms);
        ourHits = hits;
        t.restart();
        cliHits = shell(QStringLiteral("pdftotext %1 - | grep -o -i %2 | wc -l").arg(quoted(book), query)).trimmed().toInt();
        searchCli.push_back(msSince(t));

        t.restart();
        const auto pageText = QCoro::waitFor(extractTextFromPage(book, textPage));
        text.push_back(msSince(t));
        if (!pageText) std::fprintf(stderr, "no page text\n");
        t.restart();
        shell(QStringLiteral("pdftotext -f %1 -l %1 %2 -").arg(textPage).arg(quoted(book)));
        textCli.push_back(msSince(t));
    }
    std::printf("PDF work on a %d-page book, medians of %d rounds (ms)\n", pages, rounds);
    std::printf("  open + first page at 144 dpi: %.1f vs pdftoppm %.1f  -> %.2fx (tool start on a blank page: %.1f)\n",
                bench::median(open), bench::median(openCli), bench::median(open) / bench::median(openCli), bench::median(blankCli));
    std::printf("  whole-book search \"%s\":     %.1f vs pdftotext|grep %.1f -> %.2fx (hits %d vs %d, %d workers)\n",
                qPrintable(query), bench::median(search), bench::median(searchCli), bench::median(search) / bench::median(searchCli), ourHits,
                cliHits, platform::PdfTextSearcher::workerCount());
    std::printf("  text of page %d:            %.1f vs pdftotext %.1f      -> %.2fx\n", textPage, bench::median(text),
                bench::median(textCli), bench::median(text) / bench::median(textCli));
    return ourHits == cliHits ? 0 : 1;
}
