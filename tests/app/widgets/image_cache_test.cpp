// The image caches and the network image views' fallback chain against devserver instances.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "config/app_config.h"
#include "platform/files/temporary_folder.h"
#include "services/image_cache_service.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"
#include "widget/cached_image.h"
#include "widget/my_image_common.h"
#include "widget/zoomable_image.h"

using ferrolux_test::DevserverInstance;
using ferrolux_test::WaitUntil;

namespace {

TEST(ImageCacheManager, StaleEntriesAreDroppedAndTheLimitKept) {
    QTemporaryDir dir;
    QDateTime now = QDateTime::currentDateTime();
    const qint64 day = 86400LL * 1000;
    {
        ImageCacheManager cache({QStringLiteral("img_cache_"), dir.path(), 170 * day, 3});
        cache.setClockForTest([&] { return now; });
        const QString a = cache.putFile("https://x/a.png", "A");
        now = now.addMSecs(day);
        cache.putFile("https://x/b.png", "B");
        now = now.addMSecs(day);
        cache.putFile("https://x/c.png", "C");
        now = now.addMSecs(day);
        // Using a makes b the least recently used.
        ASSERT_TRUE(cache.cachedFile("https://x/a.png").has_value());
        const QString b = *cache.cachedFile("https://x/b.png");
        now = now.addMSecs(day);
        ASSERT_TRUE(cache.cachedFile("https://x/a.png").has_value());
        ASSERT_TRUE(cache.cachedFile("https://x/c.png").has_value());
        cache.putFile("https://x/d.png", "D");
        EXPECT_EQ(cache.entryCount(), 3);
        EXPECT_FALSE(cache.cachedFile("https://x/b.png").has_value());
        EXPECT_FALSE(QFile::exists(b));
        EXPECT_TRUE(QFile::exists(a));
    }
    // A new manager reads the index; 170 days after a was stored it is stale and its file goes.
    now = now.addMSecs(168 * day);
    ImageCacheManager reopened({QStringLiteral("img_cache_"), dir.path(), 170 * day, 3});
    reopened.setClockForTest([&] { return now; });
    reopened.cleanup();
    EXPECT_FALSE(reopened.cachedFile("https://x/a.png").has_value());
    EXPECT_TRUE(reopened.cachedFile("https://x/d.png").has_value());
    EXPECT_EQ(reopened.entryCount(), 2);
}

struct DamagedStamp {
    const char* name;
    const char* stored;   // JSON text of the entry's "stored"
    const char* touched;  // ... and "touched"
};

class ImageCacheDamagedIndex : public testing::TestWithParam<DamagedStamp> {};

// An index entry whose time stamps no clock could have written (out of the 64-bit range,
// negative, fractional, not a number) is not served: its age is unknown. Its file goes; a
// sound entry beside it stays.
TEST_P(ImageCacheDamagedIndex, AnEntryWithAnImpossibleTimeIsDroppedWithItsFile) {
    QTemporaryDir dir;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const char* name : {"img_cache_bad.png", "img_cache_good.png"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
    }
    QFile index(dir.filePath(QStringLiteral("img_cache_.json")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(QStringLiteral(R"({"https://x/bad.png":{"file":"img_cache_bad.png","stored":%1,"touched":%2},)"
                               R"("https://x/good.png":{"file":"img_cache_good.png","stored":%3,"touched":%3}})")
                    .arg(QLatin1String(GetParam().stored), QLatin1String(GetParam().touched), QString::number(now))
                    .toUtf8());
    index.close();

    ImageCacheManager cache({QStringLiteral("img_cache_"), dir.path(), 170 * 86400LL * 1000, 100});
    EXPECT_FALSE(cache.cachedFile(QStringLiteral("https://x/bad.png")).has_value());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("img_cache_bad.png"))));
    EXPECT_TRUE(cache.cachedFile(QStringLiteral("https://x/good.png")).has_value());
    EXPECT_EQ(cache.entryCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, ImageCacheDamagedIndex,
    testing::Values(DamagedStamp{"StoredBeyondTheLargestInteger", "1e30", "1700000000000"},
                    DamagedStamp{"StoredAtTheSmallestInteger", "-9223372036854775000", "1700000000000"},
                    DamagedStamp{"StoredNegativeHuge", "-1e300", "-1e300"},
                    DamagedStamp{"TouchedBeyondTheLargestInteger", "1700000000000", "9.3e18"},
                    DamagedStamp{"StoredFractional", "1700000000000.5", "1700000000000"},
                    DamagedStamp{"StoredAsText", "\"1700000000000\"", "1700000000000"}),
    [](const testing::TestParamInfo<DamagedStamp>& info) { return std::string(info.param.name); });

TEST(ImageCacheService, InitializeBuildsTheCacheInTheTemporaryFolder) {
    QCoro::waitFor(ImageCacheService::instance().initialize());
    ImageCacheManager* cache = ImageCacheService::instance().cacheManager();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->config().key, QStringLiteral("img_cache_"));
    EXPECT_EQ(cache->config().maxNrOfCacheObjects, 100);
    EXPECT_EQ(cache->config().stalePeriodMs, 14688000LL * 1000);
    // Its own folder inside the temporary folder, readable by this user only.
    const QFileInfo folder(cache->config().folder);
    EXPECT_TRUE(folder.absoluteFilePath().startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation)));
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

TEST(ImageCacheManager, TheDefaultCacheIsTheUsersOnly) {
    ImageCacheManager* cache = ImageCacheManager::defaultManager();
    const QString file = cache->putFile(QStringLiteral("https://x/private.png"), "bytes");
    ASSERT_FALSE(file.isEmpty());
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString& path : {cache->config().folder, file, cache->indexPath()})
        EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions()) << path.toStdString();
}

// TMPDIR naming a folder that does not exist: private folders and scratch files go to the
// standard temporary folder, never to the root of the file system or the working folder.
TEST(TemporaryFolder, AMissingTmpdirFallsBackToTheStandardFolder) {
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray saved = qgetenv("TMPDIR");
    const auto restore = [&] { wasSet ? qputenv("TMPDIR", saved) : qunsetenv("TMPDIR"); };
    qputenv("TMPDIR", "/nonexistent-ferrolux/tmp");
    const QString cache = ImageCacheService::cacheFolder();
    const QString temp = platform::temporaryFolder();
    platform::dropMissingTemporaryFolder();
    const QString qtTemp = QDir::tempPath();
    restore();
    EXPECT_TRUE(cache.startsWith(QStringLiteral("/tmp/"))) << cache.toStdString();
    EXPECT_EQ(temp, QStringLiteral("/tmp"));
    EXPECT_EQ(qtTemp, QStringLiteral("/tmp"));
    // A TMPDIR that exists stays.
    QTemporaryDir own;
    qputenv("TMPDIR", own.path().toLocal8Bit());
    platform::dropMissingTemporaryFolder();
    EXPECT_EQ(platform::temporaryFolder(), QFileInfo(own.path()).canonicalFilePath());
    restore();
}

TEST(NetworkImageView, BackupAddressTakesTheFirstOtherServer) {
    const QStringList servers = {"https://s1.localhost:1000", "https://s2.localhost:2000"};
    EXPECT_EQ(NetworkImageView::backupAddress("https://s1.localhost:1000/playerbgimages/a.jpg?x=1", servers),
              "https://s2.localhost:2000/playerbgimages/a.jpg?x=1");
    EXPECT_EQ(NetworkImageView::backupAddress("https://s2.localhost:2000/p/b.jpg", servers),
              "https://s1.localhost:1000/p/b.jpg");
    EXPECT_EQ(NetworkImageView::backupAddress("https://s1.localhost:1000/a.jpg", {"https://s1.localhost:1000"}), QString());
}

class ImageViewsAgainstServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s1 = new DevserverInstance(QStringLiteral("s1"));
        s2 = new DevserverInstance(QStringLiteral("s2"));
        ASSERT_TRUE(s1->start());
        ASSERT_TRUE(s2->start());
        ferrolux_test::TrustOnly({s1, s2});
        QCoro::waitFor(ImageCacheService::instance().initialize());
    }
    static void TearDownTestSuite() {
        delete s1;
        delete s2;
    }
    void SetUp() override {
        s1->reset();
        s2->reset();
        AppConfig::avaliableServers() = {s1->baseUrl(), s2->baseUrl()};
        AppConfig::currentServer() = s1->baseUrl();
    }
    static QString unique(const QString& name) {
        // A query no other test used, so that no cache answers.
        static int n = 0;
        return name + QStringLiteral("?t=%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++n);
    }
    static DevserverInstance* s1;
    static DevserverInstance* s2;
};
DevserverInstance* ImageViewsAgainstServers::s1 = nullptr;
DevserverInstance* ImageViewsAgainstServers::s2 = nullptr;

TEST_F(ImageViewsAgainstServers, LoadsFromTheCurrentServer) {
    const QString url = s1->baseUrl() + unique("/playerbgimages/grade1.jpg");
    MyImageCommon view(url, 120, 80);
    EXPECT_EQ(view.size(), QSize(120, 80));
    ASSERT_TRUE(WaitUntil([&] { return view.hasImage(); }, 15000));
    EXPECT_EQ(view.currentSource(), url);
    EXPECT_FALSE(view.isLoading());
}

TEST_F(ImageViewsAgainstServers, FailingServerFallsBackToTheOtherThenTheAsset) {
    s1->fail("^/playerbgimages/", 500);
    const QString path = unique("/playerbgimages/grade1.jpg");
    {
        CachedImage view(s1->baseUrl() + path, 100, 100);
        ASSERT_TRUE(WaitUntil([&] { return view.hasImage(); }, 15000));
        EXPECT_EQ(view.currentSource(), s2->baseUrl() + path);
    }
    s2->fail("^/playerbgimages/", 404);
    const QString other = unique("/playerbgimages/grade2.jpg");
    CachedImage view(s1->baseUrl() + other, 100, 100);
    ASSERT_TRUE(WaitUntil([&] { return view.currentSource() == NetworkImageView::fallbackAsset(); }, 15000));
    EXPECT_EQ(s2->requests().size() > 0, true);
}

TEST_F(ImageViewsAgainstServers, MissingAddressAsksForTheEmptyNameAndEndsOnTheAsset) {
    CachedImage view(std::nullopt, 50, 50);
    EXPECT_EQ(view.address(), s1->baseUrl() + "/playerbgimages/");
    ASSERT_TRUE(WaitUntil([&] { return view.currentSource() == NetworkImageView::fallbackAsset(); }, 15000));
    // The other server was asked on the way.
    bool askedS2 = false;
    for (const auto& r : s2->requests())
        if (QString::fromStdString(r.value("path", std::string())).startsWith("/playerbgimages")) askedS2 = true;
    EXPECT_TRUE(askedS2);
}

TEST_F(ImageViewsAgainstServers, PictureDecodedToTheViewSizeIsShownAgainFromMemory) {
    const QString url = s1->baseUrl() + unique("/playerbgimages/grade1.jpg");
    {
        MyImageCommon view(url, 120, 80, nullptr, ImageDecode::toSize);
        view.show();
        ASSERT_TRUE(WaitUntil([&] { return view.hasImage(); }, 15000));
        // The picture covers the whole view.
        const QImage shown = view.grab().toImage();
        for (const QPoint p : {QPoint(1, 1), QPoint(60, 40), QPoint(118, 78)}) EXPECT_GT(qAlpha(shown.pixel(p)), 0) << p.x() << "," << p.y();
    }
    // Off the disk and no server answers: a view of the same picture still shows it at once.
    for (ImageCacheManager* cache : {ImageCacheService::instance().cacheManager(), ImageCacheManager::defaultManager()})
        if (cache) cache->removeFile(url);
    s1->fail("^/playerbgimages/", 500);
    s2->fail("^/playerbgimages/", 500);
    MyImageCommon again(url, 120, 80, nullptr, ImageDecode::toSize);
    EXPECT_TRUE(again.hasImage());
    EXPECT_EQ(again.currentSource(), url);
    EXPECT_FALSE(again.isLoading());
}

TEST_F(ImageViewsAgainstServers, ZoomableImageUsesTheBackupLine) {
    s1->fail("^/playerbgimages/", 500);
    const QString path = unique("/playerbgimages/grade3.jpg");
    ZoomableImage view(s1->baseUrl() + path, ImageFit::cover, 200, 200);
    ASSERT_TRUE(WaitUntil([&] { return view.hasImage(); }, 15000));
    EXPECT_EQ(view.currentSource(), s2->baseUrl() + path);
}

}  // namespace
