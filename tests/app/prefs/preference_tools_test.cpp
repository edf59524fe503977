// Preference tools over the shared store: the token's place, counters, onboarding, publishing,
// greeting and daily usage counts.
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <gtest/gtest.h>
#include <memory>

#include <qcoro/qcorotask.h>

#include "models/category.h"
#include "platform/prefs/preferences.h"
#include "platform/secure/secure_store.h"
#include "support/log_capture.h"
#include "tools/chat_tools.h"
#include "tools/font_tools.h"
#include "tools/onboarding_tools.h"
#include "tools/publish_tools.h"
#include "tools/statistics_tools.h"
#include "tools/subject_bridge_tools.h"
#include "tools/user_tools.h"
#include "support/test_env.h"

using ferrolux_test::LogCapture;
using platform::Preferences;
using platform::SecureStore;

namespace {

// Protected storage kept in a map shared with the test; it can stop answering.
struct Vault {
    // The entries live outside the backend, so they survive restart(), which replaces the backend
    // with a new one.
    QHash<QString, QString> items;
    // While this is false, the backend returns a Result it has not filled in, which stands for
    // storage that does not answer.
    bool available = true;
};

// An in-memory backend for SecureStore. Its coroutines do not wait for anything themselves, so
// their results are ready as soon as they run, and the test can switch the storage off through the
// shared Vault.
class FakeBackend : public SecureStore::Backend {
public:
    explicit FakeBackend(std::shared_ptr<Vault> v) : _v(std::move(v)) {}
    QCoro::Task<SecureStore::Result> read(QString name) override {
        SecureStore::Result r;
        if (!_v->available) co_return r;
        // A missing name is a proper answer and has its own status, so the caller can tell it from
        // storage that is out of reach.
        if (!_v->items.contains(name)) {
            r.status = SecureStore::Result::NotFound;
            co_return r;
        }
        r.status = SecureStore::Result::Ok;
        r.value = _v->items.value(name);
        co_return r;
    }
    QCoro::Task<SecureStore::Result> write(QString name, QString value) override {
        SecureStore::Result r;
        if (!_v->available) co_return r;
        _v->items.insert(name, value);
        r.status = SecureStore::Result::Ok;
        co_return r;
    }
    QCoro::Task<SecureStore::Result> remove(QString name) override {
        SecureStore::Result r;
        if (!_v->available) co_return r;
        // Removing a name that is not there also counts as Ok.
        _v->items.remove(name);
        r.status = SecureStore::Result::Ok;
        co_return r;
    }

private:
    std::shared_ptr<Vault> _v;
};

// Reads the bytes on disk and not the values in memory, so a test sees what was really written. A
// file that cannot be opened reads as empty.
QByteArray prefsFile() {
    QFile f(Preferences::shared()->filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        // The vault must exist before restart(), which hands it to the new backend. The shared
        // store is cleared first as well, so restart() does not load what an earlier test left.
        vault = std::make_shared<Vault>();
        Preferences::shared()->clear();
        restart();
    }
    // As at a new start: the store and protected storage are read again.
    void restart() {
        Preferences::shared()->reload();
        // A new backend makes SecureStore forget what it had read. It has to be in place before
        // UserTools reloads, since that is when the token is looked up.
        SecureStore::instance()->setBackend(std::make_unique<FakeBackend>(vault));
        QCoro::waitFor(UserTools::instance()->reload());
        // The condition is never true, so this runs the event loop for the full 30 ms.
        ferrolux_test::WaitUntil([] { return false; }, 30);  // let started moves finish
    }
    UserTools* users() { return UserTools::instance(); }
    std::shared_ptr<Vault> vault;
};

// A user with a distinctive password and token, so that the tests can search files and logs for
// them and not hit other text by chance.
UserInfo signedIn() {
    UserInfo u;
    u.id = 77;
    u.name = QStringLiteral("pupil");
    u.password = QStringLiteral("pa55-w0rd-secret");
    u.token = QStringLiteral("tok-0123456789abcdef");
    u.userLang = QStringLiteral("en");
    return u;
}

}  // namespace

