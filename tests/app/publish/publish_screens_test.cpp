// Screens of the capture pages for a look: the category sheet, the camera page (with a fake
// camera) and the AI image dialog, saved as PNGs into FERROLUX_SHOT_DIR when it is set
// (run under Xvfb for real screens); without it the test only checks that they lay out.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "config/app_config.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/camera.h"
#include "platform/widgets/image_cropper.h"
#include "store/global_store.h"
#include "store/publish/cate_widget_store.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/ai_publish/ai_image_dialog.h"
#include "view/ai_publish/ai_publish_page.h"
#include "view/ai_publish/setting_text.h"
#include "view/scan_ai/publish_page.h"
#include "view/scan_ai/choose_page.h"
#include <QBuffer>
#include <QTemporaryFile>
#include "view/ocr/book_sure_page.h"
#include "view/ocr/ocr_page.h"
#include "view/publish/cate_widget.h"

namespace {

using Json = nlohmann::ordered_json;

// Takes the place of a live preview, so the camera page can be shown without a device.
class PaintedCameraView : public platform::CameraView {
public:
    using CameraView::CameraView;
    // The signal is queued, so it arrives from the event loop after start() has returned, and a
    // slot connected right after the call still gets it. With this as the context, the call is
    // dropped if the view is destroyed first.
    void start() override { QMetaObject::invokeMethod(this, [this] { Q_EMIT ready(); }, Qt::QueuedConnection); }
    // Does nothing, so no picture results from it; the tests only show the preview.
    void capture(const QString&) override {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x55, 0x6b, 0x2f));
        g.setColorAt(1, QColor(0xd2, 0xb4, 0x8c));
        p.fillRect(rect(), g);
        p.setPen(Qt::black);
        QFont f = p.font();
        f.setPixelSize(28);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("春眠不觉晓\n处处闻啼鸟"));
    }
};

class PaintedCamera : public platform::Camera {
public:
    // The view is given to its parent, which deletes it.
    platform::CameraView* createView(QWidget* parent) override { return new PaintedCameraView(parent); }
    QStringList devices() override { return {QStringLiteral("Painted camera")}; }
};

QCoro::Task<Json> subjects(qint64) {
    // The id passed in is ignored. In data, the inner pairs that begin with a text key become
    // objects, and the list of those objects stays an array. Id 10 must remain here, as SetUp
    // selects it.
    co_return Json{{"code", 0}, {"msg", ""}, {"data", {{{"id", 10}, {"name", "语文"}}, {{"id", 11}, {"name", "数学"}}, {{"id", 12}, {"name", "英语"}}}}};
}
QCoro::Task<Json> details(qint64) {
    // Gives the same three entries whatever the subject. Id 101 is the one SetUp selects.
    co_return Json{{"code", 0}, {"msg", ""}, {"data", {{{"id", 100}, {"name", "古诗"}}, {{"id", 101}, {"name", "有声课本"}}, {{"id", 102}, {"name", "作文"}}}}};
}

// A sheet of paper with `text` written across it.
QImage paper(QSize size, const QString& text) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    // A QImage made from a size and format holds uninitialised pixels, so the whole area is filled
    // before the text is drawn.
    p.fillRect(picture.rect(), QColor(0xd2, 0xb4, 0x8c));
    QFont f = p.font();
    f.setPixelSize(60);
    p.setFont(f);
    p.drawText(picture.rect(), Qt::AlignCenter, text);
    return picture;
}

