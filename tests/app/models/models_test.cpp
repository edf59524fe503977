// JSON records: strict reads (a wrong type fails the whole read), key order and spelling on write.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

#include "models/all_work.h"
#include "models/api_publish_work_body.h"
#include "models/category.h"
#include "models/copy_work.h"
#include "models/demo_video.h"
#include "models/id_name.h"
#include "models/main/user_info.h"
#include "models/model_json.h"
#include "models/text_model.h"
#include "models/thumbup.h"
#include "models/to_work.h"

using Json = nlohmann::ordered_json;

namespace {
// Keys come back in the order of iteration, which for ordered_json is the order of insertion.
// Comparing the result with a list therefore checks order as well as presence and spelling. With
// nlohmann's default json type the keys would come back sorted and the order checks would say
// nothing.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}
}  // namespace

// A row pairs a reader with a JSON text and says whether the read may succeed. A refusal has to be
// a ModelTypeError; another exception type fails the row. The same key can have different types by
// record: status is a number in AllWork but a text in UserInfo, so a new row must use the reader
// it is meant for.
TEST(ModelReads, StrictTypesAcrossRecords) {
    struct Case {
        const char* what;
        // std::function gives the six lambdas below one type, so rows for different records fit
        // into one array.
        std::function<void(const Json&)> read;
        const char* json;
        bool ok;
    };
    // These readers fill a fresh temporary, so nothing left by one row, or by a read that threw
    // half way, can reach the next.
    auto work = [](const Json& j) { AllWork().fromJson(j); };
    auto user = [](const Json& j) { UserInfo().fromJson(j); };
    auto node = [](const Json& j) { IdNameModel().fromJson(j); };
    auto cate = [](const Json& j) { CateModel().fromJson(j); };
    auto text = [](const Json& j) { TextModel().fromJson(j); };
    // Here fromJson is static and returns the record; the result is dropped because only the
    // exception matters.
    auto demo = [](const Json& j) { DemoVideo::fromJson(j); };
    // 14.0 is parsed as a floating-point number, so fontSize refuses it although its value is
    // whole. 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer; a plain conversion
    // would turn it into -1 instead of failing.
    const Case cases[] = {
        {"work: full", work, R"({"id":1,"userId":2,"title":"t","fontSize":14,"status":0,"PhotoCat":"c"})", true},
        {"work: nulls", work, R"({"id":null,"title":null})", true},
        {"work: id as text", work, R"({"id":"1"})", false},
        {"work: count as fraction", work, R"({"viewCount":1.5})", false},
        {"work: whole-valued fraction", work, R"({"fontSize":14.0})", false},
        {"work: title as number", work, R"({"title":5})", false},
        {"work: status as bool", work, R"({"status":true})", false},
        {"work: position as object is text", work, R"({"articleX":{"a":1}})", true},
        {"work: not an object", work, R"([1])", false},
        {"user: status as text", user, R"({"status":"1"})", true},
        {"user: status as number", user, R"({"status":1})", false},
        {"user: passCode as text", user, R"({"passCode":"1234"})", false},
        {"user: huge id", user, R"({"id":18446744073709551615})", false},
        {"user: negative role", user, R"({"role":-1})", true},
        {"node: userID as text", node, R"({"userID":"3"})", false},
        {"node: good", node, R"({"id":3,"userID":0,"type":2,"name":"语文","photo":null,"status":1})", true},
        {"category: name as list", cate, R"({"name":["a"]})", false},
        {"text model: flag as text", text, R"({"skipAudioUpdate":"true"})", false},
        {"text model: x as number", text, R"({"x":0.5})", false},
        {"demo: title as number", demo, R"({"title":3})", false},
        {"demo: icon as text", demo, R"({"icon":"play"})", false},
        {"demo: tolerant file name", demo, R"({"videoFileName":7,"showOnIntro":"true"})", true},
    };
    for (const Case& c : cases) {
        // Parsed outside the checked expressions, so a typing error in a row's JSON ends the test
        // instead of passing for an expected refusal.
        const Json j = Json::parse(c.json);
        if (c.ok)
            EXPECT_NO_THROW(c.read(j)) << c.what;
        else
            EXPECT_THROW(c.read(j), ModelTypeError) << c.what;
    }
}