TEST_F(Tools, TokenAndPasswordNeverReachThePreferencesFile) {
    ASSERT_EQ(users()->setUserData(signedIn()), std::optional<bool>(true));
    // The token may reach protected storage after setUserData has returned, so the test waits for
    // it. The result is checked further down.
    ferrolux_test::WaitUntil([&] { return vault->items.contains(UserTools::kTokenKey); });
    EXPECT_EQ(users()->token(), QStringLiteral("tok-0123456789abcdef"));
    EXPECT_EQ(users()->getUserData()->password, QStringLiteral("pa55-w0rd-secret"));  // kept in memory this run
    const QByteArray file = prefsFile();
    EXPECT_FALSE(file.contains("tok-0123456789abcdef")) << file.toStdString();
    EXPECT_FALSE(file.contains("pa55-w0rd-secret")) << file.toStdString();
    // Shows that the record did reach the file. Without it, the two checks above would also pass
    // on an empty file.
    EXPECT_TRUE(file.contains("pupil"));
    EXPECT_EQ(vault->items.value(UserTools::kTokenKey), QStringLiteral("tok-0123456789abcdef"));

    restart();
    // After the restart the token comes back from the vault, while the password, which was held in
    // memory, is gone.
    EXPECT_EQ(users()->token(), QStringLiteral("tok-0123456789abcdef"));
    EXPECT_EQ(users()->userId(), QStringLiteral("77"));
    EXPECT_FALSE(users()->getUserData()->password.has_value());
}

TEST_F(Tools, NullTokenLeavesTheStoredTokenAlone) {
    users()->setUserData(signedIn());
    ferrolux_test::WaitUntil([&] { return vault->items.contains(UserTools::kTokenKey); });
    UserInfo noToken = signedIn();
    // A record without a token means that none was given, not that the stored one should go.
    noToken.token.reset();
    users()->setUserData(noToken);
    restart();
    EXPECT_EQ(users()->token(), QStringLiteral("tok-0123456789abcdef"));
}

TEST_F(Tools, WithoutProtectedStorageTheTokenStaysInMemoryOnly) {
    vault->available = false;
    // Created before the restart, so a message written while the storage is first tried is caught
    // as well.
    LogCapture log;
    restart();
    users()->setUserData(signedIn());
    QCoreApplication::processEvents();
    EXPECT_EQ(users()->token(), QStringLiteral("tok-0123456789abcdef"));
    EXPECT_FALSE(prefsFile().contains("tok-0123456789abcdef"));
    EXPECT_FALSE(SecureStore::instance()->persistent());
    EXPECT_FALSE(log.contains(QStringLiteral("tok-0123456789abcdef")));
    // Storage fails both at the restart and when the token is saved, yet the notice must appear
    // once and must not repeat the token.
    EXPECT_EQ(log.text().count(QStringLiteral("in memory for this run only")), 1) << log.text().toStdString();
    restart();  // a new run without protected storage: the token is gone, not found in the clear
    EXPECT_EQ(users()->token(), QString());
}

TEST_F(Tools, PlainTokenOfAnOlderStoreMovesIntoProtectedStorage) {
    // The older layout: the token lies in the preferences file under the same key that protected
    // storage uses.
    Preferences::shared()->setString(UserTools::kTokenKey, QStringLiteral("old-plain-token-1234"));
    restart();
    // The move goes on after the restart, so the test waits for the plain copy to vanish. By then
    // the protected copy must be there.
    ASSERT_TRUE(ferrolux_test::WaitUntil([] { return !Preferences::shared()->contains(UserTools::kTokenKey); }));
    EXPECT_EQ(vault->items.value(UserTools::kTokenKey), QStringLiteral("old-plain-token-1234"));
    EXPECT_FALSE(prefsFile().contains("old-plain-token-1234"));
    EXPECT_EQ(users()->token(), QStringLiteral("old-plain-token-1234"));
}

