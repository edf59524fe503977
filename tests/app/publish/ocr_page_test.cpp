// The camera page with a fake camera: zoom stays in the device's range and needs two fingers,
// a tap focuses on its fraction of the preview, a missing camera says so, and a recognition
// hands text back to the translation page only when there is text; otherwise the page stays.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <memory>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/event_bus/event_bus.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/camera.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "platform/plugins/text_recognizer.h"
#include "view/ocr/book_sure_page.h"
#include "view/ocr/ocr_page.h"
#include <QPainter>
#include <thread>

namespace {

using ferrolux_test::WaitUntil;

// Stands for the camera device: it reports a zoom range of 1 to 4, writes real picture files and
// records the focus points and paths it was given, so that the tests can read back what the page
// asked for.
class FakeCameraView : public platform::CameraView {
public:
    using CameraView::CameraView;
    void start() override {
        // Queued, so ready() comes after start() has returned; a page that connects its handlers
        // after starting still receives it.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT ready(); }, Qt::QueuedConnection);
    }
    void capture(const QString& path) override {
        // A real JPG is written because the cropper opens on this file.
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.save(path, "JPG");
        captures.append(path);
        // The path is copied into the lambda, which runs after capture() has ended.
        QMetaObject::invokeMethod(this, [this, path] { Q_EMIT captured(path); }, Qt::QueuedConnection);
    }
    double minimumZoom() const override { return 1.0; }
    double maximumZoom() const override { return 4.0; }
    double zoom() const override { return level; }
    // Clamps by itself, so the level stays within 1 to 4 whatever the page sends.
    void setZoom(double value) override { level = std::clamp(value, 1.0, 4.0); }
    // Keeps the point as it was received, so a test can see whether the page passed a fraction or
    // pixels.
    bool setFocusPoint(const QPointF& point) override {
        focus.append(point);
        return true;
    }
    double level = 1.0;
    QList<QPointF> focus;
    QStringList captures;
};

// With present set to false it has no devices and createView() returns null, which is how the page
// learns that there is no camera.
class FakeCamera : public platform::Camera {
public:
    explicit FakeCamera(bool present) : _present(present) {}
    platform::CameraView* createView(QWidget* parent) override { return _present ? new FakeCameraView(parent) : nullptr; }
    QStringList devices() override { return _present ? QStringList{QStringLiteral("Fake camera")} : QStringList(); }

private:
    bool _present;
};

// The on-device recogniser, answering from a thread of its own as the real one does.
class FakeRecognizer : public platform::TextRecognizer {
public:
    explicit FakeRecognizer(platform::TextRecognitionResult answer) : _answer(std::move(answer)) {}
    void recognize(QByteArray, Done done, bool) override {
        // Counted before the thread starts, so the number is final once the answer has arrived.
        ++calls;
        // The thread takes copies of the callback and the answer and does not touch this object.
        // That matters because it is detached and may still run after the recogniser has been
        // removed.
        std::thread([done, answer = _answer] { done(answer); }).detach();
    }
    std::atomic<int> calls = 0;

private:
    platform::TextRecognitionResult _answer;
};

// Sets up each test with a camera present, no on-device recogniser, and both the recognition and
// the chat host on the devserver. A test that needs something else replaces the service before it
// opens the page.
class OcrPageTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ferrolux_test::StartAppWithServer(_server, QStringLiteral("ocr1")); }

