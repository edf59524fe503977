// Benchmark of a unit's work list: 150 works, each a network picture, in the staggered grid of
// work cells, beside a QListView in icon mode showing the same 150 pictures (the anchor,
// measured in the same run). Both start warm: the grid after the pupil has been through the
// unit once (the disk cache keeps 100 files, the list's first ones; the cells' pictures are
// held in memory at their size), the anchor with every picture's bytes already in memory.
//  1. time from opening (the list's request included, for both) to the first painted grid
//     with every picture in view shown;
//  2. frame times while scrolling to the end (one step of 60 pixels per frame).
// Targets: first grid within 1.5 times the anchor; the median frame under 16 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/assets/assets.h"
#include "bench/bench_support.h"

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "config/vesk_config.h"
#include "network/home_repository.h"
#include "platform/navigator/navigator.h"
#include "platform/refresh/refresh_list.h"
#include "platform/widgets/staggered_grid.h"
#include "services/api_cache_service.h"
#include "services/image_cache_service.h"
#include "store/common/work_list.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/home/work_list.h"
#include "widget/network_image_view.h"

namespace {

double maxOf(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Scrolls `bar` to its end in steps of 60 pixels, painting `view` after each; milliseconds per frame.
std::vector<double> scrollFrames(QScrollBar* bar, QWidget* view) {
    std::vector<double> frames;
    bar->setValue(0);
    QCoreApplication::processEvents();
    while (bar->value() < bar->maximum()) {
        QElapsedTimer t;
        t.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + 60));
        const double moved = t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        const double events = t.nsecsElapsed() / 1e6;
        view->repaint();
        frames.push_back(t.nsecsElapsed() / 1e6);
        if (qEnvironmentVariableIsSet("BENCH_DETAIL")) std::printf("    move %.2f events %.2f total %.2f\n", moved, events, frames.back());
    }
    return frames;
}

