// The audio list and the full-screen player against a devserver: which works are listed,
// which files are fetched and played in which order, and that nothing plays after the
// page has gone or for an item already left. One test plays a real mp3 through the
// program's own sound backend into the test session's null sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "config/app_config.h"
#include "platform/assets/assets.h"
#include "config/deploy_settings.h"
#include "platform/engine/services.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/audio_playback.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "services/api_cache_service.h"
#include "store/player/my_player.h"
#include "support/app_services.h"
#include "support/devserver_instance.h"
#include "support/one_server.h"
#include "support/test_env.h"
#include "utils/media_cache.h"
#include "view/player/audio_list_page.h"
#include "view/player/full_player_page.h"

namespace {

using ferrolux_test::WaitUntil;
using State = platform::AudioPlayer::State;

// Plays nothing: records the files it is asked to play; the test ends an item with finish().
class ScriptedPlayer : public platform::AudioPlayer {
public:
    // The list belongs to the ScriptedPlayback that made the player, so a test can still read what
    // was played once the player itself is gone.
    ScriptedPlayer(QStringList* played, QObject* parent) : AudioPlayer(parent), _played(played) {}
    void playFile(const QString& path) override {
        _played->append(path);
        // The length goes out before the state turns to Playing, so a listener that hears Playing
        // has already been told the duration.
        Q_EMIT durationChanged(65'000);
        set(State::Playing);
    }
    // An address is recorded in the same list as a file path. A page that streamed instead of
    // playing its cached copy would therefore show up in played and fail the check on the cache
    // folder.
    void playUrl(const QUrl& url) override { playFile(url.toString()); }
    void playAsset(const QString& path) override { playFile(path); }
    void pause() override { set(State::Paused); }
    void resume() override { set(State::Playing); }
    void stop() override { set(State::Stopped); }
    void seek(qint64) override {}
    // The position stays at 0 and seek does nothing, so these tests can check the slider's maximum
    // but not its movement.
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 65'000; }
    State state() const override { return _state; }
    void setVolume(double) override {}
    void setPlaybackRate(double) override {}
    void finish() {
        set(State::Completed);
        // The state is already Completed when this signal goes out, so a handler that asks state()
        // sees the end of the item.
        Q_EMIT completed();
    }

private:
    // Stores the state before it emits, so a slot that calls state() gets the new value. The
    // signal is sent even when the state is unchanged.
    void set(State s) {
        _state = s;
        Q_EMIT stateChanged(s);
    }
    QStringList* _played;
    State _state = State::Stopped;
};

// Stands in for the sound backend. The players it makes share one played list, so the list gives
// the order of play across players and pages, and its size is what the tests wait on.
class ScriptedPlayback : public platform::AudioPlayback {
public:
    QStringList played;
    // A player belongs to the parent it was made with. The QPointer turns null when that parent
    // deletes it, where a plain pointer would dangle.
    QList<QPointer<ScriptedPlayer>> players;
    platform::AudioPlayer* createPlayer(QObject* parent) override {
        auto* p = new ScriptedPlayer(&played, parent);
        players.append(p);
        return p;
    }
};

class PlayerPageTest : public ::testing::Test {
public:
    // One devserver is started for the whole suite and kept in the static _server, so faults,
    // request numbers and cached files outlive a single test.
    static void SetUpTestSuite() { ferrolux_test::StartAppWithServer(_server, QStringLiteral("pl1")); }

protected:
    void SetUp() override {
        ferrolux_test::UseOnlyServer(*_server);
        // With the audio folder emptied, what a test plays cannot be a file left behind by an
        // earlier one.
        QDir(MediaCache::folder(QStringLiteral("audio"))).removeRecursively();
        // A fresh playback per test makes played start empty, so its size can be compared with
        // fixed numbers.
        playback = std::make_shared<ScriptedPlayback>();
        platform::Services::provide<platform::AudioPlayback>(playback);
    }
    void TearDown() override { platform::Services::remove<platform::AudioPlayback>(); }

