// Service keys: the key asset, its cipher, and loading into the configuration.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "config/api_keys.h"
#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "platform/assets/assets.h"
#include "platform/log/log.h"
#include "support/log_capture.h"
#include "support/test_env.h"

using ferrolux_test::LogCapture;
using Json = nlohmann::ordered_json;

namespace {

// The shipped-asset test compares this pair with keyAssetAesKey and keyAssetAesIv in
// assets/deploy.json and deciphers assets/key.json with it, so a change here has to be made in
// both files too.
const QString kKey = QStringLiteral("mT7rW2pLk9-eHv4NcB8yJq3Xa6Ds1Gu0Zo5Fi-RbEt4=");
const QString kIv = QStringLiteral("kR3mVz8TqWn1Ye5HbP0cJg==");
// Another valid key and vector.
const QString kOtherKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
const QString kOtherIv = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");

// Leaving out a name can make the whole load fail, as the test that erases aliWanxiangAppkey
// shows. youdaoAppFanyiId and youdaoAppFanyiKey have no entry in keyStatics, so their loaded
// values are not compared.
const char* const kNames[] = {"aliAccessKeyId",   "aliAccessKeySecret", "aliYunYinAppkey",
                              "youdaoAppKey",     "youdaoAppId",        "youdaoAppWenzishibieId",
                              "youdaoAppWenzishibieAppKey", "aliQianWenAppkey", "youdaoAppFanyiId",
                              "youdaoAppFanyiKey", "aliWanxiangAppkey"};

// Each value carries its own name, for example "plain-youdaoAppId-值", so a value that lands in the
// wrong static fails its comparison. The tool test searches the printed output for the prefix, and
// the last character takes non-ASCII text through the cipher.
Json plainKeys() {
    Json j = Json::object();
    for (const char* n : kNames) j[n] = std::string("plain-") + n + "-值";
    return j;
}

// Pointers, so that one loop can overwrite the statics and another can check them. A key static
// missing from this list is neither reset before a test nor covered by the checks that nothing
// changed.
QList<QString*> keyStatics() {
    return {&AppConfig::aliAccessKeyId,      &AppConfig::aliAccessKeySecret,         &AppConfig::aliYunYinAppkey,
            &AppConfig::youdaoAppKey,        &AppConfig::youdaoAppId,                &AppConfig::youdaoAppWenzishibieId,
            &AppConfig::youdaoAppWenzishibieAppKey, &AppConfig::aliWanxiangAppkey, &AppConfig::aliQianWenAppkey};
}

void setStaticsTo(const QString& v) {
    for (QString* s : keyStatics()) *s = v;
}

class ServiceKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("assets"));
        platform::Assets::setRoot(dir.path());
        DeploySettings::set(QStringLiteral("keyAssetAesKey"), kKey.toStdString());
        DeploySettings::set(QStringLiteral("keyAssetAesIv"), kIv.toStdString());
        // After a load, "initial" means the static was left alone; an empty string here could not
        // be told from a key that deciphered to nothing.
        setStaticsTo(QStringLiteral("initial"));
    }
    void writeAsset(const QByteArray& bytes) {
        QFile f(dir.path() + QStringLiteral("/assets/key.json"));
        // Opening with WriteOnly truncates, so a second call in the same test replaces the asset.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeAsset(const Json& j) { writeAsset(QByteArray::fromStdString(j.dump())); }
    Json encipherAll(const Json& plain, const QString& key, const QString& iv) {
        Json out = Json::object();
        // The names stay readable and only the values are enciphered. A value that is not a string
        // makes get throw, so a test that wants a number in the asset puts it in after this call.
        for (auto& [k, v] : plain.items())
            out[k] = KeyCipher::encrypt(QString::fromStdString(v.get<std::string>()), key, iv).toStdString();
        return out;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ServiceKeys, KeyFileMadeByTheToolLoadsIntoTheStatics) {
    const QString tool = ferrolux_test::BuildDir() + QStringLiteral("/bin/ferrolux-keyfile");
    ASSERT_TRUE(QFile::exists(tool)) << "build the ferrolux-keyfile target";
    const QString plainPath = dir.path() + QStringLiteral("/plain.json");
    const QString settingsPath = dir.path() + QStringLiteral("/settings.json");
    {
        // The block ends before the tool starts, so both files are closed and fully written by
        // then.
        QFile p(plainPath);
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        p.write(QByteArray::fromStdString(plainKeys().dump()));
        QFile s(settingsPath);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(QByteArray::fromStdString(
            Json{{"keyAssetAesKey", kKey.toStdString()}, {"keyAssetAesIv", kIv.toStdString()}}.dump()));
    }
    QProcess proc;
    proc.start(tool, {plainPath, dir.path() + QStringLiteral("/assets/key.json"), settingsPath});
    ASSERT_TRUE(proc.waitForFinished(30000));
    // The streamed text is evaluated only on failure, so after a successful run the error output
    // is still unread for the check below.
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    const QByteArray printed = proc.readAllStandardOutput() + proc.readAllStandardError();
    EXPECT_FALSE(printed.contains("plain-")) << "the tool printed a key";

    initAppKeys();
    const Json plain = plainKeys();
    EXPECT_EQ(AppConfig::aliAccessKeyId.toStdString(), plain["aliAccessKeyId"]);
    EXPECT_EQ(AppConfig::aliAccessKeySecret.toStdString(), plain["aliAccessKeySecret"]);
    EXPECT_EQ(AppConfig::aliYunYinAppkey.toStdString(), plain["aliYunYinAppkey"]);
    EXPECT_EQ(AppConfig::youdaoAppKey.toStdString(), plain["youdaoAppKey"]);
    EXPECT_EQ(AppConfig::youdaoAppId.toStdString(), plain["youdaoAppId"]);
    EXPECT_EQ(AppConfig::youdaoAppWenzishibieId.toStdString(), plain["youdaoAppWenzishibieId"]);
    EXPECT_EQ(AppConfig::youdaoAppWenzishibieAppKey.toStdString(), plain["youdaoAppWenzishibieAppKey"]);
    EXPECT_EQ(AppConfig::aliWanxiangAppkey.toStdString(), plain["aliWanxiangAppkey"]);
    EXPECT_EQ(AppConfig::aliQianWenAppkey.toStdString(), plain["aliQianWenAppkey"]);
}

TEST_F(ServiceKeys, ShippedDevelopmentAssetDeciphersWithTheShippedSettings) {
    QFile deploy(ferrolux_test::SourceDir() + QStringLiteral("/assets/deploy.json"));
    QFile asset(ferrolux_test::SourceDir() + QStringLiteral("/assets/key.json"));
    ASSERT_TRUE(deploy.open(QIODevice::ReadOnly));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const Json settings = Json::parse(deploy.readAll().toStdString());
    // getval works with the settings SetUp put in place, not with the file just read. These two
    // comparisons are what make the result below count for the shipped settings as well.
    EXPECT_EQ(settings["keyAssetAesKey"], kKey.toStdString());
    EXPECT_EQ(settings["keyAssetAesIv"], kIv.toStdString());
    const ApiKeys keys = ApiKeys::fromJson(Json::parse(asset.readAll().toStdString()));
    const Json all = keys.toJson();
    for (const auto& [name, value] : all.items())
        EXPECT_FALSE(getval(QString::fromStdString(value.get<std::string>())).isEmpty()) << name;
}

TEST_F(ServiceKeys, WrongKeyOrVectorGivesEmptyTextAndLogsNoSecret) {
    const QString plain = QStringLiteral("very-secret-service-key");
    struct Case {
        const char* name;
        QString key, iv;
    };
    const Case cases[] = {{"wrong key", kOtherKey, kIv}, {"wrong vector", kKey, kOtherIv}};
    for (const Case& c : cases) {
        // encrypt takes its key and vector as arguments while getval uses the deploy settings, so
        // the text is enciphered with the right pair and only the deciphering sees the wrong one.
        const QString enciphered = KeyCipher::encrypt(plain, kKey, kIv);
        DeploySettings::set(QStringLiteral("keyAssetAesKey"), c.key.toStdString());
        DeploySettings::set(QStringLiteral("keyAssetAesIv"), c.iv.toStdString());
        platform::clearRegisteredSecrets();  // what reaches the log must be clean without masking
        LogCapture log;
        const QString got = getval(enciphered);
        EXPECT_EQ(got, QString()) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("Error decrypting key: "))) << c.name;
        for (const QString& secret : {plain, kKey, kIv, kOtherKey, kOtherIv})
            EXPECT_FALSE(log.contains(secret)) << c.name << ": " << log.text().toStdString();
    }
}

