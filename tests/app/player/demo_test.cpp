// The demo videos: the shipped list and its videos, lists that cannot be read, the player
// page's error road, and sharing a private, sanitised copy of a video.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/plugins/share.h"
#include "platform/plugins/video_player.h"
#include "services/demo_service.h"
#include "support/app_services.h"
#include "support/test_env.h"
#include "utils/media_cache.h"
#include "view/demo/demo_video_player_page.h"

namespace {

using ferrolux_test::WaitUntil;

// The cases go from unreadable text, through valid JSON of the wrong shape, to lists with a bad
// entry. One entry that is not an object, or one title that is not a string, empties the whole
// result, even when another entry comes before it.
TEST(DemoList, BadListsGiveNoDemos) {
    const char* lists[] = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"demos": {}})",
        R"({"demos": [1]})",
        R"({"demos": [{"id": "a", "title": 5}]})",
        R"({"demos": [{"id": "a"}, "b"]})",
    };
    for (const char* text : lists) EXPECT_TRUE(DemoService::decode(QByteArray(text)).isEmpty()) << text;
}

TEST(DemoList, TheShippedListNamesVideosThatExist) {
    // The root must point at the built data before the loads, since both the list and the videos
    // are read through the assets.
    platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data"));
    const QList<DemoVideo> all = QCoro::waitFor(DemoService::loadDemoVideos());
    const QList<DemoVideo> intro = QCoro::waitFor(DemoService::loadIntroDemos());
    ASSERT_GE(all.size(), 2);
    EXPECT_FALSE(intro.isEmpty());
    // At least one shipped demo has to be kept off the intro, or the two lists would be the same
    // size.
    EXPECT_LT(intro.size(), all.size());
    for (const DemoVideo& demo : all) {
        // The file name is optional, so its presence is asserted before it is used to build the
        // path.
        ASSERT_TRUE(demo.videoFileName.has_value()) << demo.id.toStdString();
        const QByteArray bytes = platform::Assets::read(DemoService::kVideoFolder + *demo.videoFileName);
        EXPECT_TRUE(bytes.startsWith("\x1A\x45\xDF\xA3")) << demo.videoFileName->toStdString() << " is not a WebM file";
        EXPECT_LT(bytes.size(), 400 * 1024) << "demo videos stay small";
    }
    for (const DemoVideo& demo : intro) EXPECT_TRUE(demo.showOnIntro);
}

// The flag counts only as a real boolean. The text "true" of entry c leaves it unflagged, yet
// unlike a wrong title it does not spoil the list: all four entries are kept.
TEST(DemoList, IntroDemosAreTheFlaggedOnesInOrder) {
    const QList<DemoVideo> demos = DemoService::decode(R"({"demos": [
        {"id": "a", "showOnIntro": false}, {"id": "b", "showOnIntro": true}, {"id": "c", "showOnIntro": "true"},
        {"id": "d", "showOnIntro": true}]})");
    QStringList flagged;
    for (const DemoVideo& d : demos)
        if (d.showOnIntro) flagged << d.id;
    EXPECT_EQ(demos.size(), 4);
    EXPECT_EQ(flagged, (QStringList{QStringLiteral("b"), QStringLiteral("d")}));
}

// Separators, reserved characters and line breaks each become one underscore, and leading dots are
// dropped. "../../etc/passwd" first turns into ".._.._etc_passwd" and then loses its first two
// dots; the dots left inside are no path step without a slash. A name with nothing left becomes
// "file".
TEST(MediaCacheNames, OutsideNamesStayInsideTheFolder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"demo.webm", "demo.webm"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"a/b\\c:d*e?f\"g<h>i|j.webm", "a_b_c_d_e_f_g_h_i_j.webm"},
        {"...", "file"},
        {"", "file"},
        {"line\nbreak.webm", "line_break.webm"},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaCache::sanitizeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // The name has 205 characters and is cut to 120 with its ending kept, which leaves 115 for the
    // part before ".webm".
    EXPECT_EQ(MediaCache::sanitizeFileName(QString(200, QLatin1Char('x')) + QStringLiteral(".webm")).size(), 120);
    EXPECT_TRUE(MediaCache::sanitizeFileName(QString(200, QLatin1Char('x')) + QStringLiteral(".webm")).endsWith(QStringLiteral(".webm")));
}

// Keeps what the page last handed over for sharing. An empty file list therefore means that no
// file reached the service.
class RecordingShare : public platform::Share {
public:
    QStringList files;
    QString text;
    Result shareText(const QString&, const QString&) override { return Result::Copied; }
    Result shareFiles(const QStringList& paths, const QString& t) override {
        files = paths;
        text = t;
        return Result::Copied;
    }
};

