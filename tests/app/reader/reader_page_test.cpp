// The reader page: where the text stands, which audio a reading uses, events and answers
// that arrive after a swipe, saving the text's place, quoting a work, paging by keys.
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QVariantMap>

#include "config/app_config.h"
#include "platform/async/async.h"
#include "platform/event_bus/event_bus.h"
#include "platform/navigator/navigator.h"
#include "reader_fixture.h"
#include "store/home/detail_store.h"
#include "support/test_env.h"
#include "view/home/detail_page.h"
#include "view/home/widget/fill_sentence.h"
#include "view/home/widget/text_content.h"
#include "widget/zoomable_image.h"

using ferrolux_test::WaitUntil;
using Json = nlohmann::ordered_json;

namespace {

// A null argument leaves its field unset, which differs from setting an empty string; the row for
// an absent place depends on that.
AllWork at(const char* x, const char* y) {
    AllWork w;
    if (x) w.articleX = QString::fromUtf8(x);
    if (y) w.articleY = QString::fromUtf8(y);
    return w;
}

// DetailPage takes its works as a QList, while the fixture hands them out in a std::vector, so the
// range is copied across.
QList<AllWork> listOf(const std::vector<AllWork>& works) { return QList<AllWork>(works.begin(), works.end()); }

}  // namespace

// A small number is a share of the view and a larger one is pixels: "0.25" of 400 gives x 100,
// while "50" stays 50. The date mark acts as a lower bound on y, not as an offset: 0.05 × 800 = 40
// is raised to 120, but "500" still ends at 490 with the mark on.
TEST(ReaderRules, TextPositionFollowsPixelsFractionsAndBadValues) {
    struct Case {
        const char* x;
        const char* y;
        bool morning;
        QPointF expected;
    };
    const QSizeF view(400, 800);
    const std::vector<Case> cases = {
        {"0.25", "0.5", false, {100, 400}},
        {"50", "300", false, {50, 290}},   // pixels; y drawn 10 higher
        {"abc", "x1", false, {0, 528}},    // not numbers: left edge, 0.66 of the height
        {nullptr, nullptr, false, {0, 0}}, // absent: "0"
        {"0.1", "0.05", true, {40, 120}},  // the date mark keeps the top free
        {"0.1", "0.05", false, {40, 40}},
        {"0.1", "500", true, {40, 490}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x ? c.x : "-") + " " + (c.y ? c.y : "-"));
        // QPointF compares approximately, so products such as 0.66 × 800 need no rounding before
        // the comparison.
        EXPECT_EQ(DetailPage::textPosition(at(c.x, c.y), view, c.morning), c.expected);
    }
}

// The choice goes by the text, not by which files exist. Chinese text takes the Chinese file and
// falls back to the English one when the Chinese name is absent or empty. There is no fallback the
// other way: "hello" with a Chinese file alone gets an empty name.
TEST(ReaderRules, AReadingUsesTheAudioOfItsLanguage) {
    struct Case {
        const char* en;
        const char* zh;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"e.mp3", "z.mp3", "你好", "z.mp3"},
        {"e.mp3", nullptr, "你好", "e.mp3"},
        {"e.mp3", "", "你好", "e.mp3"},
        {"e.mp3", "z.mp3", "hello", "e.mp3"},
        {nullptr, "z.mp3", "hello", ""},
    };
    for (const Case& c : cases) {
        AllWork w;
        if (c.en) w.audioEn = QString::fromUtf8(c.en);
        if (c.zh) w.audioZh = QString::fromUtf8(c.zh);
        EXPECT_EQ(DetailPage::audioFileFor(w, QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
}

// The first segment is replaced wherever it occurs again, not just at the front, so "A,B,A"
// becomes "Demo,B,Demo". An empty path has nothing to keep and gives plain "Demo".
TEST(ReaderRules, QuotedWorksGoToDemo) {
    EXPECT_EQ(DetailPage::quotePath(QStringLiteral("高一,语文,课文")), QStringLiteral("Demo,语文,课文"));
    EXPECT_EQ(DetailPage::quotePath(QStringLiteral("A,B,A")), QStringLiteral("Demo,B,Demo"));
    EXPECT_EQ(DetailPage::quotePath(QString()), QStringLiteral("Demo"));
}

// Two name shapes carry an id, as the number after "myaudio_" or after "workid". A bare "work101"
// is not taken for one, so callers have to handle an empty result.
TEST(ReaderRules, SavedAudioNamesTellTheirWork) {
    EXPECT_EQ(DetailPage::workIdOfAudioFile(QStringLiteral("myaudio_16001_1_zh.mp3")), 16001);
    EXPECT_EQ(DetailPage::workIdOfAudioFile(QStringLiteral("voice_zhibei_emo_workid16007_zh.mp3")), 16007);
    EXPECT_FALSE(DetailPage::workIdOfAudioFile(QStringLiteral("work101_zh.mp3")).has_value());
}

// The translation is asked for on work 0 and the page moves to work 1 before the answer comes. The
// answer has to be tied to the work it was requested for; looking up the current index on arrival
// would overwrite the wrong text.
TEST_F(ReaderTest, ATranslationArrivingAfterASwipeLandsOnItsOwnWork) {
    logInDemo();
    DetailPage page(0, listOf(demoWorks({16003, 16002})));
    page.resize(480, 800);
    page.show();
    // Without this precondition a text already present would pass the later check, and the test
    // would prove nothing about the late answer.
    ASSERT_TRUE(page.store()->works.at(0).wenAnTran.value_or(QString()).isEmpty());
    s1().delay(QStringLiteral("^/api/Articles/"), 700, 1);
    bool done = false;
    // The coroutine gets its page and flag as parameters because those are copied into its frame.
    // Captures would stay in the lambda object and be valid for just as long as that object lives.
    auto translate = [](DetailPage* p, bool* flag) -> QCoro::Task<> {
        co_await p->onTranslate();
        *flag = true;
    };
    platform::fireAndForget(translate(&page, &done));
    // The event loop runs here so that the translation is under way before the key press, yet 150
    // is well short of the 700 delay, so the swipe falls between request and answer.
    QTest::qWait(150);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the new index can be checked at once.
    QApplication::sendEvent(&page, &down);
    EXPECT_EQ(page.currentIndex(), 1);
    // Waiting for the end of onTranslate, not for the text to appear, means the checks that
    // nothing else changed run after all of its own steps.
    ASSERT_TRUE(WaitUntil([&] { return done; }, 15000));
    EXPECT_FALSE(page.store()->works.at(0).wenAnTran.value_or(QString()).isEmpty());
    // This work came with a translation of its own; the late answer must leave it as it was.
    EXPECT_EQ(page.store()->works.at(1).wenAnTran, QStringLiteral("早起的鸟儿有虫吃。\n熟能生巧。"));
    EXPECT_FALSE(page.translationToggle());  // the toggle is the page's on screen, untouched
}

// The event carries a whole work, and the page finds the one to replace by id. The edit is for
// index 0 while index 1 is on screen, so a handler that used the current index would fail here.
TEST_F(ReaderTest, EditsArriveOnTheWorkWithTheSameIdWhereverItIs) {
    DetailPage page(0, listOf(demoWorks({16001, 16002})));
    page.resize(480, 800);
    page.show();
    page.goToPage(1);
    // This is a copy, so the edits below reach the page's store through the event and not by
    // aliasing.
    AllWork changed = page.store()->works.at(0);
    changed.wenAn = QStringLiteral("新的文字");
    changed.fontSize = 40;
    AllWork stranger;
    // No work in this reader has this id, so the second event must change nothing.
    stranger.id = 99999;
    stranger.wenAn = QStringLiteral("别人的");
    for (const AllWork& w : {changed, stranger})
        AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("type"), QStringLiteral("updateWenAn")},
                                                {QStringLiteral("work"), QVariant::fromValue(w)}});
    ASSERT_TRUE(WaitUntil([&] { return page.store()->works.at(0).wenAn == QStringLiteral("新的文字"); }, 15000));
    // The stranger's event is fired last, so seeing the first edit does not prove that the second
    // was handled. This pause gives it time to do harm before the checks.
    QTest::qWait(50);
    EXPECT_EQ(page.store()->works.at(0).fontSize, 40);
    EXPECT_EQ(page.store()->works.at(1).wenAn, QStringLiteral("The early bird catches the worm.\nPractice makes perfect."));
    // The page that was swiped away still has its text view, and an edit has to refresh that view
    // as well as the store, or a swipe back would show the old text.
    ASSERT_NE(page.textViewOf(16001), nullptr);
    EXPECT_EQ(page.textViewOf(16001)->shownText(), QStringLiteral("新的文字"));

    // A voice saved for the first work goes to it, not to the work on screen.
    AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("type"), QStringLiteral("audioSaved")},
                                            {QStringLiteral("fileName"), QStringLiteral("myaudio_16001_1_zh.mp3")}});
    // The file name is all the event offers: 16001 selects the work and the "_zh" ending selects
    // the Chinese audio field.
    ASSERT_TRUE(WaitUntil([&] { return page.store()->works.at(0).audioZh == QStringLiteral("myaudio_16001_1_zh.mp3"); }, 15000));
    EXPECT_EQ(page.store()->works.at(1).audioZh, QString());
}

// Dragging changes the local work at once, before the server has agreed. When the server refuses,
// the user must see the failure and no updateWenAn event may go out, since listeners would take
// the place as saved.
TEST_F(ReaderTest, ARefusedPositionSaveIsNotReportedAsSaved) {
    logInDemo();
    DetailPage page(0, listOf(demoWorks({16003})));  // another user's work
    page.resize(480, 800);
    page.show();
    int announced = 0;
    QObject owner;
    AppConfig::eventBus()->on(&owner, QStringLiteral("updateWenAn"), [&](const QVariant&) { ++announced; });

    // A long press that does not move sends nothing.
    page.beginTextDrag();
    // The end of a drag sends a request only if a move came in between; otherwise holding the text
    // still would save an unchanged place.
    run(page.endTextDrag());
    EXPECT_TRUE(apiRequests("PUT", "/api/PublishWork").empty());

    page.beginTextDrag();
    // The place is stored as shares of the page, written as text: 240 / 480 = "0.5" and 200 / 800
    // = "0.25". The store has them already during the drag, ahead of any save.
    page.moveTextDrag(QPointF(240, 200));
    EXPECT_EQ(page.store()->works.at(0).articleX, QStringLiteral("0.5"));
    EXPECT_EQ(page.store()->works.at(0).articleY, QStringLiteral("0.25"));
    run(page.endTextDrag());
    // One request shows that the refusal came from the server and that the page did not give up by
    // itself.
    EXPECT_EQ(apiRequests("PUT", "/api/PublishWork").size(), 1u);
    EXPECT_EQ(toast(), QStringLiteral("位置保存失败"));
    // A wrongly fired event may be delivered later than the toast, so it gets time to arrive
    // before the count is compared with zero.
    QTest::qWait(100);
    EXPECT_EQ(announced, 0);
    // The server still holds the place it had before, which is not even a number; the refused save
    // left no part behind.
    EXPECT_EQ(serverWork(16003).articleX, QStringLiteral("abc"));
}

TEST_F(ReaderTest, AnOwnPositionSaveIsStoredAndAnnounced) {
    logInDemo();
    DetailPage page(0, listOf(demoWorks({16002})));
    page.resize(400, 800);
    page.show();
    int announced = 0;
    QObject owner;
    AppConfig::eventBus()->on(&owner, QStringLiteral("updateWenAn"), [&](const QVariant&) { ++announced; });
    page.beginTextDrag();
    // On this 400 × 800 page the point becomes 100 / 400 = 0.25 and 600 / 800 = 0.75.
    page.moveTextDrag(QPointF(100, 600));
    run(page.endTextDrag());
    EXPECT_EQ(toast(), QStringLiteral("位置已保存"));
    // The announcement may come after the toast, so it is waited for here, whereas the refused
    // save could only be given a pause.
    ASSERT_TRUE(WaitUntil([&] { return announced == 1; }, 15000));
    // The work is read back from the server, because the page's own store had these values before
    // the save was sent.
    const AllWork stored = serverWork(16002);
    EXPECT_EQ(stored.articleX, QStringLiteral("0.25"));
    EXPECT_EQ(stored.articleY, QStringLiteral("0.75"));
}

// Quoting sends a copy request with a changed category path and must not apply that path to the
// work being read, neither in the page's store nor on the server.
TEST_F(ReaderTest, QuotingAWorkLeavesTheOriginalWhereItWas) {
    logInDemo();
    DetailPage page(0, listOf(demoWorks({16001})));
    run(page.onQuoteWork());
    EXPECT_EQ(toast(), QStringLiteral("复制到Demo成功"));
    const auto copies = apiRequests("POST", "/api/MyWorks/copyWork");
    // An ASSERT stops the test here when there is no request, so that the next line does not index
    // an empty list.
    ASSERT_EQ(copies.size(), 1u);
    // The recorded body is a string that itself contains JSON, hence the second parse. The path is
    // the work's own with its first segment swapped for "Demo".
    EXPECT_EQ(Json::parse(copies[0]["body"].get<std::string>())["MyWorkCategory"], "Demo,全部,第一单元");
    EXPECT_EQ(page.store()->works.at(0).myWorkCategory, QStringLiteral("阅读示例,全部,第一单元"));
    EXPECT_EQ(serverWork(16001).myWorkCategory, QStringLiteral("阅读示例,全部,第一单元"));
}

