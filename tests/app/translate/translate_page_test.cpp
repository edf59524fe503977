// The Translate tab against a devserver: the default category path, what Save sends, and
// that a translation never outlives the text it was made from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "models/main/user_info.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "services/api_cache_service.h"
#include "store/global_store.h"
#include "support/app_services.h"
#include "support/devserver_instance.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "tools/user_tools.h"
#include "app/speech/fake_tts.h"
#include "platform/engine/services.h"
#include "widget/svg_icon_button.h"
#include "view/translate_ai/translate_page.h"
#include "view/publish/cate_widget.h"
#include "store/publish/cate_widget_store.h"

namespace {

using ferrolux_test::WaitUntil;
using Json = nlohmann::json;

// The path is grade, subject and kind joined by commas. Chinese is judged by its characters: 你好
// has two and is filed as a word, 你好吗 has three and is a key sentence. English is judged by the
// pieces between blanks: "good morning" gives two and is a word, "good morning teacher" gives
// three and is a sentence.
TEST(TranslateDefaultPath, KindFollowsLanguageAndLength) {
    struct Case {
        const char* source;
        // Without a grade the path begins with the text "null". The page's own default path
        // carries the same mark when the grade is unknown.
        std::optional<QString> grade;
        const char* path;
    } cases[] = {
        {"你好", QStringLiteral("一年级"), "一年级,语文,单词本"},
        {"你好吗", QStringLiteral("一年级"), "一年级,语文,重点句子"},
        {"good morning", QStringLiteral("三年级"), "三年级,英文,单词本"},
        {"good morning teacher", QStringLiteral("三年级"), "三年级,英文,重点句子"},
        {"good  morning", QStringLiteral("三年级"), "三年级,英文,重点句子"},  // two blanks: an empty piece between
        {"apple", std::nullopt, "null,英文,单词本"},
        {"苹果", std::nullopt, "null,语文,单词本"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslatePage::defaultPathFor(QString::fromUtf8(c.source), c.grade), QString::fromUtf8(c.path)) << c.source;
    }
}

// One server serves the whole suite, while each test gets a new page. Requests of earlier tests
// therefore stay in the server's log, and a test has to note lastSeq() before an action and look
// only at what follows.
class TranslatePageTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { ferrolux_test::StartAppWithServer(_server, QStringLiteral("tr1")); }

protected:
    void SetUp() override {
        // The user, the grade and the grade list are process-wide and changed by tests, so they
        // are set again each time, before the page is made.
        ferrolux_test::UseOnlyServer(*_server);
        UserInfo user;
        user.id = 7;
        user.name = QStringLiteral("pupil7");
        UserTools::instance()->setUserData(user);
        // Id 1 is 一年级 in the list below, which is where the first part of the default path comes
        // from.
        UserTools::instance()->setPublishGradeId(1);
        GlobalStore::getInstance().gradeList = {IdNameModel(1, QStringLiteral("一年级")), IdNameModel(2, QStringLiteral("二年级"))};
        page = std::make_unique<TranslatePage>();
        page->resize(420, 800);
        // The page has to be shown: a child widget such as the result panel reports isVisible()
        // only when its parents are visible too.
        page->show();
    }
    void TearDown() override {
        // The page goes first. A loading overlay belongs to the shared dialog service and would
        // otherwise stay up for the next test.
        page.reset();
        platform::DialogService::instance().dismissLoading();
    }

    // Replaces the whole text: everything is selected, so the first key press overwrites it. An
    // empty string sends no key and leaves the old text in place.
    void type(const QString& text) {
        page->sourceField()->setFocus();
        page->sourceField()->selectAll();
        // One key press per character, as a keyboard or an input method delivers them.
        for (QChar ch : text) {
            // The key code does not matter here, since the edit field inserts the text carried by
            // the event.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(page->sourceField(), &press);
        }
    }
    // Clicks and waits for the end of the translation, successful or not. A failed ASSERT here
    // leaves only this helper; the calling test goes on.
    void clickTranslate() {
        const long before = _server->lastSeq();
        page->findChild<QPushButton*>(QStringLiteral("translateButton"))->click();
        // Both conditions are needed: before the request has gone out nothing may be loading yet,
        // and once it is logged the reply may still be on its way.
        ASSERT_TRUE(WaitUntil([&] { return !requests("/api/Translate", before).empty() && !platform::DialogService::instance().isLoading(); }, 15000));
    }
    // The bodies of requests whose decoded path starts with `path`, after `since`.
    std::vector<Json> requests(const std::string& path, long since = 0) {
        std::vector<Json> out;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        for (auto& e : _server->requests(since))
            if (e.value("decodedPath", "").rfind(path, 0) == 0) out.push_back(e);
        return out;
    }
    // Returns the body of the last save sent by this click, or a null value when none arrived. It
    // uses EXPECT because ASSERT cannot be used in a function that returns a value.
    Json saveAndReadBody() {
        const long before = _server->lastSeq();
        page->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
        EXPECT_TRUE(WaitUntil([&] { return !requests("/api/PublishWork/addTextToWork", before).empty(); }, 15000));
        auto saves = requests("/api/PublishWork/addTextToWork", before);
        if (saves.empty()) return Json();
        // Gives the page time to handle the reply as well. The result is not checked, so a caller
        // that depends on the outcome waits for its own sign of it.
        WaitUntil([] { return !platform::DialogService::instance().isLoading(); }, 5000);
        return Json::parse(saves.back().value("body", std::string("null")));
    }