// A video player that never loads anything (the page's own logic is what is tested).
class SilentVideoView : public platform::VideoPlayerView {
public:
    using VideoPlayerView::VideoPlayerView;
    // The source and the playing flag are plain records of the page's calls, so a test can check
    // what was asked of the player without any decoding.
    QString source;
    bool playing = false;
    void setSource(const QString& s) override { source = s; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void stop() override { playing = false; }
    void seek(qint64) override {}
    void setLooping(bool) override {}
    void setVolume(double) override {}
    bool isPlaying() const override { return playing; }
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    QSize videoSize() const override { return {}; }
    // Announcing a duration is the signal by which the page learns that the video is ready;
    // loaded() and fail() let a test choose the outcome and its moment.
    void loaded() { Q_EMIT durationChanged(4000); }
    void fail() { Q_EMIT error(QStringLiteral("cannot decode")); }
};
class SilentVideoPlayer : public platform::VideoPlayer {
public:
    // The pointer does not own the view and turns null when the view is deleted. It is also null
    // as long as the page has asked for no view, which the error tests rely on.
    QPointer<SilentVideoView> last;
    platform::VideoPlayerView* createView(QWidget* parent) override { return last = new SilentVideoView(parent); }
};

class DemoPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ferrolux_test::StartAppServices();
        platform::Assets::setRoot(ferrolux_test::BuildDir() + QStringLiteral("/data")); }
    // Each test gets fresh doubles, so nothing recorded by an earlier one is seen. They are
    // registered before the test body because the page looks up its services from there.
    void SetUp() override {
        share = std::make_shared<RecordingShare>();
        video = std::make_shared<SilentVideoPlayer>();
        platform::Services::provide<platform::Share>(share);
        platform::Services::provide<platform::VideoPlayer>(video);
    }
    // The registry outlives the test, so the doubles are taken out again. The pages are locals of
    // the test bodies and are already gone by then.
    void TearDown() override {
        platform::Services::remove<platform::Share>();
        platform::Services::remove<platform::VideoPlayer>();
    }
    // Passing no file name gives a demo without a video; all other fields stay the same, so the
    // sharing text is known.
    static DemoVideo demo(std::optional<QString> file) {
        DemoVideo d;
        d.id = QStringLiteral("t");
        d.title = QStringLiteral("拍照翻译");
        d.description = QStringLiteral("说明");
        d.duration = QStringLiteral("0:04");
        d.videoFileName = std::move(file);
        return d;
    }
    std::shared_ptr<RecordingShare> share;
    std::shared_ptr<SilentVideoPlayer> video;
};

TEST_F(DemoPageTest, ShareHandsOverAPrivateCopyOfTheVideo) {
    DemoVideoPlayerPage page(demo(QStringLiteral("translate_demo.webm")));
    page.show();
    page._shareDemo();
    ASSERT_EQ(share->files.size(), 1);
    const QString copy = share->files.first();
    // The slash added to the cache path makes sure the copy is in that folder and not in a sibling
    // whose name merely starts the same way.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    EXPECT_TRUE(copy.startsWith(cache + QLatin1Char('/'))) << copy.toStdString();
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The shared file must match the asset byte for byte, and the text is the title and the
    // description on two lines.
    EXPECT_EQ(file.readAll(), platform::Assets::read(QStringLiteral("assets/demo/translate_demo.webm")));
    EXPECT_EQ(share->text, QStringLiteral("拍照翻译\n说明"));
    EXPECT_FALSE(platform::DialogService::instance().currentSnackBar().isEmpty());
}

TEST_F(DemoPageTest, ADemoWithoutAVideoShowsTheErrorViewAndCannotBeShared) {
    DemoVideoPlayerPage page(demo(std::nullopt));
    page.show();
    // Without a file name the page goes straight to the error view: it is not loading and has not
    // asked for a player view.
    EXPECT_TRUE(page.hasError());
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(video->last, nullptr);
    page._togglePlay();
    // Six characters are the length of the fixed start of the play message, which is normally
    // followed by the file name. Pressing play must not announce a playback that cannot happen.
    EXPECT_NE(platform::DialogService::instance().currentSnackBar().left(6), QStringLiteral("播放功能演示"));
    page._shareDemo();
    EXPECT_TRUE(share->files.isEmpty());
    EXPECT_EQ(platform::DialogService::instance().currentSnackBar(), QStringLiteral("分享失败，请稍后再试"));
}

TEST_F(DemoPageTest, LoadingThenVideoOrErrorAndRetry) {
    DemoVideoPlayerPage page(demo(QStringLiteral("translate_demo.webm")));
    page.show();
    ASSERT_NE(video->last, nullptr);
    EXPECT_TRUE(page.isLoading());
    EXPECT_EQ(video->last->source, QStringLiteral("assets/demo/translate_demo.webm"));
    // Playback is requested while the page is still loading; it does not wait for the duration.
    EXPECT_TRUE(video->last->playing) << "the video starts at once";
    video->last->fail();
    EXPECT_TRUE(page.hasError());
    page._retry();
    EXPECT_TRUE(page.isLoading());
    EXPECT_FALSE(page.hasError());
    // The pointer is read again after the retry, since the page may have replaced the view that
    // failed. From here the second attempt is followed to success.
    ASSERT_NE(video->last, nullptr);
    video->last->loaded();
    EXPECT_FALSE(page.isLoading());
    EXPECT_FALSE(page.hasError());

    // The play button pauses and resumes, with the demo message each time.
    page._togglePlay();
    EXPECT_FALSE(video->last->playing);
    EXPECT_EQ(platform::DialogService::instance().currentSnackBar(), QStringLiteral("播放功能演示 - translate_demo.webm"));
    page._togglePlay();
    EXPECT_TRUE(video->last->playing);
}

TEST_F(DemoPageTest, AMissingVideoAssetShowsTheErrorView) {
    // The page is never shown here: a file name that matches no asset leads to the error state
    // during construction, before any player view is created.
    DemoVideoPlayerPage page(demo(QStringLiteral("nowhere.webm")));
    EXPECT_TRUE(page.hasError());
    EXPECT_EQ(video->last, nullptr);
}

}  // namespace
