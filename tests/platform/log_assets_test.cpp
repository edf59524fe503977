/*
 * Covers two separate helpers: masking secrets in text meant for the log, and finding asset files
 * under a data folder. The masking cases pair a part that must vanish with one that must stay.
 * Both helpers keep process-wide state, the registered secrets and the asset root, so the tests
 * that change it put it back at the end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/assets/assets.h"
#include "platform/log/log.h"

namespace {

struct MaskCase {
    const char* name;
    const char* input;
    const char* secretPart;   // must not survive
    const char* keptPart;     // must survive
};

class MaskSecrets : public testing::TestWithParam<MaskCase> {};

// Both checks are needed: returning an empty string would satisfy the first and returning the
// input unchanged would satisfy the second.
TEST_P(MaskSecrets, HidesTheSecretAndKeepsTheRest) {
    const QString out = platform::maskSecrets(QString::fromUtf8(GetParam().input));
    EXPECT_FALSE(out.contains(QString::fromUtf8(GetParam().secretPart))) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8(GetParam().keptPart))) << out.toStdString();
}

// The kept parts show where masking has to stop: at the next & in a query or form, at the
// neighbouring field in JSON, and after the key's own name in the header and the AccessKeySecret
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskSecrets,
    testing::Values(MaskCase{"bearer", "Authorization: Bearer abc.def-123", "abc.def-123", "Authorization: Bearer"},
                    MaskCase{"query", "GET /x?user=7&token=s3cr3t&page=2", "s3cr3t", "page=2"},
                    MaskCase{"json", "{\"name\":\"kai\",\"password\": \"hunter22\"}", "hunter22", "\"kai\""},
                    MaskCase{"form", "appkey=K123456&text=hello", "K123456", "text=hello"},
                    MaskCase{"accessKeySecret", "AccessKeySecret=zzzz9999", "zzzz9999", "AccessKeySecret"}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

TEST(MaskSecrets, RegisteredSecretsAreMaskedAnywhere) {
    platform::registerSecret(QStringLiteral("k3y-value-42"));
    platform::registerSecret(QStringLiteral("abc"));  // too short to be registered
    const QString out = platform::maskSecrets(QStringLiteral("sent k3y-value-42 in path /abc/"));
    EXPECT_FALSE(out.contains(QLatin1String("k3y-value-42")));
    EXPECT_TRUE(out.contains(QLatin1String("/abc/")));
    platform::clearRegisteredSecrets();
    // Once cleared, the same text passes through, so it was the registration that masked it and
    // not a pattern.
    EXPECT_TRUE(platform::maskSecrets(QStringLiteral("k3y-value-42")).contains(QLatin1String("k3y-value-42")));
}

TEST(Assets, ResolvesUnderTheDataFolderAndRefusesToLeaveIt) {
    QTemporaryDir data;
    // QFile does not create folders, so this has to come before the open.
    QDir(data.path()).mkpath(QStringLiteral("assets/json"));
    QFile f(QDir(data.path()).filePath(QStringLiteral("assets/json/a.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    // This file really exists, so an empty result for it below is a refusal and not a missing
    // file.
    QFile outside(QDir(data.path()).filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("x");
    outside.close();

    // The ASSERTs that can leave the test early all stand before this point, so the old root is
    // restored in any normal run.
    const QString previous = platform::Assets::root();
    platform::Assets::setRoot(data.path());
    EXPECT_EQ(platform::Assets::path(QStringLiteral("assets/json/a.json")),
              QDir(data.path()).filePath(QStringLiteral("assets/json/a.json")));
    EXPECT_EQ(platform::Assets::read(QStringLiteral("assets/json/a.json")), QByteArray("{}"));
    EXPECT_TRUE(platform::Assets::exists(QStringLiteral("assets/json/./a.json")));
    EXPECT_FALSE(platform::Assets::exists(QStringLiteral("assets/json/missing.json")));
    // In turn: climbing out of assets, climbing above the root, an absolute path, a folder whose
    // name merely begins with assets, and a file in the root but outside assets. Each gives an
    // empty path.
    for (const char* escape : {"assets/../secret.txt", "../secret.txt", "/etc/passwd", "assetsX/../secret.txt",
                               "secret.txt"}) {
        EXPECT_TRUE(platform::Assets::path(QString::fromLatin1(escape)).isEmpty()) << escape;
        EXPECT_TRUE(platform::Assets::read(QString::fromLatin1(escape)).isEmpty()) << escape;
    }
    platform::Assets::setRoot(previous);
}

}  // namespace