    std::unique_ptr<TranslatePage> page;
    // Static because SetUpTestSuite fills it before any test object exists.
    static std::unique_ptr<ferrolux_test::DevserverInstance> _server;
};
std::unique_ptr<ferrolux_test::DevserverInstance> TranslatePageTest::_server;

TEST_F(TranslatePageTest, SaveSendsTheShownTranslationIntoTheDefaultPathAndEmptiesThePage) {
    // Far more than two Chinese characters, so the default path ends in 重点句子.
    type(QStringLiteral("春眠不觉晓，处处闻啼鸟。"));
    clickTranslate();
    const QString shown = page->resultField()->toPlainText();
    EXPECT_EQ(shown, QStringLiteral("Spring sleep knows no dawn; birds sing everywhere."));
    EXPECT_TRUE(page->resultPanel()->isVisible());
    EXPECT_EQ(page->checkboxLabel()->text(), QStringLiteral("默认路径(一年级,语文,重点句子)"));

    // Noted here as well, because the helper returns only the body and the query is checked
    // afterwards.
    const long before = _server->lastSeq();
    const Json body = saveAndReadBody();
    // The whole object is compared, so an additional field fails the test too. The order of the
    // keys does not matter.
    EXPECT_EQ(body, Json::parse(R"({"userId": 7, "wenAn": "春眠不觉晓，处处闻啼鸟。",
        "wenAnTran": "Spring sleep knows no dawn; birds sing everywhere.", "cate": "一年级,语文,重点句子"})"));
    auto saves = requests("/api/PublishWork/addTextToWork", before);
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back()["query"].value("userLang", ""), "zh");
    // The page is emptied after the reply, which can be later than the moment the request was
    // logged. Once the source is empty, the rest is read without waiting.
    ASSERT_TRUE(WaitUntil([&] { return page->sourceText().isEmpty(); }));
    EXPECT_TRUE(page->sourceField()->toPlainText().isEmpty());
    EXPECT_TRUE(page->translation().isEmpty());
    EXPECT_FALSE(page->resultPanel()->isVisible());
}

TEST_F(TranslatePageTest, ASourceChangedAfterTranslatingIsSavedWithoutTheOldTranslation) {
    type(QStringLiteral("apple"));
    clickTranslate();
    ASSERT_FALSE(page->resultField()->toPlainText().isEmpty());
    // Typing alone has to drop the old translation; no new one is requested before the save.
    type(QStringLiteral("banana tree"));
    EXPECT_TRUE(page->translation().isEmpty());
    EXPECT_FALSE(page->resultPanel()->isVisible());
    const Json body = saveAndReadBody();
    EXPECT_EQ(body.value("wenAn", ""), "banana tree");
    // The "?" tells a missing field from an empty one: the field has to be sent, and sent empty.
    EXPECT_EQ(body.value("wenAnTran", "?"), "");
    // "banana tree" has two pieces, so it still counts as a word.
    EXPECT_EQ(body.value("cate", ""), "一年级,英文,单词本");
}

