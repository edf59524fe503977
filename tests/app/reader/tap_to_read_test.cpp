// Tap-to-read: the crop around a tap, the order of the recognition strategies against a
// scripted channel, taps the channel cannot read, and a real tap on a work's photo.
#include <QBuffer>
#include <QDir>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <QTest>

#include "config/app_config.h"
#include "main.h"
#include "platform/channel/binary_messenger.h"
#include "platform/channel/method_channel.h"
#include "platform/async/async.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "view/home/widget/detail_menu_btns_v2.h"
#include "widget/zoomable_image.h"
#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand_services.h"
#include "platform/plugins/text_recognition_channel.h"
#include "platform/plugins/text_recognizer.h"
#include "reader_fixture.h"
#include "store/home/detail_store.h"
#include "support/test_env.h"
#include "view/home/detail_page.h"
#include "view/home/widget/single_word_widget.h"

using ferrolux_test::WaitUntil;
using Crop = DetailStore::TapCrop;

namespace {

// A blank page is enough because the scripted channel looks at the size of a picture and not at
// its content. The fill is needed since a new QImage has undefined pixels.
QImage Page(int w, int h) {
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

// Gives null when there is no host or no card below it, which the tests use to tell that a tap
// opened nothing.
SingleWordWidget* WordCard() {
    QWidget* host = platform::DialogService::instance().host();
    return host ? host->findChild<SingleWordWidget*>() : nullptr;
}

// dismiss returns false once no dialog is left. Widgets waiting for deletion are then deleted at
// once, because WordCard would still find a card that is closed but not yet gone.
void CloseDialogs() {
    while (platform::DialogService::instance().dismiss()) {}
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The text-recognition channel answering from a script: each call takes the next reply
// ("!message" is an error) and records the size of the picture it was sent.
class ScriptedChannel {
public:
    // The handler captures this and the store is given the address of the messenger, so the object
    // must stay where it is for as long as taps may use it.
    explicit ScriptedChannel(QStringList replies) : _replies(std::move(replies)) {
        DetailStore::setVisionMessenger(&_messenger);
        platform::MethodChannel channel(&_messenger, platform::kTextRecognitionChannel);
        channel.setMethodCallHandler([this](const platform::MethodCall& call, std::unique_ptr<platform::MethodResult> r) {
            const auto& bytes = call.arguments.as<platform::EncodableMap>().at(platform::EncodableValue("image")).as<std::vector<uint8_t>>();
            sizes.push_back(QImage::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())).size());
            // A script that has run out answers with an empty text, which the store takes as
            // nothing read.
            const QString reply = _replies.isEmpty() ? QString() : _replies.takeFirst();
            // A held call has already used up its reply from the script. Its result is kept until
            // the test answers it by hand.
            if (holdReplies) {
                held.push_back(std::move(r));
                return;
            }
            // "!busy" turns into the error OCR_ERROR with the message "busy"; other replies are
            // sent as the text that was read.
            if (reply.startsWith(u'!')) r->error("OCR_ERROR", reply.mid(1).toStdString());
            else r->success(platform::EncodableValue(reply.toStdString()));
        });
    }
    // The store's messenger is set through a static call, so it has to be cleared before the one
    // in this object is destroyed.
    ~ScriptedChannel() { DetailStore::setVisionMessenger(nullptr); }
    std::vector<QSize> sizes;
    bool holdReplies = false;
    std::vector<std::unique_ptr<platform::MethodResult>> held;

private:
    platform::BinaryMessenger _messenger;
    QStringList _replies;
};

}  // namespace

