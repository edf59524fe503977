// Benchmark of the reader's paging: 50 works with photos (warm image cache), the time from a
// page key to the next page painted, beside the time to decode the same photo and paint it in
// a bare QLabel of the same size. Target: paging at most 1.5 × the bare decode and paint.
// Prints the figures; exit status 0.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bench/bench_support.h"

#include "config/app_config.h"
#include "config/vesk_config.h"
#include "models/all_work.h"
#include "services/image_cache_service.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/home/detail_page.h"
#include "widget/zoomable_image.h"

namespace {

// The ids of the demo works, from the devserver's data files.
std::vector<qint64> demoIds() {
    std::vector<qint64> ids;
    const QDir data(QStringLiteral(FERROLUX_SOURCE_DIR "/devserver/data"));
    static const QRegularExpression idLine(QStringLiteral(R"(^   "id": (\d+),)"), QRegularExpression::MultilineOption);
    for (const QString& name : data.entryList({QStringLiteral("works*.json")}, QDir::Files, QDir::Name)) {
        QFile f(data.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        auto it = idLine.globalMatch(QString::fromUtf8(f.readAll()));
        while (it.hasNext()) ids.push_back(it.next().captured(1).toLongLong());
    }
    return ids;
}

}  // namespace

int main(int argc, char** argv) {
    ferrolux_test::IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ferrolux_test::DevserverInstance server(QStringLiteral("s1"));
    if (!bench::serveFrom(server, "bench_reader")) return 1;
    AppConfig::apiServerList() = QStringList{server.baseUrl()};
    QCoro::waitFor(UserTools::getInstance());

    // 50 works, each with its own photo, the reader's photos (1280 × 720) among them.
    QList<AllWork> works;
    QStringList photos;
    for (qint64 id : demoIds()) {
        for (const QString& name : {QStringLiteral("work%1.jpg").arg(id), QStringLiteral("reader%1.jpg").arg(id),
                                    QStringLiteral("work%1_tran.jpg").arg(id)}) {
            if (works.size() >= 50) break;
            AllWork w;
            w.id = 90000 + works.size();
            w.userId = 1;
            w.wenAn = QStringLiteral("第%1页\n床前明月光，疑是地上霜。").arg(works.size());
            w.photoFileName = name;
            w.articleX = QStringLiteral("0.1");
            w.articleY = QStringLiteral("0.4");
            const auto file = QCoro::waitFor(ImageCacheManager::defaultManager()->getSingleFile(VeskConfig::getImg(name)));
            if (!file) continue;  // no such photo on the server
            works.append(w);
            photos.append(*file);
        }
    }
    if (works.size() < 50) {
        std::fprintf(stderr, "bench_reader: only %lld photos\n", qlonglong(works.size()));
        return 1;
    }

    QWidget window;
    window.resize(1280, 720);
    auto* page = new DetailPage(0, works, std::nullopt, std::nullopt, std::nullopt, &window);
    page->setGeometry(window.rect());
    window.show();
    auto settle = [&](int index) {
        for (int waited = 0; waited < 5000; waited += 2) {
            ZoomableImage* bg = page->backgroundOf(index);
            if (bg && bg->hasImage() && !bg->isLoading()) return;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
    };
    std::vector<double> paging;
    for (int i = 0; i + 1 < works.size(); ++i) {
        settle(i + 1);  // the next page is made ahead from the warm cache
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(page, &key);
        window.repaint();
        paging.push_back(t.nsecsElapsed() / 1000.0);
        if (page->currentIndex() != i + 1) {
            std::fprintf(stderr, "bench_reader: the page did not move\n");
            return 1;
        }
    }

    QLabel bare;
    bare.resize(1280, 720);
    bare.setAlignment(Qt::AlignCenter);
    bare.show();
    std::vector<double> anchor;
    for (int i = 1; i < photos.size(); ++i) {
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        const QPixmap pixmap(photos.at(i));
        bare.setPixmap(pixmap.scaled(bare.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        bare.repaint();
        anchor.push_back(t.nsecsElapsed() / 1000.0);
    }
    const double p = bench::median(paging), a = bench::median(anchor);
    std::printf("reader paging, page key to next page painted (median of %zu): %.0f us\n", paging.size(), p);
    std::printf("bare QLabel, decode and paint the same photo (median of %zu): %.0f us\n", anchor.size(), a);
    std::printf("ratio paging / bare: %.2f (target <= 1.5)\n", a > 0 ? p / a : 0.0);
    return 0;
}