TEST_F(TranslatePageTest, AFailedTranslationKeepsTheResultAndIsNeverSaved) {
    // Two ways to fail: a reply with HTTP status 200 whose body carries a non-zero code, and a
    // plain HTTP error. The page has to treat both alike.
    const struct {
        const char* name;
        std::function<void()> fault;
    } faults[] = {
        {"refused reply", [&] { ASSERT_TRUE(_server->failWithBody("^/api/Translate", 200, Json{{"code", 1}, {"msg", "翻译服务繁忙"}, {"data", nullptr}})); }},
        {"server error", [&] { ASSERT_TRUE(_server->fail("^/api/Translate", 500)); }},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        // The first translation of each round must succeed, so nothing may be left of the round
        // before.
        ASSERT_TRUE(_server->clearFaults());
        type(QStringLiteral("你好"));
        clickTranslate();
        // The text is not changed between the two clicks, so this result still belongs to it and
        // has to survive the failure.
        const QString before = page->resultField()->toPlainText();
        f.fault();
        clickTranslate();
        EXPECT_EQ(page->resultField()->toPlainText(), before);
        ASSERT_TRUE(_server->clearFaults());
    }
    // Now with nothing translated for the current text: a failure must not become the translation.
    type(QStringLiteral("谢谢"));
    ASSERT_TRUE(_server->failWithBody("^/api/Translate", 200, Json{{"code", 1}, {"msg", "翻译服务繁忙"}, {"data", nullptr}}));
    clickTranslate();
    // Typing 谢谢 has already removed the earlier result, so anything found here could only come
    // from the refused reply.
    EXPECT_TRUE(page->translation().isEmpty());
    EXPECT_FALSE(page->resultPanel()->isVisible());
    ASSERT_TRUE(_server->clearFaults());
    const Json body = saveAndReadBody();
    EXPECT_EQ(body.value("wenAn", ""), "谢谢");
    EXPECT_EQ(body.value("wenAnTran", "?"), "");
}

TEST_F(TranslatePageTest, WithoutAKnownGradeSaveAsksForACategoryAndSendsNothing) {
    // Changed after the page was made, so the test also needs the page to look the grade up later
    // than its construction.
    UserTools::instance()->setPublishGradeId(99);  // not in the grade list
    type(QStringLiteral("你好"));
    const long before = _server->lastSeq();
    page->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    // The sheet opening shows that the page has decided how to save.
    EXPECT_TRUE(WaitUntil([] { return qobject_cast<CateWidget*>(platform::DialogService::instance().topDialog()) != nullptr; }, 15000));
    // The missing grade shows as "null" in the path itself, while the label leaves the path out
    // and the pupil never sees that word.
    EXPECT_TRUE(page->defaultPath().contains(QStringLiteral("null")));
    EXPECT_EQ(page->checkboxLabel()->text(), QStringLiteral("默认路径"));
    EXPECT_TRUE(requests("/api/PublishWork/addTextToWork", before).empty());
    auto* sheet = qobject_cast<CateWidget*>(platform::DialogService::instance().topDialog());
    ASSERT_NE(sheet, nullptr) << "the category sheet opens";
    EXPECT_EQ(page->sourceText(), QStringLiteral("你好"));
    // The sheet belongs to the shared dialog service and would otherwise still be on top in the
    // next test.
    sheet->_close();
}

TEST_F(TranslatePageTest, TheCategorySheetFilesTheTextUnderTheChosenKeySentencePath) {
    type(QStringLiteral("你好"));
    // The grade is known here, so the sheet opens because the default path is switched off and not
    // because it is incomplete.
    page->_setSaveToDefault(false);
    page->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    auto* sheet = qobject_cast<CateWidget*>(platform::DialogService::instance().topDialog());
    ASSERT_NE(sheet, nullptr);
    // The categories are loaded after the sheet opens, and saving before they arrive would leave
    // no category to file under.
    ASSERT_TRUE(WaitUntil([&] { return !sheet->store()->detailList().isEmpty(); }));
    const long before = _server->lastSeq();
    sheet->_save();
    ASSERT_TRUE(WaitUntil([&] { return !requests("/api/PublishWork/addTextToWork", before).empty(); }));
    const Json body = Json::parse(requests("/api/PublishWork/addTextToWork", before).back().value("body", std::string("{}")));
    EXPECT_EQ(body.value("wenAn", ""), "你好");
    const std::string cate = body.value("cate", "");
    // Checks that the path ends in the key sentence part: the last occurrence has to begin exactly
    // the suffix's length before the end. By the default rule 你好 would be a word, so the ending
    // shows that the sheet's own choice was used.
    EXPECT_EQ(cate.rfind(",重点句子"), cate.size() - std::string(",重点句子").size()) << cate;
    EXPECT_EQ(cate.find("null"), std::string::npos) << cate;
}

