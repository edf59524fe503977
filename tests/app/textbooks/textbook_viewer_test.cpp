// The textbook viewer's search, page memory and the library's download badges, on real books.
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <atomic>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/pdfview/pdf_page_view.h"
#include "platform/pdfview/pdf_text_searcher.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "utils/sp_util.h"
#include "utils/textbook_files.h"
#include "view/pdf/learning_content_page.h"
#include "view/pdf/my_pdf_viewer.h"

using ferrolux_test::BuildDir;
using ferrolux_test::WaitUntil;

namespace {

// Drives the real viewer and library page and reads the outcome from the widgets, the search
// results in the global store and the dialog service's current toast. Searches finish later than
// the call that starts them, so tests wait on a condition before they assert. Store, preferences
// and engine are shared by the whole process, which is why setup puts the engine back and forgets
// the last book. Viewer pages count from 1, while page numbers in search results count from 0.
QString bookPath(const QString& name) { return BuildDir() + QStringLiteral("/devserver-media/textbooks/") + name; }
// The expected numbers below depend on this book's text: 光合作用 on pages 3 and 7, "forest" once on
// page 5, "Apple" from page 10 on, "zebra" nowhere.
const QString kScience = QStringLiteral("四年级科学上册.pdf");

// The real engine, whose word search waits until released (a scan that takes long).
class HeldEngine : public platform::PdfEngine {
public:
    // Atomic because the test sets it while a search on another thread is polling it. Documents
    // hold a reference to it, so the engine must outlive them.
    std::atomic<bool> released{false};
    // A failed open is passed on as null, so callers see what the real engine would give them.
    std::unique_ptr<platform::PdfDocument> open(const QString& path) override {
        auto doc = platform::QtPdfEngine().open(path);
        if (!doc) return nullptr;
        return std::make_unique<Held>(std::move(doc), released);
    }

private:
    class Held : public platform::PdfDocument {
    public:
        Held(std::unique_ptr<platform::PdfDocument> doc, std::atomic<bool>& released)
            : _doc(std::move(doc)), _released(released) {}
        int pageCount() const override { return _doc->pageCount(); }
        QSizeF pageSize(int i) const override { return _doc->pageSize(i); }
        QImage render(int i, double dpi) const override { return _doc->render(i, dpi); }
        QString text(int i) const override { return _doc->text(i); }
        // Blocks its calling thread, looking every 20 ms. On the test's own thread it would never
        // return, because that thread is the one that sets the flag.
        QList<QRectF> find(int i, const QString& q) const override {
            while (!_released) QThread::msleep(20);
            return _doc->find(i, q);
        }
        QList<platform::PdfLink> links(int i) const override { return _doc->links(i); }

    private:
        std::unique_ptr<platform::PdfDocument> _doc;
        std::atomic<bool>& _released;
    };
};

class TextbookViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ferrolux_test::StartAppServices();
        // Waits for the preferences to be ready, since SetUp uses them before each test.
        QCoro::waitFor(SPUtil::perInit());
        platform::Assets::setRoot(BuildDir() + QStringLiteral("/data"));
    }
    void SetUp() override {
        // Also replaces the held engine that an earlier test may have left in place.
        platform::Services::provide<platform::PdfEngine>(std::make_shared<platform::QtPdfEngine>());
        SPUtil::instance()->remove(QStringLiteral("last_pdf"));
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value; after a timeout
    // the caller still gets a viewer, one that is not ready.
    std::unique_ptr<MyPdfViewer> openReady(const QString& path, std::optional<int> page = std::nullopt) {
        auto viewer = std::make_unique<MyPdfViewer>(path, page);
        viewer->resize(480, 700);
        viewer->show();
        EXPECT_TRUE(WaitUntil([&] { return viewer->isViewerReady(); }, 8000));
        return viewer;
    }
    static QList<PdfTextSearchResult> hits() {
        return GlobalStore::getInstance().ttsRequestStore()->searchResults();
    }
    static QString toast() { return platform::DialogService::instance().currentToast(); }
};

TEST_F(TextbookViewerTest, AWordOnMorePlacesThanTheCapKeepsTheFirstHundred) {
    auto viewer = openReady(bookPath(kScience));
    viewer->searchText(QStringLiteral("Apple"));
    // Both conditions are needed: the store can reach its cap of 100 while the scan is still
    // adding to the searcher's 150 matches.
    ASSERT_TRUE(WaitUntil([&] { return !viewer->textSearcher()->isRunning() && hits().size() == 100; }, 8000));
    EXPECT_EQ(viewer->textSearcher()->matches().size(), 150);
    // The counter goes by the capped list, not by all matches.
    EXPECT_EQ(viewer->hitCounterText(), QStringLiteral("搜索结果: 1 / 100"));
    EXPECT_EQ(toast(), QStringLiteral("搜索结果过多，仅显示前100个结果"));
    // Hits in page order, the first on page 10 (ten a page).
    EXPECT_EQ(hits().front().pageNumber, 9);
    // At ten a page, 100 hits fill ten pages, 9 to 18 counted from 0. The viewer stands on the
    // first of them, 9 + 1 = 10.
    EXPECT_EQ(hits().back().pageNumber, 18);
    EXPECT_EQ(viewer->currentPage(), 10);
    EXPECT_FALSE(viewer->isSearching());
}