bool picturesInViewShown(platform::StaggeredGrid* grid) {
    if (grid->builtCount() == 0) return false;
    const QRect seen(grid->mapFrom(grid->parentWidget()->parentWidget(), QPoint(0, 0)), grid->parentWidget()->parentWidget()->size());
    for (int i : grid->builtIndexes()) {
        if (!grid->cellRect(i).intersects(seen)) continue;
        for (auto* picture : grid->cellAt(i)->findChildren<NetworkImageView*>())
            if (!picture->hasImage()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ferrolux_test::IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ferrolux_test::DevserverInstance server(QStringLiteral("s1"));
    if (!bench::serveFrom(server, "bench_work_grid")) return 1;
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));  // the page's icons
    AppConfig::tabletMode = true;
    DeploySettings::set(QStringLiteral("fallbackBearerToken"), "b7e2d94a1f0c8e37a5d2b96e04f1c7a38d2e0f64");
    QCoro::waitFor(ApiCacheService::initialize());
    QCoro::waitFor(ImageCacheService::instance().initialize());
    QCoro::waitFor(UserTools::getInstance());

    // The 150 works of page 0 and a warm image cache holding their pictures.
    const QStringList tags = {QStringLiteral("三年级"), QStringLiteral("语文"), QStringLiteral("第一单元")};
    const auto reply = QCoro::waitFor(HomeRepository::getMyPlaylist(WorkListStore::categoryOf(tags), 0));
    QStringList files;
    ImageCacheManager* cache = ImageCacheService::instance().cacheManager();
    // Last to first, as after a pupil scrolled back up: the cache (100 entries) then holds the
    // pictures at the top of the list. Done again before every run (scrolling to the end
    // fetches the others and pushes the top ones out).
    const auto& works = reply["data"];
    auto warm = [&] {
        files.clear();
        for (auto it = works.rbegin(); it != works.rend(); ++it) {
            const auto file = QCoro::waitFor(
                cache->getSingleFile(VeskConfig::getImg(QString::fromStdString((*it)["photoFileName"].get<std::string>()))));
            if (file) files << *file;
        }
    };
    warm();
    std::printf("works: %zu, pictures in the cache: %lld\n", reply["data"].size(), static_cast<long long>(files.size()));
    // The anchor's warm state: the bytes of all 150 pictures (the disk cache holds only 100).
    QHash<QString, QByteArray> bytesOf;
    for (const auto& w : works) {
        const QString address = VeskConfig::getImg(QString::fromStdString(w["photoFileName"].get<std::string>()));
        if (const auto file = QCoro::waitFor(cache->getSingleFile(address))) {
            QFile f(*file);
            if (f.open(QIODevice::ReadOnly)) bytesOf.insert(address, f.readAll());
        }
    }
    // The grid's warm state: the unit opened and scrolled through once before.
    {
        warm();
        platform::Navigator navigator;
        navigator.resize(1280, 720);
        navigator.show();
        platform::Navigator::setGlobal(&navigator);
        auto* page = new WorkListPage(tags.value(2), tags, 23);
        navigator.replaceAll(page);
        QElapsedTimer t;
        t.start();
        while (!(page->store()->dataList().size() == 150 && picturesInViewShown(page->grid())) && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QScrollBar* bar = page->list()->scrollArea()->verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(std::min(bar->maximum(), bar->value() + 60));
            t.restart();
            while (!picturesInViewShown(page->grid()) && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        platform::Navigator::setGlobal(nullptr);
    }

    const int runs = 5;
    std::vector<double> gridFirst, anchorFirst, gridFrames, anchorFrames;
    for (int run = 0; run < runs; ++run) {
        if (run > 0) warm();
        {
            platform::Navigator navigator;
            navigator.resize(1280, 720);
            navigator.show();
            platform::Navigator::setGlobal(&navigator);
            QElapsedTimer t;
            t.start();
            auto* page = new WorkListPage(tags.value(2), tags, 23);
            navigator.replaceAll(page);
            double listed = 0;
            while (!(page->store()->dataList().size() == 150 && picturesInViewShown(page->grid())) && t.elapsed() < 20000) {
                if (listed == 0 && page->store()->dataList().size() == 150) listed = t.nsecsElapsed() / 1e6;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            if (run == 0) std::printf("  (list arrived after %.1f ms)\n", listed);
            navigator.repaint();
            gridFirst.push_back(t.nsecsElapsed() / 1e6);
            const auto frames = scrollFrames(page->list()->scrollArea()->verticalScrollBar(), &navigator);
            gridFrames.insert(gridFrames.end(), frames.begin(), frames.end());
            platform::Navigator::setGlobal(nullptr);
        }
        {
            QElapsedTimer t;
            t.start();
            QListView view;
            view.resize(1280, 720);
            view.setViewMode(QListView::IconMode);
            view.setResizeMode(QListView::Adjust);
            view.setIconSize(QSize(190, 150));
            view.setUniformItemSizes(true);
            // The same request for the list, then the pictures decoded from their bytes.
            const auto list = QCoro::waitFor(HomeRepository::getMyPlaylist(WorkListStore::categoryOf(tags), 0));
            auto* model = new QStandardItemModel(&view);
            for (const auto& w : list["data"]) {
                const QString address = VeskConfig::getImg(QString::fromStdString(w["photoFileName"].get<std::string>()));
                QPixmap picture;
                picture.loadFromData(bytesOf.value(address));
                model->appendRow(new QStandardItem(QIcon(picture), QString()));
            }
            view.setModel(model);
            view.show();
            view.repaint();
            anchorFirst.push_back(t.nsecsElapsed() / 1e6);
            const auto frames = scrollFrames(view.verticalScrollBar(), &view);
            anchorFrames.insert(anchorFrames.end(), frames.begin(), frames.end());
        }
    }
    if (qEnvironmentVariableIsSet("BENCH_DETAIL")) {
        for (int run = 0; run < runs; ++run) std::printf("  run %d: grid %.1f ms, anchor %.1f ms\n", run, gridFirst[run], anchorFirst[run]);
    }
    const double first = bench::median(gridFirst), anchor = bench::median(anchorFirst);
    std::printf("first painted grid:   %8.1f ms   QListView icon mode: %8.1f ms   ratio %.2f  %s (target <= 1.5)\n", first, anchor,
                first / anchor, first / anchor <= 1.5 ? "MET" : "MISSED");
    std::printf("scroll frames (grid):  median %6.2f ms, max %6.2f ms over %zu frames  %s (target: median < 16 ms)\n",
                bench::median(gridFrames), maxOf(gridFrames), gridFrames.size(), bench::median(gridFrames) < 16 ? "MET" : "MISSED");
    std::printf("scroll frames (anchor): median %6.2f ms, max %6.2f ms over %zu frames; median ratio %.2f\n", bench::median(anchorFrames),
                maxOf(anchorFrames), anchorFrames.size(), bench::median(gridFrames) / std::max(1e-6, bench::median(anchorFrames)));
    return 0;
}