TEST_F(TranslatePageTest, ARefusedSaveKeepsEverything) {
    type(QStringLiteral("apple"));
    clickTranslate();
    // The refusal is in the body only; the HTTP status says success.
    ASSERT_TRUE(_server->failWithBody("^/api/PublishWork/addTextToWork", 200, Json{{"code", 3}, {"msg", "no"}}));
    saveAndReadBody();
    // The toast shows that the page has handled the refusal. Checked earlier, the text would still
    // be there in either case.
    ASSERT_TRUE(WaitUntil([] { return platform::DialogService::instance().currentToast() == QStringLiteral("更新失败"); }));
    EXPECT_EQ(page->sourceText(), QStringLiteral("apple"));
    EXPECT_FALSE(page->translation().isEmpty());
}

TEST_F(TranslatePageTest, ScannedTextIsAppendedAndSavedAsShown) {
    // A scan is a map whose type names the action and whose text is stored under that same name.
    // The blanks around the text are trimmed.
    AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("type"), QStringLiteral("appendWenAnAction")},
                                            {QStringLiteral("appendWenAnAction"), QStringLiteral("  第一段  ")}});
    AppConfig::eventBus()->fire(QStringLiteral("appendWenAnAction"));  // a text event of that name is not a scan
    ASSERT_TRUE(WaitUntil([&] { return !page->sourceText().isEmpty(); }));
    EXPECT_EQ(page->sourceField()->toPlainText(), QStringLiteral("第一段"));
    EXPECT_EQ(page->sourceText(), QStringLiteral("第一段"));
    AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("type"), QStringLiteral("appendWenAnAction")},
                                            {QStringLiteral("appendWenAnAction"), QStringLiteral("第二段")}});
    ASSERT_TRUE(WaitUntil([&] { return page->sourceText().contains(QStringLiteral("第二段")); }));
    // A blank line separates the pieces. The first one got none before it because the field was
    // empty.
    EXPECT_EQ(page->sourceText(), QStringLiteral("第一段\n\n第二段"));
    const Json body = saveAndReadBody();
    EXPECT_EQ(body.value("wenAn", ""), "第一段\n\n第二段");
}

TEST_F(TranslatePageTest, EmptyTextIsRefusedWithoutARequestOrSpeech) {
    // The test keeps its own reference so that it can read what was spoken after handing the fake
    // to the services.
    auto tts = std::make_shared<FakeTts>();
    platform::Services::provide<platform::TextToSpeech>(tts);
    const long before = _server->lastSeq();
    for (const char* name : {"translateButton", "saveButton", "readSource", "readTranslation"}) {
        // Emptied before each click, so that the message found afterwards must come from this
        // button and not from the one before.
        platform::DialogService::instance().toast(QString());
        // The common base class is used because the names belong to different kinds of buttons.
        auto* button = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        EXPECT_TRUE(WaitUntil([] { return platform::DialogService::instance().currentToast() == QStringLiteral("内容不能为空"); }, 15000))
            << name << ": " << platform::DialogService::instance().currentToast().toStdString();
    }
    // No path is given, so a request of any kind fails the test.
    EXPECT_TRUE(_server->requests(before).empty());
    EXPECT_TRUE(tts->spoken.isEmpty());
    // The services are process-wide; without this the fake would go on serving later tests.
    platform::Services::remove<platform::TextToSpeech>();
}

TEST_F(TranslatePageTest, ReadAloudSpeaksTheSourceAndTheTranslationNotTheEditedField) {
    auto tts = std::make_shared<FakeTts>();
    platform::Services::provide<platform::TextToSpeech>(tts);
    type(QStringLiteral("apple"));
    clickTranslate();
    const QString translation = page->translation();
    ASSERT_FALSE(translation.isEmpty());
    // Editing the result field changes what is shown but not translation(), which is what gets
    // read.
    page->resultField()->setPlainText(QStringLiteral("pupil's own words"));
    page->findChild<SvgIconButton*>(QStringLiteral("readSource"))->click();
    page->findChild<SvgIconButton*>(QStringLiteral("readTranslation"))->click();
    ASSERT_EQ(tts->spoken.size(), 2);
    EXPECT_TRUE(tts->spoken[0].contains(QStringLiteral("apple"))) << tts->spoken[0].toStdString();
    // Only the first three characters are compared, which is enough to tell the translation from
    // the pupil's words.
    EXPECT_TRUE(tts->spoken[1].contains(translation.trimmed().left(3))) << tts->spoken[1].toStdString();
    EXPECT_FALSE(tts->spoken[1].contains(QStringLiteral("pupil"))) << tts->spoken[1].toStdString();
    platform::Services::remove<platform::TextToSpeech>();
}

}  // namespace