TEST(TapCrop, CentredOnTheTapAndKeptInsideTheImage) {
    struct Case {
        int x, y, width, height, W, H;
        Crop expected;
    };
    // The corner is the tap less half the size: 500 - 100 = 400 and 400 - 25 = 375. At x = 10 the
    // left side would be -90, so it moves to 0 and the crop ends at 110. At x = 390 in a picture
    // 400 wide, 400 - 290 - 2 leaves 108. At y = 799 just 24 rows would remain, so the minimum of
    // 30 applies.
    const std::vector<Case> cases = {
        {500, 400, 200, 50, 1000, 800, {400, 375, 200, 50}},
        {10, 400, 200, 50, 1000, 800, {0, 375, 110, 50}},   // the left edge shortens it
        {390, 400, 200, 50, 400, 800, {290, 375, 108, 50}}, // the right edge, with a margin of 2
        {500, 790, 200, 50, 1000, 800, {400, 765, 200, 33}},
        {500, 799, 200, 50, 1000, 800, {400, 774, 200, 30}}, // never lower than 30
        {5, 5, 200, 50, 1000, 800, {0, 0, 105, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const Crop got = DetailStore::_adjustCropBounds(c.x, c.y, c.width, c.height, c.W, c.H);
        EXPECT_EQ(got, c.expected) << got.x << " " << got.y << " " << got.width << " " << got.height;
    }
}

// The first reading decides the width of the second crop. Chinese counts its characters plus one;
// English takes 22 pixels for each letter of the longest word, within 120 and 250, so ten letters
// give 220. The height is 40, and an empty line falls back to 100 x 50.
TEST(TapCrop, TheSecondPassFitsTheFirstLine) {
    struct Case {
        const char* line;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"你好吗", 76, 40},          // 4 x 16 x 1.2 = 76.8
        {"床前明月光", 80, 40},      // 115.2, at most 80
        {"the quick brown fox", 120, 40},  // "quick": 110, at least 120
        {"a remarkable day", 220, 40},      // "remarkable": 10 letters
        {"extraordinary", 250, 40},         // 286, at most 250
        {"", 100, 50},
    };
    for (const Case& c : cases) {
        // The tap lies far from the edges of the page, so the sizes are not shortened and show the
        // rule itself.
        const Crop got = DetailStore::_refinedCrop(QString::fromUtf8(c.line), 500, 400, 1000, 800);
        EXPECT_EQ(got.width, c.width) << c.line;
        EXPECT_EQ(got.height, c.height) << c.line;
        EXPECT_EQ(got.x, 500 - c.width / 2) << c.line;
    }
}

// The desktop runs in tablet mode: the first crop is 200 wide.
class TapToRead : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        registerPageFactories();  // as the root view does: the reader's store shows the word card
        // The flag is static, so its old value is kept for TearDown to put back.
        _tablet = std::exchange(AppConfig::tabletMode, true);
    }
    // Dialogs are closed while the base fixture is still set up, before its own TearDown runs.
    void TearDown() override {
        AppConfig::tabletMode = _tablet;
        CloseDialogs();
        ReaderTest::TearDown();
    }
    bool _tablet = false;
};