// The reader opens in the middle of three works, so the steps can run into both ends: Down at
// index 2 and Up at index 0 must stay put and not wrap round.
TEST_F(ReaderTest, KeysPageAndEscapeClosesTheReader) {
    platform::Navigator navigator;
    navigator.resize(480, 800);
    navigator.show();
    // A root page lies under the reader, so that Escape has something to go back to.
    navigator.replaceAll(new QWidget());
    auto* page = new DetailPage(1, listOf(demoWorks({16001, 16002, 16005})));
    // The QPointer turns null when the page is deleted, which is how the end of the test sees that
    // the reader has really gone.
    QPointer<DetailPage> guard(page);
    navigator.open(page, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    struct Step {
        int key;
        int expected;
    };
    for (const Step& s : {Step{Qt::Key_PageDown, 2}, Step{Qt::Key_Down, 2}, Step{Qt::Key_PageUp, 1}, Step{Qt::Key_Up, 0},
                          Step{Qt::Key_Up, 0}}) {
        QKeyEvent key(QEvent::KeyPress, s.key, Qt::NoModifier);
        QApplication::sendEvent(page, &key);
        EXPECT_EQ(page->currentIndex(), s.expected);
        EXPECT_EQ(page->store()->currentDetail()->id, page->store()->works.at(s.expected).id);
        // The banner belongs to each third page counted from 0. Of the indexes reached here, 2 and
        // 1 have none and 0 has one.
        EXPECT_EQ(page->store()->showBanner(), s.expected % 3 == 0);
    }
    // The pages next to the one on screen are ready, each over its own work's photo.
    ASSERT_TRUE(WaitUntil([&] { return page->pageView(1) != nullptr; }, 15000));
    ASSERT_NE(page->backgroundOf(0), nullptr);
    EXPECT_TRUE(page->backgroundOf(0)->address().endsWith(QStringLiteral("/reader16001.jpg")));
    EXPECT_TRUE(page->backgroundOf(1)->address().endsWith(QStringLiteral("/reader16002.jpg")));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page, &escape);
    // Deletion need not happen inside the key event, so it is polled for.
    ASSERT_TRUE(WaitUntil([&] { return !guard; }, 15000));
}

// The view is counted for the work the reader opens on, not for those reached by paging. Opening
// on 16001 and moving to 16003 counts nothing; opening on 16003 and moving to 16001 counts 16003
// once.
TEST_F(ReaderTest, OpeningCountsOneViewOfAnotherAuthorsWorkOnly) {
    logInDemo();
    {
        DetailPage own(0, listOf(demoWorks({16001, 16003})));
        own.goToPage(1);
    }
    // A request that should not exist cannot be waited for, so the test allows a fixed time for a
    // wrong one to show up.
    QTest::qWait(300);
    EXPECT_TRUE(apiRequests("PUT", "/api/MyWorks/AddViewCount/").empty());
    {
        DetailPage other(0, listOf(demoWorks({16003, 16001})));
        other.goToPage(1);
    }
    // The reader was destroyed at the end of the block above, and its count must still reach the
    // server.
    ASSERT_TRUE(WaitUntil([] { return apiRequests("PUT", "/api/MyWorks/AddViewCount/").size() == 1; }, 15000));
    EXPECT_EQ(apiRequests("PUT", "/api/MyWorks/AddViewCount/")[0]["decodedPath"], "/api/MyWorks/AddViewCount/16003/6");
}

