// The AI publish page: its form (edges as fractions of the screen, the category's last name),
// no picture means nothing is sent, a published work closes the page, and the saved picture
// lands under the pictures folder as a PNG with a new name each time.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "capture_fixture.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "view/ai_publish/ai_publish_page.h"
#include "view/ai_publish/ai_image_dialog.h"
#include "view/ai_publish/setting_text.h"
#include "view/ai_publish/text_content.h"
#include "config/deploy_settings.h"
#include "config/app_config.h"
#include <QPlainTextEdit>
#include <QSlider>
#include <QApplication>

namespace {

using ferrolux_test::WaitUntil;

// Checks the publish form as a plain mapping from text model and category path to request body,
// then a live page in the navigator, then the dialog that generates its picture. The live tests
// hand over a picture through newPicture, directly or from the dialog's callback, and let the page
// place the text before they move it. Results are read from the page's model, the navigator, the
// saved files and the server's request log.
TEST(AiPublishForm, EdgesBecomeFractionsOfTheScreen) {
    TextModel content;
    content.title = QStringLiteral("  秋天的大路上\r一只小狗  ");
    content.x = QStringLiteral("100");
    content.y = QStringLiteral("200");
    content.fontSize = 28;
    content.color = QStringLiteral("#ffffff");
    const QStringList path{QStringLiteral("一年级"), QStringLiteral("美术"), QStringLiteral("AI照片")};
    const ApiPublishWorkBody body = AiPublishPage::publishBody(content, path, QSize(400, 800));
    // 100 / 400 and 200 / 800 both give 0.25. The fallback of -1 turns a missing value into a
    // plain mismatch.
    EXPECT_DOUBLE_EQ(body.articleX.value_or(-1), 0.25);
    EXPECT_DOUBLE_EQ(body.articleY.value_or(-1), 0.25);
    // The outer spaces are trimmed and the carriage return inside becomes a space.
    EXPECT_EQ(body.wenAn, QStringLiteral("秋天的大路上 一只小狗"));
    EXPECT_EQ(body.photoCat, QStringLiteral("AI照片"));
    // The whole path is joined with commas here, while photoCat above takes only its last name.
    EXPECT_EQ(body.myWorkCategory, QStringLiteral("一年级,美术,AI照片"));
    EXPECT_EQ(body.status, 10);
    EXPECT_EQ(body.fontColour, QStringLiteral("#ffffff"));
    // No measurable screen: the edges themselves.
    const ApiPublishWorkBody raw = AiPublishPage::publishBody(content, path, QSize());
    // A default QSize is -1 by -1, so dividing by it would give -100 instead of the edge itself.
    EXPECT_DOUBLE_EQ(raw.articleX.value_or(-1), 100);
}

// Every test starts with a fresh page on top of the navigator and no dialog over it.
class AiPublishPageTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        page = new AiPublishPage({QStringLiteral("一年级"), QStringLiteral("美术"), QStringLiteral("AI照片")});
        navigator->open(page);
        // Lets the event loop run so that the dialog a new page opens by itself is there to be
        // dismissed below.
        QTest::qWait(50);
        // Dismisses one dialog per round until none is left. Unlike the dialog's own cancel, this
        // leaves the page open.
        while (platform::DialogService::instance().dismiss()) {
        }
    }

    // Makes a real PNG on disk, since the page reads the picture from a file. Closing it flushes
    // the data but keeps the file, which is deleted when the last shared pointer to it goes.
    AiImgStore::Picture picture() {
        auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/pic-XXXXXX.png"));
        EXPECT_TRUE(file->open());
        QImage image(90, 160, QImage::Format_RGB32);
        image.fill(QColor(0x80, 0xa0, 0xc0));
        image.save(file.get(), "PNG");
        file->close();
        return {QStringLiteral("https://dashscope.example/p.png"), file};
    }
    int publishRequests() const { return int(requestsTo("/api/PublishWork").size()); }

    // Becomes null when the page is deleted, so a test can still ask about the page after it has
    // closed.
    QPointer<AiPublishPage> page;
};

TEST_F(AiPublishPageTest, WithoutAPictureNothingIsSent) {
    // Being refused must also leave no loading indicator behind and keep the page on top, so the
    // user can go on from there.
    QCoro::waitFor(page->publish());
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("图片不能为空"));
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
    EXPECT_EQ(publishRequests(), 0);
    EXPECT_EQ(navigator->top(), page.data());
}

TEST_F(AiPublishPageTest, APublishedPictureClosesThePage) {
    page->newPicture(picture(), QStringLiteral("秋天的大路上，一只小狗在散步"));
    // The text has no y until the page has placed it, and that happens only after the event loop
    // has run.
    ASSERT_TRUE(WaitUntil([&] { return page->currentContent().y.has_value(); }));
    page->dropText(QPointF(100, -30));  // above the top: the text's top edge goes to 80
    EXPECT_EQ(page->currentContent().y, QStringLiteral("80"));
    QCoro::waitFor(page->publish());
    ASSERT_EQ(publishRequests(), 1);
    std::map<std::string, std::string> parts;
    for (const auto& r : _server->requests())
        if (r.value("path", "") == "/api/PublishWork")
            for (auto& p : r["parts"]) parts[p["name"]] = p.value("text", std::string("<file>"));
    EXPECT_EQ(parts["File"], "<file>");
    EXPECT_EQ(parts["WenAn"], "秋天的大路上，一只小狗在散步");
    EXPECT_EQ(parts["ArticleX"], "0.25");
    // The drop at y = -30 was moved to 80, and 80 / 800 is 0.1. In the same way x = 100 on a width
    // of 400 gives the 0.25 above.
    EXPECT_EQ(parts["ArticleY"], "0.1");
    EXPECT_EQ(parts["MyWorkCategory"], "一年级,美术,AI照片");
    // The page may be deleted or merely taken off the top; both count as closed.
    ASSERT_TRUE(WaitUntil([&] { return page.isNull() || navigator->top() != page.data(); }, 3000));
}

