// Downloading a work's audio with the retry on the next server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "config/app_config.h"
#include "network/base/http_client.h"
#include "support/devserver_instance.h"
#include "support/loopback_server.h"
#include "utils/download_util.h"

using ferrolux_test::DevserverInstance;

namespace {

// Runs DownloadUtil against local servers and judges it by three things: the returned optional,
// the file on disk and the requests each server recorded. The DownloadAudio fixture shares two
// servers across its suite and resets both before each test, so request counts and injected
// failures start afresh. A test may set a failure, then blocks on the download coroutine with
// QCoro::waitFor. BadAudioReply instead sends handwritten HTTP replies from a server of its own
// and checks that an earlier file survives.
class DownloadAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s1 = new DevserverInstance(QStringLiteral("s1"));
        s2 = new DevserverInstance(QStringLiteral("s2"));
        ASSERT_TRUE(s1->start());
        ASSERT_TRUE(s2->start());
    }
    static void TearDownTestSuite() {
        delete s1;
        delete s2;
    }
    void SetUp() override {
        ferrolux_test::TrustOnly({s1, s2});
        s1->reset();
        s2->reset();
        // The retry goes to the first configured server.
        AppConfig::apiServerList() = {s2->baseUrl(), s1->baseUrl()};
        QDir().mkpath(DownloadUtil::audioFolderPath());
        // A file left by an earlier test would make the check for an absent a.mp3 fail after two
        // failed downloads.
        QFile::remove(DownloadUtil::audioFolderPath() + "/a.mp3");
    }
    // The empty default lets an entry without a decoded path count as no match instead of
    // throwing.
    static int audioRequests(DevserverInstance* s) {
        int n = 0;
        for (const auto& r : s->requests())
            if (QString::fromStdString(r.value("decodedPath", std::string())).contains("/Audio/")) ++n;
        return n;
    }
    // The address lies on s1 while s2 heads the server list, so a retry is seen as a request on
    // s2.
    static QString address() { return s1->baseUrl() + "/playerbgimages/u/Audio/work101_zh.mp3"; }
    static DevserverInstance* s1;
    static DevserverInstance* s2;
};
DevserverInstance* DownloadAudio::s1 = nullptr;
DevserverInstance* DownloadAudio::s2 = nullptr;

TEST_F(DownloadAudio, SavesTheFileInTheAudioFolder) {
    DownloadUtil util;
    const auto file = QCoro::waitFor(util.downloadAudio(address(), "a.mp3"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, DownloadUtil::audioFolderPath() + "/a.mp3");
    EXPECT_GT(QFile(*file).size(), 100);
    EXPECT_EQ(QCoro::waitFor(DownloadUtil::checkIfExist("a.mp3")), file);
    EXPECT_EQ(QCoro::waitFor(DownloadUtil::checkIfExist("b.mp3")), std::nullopt);
    EXPECT_EQ(audioRequests(s1), 1);
}

TEST_F(DownloadAudio, NotFoundRetriesOnTheNextServerOnce) {
    // Only s1 fails, so one request on each server shows both that the retry happened and that it
    // went elsewhere.
    s1->fail("/Audio/", 404);
    DownloadUtil util;
    const auto file = QCoro::waitFor(util.downloadAudio(address(), "a.mp3"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(audioRequests(s1), 1);
    EXPECT_EQ(audioRequests(s2), 1);
    EXPECT_TRUE(QFile::exists(*file));
}

TEST_F(DownloadAudio, FailuresOnBothServersGiveNothingAfterTwoRequests) {
    s1->fail("/Audio/", 404);
    s2->fail("/Audio/", 500);
    DownloadUtil util;
    EXPECT_EQ(QCoro::waitFor(util.downloadAudio(address(), "a.mp3")), std::nullopt);
    // One 404 and one 500 make 1 + 1 = 2 requests; a further attempt on either server would raise
    // the sum to 3.
    EXPECT_EQ(audioRequests(s1) + audioRequests(s2), 2);
    EXPECT_FALSE(QFile::exists(DownloadUtil::audioFolderPath() + "/a.mp3"));
}

TEST_F(DownloadAudio, AReplyThatIsNotMpegEndsAtOnce) {
    DownloadUtil util;
    // Served as a JPEG picture: not "audio/mpeg".
    const auto file = QCoro::waitFor(util.downloadAudio(s1->baseUrl() + "/playerbgimages/grade1.jpg", "a.mp3"));
    EXPECT_EQ(file, std::nullopt);
    // This counts every request on s2, since the picture's path lacks "/Audio/" and audioRequests
    // would give 0 even after a retry.
    EXPECT_EQ(s2->requests().size(), 0u);
}

TEST_F(DownloadAudio, ANameThatWouldLeaveTheFolderIsRefused) {
    DownloadUtil util;
    EXPECT_EQ(QCoro::waitFor(util.downloadAudio(address(), "../escape.mp3")), std::nullopt);
    // No request on s1 shows that the name is refused before the download starts, not when the
    // file is saved.
    EXPECT_EQ(audioRequests(s1), 0);
}

}  // namespace

namespace {
// The name becomes the suffix of the generated test, so it must be unique and hold only letters,
// digits or underscores. The reply is the whole raw response, with status line and headers.
struct BadAudioCase {
    const char* name;
    QByteArray reply;
};
class BadAudioReply : public ::testing::TestWithParam<BadAudioCase> {};
}  // namespace

// A reply cut off on the way, or one that is no MP3 at all, is not saved: the file that was
// there stays as it was, and no half-written file is left for later reads to reuse.
TEST_P(BadAudioReply, LeavesTheSavedFileAsItWas) {
    ferrolux_test::LoopbackServer server;
    const QByteArray reply = GetParam().reply;
    server.answer = [reply](const auto&) { return reply; };
    ASSERT_TRUE(server.start());
    AppConfig::apiServerList() = {server.base()};
    const QString folder = DownloadUtil::audioFolderPath();
    QDir().mkpath(folder);
    {
        // The inner scope destroys the QFile, which flushes and closes it before the download
        // works on the same path.
        QFile good(folder + "/kept.mp3");
        ASSERT_TRUE(good.open(QIODevice::WriteOnly));
        good.write("ID3 the earlier, complete file");
    }
    DownloadUtil util;
    EXPECT_EQ(QCoro::waitFor(util.downloadAudio(server.base() + "/Audio/kept.mp3", "kept.mp3")), std::nullopt);
    QFile kept(folder + "/kept.mp3");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "ID3 the earlier, complete file");
    // The "?" demands at least one character after the name, so kept.mp3 itself does not match but
    // a leftover such as kept.mp3.part would.
    EXPECT_EQ(QDir(folder).entryList({"kept.mp3?*"}, QDir::Files), QStringList());
}

// CutOff promises 5000 bytes and sends 303. NotAnMp3 sends exactly its promised 15 bytes under the
// right content type, so only the body gives it away. Empty is a complete reply with nothing in
// it.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadAudioReply,
    ::testing::Values(BadAudioCase{"CutOff", "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 5000\r\n\r\nID3" +
                                                 QByteArray(300, 'a')},
                      BadAudioCase{"NotAnMp3", "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 15\r\n\r\n<html>oops</ht>"},
                      BadAudioCase{"Empty", "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 0\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });
