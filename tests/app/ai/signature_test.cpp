// Signatures of the speech-token request (HMAC-SHA1 over the canonical query) and of the
// OCR posts (SHA-256 with the shortened input). Expected values were computed outside this
// code with openssl and sha256sum.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "utils/aliyun_util.h"
#include "utils/image_trans_util.h"

namespace {

// Fixed request parameters for the known-answer test, with time and nonce pinned so that the
// signature can be reproduced. They are listed from Version down to AccessKeyId, but QMap keeps
// its keys sorted, and that sorted order is what the canonical query needs. The values go through
// canonicalizedQuery, createStringToSign and sign in turn, each step taking the previous one's
// output.
QMap<QString, QString> knownParameters() {
    return {
        {"Version", "2019-02-28"},
        {"Timestamp", "2026-12-17T08:05:09Z"},
        {"SignatureVersion", "1.0"},
        {"SignatureNonce", "3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a56"},
        {"SignatureMethod", "HMAC-SHA1"},
        {"RegionId", "cn-shanghai"},
        {"Format", "JSON"},
        {"Action", "CreateToken"},
        {"AccessKeyId", "LTMW3nBmeeNswSi39"},
    };
}

TEST(TokenSignature, CanonicalQueryStringToSignAndSignatureMatchKnownAnswer) {
    // Values are percent-encoded once at this step, so the colons in the timestamp become %3A.
    const QString query = AliyunUtil::canonicalizedQuery(knownParameters());
    EXPECT_EQ(query,
              "AccessKeyId=LTMW3nBmeeNswSi39&Action=CreateToken&Format=JSON&RegionId=cn-shanghai"
              "&SignatureMethod=HMAC-SHA1&SignatureNonce=3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a56"
              "&SignatureVersion=1.0&Timestamp=2026-12-17T08%3A05%3A09Z&Version=2019-02-28");

    // The method, the encoded path "/" and the whole query encoded once more are joined by plain
    // "&". The second encoding turns "=" into %3D, "&" into %26 and the % of %3A into %25, so a
    // colon ends up as %253A.
    const QString toSign = AliyunUtil::createStringToSign(query);
    EXPECT_EQ(toSign,
              "GET&%2F&AccessKeyId%3DLTMW3nBmeeNswSi39%26Action%3DCreateToken%26Format%3DJSON%26RegionId%3Dcn-"
              "shanghai%26SignatureMethod%3DHMAC-SHA1%26SignatureNonce%3D3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a56%"
              "26SignatureVersion%3D1.0%26Timestamp%3D2026-12-17T08%253A05%253A09Z%26Version%3D2019-02-28");

    // Base64 "L94JHi36ktzFu7/hE6aq+mzYO+8=": "/", "+" and "=" travel encoded.
    EXPECT_EQ(AliyunUtil::sign(toSign, "TestSecret/Key+01&"), "L94JHi36ktzFu7%2FhE6aq%2BmzYO%2B8%3D");
    // Another secret, another signature.
    EXPECT_NE(AliyunUtil::sign(toSign, "TestSecret/Key+02&"), "L94JHi36ktzFu7%2FhE6aq%2BmzYO%2B8%3D");
}

// Letters, digits and the marks - _ . ! ~ ' ( ) pass unchanged, while "*" is encoded and a space
// becomes %20, not "+". Other characters are encoded byte by byte from UTF-8 with upper-case hex
// digits, so "汉" gives three groups and "é" two.
TEST(TokenSignature, PercentEncodingKeepsOnlyTheUnreservedSet) {
    const std::pair<QString, QString> cases[] = {
        {" ", "%20"},       {"*", "%2A"},           {"/", "%2F"},   {"+", "%2B"}, {"=", "%3D"},
        {":", "%3A"},       {"&", "%26"},           {"%", "%25"},   {"~", "~"},   {"-_.!~'()", "-_.!~'()"},
        {"aZ09", "aZ09"},   {"汉", "%E6%B1%89"},    {"é", "%C3%A9"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AliyunUtil::percentEncode(in), out) << in.toStdString();
}

TEST(TokenSignature, RequestParametersCarryUtcTimeAndAFreshNonce) {
    const auto saved = AliyunUtil::nowSeconds;
    // With the clock frozen, both calls get the same timestamp, which leaves the nonce as the
    // difference between them.
    AliyunUtil::nowSeconds = [] { return int64_t(1797498309); };  // 2026-12-17T09:05:09Z
    const auto a = AliyunUtil::requestParameters("id");
    const auto b = AliyunUtil::requestParameters("id");
    // Restored before the checks, so a failing one cannot leave the frozen clock to other tests.
    AliyunUtil::nowSeconds = saved;

    EXPECT_EQ(a.keys(), QStringList({"AccessKeyId", "Action", "Format", "RegionId", "SignatureMethod", "SignatureNonce",
                                     "SignatureVersion", "Timestamp", "Version"}));
    EXPECT_EQ(a["Timestamp"], "2026-12-17T09:05:09Z");
    // A version 4 UUID in lower case and without braces: the third group starts with 4, the fourth
    // with 8, 9, a or b.
    static const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid4.match(a["SignatureNonce"]).hasMatch()) << a["SignatureNonce"].toStdString();
    EXPECT_NE(a["SignatureNonce"], b["SignatureNonce"]);
}

// Text of up to 20 characters is signed whole. Longer text is shortened to its first 10
// characters, its length and its last 10. The 21-character case becomes "abcdefghij" + "21" +
// "123456789K", and the 96-character picture "iVBORw0KGg" + "96" + "5ErkJggg==".
TEST(OcrSignature, KnownAnswersAroundTheTwentyCharacterRule) {
    struct Case {
        QString q, input, sign;
    };
    const QString png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    const Case cases[] = {
        {"abcdefghij0123456789", "abcdefghij0123456789",
         "d6051479bbfc9a4cda3e39a700070a2cdc9b13701408f28abde82e1c481f82d3"},
        {"abcdefghij0123456789K", "abcdefghij21123456789K",
         "636d67a898308fc0ceab0e058bd9389644655e72013dba4f3718fe3ab3290206"},
        {png, "iVBORw0KGg965ErkJggg==", "832a5f6b6811b42d72ec9753413c8ef4a2e416dd984f0edcc6eba9195d0de448"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageTransUtil::truncate(c.q), c.input) << c.q.size();
        // Salt, time, id and secret are the same for each case, so the signatures differ through
        // the text alone.
        EXPECT_EQ(ImageTransUtil::initSign(c.q, "salt-uuid", 1700000000, "appid-1", "secret-1"), c.sign) << c.q.size();
    }
    // Text is signed as UTF-8.
    EXPECT_EQ(ImageTransUtil::initSign("问答", "salt", 1, "appid-1", "secret"),
              "eb71775a5610aba0f1e7a546d3d9559cce9a48128cd6e9b36e08e319c7be1206");
}

}  // namespace
