// Tap-to-read: a warm tap (PNG crop through the text-recognition channel to the tapped word)
// against the tesseract command line on the same crop files, with the same languages and
// page segmentation; and the first, cold tap (the engine's library loaded and its languages
// read) against one command-line run.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include <qcoro/qcorotask.h>

#include "platform/channel/binary_messenger.h"
#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand_services.h"
#include "platform/plugins/text_recognition_channel.h"
#include "platform/plugins/text_recognizer.h"
#include "store/home/detail_store.h"
#include "support/rendered_text.h"
#include "utils/typeword_util.h"
#include "utils/utils.h"

namespace {

struct Crop {
    QByteArray png;
    QString file;
};

// A page as the reader shows it: lines of 21 px text, English and Chinese.
QImage RenderPage(std::vector<QRect>& words) {
    const QStringList lines{QStringLiteral("The early bird catches the worm."), QStringLiteral("我们每天早上一起读书学习。"),
                            QStringLiteral("Practice makes perfect every day."), QStringLiteral("春眠不觉晓，处处闻啼鸟。")};
    QImage page(900, 400, QImage::Format_RGB32);
    page.fill(QColor(0xfd, 0xf6, 0xe3));
    QPainter p(&page);
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPixelSize(21);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics m(font);
    for (int i = 0; i < lines.size(); ++i) {
        const int baseline = 60 + i * 80;
        p.drawText(40, baseline, lines[i]);
        // Tap points: a few places along the line.
        for (int k = 1; k <= 3; ++k) {
            const int x = 40 + m.horizontalAdvance(lines[i]) * k / 4;
            words.push_back(QRect(x - 100, baseline - m.ascent() / 2 - 25, 200, 50));
        }
    }
    return page;
}

QString Tap(const QByteArray& png) {
    const QString text = QCoro::waitFor(extractTextFromPageWithVisionKit(png));
    const QString joined = Utils::process(text.split(u'\n')).trimmed();
    return TypewordUtil::getTapWord(joined, Utils::isChinese(text));
}

double CliMs(const QString& file) {
    QElapsedTimer t;
    t.start();
    QProcess cli;
    cli.start(QStringLiteral("tesseract"), {file, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("chi_sim+eng"),
                                            QStringLiteral("--psm"), QStringLiteral("6")});
    cli.waitForFinished(60000);
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<QRect> rects;
    const QImage page = RenderPage(rects);
    std::vector<Crop> crops;
    for (size_t i = 0; i < rects.size(); ++i) {
        Crop c{ferrolux_test::PngBytes(page.copy(rects[i] & page.rect())), dir.filePath(QStringLiteral("crop%1.png").arg(i))};
        QFile f(c.file);
        f.open(QIODevice::WriteOnly);
        f.write(c.png);
        crops.push_back(c);
    }

    platform::Services::provideFactory<platform::TextRecognizer>(&platform::makeOnDemandTextRecognizer);
    platform::BinaryMessenger messenger;
    platform::installTextRecognitionChannel(&messenger);
    DetailStore::setVisionMessenger(&messenger);

    // Cold: the first tap loads the engine's library and reads its languages.
    QElapsedTimer t;
    t.start();
    const QString first = Tap(crops[0].png);
    const double coldMs = t.nsecsElapsed() / 1e6;
    const double cliColdMs = CliMs(crops[0].file);

    // Warm: every crop, a few rounds; the command line on the same files.
    const int rounds = 3;
    double warmMs = 0, cliMs = 0, slowest = 0;
    int taps = 0;
    for (int r = 0; r < rounds; ++r)
        for (const Crop& c : crops) {
            t.restart();
            const QString word = Tap(c.png);
            const double ms = t.nsecsElapsed() / 1e6;
            warmMs += ms;
            slowest = std::max(slowest, ms);
            ++taps;
            if (r == 0) std::printf("  crop %-28s -> %s\n", qPrintable(QFileInfo(c.file).fileName()), qPrintable(word));
        }
    for (const Crop& c : crops) cliMs += CliMs(c.file);
    warmMs /= taps;
    cliMs /= crops.size();

    std::printf("first tap word: %s\n", qPrintable(first));
    std::printf("warm tap: %.1f ms per crop (slowest %.1f ms; target < 250 ms)\n", warmMs, slowest);
    std::printf("tesseract CLI: %.1f ms per crop\n", cliMs);
    std::printf("ratio warm tap / CLI: %.2f (target <= 0.5)\n", cliMs > 0 ? warmMs / cliMs : 0.0);
    std::printf("cold first tap: %.1f ms; one CLI run: %.1f ms; ratio %.2f\n", coldMs, cliColdMs,
                cliColdMs > 0 ? coldMs / cliColdMs : 0.0);
    DetailStore::setVisionMessenger(nullptr);
    platform::Services::clear();
    return 0;
}
