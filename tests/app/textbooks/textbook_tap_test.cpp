// Tap-to-read in the textbook viewer: a tap on a printed word of a book's page, or of a
// picture, reads that word through the real text recognition; a tap whose capture fails reads
// nothing; the picture zooms in steps within its limits.
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "app/speech/fake_tts.h"
#include "config/app_config.h"
#include "main.h"
#include "platform/assets/assets.h"
#include "platform/channel/binary_messenger.h"
#include "platform/channel/method_channel.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/pdfview/pdf_page_view.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "platform/plugins/text_recognition_channel.h"
#include "platform/plugins/text_recognizer.h"
#include "store/home/detail_store.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "utils/sp_util.h"
#include "view/home/widget/single_word_widget.h"
#include "view/pdf/my_pdf_viewer.h"
#include "view/pdf/picture_view.h"

using ferrolux_test::BuildDir;
using ferrolux_test::WaitUntil;

namespace {

QString bookPath(const QString& name) { return BuildDir() + QStringLiteral("/devserver-media/textbooks/") + name; }

SingleWordWidget* WordCard() {
    QWidget* host = platform::DialogService::instance().host();
    return host ? host->findChild<SingleWordWidget*>() : nullptr;
}

void CloseDialogs() {
    while (platform::DialogService::instance().dismiss()) {}
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void saveShot(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("FERROLUX_SHOT_DIR");
    if (!dir.isEmpty()) image.save(dir + QLatin1Char('/') + name);
}

// Where the middle of `word` of `line` lies when `line` is drawn from `origin` (a baseline
// point) in `font`: half its x-height above the baseline.
QPointF wordMiddle(const QFont& font, const QString& line, const QString& word, QPointF origin) {
    const QFontMetricsF m(font);
    const qsizetype at = line.indexOf(word);
    return origin + QPointF(m.horizontalAdvance(line.left(at)) + m.horizontalAdvance(word) / 2, -m.xHeight() / 2);
}

bool inkNear(const QImage& image, QPoint p) {
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
            if (image.rect().contains(p + QPoint(dx, dy)) && image.pixelColor(p + QPoint(dx, dy)).lightness() < 128) return true;
    return false;
}

class TextbookTapToRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ferrolux_test::StartAppServices();
        QCoro::waitFor(SPUtil::perInit());
        platform::Assets::setRoot(BuildDir() + QStringLiteral("/data"));
        registerPageFactories();  // as the root view does: the reader store shows the word card
    }
    void SetUp() override {
        platform::Services::provide<platform::PdfEngine>(std::make_shared<platform::QtPdfEngine>());
        tts = std::make_shared<FakeTts>();
        platform::Services::provide<platform::TextToSpeech>(tts);
        _host = platform::DialogService::instance().host();
        _tablet = std::exchange(AppConfig::tabletMode, true);  // as the app always runs
    }
    void TearDown() override {
        CloseDialogs();
        platform::DialogService::instance().dismissLoading();
        DetailStore::setVisionMessenger(nullptr);
        platform::Services::remove<platform::TextRecognizer>();
        platform::Services::remove<platform::TextToSpeech>();
        viewer.reset();
        platform::DialogService::instance().install(_host);
        AppConfig::tabletMode = _tablet;
    }
    // The real recogniser behind the real channel handler.
    void useRealRecognition() {
        platform::Services::provide<platform::TextRecognizer>(platform::makeOnDemandTextRecognizer());
        platform::installTextRecognitionChannel(&messenger);
        DetailStore::setVisionMessenger(&messenger);
    }
    // A recognition channel that answers `word` to every call and counts the calls in `asked`;
    // it answers while the returned channel lives.
    std::unique_ptr<platform::MethodChannel> answerEveryCall(const QString& word, int* asked) {
        auto channel = std::make_unique<platform::MethodChannel>(&messenger, platform::kTextRecognitionChannel);
        channel->setMethodCallHandler([word, asked](const platform::MethodCall&, std::unique_ptr<platform::MethodResult> r) {
            ++*asked;
            r->success(platform::EncodableValue(word.toStdString()));
        });
        DetailStore::setVisionMessenger(&messenger);
        return channel;
    }
    // The viewer as the app shows it: its dialogs (the loading overlay, the word card) over it.
    void open(const QString& file, std::optional<int> page, QSize size) {
        viewer = std::make_unique<MyPdfViewer>(file, page);
        viewer->resize(size);
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        platform::DialogService::instance().install(viewer.get());
    }