TEST_F(TextbookViewerTest, NextAndPreviousStepThroughTheHitsInACycle) {
    auto viewer = openReady(bookPath(kScience));
    viewer->searchText(QStringLiteral("光合作用"));
    ASSERT_TRUE(WaitUntil([&] { return !viewer->textSearcher()->isRunning() && hits().size() == 2; }, 8000));
    // The search itself moves to the first hit, before any step is asked for.
    EXPECT_EQ(viewer->currentPage(), 3);
    viewer->jumpToNextSearchResult();
    EXPECT_EQ(viewer->currentPage(), 7);
    EXPECT_EQ(viewer->hitCounterText(), QStringLiteral("搜索结果: 2 / 2"));
    viewer->jumpToNextSearchResult();  // from the last back to the first
    EXPECT_EQ(viewer->currentPage(), 3);
    viewer->jumpToPreviousSearchResult();  // from the first to the last
    EXPECT_EQ(viewer->currentPage(), 7);
    // The viewer's own page number and the page view's have to agree after a jump.
    EXPECT_EQ(viewer->pageView()->currentPage(), 7);
}

TEST_F(TextbookViewerTest, AWordFoundNowhereIsToldAtOnce) {
    auto viewer = openReady(bookPath(kScience));
    QElapsedTimer clock;
    clock.start();
    viewer->searchText(QStringLiteral("zebra"));
    ASSERT_TRUE(WaitUntil([&] { return toast() == QStringLiteral("未找到相关内容"); }, 8000));
    // The wait above allows 8 seconds; this tighter bound fails an answer that comes only late
    // within it.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(viewer->isSearching());
    EXPECT_TRUE(hits().isEmpty());
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

TEST_F(TextbookViewerTest, AScanStillRunningAfterTheTimeAllowedIsToldAndItsLaterHitsStillShow) {
    auto engine = std::make_shared<HeldEngine>();
    // Has to come before the viewer is made, which opens its document through the provided engine.
    platform::Services::provide<platform::PdfEngine>(engine);
    auto viewer = openReady(bookPath(kScience));
    viewer->searchText(QStringLiteral("forest"));
    ASSERT_TRUE(WaitUntil([&] { return toast() == QStringLiteral("搜索超时，请重试"); },
                          MyPdfViewer::kSearchTimeoutMs + 3000));
    // The time limit ends the waiting but not the scan, which is still held inside find at this
    // point.
    EXPECT_FALSE(viewer->isSearching());
    EXPECT_TRUE(hits().isEmpty());
    // Lets the same scan go on; its hits must arrive without a second call to searchText.
    engine->released = true;
    ASSERT_TRUE(WaitUntil([&] { return hits().size() == 1; }, 8000));
    EXPECT_EQ(hits().front().pageNumber, 4);
}

TEST_F(TextbookViewerTest, PageMemoryIsWrittenOnlyForADocumentThatOpened) {
    // A known entry, so that both an overwrite and a removal by the failing viewer would show.
    SPUtil::instance()->setJson(QStringLiteral("last_pdf"), {{"filename", "real.pdf"}, {"page", 12}});
    {
        MyPdfViewer missing(QStringLiteral("/nowhere/没有.pdf"));
        QTest::qWait(200);
    }
    EXPECT_EQ(LearningContentPage::lastRead(), std::make_pair(QStringLiteral("real.pdf"), 12));
    {
        // The viewer is closed before the memory is read. The entry must then hold the path
        // exactly as it was passed in, with the page moved to, 5, and not the page opened at, 4.
        auto viewer = openReady(bookPath(kScience), 4);
        EXPECT_EQ(viewer->currentPage(), 4);
        viewer->jumpToNextSearchResult();  // no hits: the next page
        EXPECT_EQ(viewer->currentPage(), 5);
    }
    EXPECT_EQ(LearningContentPage::lastRead(), std::make_pair(bookPath(kScience), 5));
}

TEST_F(TextbookViewerTest, TheLibraryBadgesBooksOnThisMachineOnly) {
    const QString documents = TextbookFiles::documentsFolder();
    QDir().mkpath(documents);
    const QString local = documents + QStringLiteral("/三年级英语上册.pdf");
    // QFile::copy refuses to overwrite, so a copy left by an earlier run would make it fail.
    QFile::remove(local);
    ASSERT_TRUE(QFile::copy(bookPath(QStringLiteral("三年级英语上册.pdf")), local));
    // The other book must be absent for certain, whatever earlier runs left in the folder.
    QFile::remove(documents + QStringLiteral("/一年级语文上册.pdf"));
    LearningContentPage page;
    ASSERT_TRUE(WaitUntil([&] { return !page.downloaded().isEmpty(); }, 5000));
    EXPECT_TRUE(page.downloaded().value(QStringLiteral("三年级英语上册.pdf")));
    // value() gives false for an unknown name as well, so this holds whether the book is listed as
    // absent or not listed.
    EXPECT_FALSE(page.downloaded().value(QStringLiteral("一年级语文上册.pdf")));
    int shown = 0;
    for (auto* badge : page.findChildren<QLabel*>(QStringLiteral("libraryBadge")))
        if (!badge->isHidden()) {
            ++shown;
            EXPECT_EQ(badge->property("filename").toString(), QStringLiteral("三年级英语上册.pdf"));
        }
    EXPECT_EQ(shown, 1);
    QFile::remove(local);
}

}  // namespace