TEST_F(AiPublishPageTest, SavedPicturesAreNewPngsUnderPictures) {
    page->newPicture(picture(), QStringLiteral("一只猫"));
    const QString first = QCoro::waitFor(page->save());
    const QString second = QCoro::waitFor(page->save());
    ASSERT_FALSE(first.isEmpty());
    // Saving the same picture twice must not overwrite the first copy.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    // Naming the format makes Qt decode the content as PNG instead of going by the file extension.
    EXPECT_FALSE(QImage(first, "PNG").isNull());
    // These are real files in the pictures folder, so the test removes them itself.
    QFile::remove(first);
    QFile::remove(second);
}

TEST_F(AiPublishPageTest, TheSettingsSheetRestylesTheTextWhereItStands) {
    page->newPicture(picture(), QStringLiteral("一只猫"));
    ASSERT_TRUE(WaitUntil([&] { return page->currentContent().y.has_value(); }));
    // A position away from the default, so that the checks after confirm() can tell whether the
    // text stayed where it was.
    page->dropText(QPointF(40, 300));
    QTest::qWait(20);
    ai_publish::TextContent* overlay = page->overlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isVisible());
    // A click on the text itself opens the settings sheet.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
    ai_publish::SettingText* sheet = nullptr;
    // The sheet is looked up among all widgets of the application by its type.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* found = qobject_cast<ai_publish::SettingText*>(w)) sheet = found;
    ASSERT_NE(sheet, nullptr);
    sheet->field()->setPlainText(QStringLiteral("两只猫"));
    sheet->fontSlider()->setValue(40);
    sheet->confirm();
    const TextModel now = page->currentContent();
    EXPECT_EQ(now.title, QStringLiteral("两只猫"));
    EXPECT_EQ(now.fontSize, 40);
    EXPECT_EQ(now.x, QStringLiteral("40"));
    EXPECT_EQ(now.y, QStringLiteral("300"));
    // The old pointer is only compared, not used, because confirm() has replaced that overlay.
    ASSERT_NE(page->overlay(), overlay);  // a new overlay from the new model
    EXPECT_EQ(page->overlay()->pos(), QPoint(40, 300));
}

// Adds nothing to the fixture; it only groups the dialog tests under their own name, with a page
// already open beneath.
class AiImageDialogTest : public AiPublishPageTest {};

TEST_F(AiImageDialogTest, CancelBeforeAnyPictureLeavesThePage) {
    // A second page is opened because SetUp has already dismissed the first one's dialog.
    auto* fresh = new AiPublishPage({QStringLiteral("AI照片")});
    QPointer<AiPublishPage> guard(fresh);
    navigator->open(fresh);
    // The cast gives null for any other kind of dialog, so this waits for the image dialog itself
    // to be on top.
    ASSERT_TRUE(WaitUntil([] { return qobject_cast<AiImageDialog*>(platform::DialogService::instance().topDialog()) != nullptr; }));
    qobject_cast<AiImageDialog*>(platform::DialogService::instance().topDialog())->_cancel();
    ASSERT_TRUE(WaitUntil([&] { return guard.isNull() || navigator->top() != guard.data(); }));
}

TEST_F(AiImageDialogTest, OneTaskAtATimeAndThePictureComesWithTheSubmittedDescription) {
    DeploySettings::set(QStringLiteral("dashscopeHost"), _server->urlFor(QStringLiteral("dashscope")).toStdString());
    AppConfig::aliWanxiangAppkey = QStringLiteral("dev-wanxiang-key");
    // The callback passes the description along with the picture, so the page need not read the
    // dialog's field, which may have changed by then.
    AiImageDialog* dialog = AiImageDialog::open(
        [this](AiImgStore::Picture picture, const QString& description) { page->newPicture(std::move(picture), description); },
        false, page, false);
    dialog->store()->setTiming(40, 20, 5000);
    dialog->field()->setPlainText(QStringLiteral("一只小狗"));
    // No event loop runs between the two presses, so the first task is still under way when the
    // second comes.
    dialog->_generate();
    dialog->_generate();
    EXPECT_TRUE(dialog->generating());
    EXPECT_NE(platform::DialogService::instance().currentToast(), QString()) << "the second press is refused";
    dialog->field()->setPlainText(QStringLiteral("改过的描述"));  // edited while the picture is drawn
    ASSERT_TRUE(WaitUntil([&] { return page->hasPicture(); }, 10000));
    // The text is the description that was submitted, not the one edited afterwards.
    EXPECT_EQ(page->wenan(), QStringLiteral("一只小狗"));
    int submits = 0;
    // Compares the full submit path, so status polls do not count. A total of 1 shows that the
    // second press was dropped and not queued for later.
    for (const auto& r : _server->requests()) submits += r.value("path", "") == "/api/v1/services/aigc/text2image/image-synthesis";
    EXPECT_EQ(submits, 1);
}

}  // namespace