    std::shared_ptr<FakeTts> tts;
    platform::BinaryMessenger messenger;
    std::unique_ptr<MyPdfViewer> viewer;

private:
    QWidget* _host = nullptr;
    bool _tablet = false;
};

// Page 5 of the science book prints "The forest is home to many animals." in 14 pt from
// (60, 160) points.
TEST_F(TextbookTapToRead, ATapOnAPrintedWordOfAPageReadsThatWord) {
    useRealRecognition();
    open(bookPath(QStringLiteral("四年级科学上册.pdf")), 5, QSize(1000, 900));
    ASSERT_TRUE(WaitUntil([&] { return viewer->isViewerReady() && viewer->pageView()->currentPage() == 5; }, 8000));
    platform::PdfPageView* view = viewer->pageView();
    view->zoomIn();  // the words at about 29 pixels, as a pupil would read them
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(14);  // the book is written at 72 dots an inch: one point, one unit
    const QString line = QStringLiteral("The forest is home to many animals.");
    for (const QString& word : {QStringLiteral("forest"), QStringLiteral("many")}) {
        SCOPED_TRACE(word.toStdString());
        tts->spoken.clear();
        // Where the word is shown once the page is drawn and the view has settled.
        const QPointF inPoints = wordMiddle(font, line, word, QPointF(60, 160));
        QPoint tap;
        ASSERT_TRUE(WaitUntil([&] {
            const QRect pageRect = view->pageRectInViewport(5);
            tap = pageRect.topLeft() + (inPoints * (pageRect.width() / view->pageSizePoints(5).width())).toPoint();
            return inkNear(view->viewport()->grab().toImage(), tap);
        }, 8000));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tap);
        ASSERT_TRUE(WaitUntil([&] { return WordCard() != nullptr; }, 30000)) << platform::DialogService::instance().currentToast().toStdString();
        EXPECT_EQ(WordCard()->askedWord(), word);
        EXPECT_EQ(tts->spoken, QStringList{word});
        EXPECT_EQ(viewer->tapStore()->resultText(), word);
        EXPECT_FALSE(platform::DialogService::instance().isLoading());
        QTest::qWait(300);
        if (word == QStringLiteral("forest")) saveShot(viewer->grab().toImage(), QStringLiteral("textbook-tap-word.png"));
        CloseDialogs();
    }
}