TEST_F(ServiceKeys, MalformedValuesGiveEmptyText) {
    // Four base64 characters make three bytes, short of one 16-byte AES block, so the last two
    // entries decode but cannot be deciphered.
    const char* bad[] = {"", "not base64 !!", "AAAA", "QUJD"};
    for (const char* b : bad) EXPECT_EQ(getval(QString::fromLatin1(b)), QString()) << b;
    DeploySettings::set(QStringLiteral("keyAssetAesKey"), "c2hvcnQ=");  // 5 bytes
    // The value itself is well formed; what fails is the configured key, as AES takes 16, 24 or 32
    // bytes.
    EXPECT_EQ(getval(KeyCipher::encrypt(QStringLiteral("x"), kKey, kIv)), QString());
}

TEST_F(ServiceKeys, FirstThreeKeysDecipheringToEmptyLeaveEveryStaticUnchanged) {
    Json plain = plainKeys();
    Json enc = encipherAll(plain, kKey, kIv);
    // The first three are enciphered with another key: they decipher to "".
    for (const char* n : {"aliAccessKeyId", "aliAccessKeySecret", "aliYunYinAppkey"})
        enc[n] = KeyCipher::encrypt(QStringLiteral("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"), kOtherKey, kOtherIv)
                     .toStdString();
    // This replaces the third value from the loop, so empty text comes about in two ways: two
    // values fail to decipher and one deciphers correctly to nothing. The other eight are good,
    // yet no static may change.
    enc["aliYunYinAppkey"] = KeyCipher::encrypt(QString(), kKey, kIv).toStdString();  // an empty key
    writeAsset(enc);
    LogCapture log;
    initAppKeys();
    for (QString* s : keyStatics()) EXPECT_EQ(*s, QStringLiteral("initial"));
    EXPECT_TRUE(log.contains(QStringLiteral("API keys are empty, possibly due to decryption failure")));
}