namespace {

// The share of the widget's pixels that are not plain white or the view's grey background.
double inkShare(const QImage& image, const QRect& area) {
    // Looks at every second pixel both ways, a quarter of them, to stay quick while polled. The
    // area must lie inside the image; an empty one gives 0.
    qint64 ink = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            if (c.lightness() < 160) ++ink;
        }
    return all ? double(ink) / double(all) : 0;
}

void saveShot(const QImage& image, const QString& name) {
    // Pictures are written only when the variable names a folder, so an ordinary run leaves none.
    const QString dir = qEnvironmentVariable("FERROLUX_SHOT_DIR");
    if (!dir.isEmpty()) image.save(dir + QLatin1Char('/') + name);
}

TEST_F(TextbookViewerTest, TheStartPageIsDrawnWithItsSearchHighlights) {
    auto viewer = openReady(bookPath(kScience), 3);
    auto* view = viewer->pageView();
    viewer->searchText(QStringLiteral("光合作用"));
    ASSERT_TRUE(WaitUntil([&] { return hits().size() == 2; }, 8000));
    // Cut to the viewport, because a grab holds nothing of the page beyond it. The threshold below
    // is small since text covers little: of 50,000 sampled pixels, more than 100 must be dark.
    const QRect page = view->pageRectInViewport(3).intersected(view->viewport()->rect());
    ASSERT_FALSE(page.isEmpty());
    // Drawn: the title and the line of text show as ink on the page.
    ASSERT_TRUE(WaitUntil([&] { return inkShare(view->viewport()->grab().toImage(), page) > 0.002; }, 8000));
    // The current hit is painted over the word at every zoom step.
    for (int step = 0; step < 3; ++step) {
        const QImage shot = view->viewport()->grab().toImage();
        const QRectF hit = hits().front().bounds;
        const QRect where = view->pageRectInViewport(3);
        // Hit bounds are in points from the page's top left corner and need scaling to pixels. A
        // page 600 points wide shown at 480 pixels gives 0.8, so a centre at 100 points lies 80
        // pixels in. Zooming changes the page rectangle, hence the new calculation at each step.
        const double perPoint = where.width() / view->pageSizePoints(3).width();
        const QPoint centre(where.x() + int((hit.center().x()) * perPoint), where.y() + int(hit.center().y() * perPoint));
        // Zooming can push the word out of the viewport, where the grab has no pixel to read; the
        // colour is compared only while it is inside.
        if (view->viewport()->rect().contains(centre)) {
            // White paper, grey background and black letters have equal red and blue, so a clear
            // surplus of red can come only from the highlight.
            const QColor c = shot.pixelColor(centre);
            EXPECT_GT(c.red(), c.blue() + 40) << "zoom step " << step;  // orange over the word
        }
        if (step == 0) saveShot(viewer->grab().toImage(), QStringLiteral("textbook-viewer-search.png"));
        // Zooms after the check, so step 0 looks at the zoom the book opened with; the pause
        // leaves time to redraw.
        view->zoomIn();
        QTest::qWait(300);
    }
}

TEST_F(TextbookViewerTest, LibraryScreen) {
    LearningContentPage page;
    page.resize(420, 640);
    page.show();
    ASSERT_TRUE(WaitUntil([&] { return page.isLoaded(); }, 5000));
    // Opens all groups so that their books appear in the saved picture.
    for (auto* group : page.findChildren<QToolButton*>(QStringLiteral("libraryGroup"))) group->setChecked(true);
    QTest::qWait(100);
    const QImage shot = page.grab().toImage();
    saveShot(shot, QStringLiteral("textbook-library.png"));
    EXPECT_GT(page.findChildren<QWidget*>(QStringLiteral("libraryBook")).size(), 5);
}

}  // namespace