protected:
    void SetUp() override {
        ferrolux_test::UseOnlyServer(*_server);
        DeploySettings::set(QStringLiteral("youdaoHost"), _server->urlFor(QStringLiteral("youdao")).toStdString());
        AppConfig::youdaoAppWenzishibieId = QStringLiteral("dev-youdao-ocr-id");
        AppConfig::youdaoAppWenzishibieAppKey = QStringLiteral("dev-youdao-ocr-key");
        DeploySettings::set(QStringLiteral("openAiHost"), _server->urlFor(QStringLiteral("openai")).toStdString());
        // Services are shared by the whole process, so each test puts its own camera in place;
        // this also undoes the missing camera of another test.
        platform::Services::provide<platform::Camera>(std::make_shared<FakeCamera>(true));
        platform::Services::remove<platform::TextRecognizer>();
        platform::DialogService::instance().toast(QString());
        navigator = std::make_unique<platform::Navigator>();
        navigator->resize(400, 760);
        navigator->show();
        navigator->open(new QWidget());  // the page below
    }
    void TearDown() override {
        // Takes away a recogniser the test provided, so that it cannot answer in a later one.
        platform::Services::remove<platform::TextRecognizer>();
        while (platform::DialogService::instance().dismiss()) {
        }
        navigator.reset();
    }

    // In mode 1 recognised text goes back to the translation page; modes 0 and 2 open a
    // book-confirm page instead.
    OcrPage* openPage(int mode = 1) {
        auto* page = new OcrPage(0, mode);
        navigator->open(page);
        return page;
    }
    // The picture is blank on purpose: the text in these tests comes from scripted replies, not
    // from reading the image.
    QString aPicture(const QString& folder) {
        QImage picture(200, 120, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QString path = folder + QStringLiteral("/p.png");
        picture.save(path);
        return path;
    }

    std::unique_ptr<platform::Navigator> navigator;
    static inline std::unique_ptr<ferrolux_test::DevserverInstance> _server;
};

TEST_F(OcrPageTest, ZoomNeedsTwoFingersAndStaysInRangeAndATapFocusesThere) {
    OcrPage* page = openPage();
    // The zoom limits and the view belong to the camera, so the gestures wait until it is ready.
    ASSERT_TRUE(WaitUntil([&] { return page->cameraReady(); }));
    // The cast holds because SetUp provides FakeCamera, whose views are of this type.
    auto* camera = static_cast<FakeCameraView*>(page->cameraView());
    // One and three fingers leave the level at 1. With two, a scale of 2 gives 2, a scale of 10
    // stops at the maximum of 4, and 0.01 stops at the minimum of 1.
    struct Case {
        double scale;
        int fingers;
        double expected;
    } cases[] = {{2.0, 1, 1.0}, {2.0, 3, 1.0}, {2.0, 2, 2.0}, {10.0, 2, 4.0}, {0.01, 2, 1.0}};
    for (const Case& c : cases) {
        // Each gesture is begun anew, since the scale in an update is relative to the zoom at its
        // start.
        page->_handleScaleStart();
        page->_handleScaleUpdate(c.scale, c.fingers);
        EXPECT_DOUBLE_EQ(camera->level, c.expected) << c.scale << " with " << c.fingers;
        camera->setZoom(1.0);
        page->_handleScaleStart();
        // The page keeps a zoom of its own, so resetting the camera alone is not enough. After the
        // case that reached 4, for example, a scale of 1/4 brings the page back to 1.
        page->_handleScaleUpdate(1.0 / page->currentZoom(), 2);  // back to 1
    }
    const QSize size = camera->size();
    // The tap is given in pixels of the preview, and the middle must reach the camera as (0.5,
    // 0.5) whatever the size.
    page->onViewFinderTap(QPointF(size.width() / 2.0, size.height() / 2.0));
    ASSERT_EQ(camera->focus.size(), 1);
    EXPECT_DOUBLE_EQ(camera->focus[0].x(), 0.5);
    EXPECT_DOUBLE_EQ(camera->focus[0].y(), 0.5);
}

TEST_F(OcrPageTest, WithoutACameraThePageSaysSoAndStaysEmpty) {
    // Has to come before the page opens, because the page asks for its camera while opening.
    platform::Services::provide<platform::Camera>(std::make_shared<FakeCamera>(false));
    OcrPage* page = openPage();
    EXPECT_EQ(page->cameraView(), nullptr);
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("相机权限未打开"));
    page->onTakePictureButtonPressed();  // nothing to take a picture with; nothing breaks
}

