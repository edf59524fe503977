// The publish-confirm page: the untouched description hint goes out as "文案为空", translated
// regions become the two texts, the answer fills the editor a moment after opening, and a
// published work with a chosen voice asks the server for the voice of the new work.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryFile>
#include <QTest>

#include "models/main/user_info.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "capture_fixture.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "config/deploy_settings.h"
#include "tools/publish_helper.h"
#include "view/publish/cate_widget.h"
#include <QApplication>
#include "tools/user_tools.h"
#include "view/scan_ai/publish_page.h"

namespace {

using ferrolux_test::WaitUntil;

// Only an exact match with the hint is replaced. The empty text stays empty, and the hint with one
// more character goes out as typed, so a prefix test in workText would fail the last case.
TEST(PublishSureText, TheUntouchedHintIsNoDescription) {
    const std::pair<QString, QString> cases[] = {
        {PublishSurePage::kDescriptionHint, QStringLiteral("文案为空")},
        {QStringLiteral("一只小狗"), QStringLiteral("一只小狗")},
        {QString(), QString()},
        {PublishSurePage::kDescriptionHint + QStringLiteral("!"), PublishSurePage::kDescriptionHint + QStringLiteral("!")},
    };
    for (const auto& [edited, sent] : cases) EXPECT_EQ(PublishSurePage::workText(edited), sent) << edited.toStdString();
}

// Each region gives one line to each text: it is trimmed, a carriage return inside it becomes a
// space, and the regions are joined with a line break. So " Hello\rworld" and "Bye " make "Hello
// world\nBye".
TEST(PublishSureText, TranslatedRegionsBecomeBothTexts) {
    YouDaoModel translation;
    ResRegions a, b;
    a.context = QStringLiteral(" Hello\rworld");
    a.tranContent = QStringLiteral("你好\r世界");
    b.context = QStringLiteral("Bye ");
    b.tranContent = QStringLiteral("再见 ");
    translation.resRegions = std::vector<ResRegions>{a, b};
    ApiPublishWorkBody body;
    PublishSurePage::applyTranslation(body, translation);
    EXPECT_EQ(body.wenAn, QStringLiteral("Hello world\nBye"));
    EXPECT_EQ(body.wenAnTran, QStringLiteral("你好 世界\n再见"));
    // Without regions both fields must stay unset, which is not the same as being set to an empty
    // string.
    ApiPublishWorkBody untouched;
    PublishSurePage::applyTranslation(untouched, YouDaoModel());
    EXPECT_FALSE(untouched.wenAn.has_value());
    EXPECT_FALSE(untouched.wenAnTran.has_value());
}

// Every test starts with a text editor page already opened on the navigator, built from a real
// picture file and a ready answer.
class PublishSurePageTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        photo = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/photo-XXXXXX.png"));
        ASSERT_TRUE(photo->open());
        QImage image(60, 80, QImage::Format_RGB32);
        image.fill(QColor(0x40, 0x80, 0xc0));
        image.save(photo.get(), "PNG");
        // Closing writes the buffered picture to disk, so it can be read by name. The file itself
        // stays until the QTemporaryFile is destroyed with the fixture.
        photo->close();
        page = new PublishSurePage(QString(), photo->fileName(), QStringLiteral("小狗在草地上"), PublishPageMode::textEditor,
                                   QString(), QStringLiteral("1"), ChatChannel::ali);
        navigator->open(page);
    }

    std::unique_ptr<QTemporaryFile> photo;
    // The fixture does not own the page; the pointer turns null by itself if the page is deleted.
    QPointer<PublishSurePage> page;
};

TEST_F(PublishSurePageTest, TheAnswerFillsTheEditorAfterOpening) {
    // The answer arrives after opening, so the test polls for card 1 before it reads the editor.
    ASSERT_TRUE(WaitUntil([&] { return page->selectedCard() == 1; }, 2000));
    EXPECT_EQ(page->editor()->toPlainText(), QStringLiteral("小狗在草地上"));
    page->editor()->setPlainText(QStringLiteral("改过的 $x^2$"));
    EXPECT_EQ(page->text(), QStringLiteral("改过的 $x^2$"));  // at once
    // This has to follow the edit with no event loop in between, because a wait here would let the
    // rebuild run first.
    EXPECT_FALSE(page->showsRendered());                       // the rebuild waits for a pause
    ASSERT_TRUE(WaitUntil([&] { return page->showsRendered(); }, 2000));
}