// Positions are held as text whatever type arrives: the number 0.3 becomes "0.3" and the text "12"
// is kept. An absent position becomes "0", while an absent id or title stays unset.
TEST(AllWorkJson, PositionsAreReadTolerantly) {
    AllWork w;
    w.fromJson(Json::parse(R"({"articleX":0.3,"articleY":"12"})"));
    EXPECT_EQ(w.articleX, QStringLiteral("0.3"));
    EXPECT_EQ(w.articleY, QStringLiteral("12"));
    AllWork empty;
    empty.fromJson(Json::object());
    EXPECT_EQ(empty.articleX, QStringLiteral("0"));
    EXPECT_EQ(empty.articleY, QStringLiteral("0"));
    EXPECT_FALSE(empty.id.has_value());
    EXPECT_FALSE(empty.title.has_value());
    // A whole number keeps its spelling, "100" and not "100.0", and a null position gives the same
    // "0" as an absent one.
    AllWork ints;
    ints.fromJson(Json::parse(R"({"articleX":100,"articleY":null})"));
    EXPECT_EQ(ints.articleX, QStringLiteral("100"));
    EXPECT_EQ(ints.articleY, QStringLiteral("0"));
}

TEST(AllWorkJson, WritesExactly24KeysInOrderWithoutTheFlags) {
    AllWork w;
    w.fromJson(Json::parse(R"({"id":5,"PhotoCat":"p","wenAn":"文","articleX":0.25})"));
    // Both flags hold a value, so a writer that emitted them, even just when set, would add keys
    // and fail the comparison below.
    w.showNice = true;
    w.showSourceText = false;
    const Json out = w.toJson();
    const std::vector<std::string> want = {
        "id",   "userId",     "wenAn",    "photoFileName", "articleX",       "articleY", "fontSize", "status",
        "viewCount", "thumbUpCount", "userName", "avatar",  "createTime",     "file",     "title",    "fontColour",
        "wenAnCat", "wenAnTran", "myWorkCategory", "audioEn", "audioZh", "PhotoCat", "photoFileNameTran", "updateTime"};
    EXPECT_EQ(keysOf(out), want);
    EXPECT_EQ(out["articleX"], "0.25");  // positions go back as the texts they hold
    EXPECT_EQ(out["PhotoCat"], "p");
    EXPECT_EQ(out["id"], 5);
    // userId was not in the input, yet its key is written with null: the set of keys does not
    // depend on which fields are filled.
    EXPECT_TRUE(out["userId"].is_null());
}

TEST(UserInfoJson, OnlyIdGivesTenNullsAndElevenKeys) {
    UserInfo u;
    u.fromJson(Json::parse(R"({"id":7})"));
    const Json out = u.toJson();
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"id", "name", "role", "password", "passCode", "status", "avatar",
                                                     "email", "phone", "token", "userLang"}));
    int nulls = 0;
    // is_null() counts as 0 or 1 in the sum. With eleven keys and id filled, ten must be null.
    for (const auto& [k, v] : out.items()) nulls += v.is_null();
    EXPECT_EQ(nulls, 10);
    EXPECT_EQ(out["id"], 7);
}