TEST_F(Tools, PlainTokenStaysWhileProtectedStorageIsMissing) {
    vault->available = false;
    Preferences::shared()->setString(UserTools::kTokenKey, QStringLiteral("old-plain-token-1234"));
    // The token can be used in this run, but its plain copy stays, because there is nowhere else
    // to keep it for the next start.
    restart();
    EXPECT_EQ(users()->token(), QStringLiteral("old-plain-token-1234"));
    EXPECT_TRUE(Preferences::shared()->contains(UserTools::kTokenKey)) << "nothing is lost";
}

TEST_F(Tools, RecordWithSecretsOfAnOlderStoreIsCleaned) {
    UserInfo old = signedIn();
    // Written straight to the store and not through setUserData, so the record still holds the
    // password and the token as an older program left them.
    Preferences::shared()->setString(UserTools::kUserDataKey, QString::fromStdString(old.toJson().dump()));
    restart();
    const auto user = users()->getUserData();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->password, QStringLiteral("pa55-w0rd-secret"));
    // The record is rewritten without its secrets some time after the restart, so the file is
    // polled until the token has gone.
    ASSERT_TRUE(ferrolux_test::WaitUntil([] { return !prefsFile().contains("tok-0123456789abcdef"); }));
    EXPECT_FALSE(prefsFile().contains("pa55-w0rd-secret"));
    // The token found in the record is moved, not just deleted: the user stays signed in.
    EXPECT_EQ(vault->items.value(UserTools::kTokenKey), QStringLiteral("tok-0123456789abcdef"));
}

TEST_F(Tools, LogOutLeavesAnEmptyRecord) {
    users()->setUserData(signedIn());
    users()->setPublishGradeId(3);
    EXPECT_TRUE(QCoro::waitFor(users()->delectUserData()));
    EXPECT_EQ(users()->userId(), QStringLiteral("0"));
    EXPECT_EQ(users()->role(), -1);
    EXPECT_EQ(users()->userLang(), QString());
    EXPECT_EQ(users()->token(), QString());
    EXPECT_EQ(users()->getPublishGradeId(), 0);
    // After logging out there is still a record, but one without an id. The getters turn that into
    // user "0" and role -1.
    ASSERT_TRUE(users()->getUserData().has_value());
    EXPECT_FALSE(users()->getUserData()->id.has_value());
    EXPECT_FALSE(vault->items.contains(UserTools::kTokenKey));
}

TEST_F(Tools, CountersWrapAboveTheLimit) {
    // 2147483640 is the last value reached: 2147483639 still counts up to it, and the next step
    // goes to 0. The counter thus stays within a signed 32-bit number.
    const std::pair<qint64, qint64> cases[] = {{2147483640, 0}, {2147483639, 2147483640}, {0, 1}, {41, 42}};
    for (const auto& [stored, next] : cases) {
        Preferences::shared()->setInt(UserTools::kLaunchCountKey, stored);
        Preferences::shared()->setInt(UserTools::kDetailPageCountKey, stored);
        Preferences::shared()->setInt(UserTools::kAiChatCountKey, stored);
        users()->setUseLaunchCount();
        users()->setUseDetailPageCount();
        users()->setUseAiChatCount();
        EXPECT_EQ(users()->getUseLaunchCount(), next) << stored;
        EXPECT_EQ(users()->getUseDetailPageCount(), next) << stored;
        EXPECT_EQ(users()->getUseAiChatCount(), next) << stored;
    }
    // Counting a launch also stores a value under the last-launch key.
    EXPECT_TRUE(Preferences::shared()->getInt(UserTools::kLastLaunchKey).has_value());
    // A value of the wrong kind that turns up during a run is reported by an exception and not
    // overwritten. The tidying of such values happens at a restart, tested further down.
    Preferences::shared()->setString(UserTools::kLaunchCountKey, QStringLiteral("7"));
    EXPECT_THROW(users()->setUseLaunchCount(), platform::PreferenceTypeError);
}