// The store tries the crop as it is, then preprocessed, then enlarged, and stops at the first
// text. A reading of two Chinese characters is final; the longer ones here are followed by a
// narrower crop around the same tap.
TEST_F(TapToRead, StrategiesRunInOrderUntilOneReadsAndTheSecondPassIsNarrower) {
    struct Case {
        const char* name;
        QStringList replies;
        std::vector<QSize> sizes;  // of the pictures sent, in order
        QString word;              // on the card and spoken
    };
    // In the second case the error and the empty text both lead on to the next strategy, and the
    // third picture is 200 x 1.2 = 240 by 50 x 1.2 = 60. "Hello world" gives 5 x 22 = 110 for its
    // longest word, raised to the minimum of 120. An empty word in a case means that no single
    // word is fixed in advance.
    const std::vector<Case> cases = {
        {"two Chinese characters need no second pass", {"你好"}, {{200, 50}}, QString()},
        {"preprocessed, then enlarged by 1.2", {"!busy", "", "你好"}, {{200, 50}, {200, 50}, {240, 60}}, QString()},
        {"English goes through the second pass", {"Hello world", "world"}, {{200, 50}, {120, 40}}, "world"},
        {"Chinese of three goes through it", {"你好吗", "好"}, {{200, 50}, {76, 40}}, "好"},
        {"an empty second pass keeps the first reading", {"apple", ""}, {{200, 50}, {120, 40}}, "apple"},
        {"text starting with Error: is no reading", {"Error: x", "", ""}, {{200, 50}, {200, 50}, {240, 60}}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new channel for each case starts with a fresh script and an empty list of sizes.
        ScriptedChannel channel(c.replies);
        tts->spoken.clear();
        DetailStore store;
        run(store.onTapDown(500, 400, Page(1000, 800)));
        EXPECT_EQ(channel.sizes, c.sizes);
        // The tap falls in the middle of two characters, so either of them is accepted. The other
        // cases without a word are about the pictures sent, which were compared above.
        if (c.word.isEmpty() && c.replies.first() == "你好") {
            EXPECT_EQ(tts->spoken.size(), 1);
            EXPECT_TRUE(store.resultText() == "你" || store.resultText() == "好") << store.resultText().toStdString();
        } else if (!c.word.isEmpty()) {
            EXPECT_EQ(store.resultText(), c.word);
            EXPECT_EQ(tts->spoken, QStringList{c.word});
            ASSERT_NE(WordCard(), nullptr);
            EXPECT_EQ(WordCard()->askedWord(), c.word);
        }
        EXPECT_FALSE(platform::DialogService::instance().isLoading());
        // A card left open would be found by WordCard in the next case.
        CloseDialogs();
    }
}

// When all three strategies fail with an error, the user sees the message of the engine. When they
// merely find nothing, a fixed text is shown.
TEST_F(TapToRead, ATapNothingCouldReadSaysWhyAndOpensNothing) {
    struct Case {
        QStringList replies;
        QString toast;
    };
    for (const Case& c : {Case{{"!Failed to create OCR engine", "!Failed to create OCR engine", "!Failed to create OCR engine"},
                               "Failed to create OCR engine"},
                          Case{{"", "", ""}, QStringLiteral("未识别到文字")}}) {
        ScriptedChannel channel(c.replies);
        tts->spoken.clear();
        DetailStore store;
        run(store.onTapDown(500, 400, Page(1000, 800)));
        // The same error three times does not cut the attempts short.
        EXPECT_EQ(channel.sizes.size(), 3u);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_TRUE(tts->spoken.isEmpty());
        EXPECT_EQ(store.resultText(), QString());
        EXPECT_EQ(WordCard(), nullptr);
        EXPECT_FALSE(platform::DialogService::instance().isLoading());
    }
}

TEST_F(TapToRead, CropsStayInsideTheImageAndSmallOrBusyTapsAreIgnored) {
    ScriptedChannel channel({"", "", ""});
    DetailStore store;
    run(store.onTapDown(999, 799, Page(1000, 800)));  // the crop reaches past the corner
    ASSERT_FALSE(channel.sizes.empty());
    // The crop starts at 999 - 100 = 899 and 799 - 25 = 774. Its width is 1000 - 899 - 2 = 99. Its
    // height of 30 would end at 804, so the picture sent is cut to the 26 rows that exist.
    EXPECT_EQ(channel.sizes.front(), QSize(99, 26));

    channel.sizes.clear();
    // A page 29 pixels wide is too small to read, and a tap may also come without a picture.
    // Neither may reach the channel.
    run(store.onTapDown(10, 10, Page(29, 200)));
    run(store.onTapDown(10, 10, std::nullopt));
    EXPECT_TRUE(channel.sizes.empty());

    channel.holdReplies = true;
    // The task is kept and not awaited, so the first tap stays open at the channel while the
    // second one arrives.
    auto first = store.onTapDown(500, 400, Page(1000, 800));
    ASSERT_TRUE(WaitUntil([&] { return channel.sizes.size() == 1; }));
    run(store.onTapDown(100, 100, Page(1000, 800)));  // while the first is read: ignored
    EXPECT_EQ(channel.sizes.size(), 1u);
    // Holding must end before the first call is answered. The empty answer makes the store try its
    // other strategies, and their calls would otherwise wait for ever.
    channel.holdReplies = false;
    channel.held.front()->success(platform::EncodableValue(std::string("")));
    channel.held.clear();
    run(std::move(first));
    // The tap must count as finished even though nothing was read, or later taps would be ignored.
    EXPECT_FALSE(store.tapRunning());
}

// The real engine behind the real channel handler: a tap on a printed word of a work's photo
// opens that word's card and reads it aloud.
TEST_F(TapToRead, ATapOnAPrintedWordOfAWorksPhotoOpensItsCard) {
    // The recognizer and the messenger are shared beyond this test, so both are taken back at its
    // end.
    platform::Services::provide<platform::TextRecognizer>(platform::makeOnDemandTextRecognizer());
    platform::BinaryMessenger messenger;
    platform::installTextRecognitionChannel(&messenger);
    DetailStore::setVisionMessenger(&messenger);

    // 16002's photo: 1280 x 720, "The early bird" in DejaVu Sans of 56 px, left edge at 120,
    // baseline at 160; the page shows it at half size.
    DetailPage page(0, QList<AllWork>{demoWorks({16002}).front()}, std::nullopt, true);
    // Half of 1280 x 720, which is why the position of the tap is divided by two below.
    page.resize(640, 360);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // A tap reads the picture on screen: it must have come.
    ASSERT_TRUE(WaitUntil([&] { return page.backgroundOf(0) && page.backgroundOf(0)->hasImage(); }, 15000));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    const QFontMetrics m(font);
    // The middle of "early" lies after the left edge, the width of "The " with its space, and half
    // the word. Measuring with the same font avoids fixed numbers. The height is half an x-height
    // above the baseline.
    const int wordMiddle = 120 + m.horizontalAdvance(QStringLiteral("The ")) + m.horizontalAdvance(QStringLiteral("early")) / 2;
    const QPoint tap(wordMiddle / 2, (160 - m.xHeight() / 2) / 2);
    // The click goes through the page's own mouse handling, where the tests above call the store
    // directly.
    QTest::mouseClick(page.pageView(0), Qt::LeftButton, {}, tap);
    // Real recognition takes far longer than the script. If no card comes, the toast printed here
    // tells why.
    ASSERT_TRUE(WaitUntil([&] { return WordCard() != nullptr; }, 30000)) << toast().toStdString();
    EXPECT_EQ(WordCard()->askedWord(), QStringLiteral("early"));
    EXPECT_EQ(tts->spoken.value(0), QStringLiteral("early"));
    // Cleared before the local messenger goes out of scope.
    DetailStore::setVisionMessenger(nullptr);
    platform::Services::remove<platform::TextRecognizer>();
}

// Screens of tap-to-read and the AI menu for a look: FERROLUX_SHOTS_DIR names the folder.
TEST_F(TapToRead, ScreensForALook) {
    const QString dir = qEnvironmentVariable("FERROLUX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "FERROLUX_SHOTS_DIR not set";
    QDir().mkpath(dir);
    logInDemo();
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
    platform::Services::provide<platform::TextRecognizer>(platform::makeOnDemandTextRecognizer());
    platform::BinaryMessenger messenger;
    platform::installTextRecognitionChannel(&messenger);
    DetailStore::setVisionMessenger(&messenger);
    ShotWindow shots(QSize(960, 540));
    QWidget& window = *shots.window();
    platform::Navigator* navigator = shots.navigator();
    auto* page = new DetailPage(0, QList<AllWork>{demoWorks({16002}).front()}, std::nullopt, true);
    // Without a transition the first screen shows the page in its final place.
    navigator->open(page, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    ASSERT_TRUE(WaitUntil([&] { return page->backgroundOf(0) && page->backgroundOf(0)->hasImage(); }, 15000));
    QTest::qWait(400);
    window.grab().save(dir + QStringLiteral("/tap-menu.png"));
    // At 960 x 540 the photo is shown at three quarters of its size, so this is its point (312,
    // 144).
    QTest::mouseClick(page->pageView(0), Qt::LeftButton, {}, QPoint(234, 108));  // the middle of "early"
    ASSERT_TRUE(WaitUntil([&] { return WordCard() != nullptr; }, 30000));
    QTest::qWait(600);
    window.grab().save(dir + QStringLiteral("/tap-word-card.png"));
    CloseDialogs();
    auto* menu = page->findChild<DetailMenuBtnsV2*>();
    ASSERT_NE(menu, nullptr);
    platform::fireAndForget(menu->_handleLearningPoint(), "shots");
    // The result is not checked: after at most 15 seconds the screen is taken with whatever is
    // there.
    WaitUntil([&] { return !GlobalStore::getInstance().ttsRequestStore()->aiAnswer().isEmpty(); }, 15000);
    QTest::qWait(800);
    window.grab().save(dir + QStringLiteral("/ai-answer.png"));
    CloseDialogs();
    QTest::qWait(100);
    menu = page->findChild<DetailMenuBtnsV2*>();  // the answer's record made the reader build a new menu
    ASSERT_NE(menu, nullptr);
    menu->_showAnswer();
    QTest::qWait(600);
    window.grab().save(dir + QStringLiteral("/ai-content.png"));
    CloseDialogs();
    DetailStore::setVisionMessenger(nullptr);
    platform::Services::remove<platform::TextRecognizer>();
}