// Each test gets a new host widget that acts as the window: pages open in its navigator, dialogs
// are installed on it, and shot() grabs it whole. Categories and grades come from fixed data, so
// the sheets have the same content each time.
class PublishScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ferrolux_test::StartAppServices();
        platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
        host = std::make_unique<QWidget>();
        // This is also the size of the saved pictures, apart from any device scaling.
        host->resize(400, 780);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, Qt::white);
        host->setPalette(palette);
        host->setAutoFillBackground(true);
        navigator = new platform::Navigator(host.get());
        // The navigator is in no layout, so it gets its size by hand.
        navigator->resize(host->size());
        host->show();
        platform::DialogService::instance().install(host.get());
        // Set before any sheet is opened, so that the categories come from the two functions
        // above.
        CateWidgetStore::loaders() = {subjects, details};
        GlobalStore::getInstance().gradeList = {IdNameModel(1, QStringLiteral("一年级")), IdNameModel(2, QStringLiteral("二年级")),
                                                IdNameModel(3, QStringLiteral("三年级")), IdNameModel(4, QStringLiteral("四年级")),
                                                IdNameModel(5, QStringLiteral("五年级")), IdNameModel(9, QStringLiteral("Demo"))};
        // The three selected ids exist in the lists given here: grade 2 is 二年级, subject 10 is 语文
        // and detail 101 is 有声课本.
        UserTools::instance()->setPublishGradeId(2);
        UserTools::instance()->setPublishSubjectId(10);
        UserTools::instance()->setPublishSublectDetailId(101);
    }
    // The order matters: dialogs are closed while their host still exists, the wait lets pending
    // events such as deferred deletes run, and the service lets go of the host before it is
    // destroyed.
    void TearDown() override {
        while (platform::DialogService::instance().dismiss()) {
        }
        QTest::qWait(100);
        platform::DialogService::instance().install(nullptr);
        host.reset();
    }
    // Waits half a second with the event loop running, so that loading and animations can finish,
    // then renders the host with its children. Without a directory it stops after checking that
    // the picture isn't null. An existing file of the same name is overwritten.
    void shot(const char* name) {
        QTest::qWait(500);
        const QImage image = host->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QByteArray dir = qgetenv("FERROLUX_SHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
    }
    std::unique_ptr<QWidget> host;
    // Owned by host as its child, so it is gone after host.reset().
    platform::Navigator* navigator = nullptr;
};

TEST_F(PublishScreens, CategorySheetWithVoices) {
    CateWidget::Options options;
    options.showVoice = true;
    options.wenAn = QStringLiteral("春眠不觉晓");
    CateWidget::open(options, [](const QString&, const QString&, std::optional<VoiceEntry>) {}, true);
    shot("category_sheet");
}

TEST_F(PublishScreens, CategorySheetKeySentence) {
    CateWidget::Options options;
    options.isKeySentence = true;
    CateWidget::open(options, [](const QString&, const QString&, std::optional<VoiceEntry>) {}, false);
    shot("category_sheet_key_sentence");
}

TEST_F(PublishScreens, CameraPage) {
    // Provided before the page is made, so that the page finds the painted camera.
    platform::Services::provide<platform::Camera>(std::make_shared<PaintedCamera>());
    navigator->open(new OcrPage(0, 1));
    shot("camera_page");
    navigator->open(new OcrPage(0, 0));  // the default three types
    shot("camera_page_default_types");
}

TEST_F(PublishScreens, AiImageDialog) {
    auto* page = new QWidget();
    navigator->open(page);
    // Opened over an empty page, which leaves only the dialog to look at.
    AiImageDialog* dialog = AiImageDialog::open([](AiImgStore::Picture, const QString&) {}, false, page, false);
    dialog->field()->setPlainText(QStringLiteral("秋天的大路上，一只小狗在散步"));
    shot("ai_image_dialog");
}

TEST_F(PublishScreens, AiPublishPage) {
    auto* page = new AiPublishPage({QStringLiteral("一年级"), QStringLiteral("美术"), QStringLiteral("AI照片")});
    navigator->open(page);
    QTest::qWait(100);
    // Closes whatever the page has opened by itself, which would otherwise cover it in the shot.
    while (platform::DialogService::instance().dismiss()) {
    }
    // The X's are replaced to make a unique name. A QTemporaryFile deletes its file when
    // destroyed, so the shared pointer passed to the page keeps the picture on disk while the page
    // holds it.
    auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/shot-XXXXXX.png"));
    ASSERT_TRUE(file->open());
    QImage picture(720, 1280, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the picture is saved.
        QPainter p(&picture);
        QLinearGradient g(0, 0, 0, 1280);
        g.setColorAt(0, QColor(0xff, 0xb3, 0x47));
        g.setColorAt(1, QColor(0x8d, 0x6e, 0x63));
        p.fillRect(picture.rect(), g);
    }
    picture.save(file.get(), "PNG");
    // Closing writes out what is buffered but leaves the file in place, so it can be read by name.
    file->close();
    page->newPicture({QStringLiteral("https://x/p.png"), file}, QStringLiteral("秋天的大路上，一只小狗在散步"));
    shot("ai_publish_page");
}