TEST_F(Tools, SelectionsBlockedAuthorsAndVoice) {
    users()->setSelectSubjectIdList(QStringLiteral("1,2"), QStringLiteral("1"));
    // The second argument names the grade, and each grade keeps its own selection; one without a
    // selection gives empty text.
    users()->setSelectSubjectIdList(QStringLiteral("5"), QStringLiteral("2"));
    EXPECT_EQ(users()->getSelectSubjectIdList(QStringLiteral("1")), QStringLiteral("1,2"));
    EXPECT_EQ(users()->getSelectSubjectIdList(QStringLiteral("2")), QStringLiteral("5"));
    EXPECT_EQ(users()->getSelectSubjectIdList(QStringLiteral("3")), QString());
    users()->saveBlackUserId(9);
    // Blocking the same author twice stores the id twice: the list is not thinned out.
    users()->saveBlackUserId(9);
    EXPECT_EQ(users()->getUserBlackIds(), (QStringList{QStringLiteral("9"), QStringLiteral("9")}));
    EXPECT_EQ(users()->getVoice(), QString());
    users()->setVoice(QStringLiteral("aitong"));
    restart();
    EXPECT_EQ(users()->getVoice(), QStringLiteral("aitong"));
}

TEST_F(Tools, OnboardingStepAndSubjects) {
    // The stored text must carry the "OnboardingStep." prefix and a known name. "completed" alone
    // and the unknown "done" both fall back to the welcome step.
    const std::pair<const char*, OnboardingStep> stored[] = {
        {"OnboardingStep.completed", OnboardingStep::completed},
        {"OnboardingStep.gradeSelection", OnboardingStep::gradeSelection},
        {"completed", OnboardingStep::welcome},
        {"OnboardingStep.done", OnboardingStep::welcome},
    };
    for (const auto& [text, step] : stored) {
        Preferences::shared()->setString(OnboardingTools::kStepKey, QString::fromLatin1(text));
        EXPECT_EQ(OnboardingTools::getOnboardingStep(), step) << text;
    }
    // A number where text belongs also leads to the welcome step and not to an exception.
    Preferences::shared()->setInt(OnboardingTools::kStepKey, 4);
    EXPECT_EQ(OnboardingTools::getOnboardingStep(), OnboardingStep::welcome);
    OnboardingTools::setOnboardingStep(OnboardingStep::completed);
    EXPECT_FALSE(OnboardingTools::shouldShowOnboarding());
    Preferences::shared()->setStringList(OnboardingTools::kSubjectsKey,
                                         {QStringLiteral("3"), QStringLiteral("a"), QStringLiteral("12")});
    // The entry "a" is not a number and is left out, while the order of the others is kept.
    EXPECT_EQ(OnboardingTools::getSubjectPreferencesAsIds(), (QList<qint64>{3, 12}));
    OnboardingTools::resetOnboarding();
    EXPECT_EQ(OnboardingTools::getOnboardingStep(), OnboardingStep::welcome);
    EXPECT_TRUE(OnboardingTools::getSubjectPreferencesAsIds().isEmpty());
}

TEST_F(Tools, PublishSwitchesAndOwnWorks) {
    // The asynchronous getInstance() is awaited before instance() is used.
    QCoro::waitFor(PublishTools::getInstance());
    PublishTools* p = PublishTools::instance();
    EXPECT_TRUE(p->timeShow());
    EXPECT_TRUE(p->morningShow());
    // Only the text "0" switches these off. The text "false" and an empty text both count as on,
    // as does a value that was never stored.
    const std::pair<const char*, bool> cases[] = {{"0", false}, {"false", true}, {"", true}, {"1", true}};
    for (const auto& [text, on] : cases) {
        Preferences::shared()->setString(PublishTools::kTimerShowKey, QString::fromLatin1(text));
        Preferences::shared()->setString(PublishTools::kMorningShowKey, QString::fromLatin1(text));
        EXPECT_EQ(p->timeShow(), on) << text;
        EXPECT_EQ(p->morningShow(), on) << text;
    }
    // Maps a user id to the ids of that user's works. "0" is the id reported when nobody is signed
    // in, so the entry under it must not make work 5 anyone's own.
    Preferences::shared()->setString(PublishTools::kLocalIdsKey, QStringLiteral(R"({"0":[5],"77":[6,"7"]})"));
    EXPECT_FALSE(p->isMyPublish(5));  // no user: never
    users()->setUserData(signedIn());
    EXPECT_TRUE(p->isMyPublish(6));
    EXPECT_FALSE(p->isMyPublish(7));  // ids stored as text never match
    p->saveCategory({});
    // Saving no categories leaves an empty list under the key, while clearCate() removes the key
    // itself.
    EXPECT_EQ(Preferences::shared()->getString(PublishTools::kCategoryKey), QStringLiteral("[]"));
    p->clearCate();
    EXPECT_FALSE(Preferences::shared()->contains(PublishTools::kCategoryKey));
}