TEST_F(OcrPageTest, ShotsGoToPrivateScratchFilesRemovedWithThePage) {
    OcrPage* page = openPage();
    ASSERT_TRUE(WaitUntil([&] { return page->cameraReady(); }));
    const QString folder = page->scratchFolder();
    ASSERT_FALSE(folder.isEmpty());
    // The scratch folder may be readable by neither the group nor other users.
    EXPECT_FALSE(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
    auto* camera = static_cast<FakeCameraView*>(page->cameraView());
    page->onTakePictureButtonPressed();
    page->onTakePictureButtonPressed();  // still taking the first one: ignored
    // Two presses, one picture: the second came before the first shot was reported, which the
    // queued captured() signal guarantees here.
    ASSERT_EQ(camera->captures.size(), 1);
    EXPECT_TRUE(camera->captures[0].startsWith(folder));
    // The cropper opens on the shot; cancel it.
    ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().dialogCount() == 1; }));
    platform::DialogService::instance().dismiss();
    // Cancelling must also end the loading sign, and no cropped file may be left set.
    ASSERT_TRUE(WaitUntil([] { return !platform::DialogService::instance().isLoading(); }));
    EXPECT_TRUE(page->croppedFile().isEmpty());
    navigator->popPage(page);
    // The folder goes when the page is destroyed, which happens some time after popPage().
    ASSERT_TRUE(WaitUntil([&] { return !QDir(folder).exists(); }));
}

TEST_F(OcrPageTest, RecognisedTextGoesBackAndThePageCloses) {
    // A successful recognition reply: the text sits in lines inside regions, here a single line in
    // a single region.
    ASSERT_TRUE(_server->failWithBody(QStringLiteral("/ocrapi"), 200,
                                      {{"errorCode", "0"}, {"Result", {{"regions", {{{"lines", {{{"text", "春眠不觉晓"}}}}}}}}}}));
    OcrPage* page = openPage();
    // The page closes itself after handing the text back, so it is watched through a QPointer.
    QPointer<OcrPage> guard(page);
    QString handed;
    QObject owner;
    AppConfig::eventBus()->on(&owner, QStringLiteral("appendWenAnAction"), [&](const QVariant& e) {
        handed = e.toMap().value(QStringLiteral("appendWenAnAction")).toString();
    });
    EXPECT_TRUE(QCoro::waitFor(page->_gotoNextPage(aPicture(page->scratchFolder()))));
    ASSERT_TRUE(WaitUntil([&] { return !handed.isEmpty(); }));
    // The text goes back without an empty line after it, unlike the text shown on a book-confirm
    // page.
    EXPECT_EQ(handed, QStringLiteral("春眠不觉晓"));
    ASSERT_TRUE(WaitUntil([&] { return guard.isNull() || navigator->top() != guard; }, 3000));
}