    // The audio book works of the demo data, loaded through the audio list.
    QList<AllWork> loadList(const QString& keys) {
        AudioListPage list(keys);
        // The connection is made before WaitUntil runs the event loop, so a reply that arrives
        // there is not missed.
        bool done = false;
        QObject::connect(&list, &AudioListPage::loaded, [&] { done = true; });
        // EXPECT, because ASSERT returns without a value and does not compile in a function that
        // returns a list. After a timeout the caller gets whatever works() holds by then.
        EXPECT_TRUE(WaitUntil([&] { return done; }, 15000));
        return list.works();
    }
    static QList<qint64> ids(const QList<AllWork>& works) {
        QList<qint64> out;
        // A work without an id becomes -1, so it shows up in a comparison instead of shortening
        // the list.
        for (const AllWork& w : works) out << w.id.value_or(-1);
        return out;
    }
    // Decoded paths of audio files requested since `since`.
    std::vector<std::string> audioRequests(long since = 0) {
        std::vector<std::string> out;
        for (auto& e : _server->requests(since))
            if (e.value("decodedPath", "").find("/Audio/") != std::string::npos) out.push_back(e.value("decodedPath", ""));
        return out;
    }
    static QByteArray fileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The newest player, or null when none was made or it has been deleted. Tests wait for an
    // entry in played before they call finish() on it.
    ScriptedPlayer* player() { return playback->players.isEmpty() ? nullptr : playback->players.back().data(); }