TEST_F(PublishScreens, PublishSurePage) {
    const QImage picture = paper(QSize(600, 800), QStringLiteral("3 + 4 = ?"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The picture goes in as plain base64 of the PNG bytes, without a data prefix.
    auto* page = new PublishSurePage(QString::fromLatin1(png.toBase64()), QString(), QStringLiteral("3 + 4 = 7。先数出 3 个，再数 4 个，一共 7 个。"),
                                     PublishPageMode::textEditor, QString(), QStringLiteral("1"), ChatChannel::ali);
    navigator->open(page);
    QTest::qWait(200);
    shot("publish_sure_editor");
    // The same page is shot twice: first as it opens in text editor mode, then with the photo card
    // selected.
    page->selectCard(0);
    shot("publish_sure_photo");
}

TEST_F(PublishScreens, ChoosePage) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    paper(QSize(600, 800), QStringLiteral("3 + 4 = ?")).save(&buffer, "PNG");
    // Here the base64 picture is the second argument, and the two other texts stay empty.
    navigator->open(new ChoosePage(QString(), QString::fromLatin1(png.toBase64()), QString(), 0));
    shot("choose_page");
}

TEST_F(PublishScreens, TextSettingsSheet) {
    auto* page = new AiPublishPage({QStringLiteral("一年级"), QStringLiteral("美术"), QStringLiteral("AI照片")});
    navigator->open(page);
    QTest::qWait(100);
    while (platform::DialogService::instance().dismiss()) {
    }
    TextModel model;
    model.title = QStringLiteral("秋天的大路上，一只小狗在散步");
    // The colour is passed as text in this written form, not as a QColor.
    model.color = QStringLiteral("Color(0xffffffff)");
    model.fontSize = 28;
    auto* sheet = ai_publish::SettingText::open(model, [](const TextModel&) {});
    // Gives the sheet time to open before its field takes the focus.
    QTest::qWait(300);
    sheet->field()->setFocus();
    shot("text_settings_sheet");
}

// The picture is 900 by 600, a ratio of 1.5, so a crop frame that kept the original shape would
// fail the 4:3 check.
TEST_F(PublishScreens, Cropper) {
    const QImage picture = paper(QSize(900, 600), QStringLiteral("春眠不觉晓"));
    auto* cropper = new platform::ImageCropper(picture, QStringLiteral("图片裁剪"), platform::CropPreset::original);
    cropper->setFixedSize(host->size());
    platform::DialogService::instance().open(cropper);
    // The ratio button is found by its label; if the label changes, nothing is clicked and the
    // ratio check below fails.
    for (QPushButton* b : cropper->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("4:3")) b->click();
    // The cast keeps the division from dropping the fraction, and the tolerance of 0.01 allows for
    // rounding to whole pixels.
    EXPECT_NEAR(double(cropper->frame()->cropRect().width()) / cropper->frame()->cropRect().height(), 4.0 / 3.0, 0.01);
    shot("cropper");
}

// Two pages are built from one picture and one text and differ only in the last argument, 0 or 1.
// The second is shot in three states, and each depends on the one before: with its sheet, with the
// sheet closed, then over the photo.
TEST_F(PublishScreens, BookSurePage) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    paper(QSize(600, 800), QStringLiteral("春眠不觉晓\n处处闻啼鸟")).save(&buffer, "JPG");
    const QString base64 = QString::fromLatin1(jpeg.toBase64());
    // An audio textbook before its translation.
    auto* book = new BookSurePage(base64, std::nullopt, QStringLiteral("zh-CHS"), QStringLiteral("en"),
                                  QStringLiteral("春眠不觉晓\n\n处处闻啼鸟\n\n"), 0);
    navigator->open(book);
    shot("book_sure_audio_textbook");
    // Text over the plain background, with the text settings sheet it opens.
    auto* text = new BookSurePage(base64, std::nullopt, QStringLiteral("zh-CHS"), QStringLiteral("en"),
                                  QStringLiteral("春眠不觉晓\n\n处处闻啼鸟\n\n"), 1);
    navigator->open(text);
    shot("book_sure_text_sheet");
    // The sheet opened along with the page has to go before the plain view can be seen.
    while (platform::DialogService::instance().dismiss()) {
    }
    shot("book_sure_text_plain");
    text->setView(0);
    shot("book_sure_text_photo");
}

}  // namespace