TEST_F(OcrPageTest, AFailedRecognitionStaysOnThePageAndHandsNothingBack) {
    const QString noText = QStringLiteral("没有识别到文字，请重新拍照");
    // With fault set, /ocrapi answers 200 with the given body; otherwise it answers 503. An empty
    // onDevice means that no recogniser is installed. The last three fields have defaults, so a
    // row names them only where it differs.
    struct Case {
        const char* name;
        bool fault;
        nlohmann::json body;
        QString type;
        int mode = 1;
        std::optional<platform::TextRecognitionResult> onDevice = std::nullopt;
        QString toast = QStringLiteral("没有识别到文字，请重新拍照");
    } cases[] = {
        {"service error", true, {{"errorCode", "202"}}, QStringLiteral("提取文字PRO")},
        {"no text found", true, {{"errorCode", "0"}, {"Result", {{"regions", nlohmann::json::array()}}}}, QStringLiteral("提取文字PRO")},
        {"service down", false, nullptr, QStringLiteral("提取文字PRO")},
        {"on-device recogniser missing", false, nullptr, QStringLiteral("提取文字")},
        {"on-device recogniser fails", false, nullptr, QStringLiteral("提取文字"), 1,
         platform::TextRecognitionResult{"OCR_ENGINE_ERROR", "Failed to create OCR engine", ""}},
        {"on-device recogniser reads only blanks", false, nullptr, QStringLiteral("提取文字"), 1,
         platform::TextRecognitionResult{"", "", " \n \n"}},
        // Off the translation page's road: still no book-confirm page with an empty text.
        {"audio textbook read by nothing", false, nullptr, QStringLiteral("有声课本"), 0,
         platform::TextRecognitionResult{"", "", ""}},
        {"text service down", false, nullptr, QStringLiteral("提取文字PRO"), 0},
        {"solve: the AI refuses", false, nullptr, QStringLiteral("解题"), 2, std::nullopt, QStringLiteral("AIError: ")},
    };
    for (const Case& c : cases) {
        // Drops the faults of the previous case before new ones are set.
        ASSERT_TRUE(_server->reset());
        if (c.fault)
            ASSERT_TRUE(_server->failWithBody(QStringLiteral("/ocrapi"), 200, c.body));
        else
            ASSERT_TRUE(_server->fail(QStringLiteral("/ocrapi"), 503));
        // Matters to the solving case, whose road leads to the chat service and not to /ocrapi.
        ASSERT_TRUE(_server->fail(QStringLiteral("/v1/chat/completions"), 503));
        if (c.onDevice) platform::Services::provide<platform::TextRecognizer>(std::make_shared<FakeRecognizer>(*c.onDevice));
        else platform::Services::remove<platform::TextRecognizer>();
        OcrPage* page = openPage(c.mode);
        page->selectType(c.type);
        // Fatal, because if the mode did not offer this type the case would go on to test another
        // road under the wrong name.
        ASSERT_EQ(page->selectedType(), c.type) << c.name;
        int handed = 0;
        QObject owner;
        AppConfig::eventBus()->on(&owner, QStringLiteral("appendWenAnAction"), [&](const QVariant&) { ++handed; });
        // Shown beforehand, so that the later isLoading() check proves the failing road takes it
        // down.
        platform::DialogService::instance().showLoading();
        EXPECT_FALSE(QCoro::waitFor(page->_gotoNextPage(aPicture(page->scratchFolder())))) << c.name;
        // Leaves time for a late hand-back or a delayed closing to show itself before the checks
        // that nothing happened.
        QTest::qWait(700);
        EXPECT_EQ(handed, 0) << c.name;
        EXPECT_EQ(navigator->top(), page) << c.name << ": the page stays";
        Q_UNUSED(noText);
        EXPECT_FALSE(platform::DialogService::instance().isLoading()) << c.name;
        // Compared by its beginning, since the message of a refused AI request may go on after
        // "AIError: ".
        EXPECT_TRUE(platform::DialogService::instance().currentToast().startsWith(c.toast))
            << c.name << ": " << platform::DialogService::instance().currentToast().toStdString();
        // Two pages are the one below and the camera page; a third would be a book-confirm page
        // opened without text.
        EXPECT_EQ(navigator->pages().size(), 2) << c.name << ": no book-confirm page";
        navigator->popPage(page);
        QTest::qWait(50);
    }
}