    std::shared_ptr<ScriptedPlayback> playback;
    static std::unique_ptr<ferrolux_test::DevserverInstance> _server;
};
std::unique_ptr<ferrolux_test::DevserverInstance> PlayerPageTest::_server;

// Semicolons part the categories, and commas part the names within one category.
const QString kBothBooks = QStringLiteral("一年级,语文,有声课本;一年级,英语,有声课本");

TEST_F(PlayerPageTest, TheListHoldsTheWorksOfEveryNamedCategory) {
    // 19004 belongs to the English category, which is named second. Simply joining the two
    // categories one after the other would put it last, so this also fixes the order of the merged
    // list.
    EXPECT_EQ(ids(loadList(kBothBooks)), (QList<qint64>{19001, 19002, 19003, 19004, 19005}));
    EXPECT_EQ(ids(loadList(QStringLiteral("一年级,英语,有声课本"))), (QList<qint64>{19004}));
}

TEST_F(PlayerPageTest, AFailedOrRefusedListShowsTheEmptyView) {
    // The refusal is in the body: the HTTP status is 200 and only the code differs from 0, so a
    // page that looked at the status alone would take it for a success.
    ASSERT_TRUE(_server->failWithBody("^/api/Audios/", 200, nlohmann::json{{"code", 2}, {"msg", "no"}, {"data", nullptr}}));
    EXPECT_TRUE(loadList(kBothBooks).isEmpty());
    ASSERT_TRUE(_server->clearFaults());
    // This reply reports success, but the work in it has text as its id, so it fails on reading
    // and not on the code.
    ASSERT_TRUE(_server->failWithBody("^/api/Audios/", 200, nlohmann::json{{"code", 0}, {"data", {{"works", {{{"id", "x"}}}}}}}));
    // Stored replies are dropped and the key below gets an extra part, so the page cannot be
    // filled from an earlier answer.
    QCoro::waitFor(ApiCacheService::clearAll());
    AudioListPage list(kBothBooks + QStringLiteral(";x"));
    // The page has to be shown, because isVisible() is false for a child whose window is hidden.
    list.show();
    bool done = false;
    QObject::connect(&list, &AudioListPage::loaded, [&] { done = true; });
    ASSERT_TRUE(WaitUntil([&] { return done; }, 15000));
    EXPECT_TRUE(list.works().isEmpty());
    QWidget* empty = list.findChild<QWidget*>(QStringLiteral("emptyView"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
}

TEST_F(PlayerPageTest, ItemsPlayInOrderFromTheTappedOneAndWrapAfterTheLast) {
    QList<AllWork> works = loadList(kBothBooks);
    ASSERT_EQ(works.size(), 5);
    works.removeAt(2);  // without the work that has no audio name: 19001, 19002, 19004, 19005
    auto page = std::make_unique<FullPlayerPage>(works, 2);
    page->show();
    EXPECT_EQ(page->currentWork().id, 19004);
    ASSERT_TRUE(WaitUntil([&] { return playback->played.size() == 1; }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return page->isPlaying(); }));
    EXPECT_EQ(page->durationLabelText(), QStringLiteral("00:01:05"));
    // The slider counts in milliseconds, so its maximum is the reported length as it stands.
    EXPECT_EQ(page->slider()->maximum(), 65'000);

    player()->finish();  // 19005, then wrap to 19001, then 19002
    ASSERT_TRUE(WaitUntil([&] { return playback->played.size() == 2; }, 15000));
    player()->finish();
    ASSERT_TRUE(WaitUntil([&] { return playback->played.size() == 3; }, 15000));
    page->_next();
    ASSERT_TRUE(WaitUntil([&] { return playback->played.size() == 4; }, 15000));
    EXPECT_EQ(page->currentWork().id, 19002);

    // Each played file is the one the server holds for that work and language.
    const QString media = ferrolux_test::BuildDir() + QStringLiteral("/devserver-media/audio/");
    // The files are in the order of play. The last name holds a space and a '#', which would cut
    // the address short if it were sent unencoded, so that file also proves the encoding against a
    // real server.
    const QStringList expected = {media + QStringLiteral("work19004_en.mp3"), media + QStringLiteral("work19005_zh.mp3"),
                                  media + QStringLiteral("work19001_zh.mp3"), media + QStringLiteral("有声 课本#19002.mp3")};
    for (int i = 0; i < expected.size(); ++i) {
        // Checked first because fileBytes gives an empty array for a file it cannot open, and two
        // missing files would compare as equal.
        EXPECT_FALSE(fileBytes(playback->played[i]).isEmpty()) << i;
        EXPECT_EQ(fileBytes(playback->played[i]), fileBytes(expected[i])) << expected[i].toStdString();
        EXPECT_TRUE(playback->played[i].startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))) << i;
    }

    page->_previous();
    page->_previous();  // through the first work back to the last
    // Waits for at least 5, so that an unwanted sixth item ends the wait as well and is then
    // reported by the exact check below.
    ASSERT_TRUE(WaitUntil([&] { return playback->played.size() >= 5; }, 15000));
    // Longer than two play delays, so a late start of 19001, the item passed on the way from index
    // 1 over 0 to 3, would have happened by now.
    QTest::qWait(2 * FullPlayerPage::kPlayDelayMs + 200);
    EXPECT_EQ(page->currentWork().id, 19005);
    ASSERT_EQ(playback->played.size(), 5) << "an item left at once must not play";
    EXPECT_EQ(fileBytes(playback->played.last()), fileBytes(expected[1]));
}

TEST_F(PlayerPageTest, AWorkWithoutItsAudioNameIsNotRequested) {
    const QList<AllWork> works = loadList(kBothBooks);
    // Taken after the list has loaded, so the count starts with the requests of the player page.
    const long before = _server->lastSeq();
    auto page = std::make_unique<FullPlayerPage>(works, 2);  // 19003: Chinese text, no Chinese audio
    page->show();
    // That something does not happen cannot be waited for, so the test gives it a fixed time.
    QTest::qWait(800);
    EXPECT_TRUE(audioRequests(before).empty());
    EXPECT_TRUE(playback->played.isEmpty());
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(page->durationLabelText(), QStringLiteral("00:00"));
    // The silent work does not block the page: moving on from it plays 19004.
    page->_next();
    ASSERT_TRUE(WaitUntil([&] { return playback->played.size() == 1; }, 15000));
}

TEST_F(PlayerPageTest, NothingPlaysAfterThePageClosed) {
    const QList<AllWork> works = loadList(kBothBooks);
    // The number just picks the branch: 0 closes the page at once, and a value above 0 first waits
    // for itemReady.
    for (int delayMs : {0, 150}) {
        SCOPED_TRACE(delayMs);
        // The first round may have left the file in the cache. Without this the second round would
        // not have to fetch it.
        QDir(MediaCache::folder(QStringLiteral("audio"))).removeRecursively();
        playback->played.clear();
        platform::Navigator navigator;
        navigator.resize(400, 700);
        navigator.show();
        auto* page = new FullPlayerPage(works, 0);
        // A plain page lies underneath, so closing the player leaves the navigator with something
        // to show.
        navigator.open(new QWidget);
        navigator.open(page);
        // Turns null when the page is deleted, which is how the test learns that closing has
        // really destroyed it.
        QPointer<FullPlayerPage> watch(page);
        // Closed while the file is fetched, or once it is fetched but before the delayed play.
        if (delayMs > 0) {
            bool ready = false;
            QObject::connect(page, &FullPlayerPage::itemReady, [&] { ready = true; });
            ASSERT_TRUE(WaitUntil([&] { return ready; }, 15000));
        }
        page->_close();
        EXPECT_TRUE(WaitUntil([&] { return watch.isNull(); }, 15000));
        QTest::qWait(700);  // nothing of it plays later either
        EXPECT_TRUE(playback->played.isEmpty());
    }
}

TEST_F(PlayerPageTest, ADragPastTheThresholdClosesThePageAndAShortOneSnapsBack) {
    const QList<AllWork> works = loadList(kBothBooks);
    platform::Navigator navigator;
    // A height of 1000 puts the threshold of 0.4 at exactly 400 pixels.
    navigator.resize(400, 1000);
    navigator.show();
    navigator.open(new QWidget);
    auto* page = new FullPlayerPage(works, 0);
    navigator.open(page);
    QPointer<FullPlayerPage> watch(page);
    // The opening transition must be over, since the checks on y() below assume a page at rest.
    ASSERT_TRUE(WaitUntil([&] { return !navigator.isAnimating(); }));

    auto drag = [&](int dy) {
        QTest::mousePress(page, Qt::LeftButton, {}, QPoint(200, 300));
        // A move event names no button of its own; the held one is given in the buttons argument.
        // Without LeftButton there it would be a hover and not a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 300 + dy), page->mapToGlobal(QPointF(200, 300 + dy)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &move);
        QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(200, 300 + dy));
    };
    drag(400);  // exactly 0.4 of the height: back to the top
    ASSERT_TRUE(WaitUntil([&] { return page->store()->offsetY() == 0.0; }, 15000));
    EXPECT_EQ(page->y(), 0);
    drag(-200);  // upward never lifts the page above its place
    EXPECT_EQ(page->y(), 0);
    ASSERT_TRUE(WaitUntil([&] { return page->store()->offsetY() == 0.0; }, 15000));
    // 420 is past the 400 that the page still springs back from, so this drag closes it.
    drag(420);
    ASSERT_TRUE(WaitUntil([&] { return watch.isNull(); }, 15000)) << "the page did not close";
}

// Gives empty text when the program cannot be started, takes over 5 seconds, crashes or exits with
// an error. A machine without pactl thus looks like one without the sink, and the test is skipped.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(PlayerPageTest, ARealMp3PlaysThroughTheSoundBackendToTheEnd) {
    if (run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
            .indexOf(QStringLiteral("ferrolux_null")) < 0)
        GTEST_SKIP() << "Skipped: no sound server with the sink ferrolux_null (run through scripts/test-session)";
    // Takes the place of the scripted playback from SetUp for this test; TearDown removes it
    // again.
    platform::Services::provide<platform::AudioPlayback>(std::make_shared<platform::QtAudioPlayback>());
    QList<AllWork> works = loadList(QStringLiteral("一年级,语文,有声课本"));
    ASSERT_FALSE(works.isEmpty());
    works = {works.first()};  // one work: its end reloads it
    FullPlayerPage page(works, 0);
    page.show();
    int loads = 0;
    qint64 duration = 0;
    QObject::connect(&page, &FullPlayerPage::itemReady, [&] { ++loads; });
    ASSERT_TRUE(WaitUntil([&] {
        // The longest value seen is kept, because the page may report a different length while the
        // item is loaded again.
        duration = std::max(duration, page.duration());
        return page.isPlaying();
    }, 15000)) << "the item never started";
    ASSERT_TRUE(WaitUntil([&] {
        duration = std::max(duration, page.duration());
        return loads >= 2;
    }, 20000)) << "the item never completed";
    // The bounds are in milliseconds and wide on purpose: they tell a decoded length from 0 or a
    // wrong unit without tying the test to the exact file.
    EXPECT_GT(duration, 300);
    EXPECT_LT(duration, 10'000);
}

}  // namespace