TEST_F(PublishSurePageTest, ViewsCrossFadeForAboutAThirdOfASecond) {
    // The fade of the opening has to be over as well, or the first measurement below would pick up
    // the old fading widget.
    ASSERT_TRUE(WaitUntil([&] { return page->selectedCard() == 1 && !page->fadingContent(); }, 2000));
    // The page stands on card 1, so going to 0 and then back to 1 makes both steps real changes.
    for (int card : {0, 1}) {
        QElapsedTimer clock;
        clock.start();
        page->selectCard(card);
        // The end of the fade is seen by the deletion of this widget, which turns the QPointer
        // null.
        QPointer<QWidget> fading = page->fadingContent();
        ASSERT_NE(fading, nullptr) << "to card " << card;
        EXPECT_TRUE(fading->isVisible());
        ASSERT_TRUE(WaitUntil([&] { return fading.isNull(); }, 3000));
        // The lower bound catches a fade that is cut short, while the wide upper bound leaves room
        // for a slow machine.
        EXPECT_GE(clock.elapsed(), 250) << "to card " << card;
        EXPECT_LT(clock.elapsed(), 2000) << "to card " << card;
    }
    page->selectCard(1);  // the same view again: nothing to fade
    EXPECT_EQ(page->fadingContent(), nullptr);
}

TEST_F(PublishSurePageTest, APublishedWorkWithAVoiceAsksForTheVoiceOfThatWork) {
    ASSERT_TRUE(WaitUntil([&] { return page->selectedCard() == 1; }, 2000));
    ApiPublishWorkBody body = PublishHelper::commonBody();
    body.wenAn = PublishSurePage::workText(page->text());
    VoiceEntry voice{{QStringLiteral("voice"), QStringLiteral("zhixiaobai")}, {QStringLiteral("source"), QStringLiteral("ali")}};
    // Counting first lets the check below ask for exactly one new request, whatever was sent
    // earlier.
    const size_t before = requestsTo("/api/PublishWork").size();
    EXPECT_TRUE(QCoro::waitFor(page->sure(body, QStringLiteral("一年级,语文,作文"), QStringLiteral("作文"), voice)));
    const auto published = requestsTo("/api/PublishWork");
    ASSERT_EQ(published.size(), before + 1);
    std::map<std::string, std::string> parts;
    for (auto& p : published.back()["parts"]) parts[p["name"]] = p.value("text", std::string("<file>"));
    EXPECT_EQ(parts["WenAn"], "小狗在草地上");
    EXPECT_EQ(parts["MyWorkCategory"], "一年级,语文,作文");
    EXPECT_EQ(parts["File"], "<file>");
    const auto speech = requestsTo("/api/Alicloud/Speech");
    ASSERT_FALSE(speech.empty());
    const auto sent = nlohmann::ordered_json::parse(speech.back().value("body", std::string("{}")));
    EXPECT_EQ(sent.value("Voice", ""), "zhixiaobai");
    // A missing WorkId reads as 0 and fails here, so the voice request has to carry a real work
    // id.
    EXPECT_GT(sent.value("WorkId", 0), 0);
    EXPECT_EQ(sent.value("Lang", ""), "zh");
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
}

TEST_F(PublishSurePageTest, AFailedRecognitionPublishesNothingAndStays) {
    // Recognition must go to the local server, since the fault set below only works there.
    DeploySettings::set(QStringLiteral("youdaoHost"), _server->urlFor(QStringLiteral("youdao")).toStdString());
    auto* scan = new PublishSurePage(QString::fromLatin1(QByteArray("png").toBase64()), photo->fileName(), QString(),
                                     PublishPageMode::imageTranslation, QString(), QStringLiteral("1"), ChatChannel::ali);
    navigator->open(scan);
    QTest::qWait(80);
    // The fault is set after the page has opened and just before saving, so it is the recognition
    // inside saveWork that gets the 500.
    ASSERT_TRUE(_server->fail(QStringLiteral("/ocrapi"), 500));
    const size_t before = requestsTo("/api/PublishWork").size();
    EXPECT_FALSE(QCoro::waitFor(scan->saveWork()));
    _server->clearFaults();
    EXPECT_EQ(platform::DialogService::instance().currentToast(), QStringLiteral("识别失败，请重试"));
    EXPECT_FALSE(platform::DialogService::instance().isLoading());
    EXPECT_EQ(requestsTo("/api/PublishWork").size(), before);
    bool sheetOpen = false;
    // The search covers every widget of the application, so an open category sheet is found
    // whatever its parent is. Hidden ones do not count.
    for (QWidget* w : QApplication::allWidgets()) sheetOpen = sheetOpen || (qobject_cast<CateWidget*>(w) && w->isVisible());
    EXPECT_FALSE(sheetOpen);
    EXPECT_EQ(navigator->top(), scan);
}

}  // namespace