// A tap reads only what that tap captured: when its capture fails, nothing is asked, spoken or
// shown, although an earlier tap's capture succeeded.
TEST_F(TextbookTapToRead, ATapWhoseCaptureFailsReadsNothing) {
    int asked = 0;
    auto channel = answerEveryCall(QStringLiteral("forest"), &asked);
    open(bookPath(QStringLiteral("四年级科学上册.pdf")), 5, QSize(600, 700));
    ASSERT_TRUE(WaitUntil([&] { return viewer->isViewerReady(); }, 8000));

    QCoro::waitFor(viewer->_onTapDown(QPoint(200, 150)));
    ASSERT_NE(WordCard(), nullptr);
    ASSERT_GT(asked, 0);
    CloseDialogs();
    tts->spoken.clear();
    asked = 0;

    viewer->tapArea()->hide();  // the part a tap captures is not shown: nothing to capture
    QCoro::waitFor(viewer->_onTapDown(QPoint(200, 150)));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(WordCard(), nullptr);
    EXPECT_TRUE(tts->spoken.isEmpty());
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

// A double tap on a page zooms one step and reads nothing, and so does a tap whose pages
// scroll before the double-tap interval has passed; a single tap is read after it.
TEST_F(TextbookTapToRead, ADoubleTapZoomsAndReadsNothing) {
    int asked = 0;
    auto channel = answerEveryCall(QStringLiteral("forest"), &asked);
    open(bookPath(QStringLiteral("四年级科学上册.pdf")), 5, QSize(600, 700));
    ASSERT_TRUE(WaitUntil([&] { return viewer->isViewerReady(); }, 8000));
    QWidget* pages = viewer->pageView()->viewport();
    const double zoom = viewer->pageView()->zoom();

    QTest::mouseClick(pages, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseDClick(pages, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_GT(viewer->pageView()->zoom(), zoom);
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(WordCard(), nullptr);
    EXPECT_FALSE(platform::DialogService::instance().isLoading());

    QTest::mouseClick(pages, Qt::LeftButton, {}, QPoint(200, 150));
    viewer->pageView()->verticalScrollBar()->setValue(viewer->pageView()->verticalScrollBar()->value() + 200);
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    EXPECT_EQ(asked, 0);

    QTest::mouseClick(pages, Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_TRUE(WaitUntil([&] { return WordCard() != nullptr; }, 5000));
    EXPECT_GT(asked, 0);
}

// A picture opens fitted inside the view; the wheel zooms it in steps from half to eight
// times; a tap on a word of the zoomed picture reads that word.
TEST_F(TextbookTapToRead, APictureZoomsInStepsAndATapOnItsWordReadsIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("课文.PNG"));
    QImage picture(800, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    const QString line = QStringLiteral("The forest is green");
    {
        QPainter p(&picture);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(300, 150), line);
    }
    ASSERT_TRUE(picture.save(file, "PNG"));
    useRealRecognition();
    open(file, std::nullopt, QSize(900, 700));
    ASSERT_TRUE(viewer->isImageMode());
    PictureView* view = viewer->pictureView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->hasPicture());
    EXPECT_EQ(viewer->tapArea(), view);

    // Fitted: the picture's width fills the view, its middle at the view's middle.
    EXPECT_NEAR(view->viewPointOf(QPointF(800, 150)).x(), view->width(), 1.0);
    EXPECT_NEAR(view->viewPointOf(QPointF(400, 150)).y(), view->height() / 2.0, 1.0);

    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    auto wheel = [&](int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent event(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view, &event);
        }
    };
    struct Step {
        int notches;
        double scale;
    };
    for (const Step& s : {Step{1, 1.25}, Step{1, 1.5625}, Step{20, 8.0}, Step{-3, 8.0 / 1.953125}, Step{-30, 0.5}, Step{3, 0.9765625}}) {
        wheel(s.notches);
        EXPECT_NEAR(view->scale(), s.scale, 1e-9) << s.notches;
    }
    wheel(3);  // 1.907...: the words grow to about 31 pixels
    ASSERT_NEAR(view->scale(), 0.9765625 * 1.953125, 1e-9);

    // A drag pans the zoomed picture and is no tap.
    QSignalSpy taps(view, &PictureView::tapDown);
    const QPointF before = view->viewPointOf(QPointF(400, 150));
    QTest::mousePress(view, Qt::LeftButton, {}, centre.toPoint());
    for (int step = 1; step <= 6; ++step) QTest::mouseMove(view, centre.toPoint() - QPoint(10 * step, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, centre.toPoint() - QPoint(60, 0));
    EXPECT_NEAR(view->viewPointOf(QPointF(400, 150)).x(), before.x() - 60, 1.0);
    EXPECT_EQ(taps.count(), 0);

    const QPoint tap = view->viewPointOf(wordMiddle(font, line, QStringLiteral("forest"), QPointF(300, 150))).toPoint();
    ASSERT_TRUE(view->rect().contains(tap));
    ASSERT_TRUE(inkNear(view->grab().toImage(), tap));
    QTest::mouseClick(view, Qt::LeftButton, {}, tap);
    ASSERT_TRUE(WaitUntil([&] { return WordCard() != nullptr; }, 30000)) << platform::DialogService::instance().currentToast().toStdString();
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(WordCard()->askedWord(), QStringLiteral("forest"));
    QTest::qWait(300);
    saveShot(viewer->grab().toImage(), QStringLiteral("textbook-tap-picture.png"));
    // Read once; the recogniser may keep a mark of a neighbouring letter cut at the crop's edge.
    ASSERT_EQ(tts->spoken.size(), 1);
    EXPECT_TRUE(tts->spoken.front().contains(QStringLiteral("forest"))) << tts->spoken.front().toStdString();
}

}  // namespace