TEST_F(ServiceKeys, BrokenAssetLeavesStaticsAndLogsTheError) {
    Json missingKey = encipherAll(plainKeys(), kKey, kIv);
    missingKey.erase("aliWanxiangAppkey");
    Json numberKey = encipherAll(plainKeys(), kKey, kIv);
    numberKey["youdaoAppId"] = 12;
    // Each case breaks at a different point: text that is not JSON, JSON that is not an object, a
    // missing name, and a number where text belongs.
    const QByteArray cases[] = {QByteArray("{not json"), QByteArray("[1,2]"),
                                QByteArray::fromStdString(missingKey.dump()),
                                QByteArray::fromStdString(numberKey.dump())};
    for (const QByteArray& c : cases) {
        writeAsset(c);
        LogCapture log;
        initAppKeys();
        for (QString* s : keyStatics()) EXPECT_EQ(*s, QStringLiteral("initial")) << c.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Error initializing app keys: "))) << c.toStdString();
    }
    QFile::remove(dir.path() + QStringLiteral("/assets/key.json"));
    LogCapture log;
    initAppKeys();
    EXPECT_TRUE(log.contains(QStringLiteral("Error initializing app keys: ")));
}

TEST_F(ServiceKeys, DecipheredKeysNeverReachTheLog) {
    writeAsset(encipherAll(plainKeys(), kKey, kIv));
    initAppKeys();
    LogCapture log;
    // The keys have to be loaded first: the test expects a loaded key to be masked even when a
    // caller logs it outright. Had the load failed, both statics would still read "initial" and
    // the checks would find that word in the log.
    platform::logLine(QStringLiteral("debug: ") + AppConfig::aliAccessKeySecret + QLatin1Char(' ') + AppConfig::youdaoAppKey);
    EXPECT_FALSE(log.contains(AppConfig::aliAccessKeySecret));
    EXPECT_FALSE(log.contains(AppConfig::youdaoAppKey));
}
