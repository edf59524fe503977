// The reader store's server actions against the development server: the word book, picture
// drawing, translation failures, requests about works without an id, moving a work.
#include <QDateTime>
#include <QSet>
#include <QTest>
#include <QVariantMap>

#include "config/app_config.h"
#include "models/to_work.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/navigator/navigator.h"
#include "reader_fixture.h"
#include "store/home/detail_store.h"
#include "support/test_env.h"
#include "utils/sp_util.h"

using ferrolux_test::WaitUntil;
using Json = nlohmann::ordered_json;

namespace {
// The category's last segment names the word book; callers that need another list overwrite cate.
ToWork entry(const QString& text) {
    ToWork t;
    t.userId = 1;
    t.wenAn = text;
    t.wenAnTran = QString();
    t.cate = QStringLiteral("阅读示例,全部,单词本");
    return t;
}
}  // namespace

// The local mark that stops a second sending may be written after the server has accepted, not
// before. Written earlier, it would make the retry after a failure do nothing, and the word would
// be lost.
TEST_F(ReaderTest, AFailedWordBookAdditionIsSentAgainAndNeverReportsSuccess) {
    logInDemo();
    // The time in the word makes it new on each run, so a mark kept from an earlier run cannot
    // suppress the first request.
    const QString word = QStringLiteral("wordbook-%1").arg(QDateTime::currentMSecsSinceEpoch());
    DetailStore store;
    // The canned refusal serves one request; the second attempt below gets the development
    // server's real answer.
    answer(QStringLiteral("^/api/PublishWork/addTextToWork"), Json{{"code", 5}, {"msg", "busy"}, {"data", nullptr}}, 1);
    run(store.addTextToWork(entry(word), true));
    EXPECT_EQ(toast(), QStringLiteral("更新失败"));
    EXPECT_EQ(apiRequests("POST", "/api/PublishWork/addTextToWork").size(), 1u);
    // Nothing is kept under the text itself, and no mark for the failed addition.
    EXPECT_FALSE(SPUtil::instance()->getValue(word).has_value());
    EXPECT_FALSE(SPUtil::instance()->getValue(DetailStore::wordBookKey(word)).has_value());

    run(store.addTextToWork(entry(word), true));
    EXPECT_EQ(apiRequests("POST", "/api/PublishWork/addTextToWork").size(), 2u);  // retried
    EXPECT_EQ(toast(), QStringLiteral("添加成功"));
    // The mark is kept under the derived key, and the next line makes sure that the bare text is
    // still not used as a key.
    EXPECT_TRUE(SPUtil::instance()->getValue(DetailStore::wordBookKey(word)).has_value());
    EXPECT_FALSE(SPUtil::instance()->getValue(word).has_value());

    // Once accepted, the same text is not sent again, for any category.
    platform::DialogService::instance().toast(QString(), 1);
    ToWork other = entry(word);
    other.cate = QStringLiteral("阅读示例,全部,重点句子");
    // The key is computed from the text alone, so a different category finds the same mark and the
    // request count stays at 2.
    run(store.addTextToWork(other, false));
    EXPECT_EQ(apiRequests("POST", "/api/PublishWork/addTextToWork").size(), 2u);
    // The earlier toast was replaced by an empty one, so the success text could appear here only
    // if this call had shown it.
    EXPECT_NE(toast(), QStringLiteral("添加成功"));
}

// Any text a user selects can end up as a key in shared settings. The prefix and the hash keep it
// from matching another setting's name, such as the first entry here.
TEST_F(ReaderTest, WordBookKeysAreNamespacedHashesWhateverTheText) {
    const QStringList texts = {QStringLiteral("__USERDATAKEY__"), QStringLiteral("../../etc"), QString(), QStringLiteral("苹果 apple")};
    QSet<QString> keys;
    for (const QString& t : texts) {
        const QString key = DetailStore::wordBookKey(t);
        EXPECT_TRUE(key.startsWith(QStringLiteral("__WORDBOOK__"))) << key.toStdString();
        // Each string contains the empty string, so that entry is left out of the check for raw
        // text.
        EXPECT_FALSE(key.contains(t) && !t.isEmpty()) << key.toStdString();
        keys.insert(key);
    }
    // Equal sizes mean that no two texts share a key, the empty one included.
    EXPECT_EQ(keys.size(), texts.size());
}

// An address is returned when the code is 0 and data is present. The second row has text in data
// along with a failure code, and that text must not be used as an address; the third succeeds
// without data and also gives an empty string.
TEST_F(ReaderTest, ImageGenGivesTheAddressOnlyForASuccess) {
    struct Case {
        Json reply;
        QString expected;
    };
    const std::vector<Case> cases = {
        {Json{{"code", 0}, {"msg", "ok"}, {"data", "https://x.localhost/aiimages/1.png"}}, QStringLiteral("https://x.localhost/aiimages/1.png")},
        {Json{{"code", 3}, {"msg", "refused"}, {"data", "内容不合规"}}, QString()},
        {Json{{"code", 0}, {"msg", "ok"}, {"data", nullptr}}, QString()},
    };
    DetailStore store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        answer(QStringLiteral("^/api/Alicloud/ImageGen"), c.reply, 1);
        EXPECT_EQ(run(store.imageGen(QStringLiteral("a red kite"), QStringLiteral("阅读示例,全部,AI图片"), QStringLiteral("gpt"))), c.expected);
    }
}