// Tap and long press start with the same event and are told apart by time, so each half checks
// that the other's effect did not happen.
TEST_F(ReaderTest, ALongPressOnTheTextMovesItATapReadsTheLine) {
    logInDemo();
    DetailPage page(0, listOf(demoWorks({16002})));
    page.resize(400, 800);
    page.show();
    // The chips get their places once the window is laid out, so a point taken earlier could miss
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    TextContent* text = page.textViewOf(16002);
    ASSERT_NE(text, nullptr);
    QWidget* chips = text->sentences();
    ASSERT_TRUE(WaitUntil([&] { return !text->sentences()->chips().isEmpty() && chips->isVisible(); }, 15000));
    const QPoint onChip = text->sentences()->chips().first().box.center().toPoint();
    // The button state passed in is the one after the event: held for a press or a move, none for
    // a release. Global positions are derived from the local point so that both agree.
    auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(chips->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(chips, &e);
    };

    // A tap: the line is read once, nothing is saved.
    send(QEvent::MouseButtonPress, onChip, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, onChip, Qt::NoButton);
    ASSERT_TRUE(WaitUntil([&] { return !tts->spoken.isEmpty(); }, 15000));
    EXPECT_EQ(tts->spoken.first(), QStringLiteral("The early bird catches the worm."));
    // This outlasts the long-press time. If the release had not cancelled the pending long press,
    // it would take effect now and could lead to a save.
    QTest::qWait(DetailPage::kLongPressMs + 100);
    EXPECT_TRUE(apiRequests("PUT", "/api/PublishWork").empty());

    // A long press, then a move: the text follows and its place is saved as fractions.
    send(QEvent::MouseButtonPress, onChip, Qt::LeftButton);
    // The margin over the threshold makes sure the press has turned into a drag before the first
    // move arrives.
    QTest::qWait(DetailPage::kLongPressMs + 150);
    // The aim is the middle of the page, (200, 400) of 400 × 800, which must be saved as 0.5 and
    // 0.5. The event goes to the chip widget, so the point is first converted to its coordinates.
    const QPoint target = chips->mapFrom(&page, QPoint(200, 400));
    send(QEvent::MouseMove, target, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, target, Qt::NoButton);
    ASSERT_TRUE(WaitUntil([] { return apiRequests("PUT", "/api/PublishWork").size() == 1; }, 15000));
    EXPECT_EQ(page.store()->works.at(0).articleX, QStringLiteral("0.5"));
    EXPECT_EQ(page.store()->works.at(0).articleY, QStringLiteral("0.5"));
    ASSERT_TRUE(WaitUntil([] { return toast() == QStringLiteral("位置已保存"); }, 15000));
    EXPECT_EQ(tts->spoken.size(), 1);  // the long press read nothing
}

// A tap reaches pageTapped where no chips take it: on markdown, or on a chip text that is hidden.
// A word book stays out of it even with its text hidden, so hiding the text is not enough by
// itself.
TEST_F(ReaderTest, ATapOnAPageWithoutChipsGoesToTapToRead) {
    struct Case {
        qint64 work;
        bool hideWenan;
        bool reaches;
    };
    // 16001: a text of chips; 16004: markdown; 16005: a word book, where tapping is off.
    for (const Case& c : {Case{16001, true, true}, Case{16001, false, false}, Case{16004, false, true}, Case{16005, true, false}}) {
        SCOPED_TRACE(c.work);
        DetailPage page(0, listOf(demoWorks({c.work})), std::nullopt, c.hideWenan);
        page.resize(400, 800);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        std::optional<QPoint> tapped;
        QImage image;
        QObject::connect(&page, &DetailPage::pageTapped, [&](const QPoint& at, const QImage& img) { tapped = at, image = img; });
        QWidget* target = page.pageView(0);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(30, 60));
        // The click is handled before mouseClick returns, so the cases that expect no signal need
        // no waiting time.
        EXPECT_EQ(tapped.has_value(), c.reaches);
        if (c.reaches) {
            EXPECT_EQ(*tapped, QPoint(30, 60));
            // The signal hands over a picture of the whole page, 400 × 800, so the tapped point
            // can be used in it unchanged.
            EXPECT_EQ(image.size(), QSize(400, 800));
        }
    }
}

// The opener is replaced by one that records its arguments. The reader owns the scratch file: it
// must exist while the reader is open and be removed with it, so a receiver cannot rely on it for
// longer.
TEST_F(ReaderTest, QuotingTheTextHandsOverThePhotoInAScratchFileOfItsOwn) {
    std::optional<QString> file;
    QString base64, text;
    DetailPage::setQuoteTextOpener([&](QString b64, std::optional<QString> f, QString t) -> QWidget* {
        base64 = b64, file = f, text = t;
        return nullptr;
    });
    {
        DetailPage page(0, listOf(demoWorks({16001})));
        run(page.onQuoteText());
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(QFile::exists(*file));
        EXPECT_FALSE(base64.isEmpty());
        EXPECT_EQ(text, QStringLiteral("床前明月光，\n疑是地上霜。\n举头望明月，\n低头思故乡。"));
        QFile f(*file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The photo is handed over twice, as base64 and as a file, and both must hold the same
        // bytes.
        EXPECT_EQ(f.readAll().toBase64(), base64.toLatin1());
    }
    EXPECT_FALSE(QFile::exists(*file));  // gone with the reader
    // The opener outlives this test and its lambda refers to local variables, so it has to be
    // taken out before they go.
    DetailPage::setQuoteTextOpener({});
}