TEST_F(Tools, GreetingAndFont) {
    QCoro::waitFor(ChatTools::getInstance());
    EXPECT_TRUE(ChatTools::instance()->getGreet());
    ChatTools::instance()->setGreet(false);
    // A second store opened on the same file shows that the choice was written to disk and does
    // not just sit in memory.
    EXPECT_EQ(Preferences(Preferences::shared()->filePath()).getBool(ChatTools::kGreetingKey), false);
    EXPECT_FALSE(ChatTools::instance()->getGreet());

    FontTools* fonts = QCoro::waitFor(FontTools::getInstance());
    QFont style;
    style.setPointSize(17);
    style.setBold(true);
    // An empty name asks for the selected font, which is Roboto until another is chosen. Size and
    // weight come from the style passed in. An unknown name gives no font.
    const auto roboto = fonts->getTextFont(QString(), style);
    ASSERT_TRUE(roboto.has_value());
    EXPECT_EQ(roboto->family(), QStringLiteral("Roboto"));
    EXPECT_EQ(roboto->pointSize(), 17);
    EXPECT_TRUE(roboto->bold());
    EXPECT_FALSE(fonts->getTextFont(QStringLiteral("Comic Sans"), style).has_value());
    fonts->setSelectFont(QStringLiteral("Long Cang"));
    EXPECT_EQ(fonts->getTextFont(QString(), style)->family(), QStringLiteral("Long Cang"));
}

TEST_F(Tools, OnboardingSubjectsMoveIntoTheGradeSelection) {
    using Json = nlohmann::ordered_json;
    // The source of subjects can be replaced for the whole program, so it is saved here and put
    // back at the end.
    auto saved = SubjectBridgeTools::subjectSource();
    int asked = 0;
    Json reply;
    // The replacement counts its calls and returns the current case's reply. It refers to local
    // variables, so it must not stay in place after this test.
    SubjectBridgeTools::subjectSource() = [&](qint64) -> QCoro::Task<Json> {
        ++asked;
        co_return reply;
    };
    struct Case {
        const char* what;
        // The first case has 5, 3 and 9 from onboarding, and the server knows 3 and 5. The 9 is
        // dropped and the onboarding order wins over the server's, giving "5,3". When the grade
        // already has a selection, or onboarding gave nothing, the server is not asked at all.
        QList<qint64> onboarding;
        const char* existing;  // the grade's stored selection
        const char* reply;
        const char* stored;  // afterwards
        int asks;
    };
    const Case cases[] = {
        {"kept in onboarding order", {5, 3, 9}, nullptr,
         R"({"code":0,"data":[{"id":3,"name":"数学"},{"id":5,"name":"语文"}]})", "5,3", 1},
        {"grade already chosen", {5}, "7", R"({"code":0,"data":[{"id":5}]})", "7", 0},
        {"nothing from onboarding", {}, nullptr, R"({"code":0,"data":[{"id":5}]})", "", 0},
        {"server refuses", {5}, nullptr, R"({"code":1,"msg":"no","data":[{"id":5}]})", "", 1},
        {"no match", {8}, nullptr, R"({"code":0,"data":[{"id":5,"name":"语文"}]})", "", 1},
        {"bad reply is caught", {5}, nullptr, R"({"code":0,"data":[{"id":"5"}]})", "", 1},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or the selection stored by one case would count as already chosen
        // in the next.
        Preferences::shared()->clear();
        asked = 0;
        reply = Json::parse(c.reply);
        OnboardingTools::saveSubjectPreferencesAsIds(c.onboarding);
        if (c.existing) users()->setSelectSubjectIdList(QString::fromLatin1(c.existing), QStringLiteral("4"));
        QCoro::waitFor(SubjectBridgeTools::transferOnboardingToSubjectMgr(4));
        EXPECT_EQ(users()->getSelectSubjectIdList(QStringLiteral("4")), QString::fromLatin1(c.stored)) << c.what;
        EXPECT_EQ(asked, c.asks) << c.what;
    }
    SubjectBridgeTools::subjectSource() = saved;
}