TEST_F(ReaderTest, AFailedTranslationIsReportedAsAFailure) {
    DetailStore store;
    answer(QStringLiteral("^/api/Translate"), Json{{"code", 2}, {"msg", "quota"}, {"data", "quota exceeded"}}, 1);
    // On failure the result carries the input text with ok set to false, so a caller has to look
    // at ok: the text alone does not tell a failure from a word that stayed the same.
    const TranslationResult refused = run(store.instantTranslateResult(QStringLiteral("苹果")));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, QStringLiteral("苹果"));  // the text as it was, never the server's message
    // The loading mark has to be cleared on the failure path too, or it would stay over the
    // screen.
    EXPECT_FALSE(platform::DialogService::instance().isLoading());

    // The canned refusal is used up, so the same call now gets a real translation.
    const TranslationResult fine = run(store.instantTranslateResult(QStringLiteral("苹果")));
    EXPECT_TRUE(fine.ok);
    EXPECT_EQ(fine.text, QStringLiteral("[en] 苹果"));
}

// The actions run against an empty list and then against one work without an id. Both must end
// quietly with an empty or false result and without reading a first element that is not there.
TEST_F(ReaderTest, NothingIsSentAboutAWorkWithoutAnId) {
    AllWork noId;
    // The work does have a text, so the missing id is what has to stop the translation.
    noId.wenAn = QStringLiteral("没有编号的作品");
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "no works" : "a work without an id");
        DetailStore store;
        if (!empty) store.works.append(noId);
        run(store.updateViewCount());
        EXPECT_EQ(run(store.translate()), QString());
        EXPECT_FALSE(run(store.changeCate(QStringLiteral("阅读示例,全部,第二单元"))));
    }
    // GET is not among the methods checked; the rule here is about requests that could change
    // something.
    for (const char* method : {"PUT", "POST", "DELETE"}) EXPECT_TRUE(apiRequests(method, "/api/").empty()) << method;
}

// Another page can be opened while the server is still answering, so the reader to close is given
// by pointer. Popping the top page would close the wrong one.
TEST_F(ReaderTest, AMoveClosesItsReaderByIdentityAndAnnouncesTheWork) {
    logInDemo();
    platform::Navigator navigator;
    navigator.resize(400, 600);
    auto* home = new QWidget();
    navigator.replaceAll(home);
    auto* reader = new QWidget();
    navigator.open(reader, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    auto* above = new QWidget();  // a page opened over the reader meanwhile
    navigator.open(above, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    // Both pages are watched, since the test has to tell which of the two was deleted.
    QPointer<QWidget> readerGuard(reader), aboveGuard(above);

    DetailStore store;
    store.works.append(serverWork(16009));
    std::optional<QVariantMap> announced;
    QObject owner;
    AppConfig::eventBus()->on(&owner, QStringLiteral("categoryChanged"), [&](const QVariant& e) { announced = e.toMap(); });
    EXPECT_TRUE(run(store.changeCate(QStringLiteral("阅读示例,全部,第二单元"), reader)));
    // The event and the deletion may both come after changeCate has returned, in either order, so
    // they are awaited together.
    ASSERT_TRUE(WaitUntil([&] { return announced.has_value() && !readerGuard; }, 15000));
    EXPECT_TRUE(aboveGuard);  // the top page stays
    EXPECT_EQ(announced->value(QStringLiteral("workId")).toLongLong(), 16009);
    EXPECT_EQ(serverWork(16009).myWorkCategory, QStringLiteral("阅读示例,全部,第二单元"));
}

// A refusal must leave the page, the server's category and the user's place in the reader
// unchanged; the false result and the toast are the signs of it.
TEST_F(ReaderTest, AMoveTheServerRefusesKeepsTheReaderOpen) {
    logInDemo();
    platform::Navigator navigator;
    navigator.replaceAll(new QWidget());
    auto* reader = new QWidget();
    navigator.open(reader, platform::RouteOptions().withTransition(platform::RouteTransition::None));
    QPointer<QWidget> readerGuard(reader);
    DetailStore store;
    store.works.append(serverWork(16003));  // another user's work
    EXPECT_FALSE(run(store.changeCate(QStringLiteral("阅读示例,全部,第二单元"), reader)));
    EXPECT_EQ(toast(), QStringLiteral("更新失败"));
    // Closing may be delayed, so the reader gets time to disappear before it is checked that it
    // did not.
    QTest::qWait(300);
    EXPECT_TRUE(readerGuard);
    EXPECT_EQ(serverWork(16003).myWorkCategory, QStringLiteral("阅读示例,全部,第三单元"));
}