TEST(WriteOrder, RecordsWriteTheirKeysAsSpelled) {
    IdNameModel n;
    n.fromJson(Json::parse(R"({"status":1,"id":2})"));
    EXPECT_EQ(keysOf(n.toJson()), (std::vector<std::string>{"id", "userID", "type", "name", "photo", "status"}));

    CateModel c;
    // Set to show that it does not reach the output.
    c.selected = true;
    EXPECT_EQ(keysOf(c.toJson()), (std::vector<std::string>{"id", "userID", "status", "name", "photo"}));

    EXPECT_EQ(keysOf(TextModel().toJson()),
              (std::vector<std::string>{"title", "x", "y", "color", "fontSize", "skipAudioUpdate"}));

    CopyWork copy;
    copy.workId = 9;
    copy.myWorkCategory = QStringLiteral("一年级,语文,单词本");
    // Comparing the dumped text fixes key order, spelling and values at once. The category key has
    // a capital M here, whereas AllWork writes myWorkCategory.
    EXPECT_EQ(copy.toJson().dump(), R"({"workId":9,"MyWorkCategory":"一年级,语文,单词本"})");

    ToWork to;
    to.userId = 1;
    to.wenAn = QStringLiteral("apple");
    // An assigned empty text is written as "", while cate, left untouched, is written as null. The
    // two states must stay apart.
    to.wenAnTran = QString();
    EXPECT_EQ(to.toJson().dump(), R"({"userId":1,"wenAn":"apple","wenAnTran":"","cate":null})");

    Thumbup t;
    t.id = 0;
    t.userId = 3;
    t.thumbUpCount = 2;
    t.workId = 8;
    EXPECT_EQ(t.toJson().dump(), R"({"id":0,"userId":3,"thumbUpCount":2,"workId":8,"createTime":null})");
    // The comma and space before the closing bracket belong to the expected text.
    EXPECT_EQ(t.toString(), QStringLiteral("Thumbup[id=0, userId=3, thumbUpCount=2, workId=8, createTime=null, ]"));
}

TEST(WriteOrder, PublishBodyPutsTitleBeforePhotoCatAndWritesRealPositions) {
    ApiPublishWorkBody b;
    b.articleX = 0.5;
    // Given as an integer but held as a real number, which is why it is written as 120.0 below.
    b.articleY = 120;
    b.status = 10;
    const Json out = b.toJson();
    EXPECT_EQ(keysOf(out), (std::vector<std::string>{"Id", "UserId", "WenAn", "WenAnTran", "PhotoFileName", "ArticleX",
                                                     "ArticleY", "FontSize", "Status", "ViewCount", "ThumbUpCount",
                                                     "UserName", "Avatar", "CreateTime", "File", "FontColour",
                                                     "WenAnCat", "Title", "PhotoCat", "MyWorkCategory"}));
    EXPECT_EQ(out["ArticleX"].dump(), "0.5");
    EXPECT_EQ(out["ArticleY"].dump(), "120.0");  // a real number stays a real number
    EXPECT_EQ(out["Status"].dump(), "10");
}

TEST(DemoVideoJson, TolerantRead) {
    // A file name of blanks counts as no file name, and the text "true" is not taken for the
    // boolean; neither raises an error.
    const DemoVideo blank = DemoVideo::fromJson(Json::parse(R"({"videoFileName":"   ","showOnIntro":"true"})"));
    EXPECT_FALSE(blank.videoFileName.has_value());
    EXPECT_FALSE(blank.showOnIntro);

    const DemoVideo empty = DemoVideo::fromJson(Json::object());
    // Qt treats a null and an empty QString as equal, so either passes here.
    for (const QString& s : {empty.id, empty.title, empty.description, empty.duration, empty.thumbnail,
                             empty.introTitle, empty.iconType, empty.iconValue})
        EXPECT_EQ(s, QString());
    EXPECT_FALSE(empty.showOnIntro);

    // The file name is trimmed, "  a.mp4 " to "a.mp4". The nested icon object is flattened into
    // iconType and iconValue on reading and put together again on writing, type before value.
    const DemoVideo full = DemoVideo::fromJson(Json::parse(
        R"({"id":"1","title":"拍照","videoFileName":"  a.mp4 ","icon":{"type":"emoji","value":"📷"},"showOnIntro":true})"));
    EXPECT_EQ(full.videoFileName, QStringLiteral("a.mp4"));
    EXPECT_EQ(full.iconValue, QStringLiteral("📷"));
    EXPECT_TRUE(full.showOnIntro);
    EXPECT_EQ(keysOf(full.toJson()), (std::vector<std::string>{"id", "title", "description", "videoFileName", "duration",
                                                               "thumbnail", "introTitle", "icon", "showOnIntro"}));
    EXPECT_EQ(full.toJson()["icon"].dump(), R"({"type":"emoji","value":"📷"})");
}