// Uses the real keychain of the session and not the vault, so it stands outside the Tools fixture.
// Without such storage the test is skipped.
TEST(SystemKeychain, KeepsASecretAcrossLoads) {
    SecureStore* store = SecureStore::instance();
    store->setBackend(SecureStore::systemBackend());
    const QString name = QStringLiteral("ferrolux-test-secret");
    QCoro::waitFor(store->write(name, QStringLiteral("s3cret-value-42")));
    if (!store->persistent()) GTEST_SKIP() << "no protected storage answers in this session";
    store->setBackend(SecureStore::systemBackend());  // forget the cache, as a new run
    QCoro::waitFor(store->load(name));
    EXPECT_EQ(store->value(name), QStringLiteral("s3cret-value-42"));
    // The entry would otherwise stay in the user's keychain after the test. The reload that
    // follows proves that it has gone from there and not just from the cache.
    EXPECT_TRUE(QCoro::waitFor(store->remove(name)));
    store->setBackend(SecureStore::systemBackend());
    QCoro::waitFor(store->load(name));
    EXPECT_EQ(store->value(name), QString());
}

TEST_F(Tools, UnreadableStoredRecordCountsAsNoUserAndIsKept) {
    // Text that is not JSON, an array, and two objects that do not fit a user record.
    const char* records[] = {"not json", "[1]", R"({"id":"77"})", R"({"status":1})"};
    for (const char* r : records) {
        Preferences::shared()->setString(UserTools::kUserDataKey, QString::fromLatin1(r));
        restart();
        EXPECT_FALSE(users()->getUserData().has_value()) << r;
        EXPECT_EQ(users()->userId(), QStringLiteral("0")) << r;
        // The record is ignored but not erased or rewritten, so its content stays available.
        EXPECT_EQ(Preferences::shared()->getString(UserTools::kUserDataKey), QString::fromLatin1(r)) << r;
    }
}

