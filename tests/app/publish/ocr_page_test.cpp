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
#include "view/ocr/ocr_page.h"

namespace {

using ferrolux_test::WaitUntil;

class FakeCameraView : public platform::CameraView {
public:
    using CameraView::CameraView;
    void start() override {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT ready(); }, Qt::QueuedConnection);
    }
    void capture(const QString& path) override {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.save(path, "JPG");
        captures.append(path);
        QMetaObject::invokeMethod(this, [this, path] { Q_EMIT captured(path); }, Qt::QueuedConnection);
    }
    double minimumZoom() const override { return 1.0; }
    double maximumZoom() const override { return 4.0; }
    double zoom() const override { return level; }
    void setZoom(double value) override { level = std::clamp(value, 1.0, 4.0); }
    bool setFocusPoint(const QPointF& point) override {
        focus.append(point);
        return true;
    }
    double level = 1.0;
    QList<QPointF> focus;
    QStringList captures;
};

class FakeCamera : public platform::Camera {
public:
    explicit FakeCamera(bool present) : _present(present) {}
    platform::CameraView* createView(QWidget* parent) override { return _present ? new FakeCameraView(parent) : nullptr; }
    QStringList devices() override { return _present ? QStringList{QStringLiteral("Fake camera")} : QStringList(); }

private:
    bool _present;
};

class OcrPageTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ferrolux_test::StartAppWithServer(_server, QStringLiteral("ocr1")); }

protected:
    void SetUp() override {
        ferrolux_test::UseOnlyServer(*_server);
        DeploySettings::set(QStringLiteral("youdaoHost"), _server->urlFor(QStringLiteral("youdao")).toStdString());
        AppConfig::youdaoAppWenzishibieId = QStringLiteral("dev-youdao-ocr-id");
        AppConfig::youdaoAppWenzishibieAppKey = QStringLiteral("dev-youdao-ocr-key");
        platform::Services::provide<platform::Camera>(std::make_shared<FakeCamera>(true));
        platform::DialogService::instance().toast(QString());
        navigator = std::make_unique<platform::Navigator>();
        navigator->resize(400, 760);
        navigator->show();
        navigator->open(new QWidget());  // the page below
    }
    void TearDown() override { navigator.reset(); }

    OcrPage* openPage(int mode = 1) {
        auto* page = new OcrPage(0, mode);
        navigator->open(page);
        return page;
    }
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
    ASSERT_TRUE(WaitUntil([&] { return page->cameraReady(); }));
    auto* camera = static_cast<FakeCameraView*>(page->cameraView());
    struct Case {
        double scale;
        int fingers;
        double expected;
    } cases[] = {{2.0, 1, 1.0}, {2.0, 3, 1.0}, {2.0, 2, 2.0}, {10.0, 2, 4.0}, {0.01, 2, 1.0}};
    for (const Case& c : cases) {
        page->_handleScaleStart();
        page->_handleScaleUpdate(c.scale, c.fingers);
        EXPECT_DOUBLE_EQ(camera->level, c.expected) << c.scale << " with " << c.fingers;
        camera->setZoom(1.0);
        page->_handleScaleStart();
        page->_handleScaleUpdate(1.0 / page->currentZoom(), 2);  // back to 1
    }
    const QSize size = camera->size();
    page->onViewFinderTap(QPointF(size.width() / 2.0, size.height() / 2.0));
    ASSERT_EQ(camera->focus.size(), 1);
    EXPECT_DOUBLE_EQ(camera->focus[0].x(), 0.5);
    EXPECT_DOUBLE_EQ(camera->focus[0].y(), 0.5);
}

TEST_F(OcrPageTest, WithoutACameraThePageSaysSoAndStaysEmpty) {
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
    EXPECT_FALSE(QFile::permissions(folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
    auto* camera = static_cast<FakeCameraView*>(page->cameraView());
    page->onTakePictureButtonPressed();
    page->onTakePictureButtonPressed();  // still taking the first one: ignored
    ASSERT_EQ(camera->captures.size(), 1);
    EXPECT_TRUE(camera->captures[0].startsWith(folder));
    // The cropper opens on the shot; cancel it.
    ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().dialogCount() == 1; }));
    platform::DialogService::instance().dismiss();
    ASSERT_TRUE(WaitUntil([] { return !platform::DialogService::instance().isLoading(); }));
    EXPECT_TRUE(page->croppedFile().isEmpty());
    navigator->popPage(page);
    ASSERT_TRUE(WaitUntil([&] { return !QDir(folder).exists(); }));
}

TEST_F(OcrPageTest, RecognisedTextGoesBackAndThePageCloses) {
    ASSERT_TRUE(_server->failWithBody(QStringLiteral("/ocrapi"), 200,
                                      {{"errorCode", "0"}, {"Result", {{"regions", {{{"lines", {{{"text", "春眠不觉晓"}}}}}}}}}}));
    OcrPage* page = openPage();
    QPointer<OcrPage> guard(page);
    QString handed;
    QObject owner;
    AppConfig::eventBus()->on(&owner, QStringLiteral("appendWenAnAction"), [&](const QVariant& e) {
        handed = e.toMap().value(QStringLiteral("appendWenAnAction")).toString();
    });
    EXPECT_TRUE(QCoro::waitFor(page->_gotoNextPage(aPicture(page->scratchFolder()))));
    ASSERT_TRUE(WaitUntil([&] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed, QStringLiteral("春眠不觉晓"));
    ASSERT_TRUE(WaitUntil([&] { return guard.isNull() || navigator->top() != guard; }, 3000));
}

TEST_F(OcrPageTest, AFailedRecognitionStaysOnThePageAndHandsNothingBack) {
    struct Case {
        const char* name;
        bool fault;
        nlohmann::json body;
        QString type;
    } cases[] = {
        {"service error", true, {{"errorCode", "202"}}, QStringLiteral("提取文字PRO")},
        {"no text found", true, {{"errorCode", "0"}, {"Result", {{"regions", nlohmann::json::array()}}}}, QStringLiteral("提取文字PRO")},
        {"service down", false, nullptr, QStringLiteral("提取文字PRO")},
        {"on-device recogniser missing", false, nullptr, QStringLiteral("提取文字")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(_server->reset());
        if (c.fault)
            ASSERT_TRUE(_server->failWithBody(QStringLiteral("/ocrapi"), 200, c.body));
        else
            ASSERT_TRUE(_server->fail(QStringLiteral("/ocrapi"), 503));
        OcrPage* page = openPage();
        page->selectType(c.type);
        int handed = 0;
        QObject owner;
        AppConfig::eventBus()->on(&owner, QStringLiteral("appendWenAnAction"), [&](const QVariant&) { ++handed; });
        platform::DialogService::instance().showLoading();
        EXPECT_FALSE(QCoro::waitFor(page->_gotoNextPage(aPicture(page->scratchFolder())))) << c.name;
        QTest::qWait(700);
        EXPECT_EQ(handed, 0) << c.name;
        EXPECT_EQ(navigator->top(), page) << c.name << ": the page stays";
        EXPECT_FALSE(platform::DialogService::instance().isLoading()) << c.name;
        EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("没有识别到文字，请重新拍照")) << c.name;
        navigator->popPage(page);
        QTest::qWait(50);
    }
}

}  // namespace