// Both services and the recogniser answer with different texts in every case, so the resulting
// text shows which of them was used.
TEST_F(OcrPageTest, EachModeAndTypeTakesItsRoad) {
    const nlohmann::json ocrReply = {{"errorCode", "0"}, {"Result", {{"regions", {{{"lines", {{{"text", "春眠不觉晓"}}}}}}}}}};
    const nlohmann::json aiReply = {{"choices", {{{"message", {{"role", "assistant"}, {"content", "答案是 7"}}}}}}};
    // Book-confirm pages get each line followed by an empty one: "第一课\n春天来了" becomes
    // "第一课\n\n春天来了\n\n". The translation page gets the lines as they were read. In the solving
    // case the blank in "答案是 7" is dropped too.
    struct Case {
        const char* name;
        int mode;
        QString type;
        int kind;  // of the book-confirm page; -1: the text goes back to the translation page
        QString text;
        int onDeviceCalls;
    } cases[] = {
        {"audio textbook", 0, QStringLiteral("有声课本"), 0, QStringLiteral("第一课\n\n春天来了\n\n"), 1},
        {"text on the device", 0, QStringLiteral("提取文字"), 1, QStringLiteral("第一课\n\n春天来了\n\n"), 1},
        {"text by the service", 0, QStringLiteral("提取文字PRO"), 1, QStringLiteral("春眠不觉晓\n\n"), 0},
        {"solve", 2, QStringLiteral("解题"), 2, QStringLiteral("答案是7\n\n"), 0},
        {"translation page, on the device", 1, QStringLiteral("提取文字"), -1, QStringLiteral("第一课\n春天来了"), 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(_server->reset());
        ASSERT_TRUE(_server->failWithBody(QStringLiteral("/ocrapi"), 200, ocrReply));
        ASSERT_TRUE(_server->failWithBody(QStringLiteral("/v1/chat/completions"), 200, aiReply));
        // A pointer is kept here as well as in the services, so that the calls can be counted
        // afterwards.
        auto recognizer = std::make_shared<FakeRecognizer>(platform::TextRecognitionResult{"", "", "第一课\n春天来了"});
        platform::Services::provide<platform::TextRecognizer>(recognizer);
        OcrPage* page = openPage(c.mode);
        EXPECT_EQ(page->types(), OcrPage::typesFor(c.mode)) << c.name;
        // A page starts with the first type of its mode, before the test selects another.
        EXPECT_EQ(page->selectedType(), page->types().first()) << c.name;
        page->selectType(c.type);
        QString handed;
        QObject owner;
        AppConfig::eventBus()->on(&owner, QStringLiteral("appendWenAnAction"), [&](const QVariant& e) {
            handed = e.toMap().value(QStringLiteral("appendWenAnAction")).toString();
        });
        EXPECT_TRUE(QCoro::waitFor(page->_gotoNextPage(aPicture(page->scratchFolder())))) << c.name;
        // Zero for the roads through a service, so a recogniser that was asked needlessly would be
        // noticed.
        EXPECT_EQ(recognizer->calls, c.onDeviceCalls) << c.name;
        if (c.kind < 0) {
            ASSERT_TRUE(WaitUntil([&] { return !handed.isEmpty(); })) << c.name;
            EXPECT_EQ(handed, c.text) << c.name;
            ASSERT_TRUE(WaitUntil([&] { return navigator->pages().size() == 1; }, 3000)) << c.name << ": the page closes";
            // The camera page has closed itself on this road, so the steps below, which pop pages,
            // must be skipped.
            continue;
        }
        auto* book = qobject_cast<BookSurePage*>(navigator->top());
        ASSERT_NE(book, nullptr) << c.name;
        EXPECT_EQ(book->kind(), c.kind) << c.name;
        EXPECT_EQ(book->text(), c.text) << c.name;
        // Index 0 is the page from SetUp and index 1 the camera page, with the book-confirm page
        // above them.
        EXPECT_EQ(navigator->pages().value(1), page) << c.name << ": the camera page stays below";
        // Closes the dialogs the book-confirm page has opened, so that it can be popped cleanly.
        while (platform::DialogService::instance().dismiss()) {
        }
        navigator->popPage(book);
        ASSERT_TRUE(WaitUntil([&] { return navigator->top() == page; })) << c.name;
        // On these roads the text went to the new page alone and not over the event bus as well.
        EXPECT_TRUE(handed.isEmpty()) << c.name;
        navigator->popPage(page);
        ASSERT_TRUE(WaitUntil([&] { return navigator->pages().size() == 1; })) << c.name;
    }
}

// The real recogniser behind the text type: a printed line comes through as the page's text.
TEST_F(OcrPageTest, TheOnDeviceRecogniserReadsAPrintedLine) {
    // Replaces the absent recogniser of SetUp by the real one, so this test depends on the picture
    // actually being readable.
    platform::Services::provide<platform::TextRecognizer>(platform::makeOnDemandTextRecognizer());
    OcrPage* page = openPage(0);
    page->selectType(QStringLiteral("提取文字"));
    QImage picture(900, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is saved.
        QPainter p(&picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(56);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(40, 0, 860, 200), Qt::AlignVCenter, QStringLiteral("The early bird"));
    }
    const QString path = page->scratchFolder() + QStringLiteral("/line.png");
    ASSERT_TRUE(picture.save(path));
    // On failure the toast is printed, since it holds the page's reason for not going on.
    EXPECT_TRUE(QCoro::waitFor(page->_gotoNextPage(path))) << platform::DialogService::instance().currentToast().toStdString();
    auto* book = qobject_cast<BookSurePage*>(navigator->top());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->kind(), 1);
    // Trimmed because the page's text has line breaks after the line that was read.
    EXPECT_EQ(book->text().trimmed(), QStringLiteral("The early bird"));
}

}  // namespace