TEST_F(Tools, ValuesOfTheWrongKindFallBackToDefaultsAndTheFileIsKept) {
    Preferences* p = Preferences::shared();
    // The file itself is sound and the store can read every value. The kinds are wrong just for
    // the tools that use these keys.
    p->setString(UserTools::kLaunchCountKey, QStringLiteral("12"));  // a counter as text
    p->setInt(FontTools::kFontKey, 3);
    p->setString(ChatTools::kGreetingKey, QStringLiteral("false"));
    p->setString(StatisticsTools::kAiCallPrefix + QStringLiteral("2025-01-01"), QStringLiteral("4"));
    p->setString(UserTools::kVoiceKey, QStringLiteral("aitong"));  // right kind: kept
    p->setInt(QStringLiteral("someone_elses_key"), 1);              // not ours: kept
    // Taken before the restart, which rewrites the file, so that it can be compared with the copy
    // set aside.
    const QByteArray before = prefsFile();
    LogCapture log;
    restart();
    EXPECT_EQ(users()->getUseLaunchCount(), 0);
    // The counter works again, because the restart removed the text value; without a restart the
    // same call throws.
    EXPECT_NO_THROW(users()->setUseLaunchCount());
    EXPECT_EQ(QCoro::waitFor(FontTools::getInstance())->useSelectFont(), QStringLiteral("Roboto"));
    EXPECT_TRUE(ChatTools::instance()->getGreet());
    EXPECT_EQ(users()->getVoice(), QStringLiteral("aitong"));
    EXPECT_EQ(p->getInt(QStringLiteral("someone_elses_key")), 1);
    // The key ends in a date, so it has to be recognised by its prefix and not by its full name.
    EXPECT_FALSE(p->contains(StatisticsTools::kAiCallPrefix + QStringLiteral("2025-01-01")));
    ASSERT_FALSE(p->setAsidePath().isEmpty());
    QFile aside(p->setAsidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // Nothing secret is stored in this test, so the copy must match the file byte for byte.
    EXPECT_EQ(aside.readAll(), before);
    EXPECT_EQ(log.text().count(QStringLiteral("wrong kind")), 1) << log.text().toStdString();
}

namespace {
// Covers the rights of the group and of others. A file is private when none of these bits is set;
// the owner's rights are not looked at.
const QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                   QFile::WriteOther | QFile::ExeOther;
struct AsideCase {
    const char* name;
    bool cutOff;  // the file ends in the middle (not valid JSON)
};
// Takes its setup and restart() from Tools and adds the parameter, so that the same checks run on
// a valid file and on one that is cut off.
class SetAsideCopy : public Tools, public ::testing::WithParamInterface<AsideCase> {};
}  // namespace

// A preferences file of an older installation still holds the password and the token (in the
// user record, and the token under its own key). When it is set aside, the copy is readable by
// the user only and keeps neither secret; the rest of it stays for whoever looks into it.
TEST_P(SetAsideCopy, IsPrivateAndHoldsNoSecret) {
    const QString path = Preferences::shared()->filePath();
    // The password holds a quote, escaped once in the record and again in the file.
    QByteArray text = QStringLiteral("{\n  \"%1\": \"{\\\"id\\\":77,\\\"name\\\":\\\"pupil\\\",\\\"password\\\":"
                                     "\\\"pa5\\\\\\\"5-w0rd-secret\\\",\\\"token\\\":\\\"tok-0123456789abcdef\\\","
                                     "\\\"userLang\\\":\\\"en\\\"}\",\n  \"%2\": \"tok-0123456789abcdef\",\n  \"%3\": \"12\"\n}")
                          .arg(UserTools::kUserDataKey, UserTools::kTokenKey, UserTools::kLaunchCountKey)
                          .toUtf8();
    // Guards the hand-written escaping above: if it were wrong, both cases would test a broken
    // file.
    ASSERT_TRUE(nlohmann::json::accept(text.toStdString())) << text.toStdString();
    // Cuts everything from the name of the last key on. What remains ends just after an opening
    // quote and is no longer JSON, but the record and the token lie before the cut and are still
    // there to be removed.
    if (GetParam().cutOff) text.chop(text.size() - text.indexOf(UserTools::kLaunchCountKey.toUtf8()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Group and others may read this file, so the copy cannot be private by simply taking over
        // its permissions.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    restart();
    const QString aside = Preferences::shared()->setAsidePath();
    ASSERT_FALSE(aside.isEmpty());
    QFile copy(aside);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray kept = copy.readAll();
    // The password is searched for on both sides of the quote it contains. Removal that stopped at
    // the escaped quote would leave the second part behind.
    for (const char* secret : {"w0rd-secret", "pa5", "tok-0123456789abcdef"}) EXPECT_FALSE(kept.contains(secret)) << kept.toStdString();
    EXPECT_TRUE(kept.contains("pupil")) << kept.toStdString();
    EXPECT_TRUE(kept.contains("userLang")) << "the record after the secrets is kept: " << kept.toStdString();
    EXPECT_EQ(copy.permissions() & kOthers, QFile::Permissions());
}

// The name of each case becomes part of the test name, where googletest accepts letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, SetAsideCopy,
                         ::testing::Values(AsideCase{"ValueOfTheWrongKind", false}, AsideCase{"CutOff", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tools, PreferencesFileAndFolderAreTheUsersOnly) {
    // The write comes first and must succeed, so that there is a file and a folder to examine.
    ASSERT_TRUE(Preferences::shared()->setInt(UserTools::kLaunchCountKey, 1));
    const QFileInfo file(Preferences::shared()->filePath());
    const QFileInfo folder(file.absolutePath());
    EXPECT_EQ(file.permissions() & kOthers, QFile::Permissions()) << file.filePath().toStdString();
    EXPECT_EQ(folder.permissions() & kOthers, QFile::Permissions()) << folder.filePath().toStdString();
}
