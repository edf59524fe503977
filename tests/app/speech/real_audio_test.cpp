// One real synthesis and playback: the devserver speaks the text (espeak-ng, lame), the
// program plays the mp3 through QtMultimedia, and the private sound server's null sink
// "ferrolux_null" (started by scripts/test-session) must receive audible samples.
// Skipped, with the reason, where no such sound server runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "platform/async/async.h"
#include "platform/engine/services.h"
#include "platform/plugins/qt/on_demand/qt_on_demand_services.h"
#include "support/devserver_instance.h"
#include "support/test_env.h"
#include "utils/system_tts_util.h"
#include "utils/tts_util.h"

namespace {

using ferrolux_test::WaitUntil;

const QString kSink = QStringLiteral("ferrolux_null");

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Why the null sink cannot be used here, or empty when it can.
QString soundServerMissing() {
    if (run(QStringLiteral("pactl"), {QStringLiteral("info")}).isEmpty()) return QStringLiteral("no sound server answers pactl");
    if (!run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
             .contains(kSink))
        return QStringLiteral("the sound server has no sink named ferrolux_null (run the tests through scripts/test-session)");
    return {};
}

// Largest absolute sample of signed 16-bit little-endian audio.
int peak(const QByteArray& raw) {
    int best = 0;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        const int v = static_cast<int16_t>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8));
        best = std::max(best, std::abs(v));
    }
    return best;
}

// Starts recording what the sink plays, from its monitor, as 16 kHz mono signed 16-bit audio.
bool startSinkRecorder(QProcess& recorder) {
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), kSink + QStringLiteral(".monitor"),
                                             QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                             QStringLiteral("--channels=1"), QStringLiteral("--raw")});
    if (!recorder.waitForStarted(15000)) return false;
    // The monitor streams silence while nothing plays: its first bytes show that it records.
    return WaitUntil([&] { return recorder.bytesAvailable() > 0; }, 15000);
}

TEST(RealAudio, CloudVoiceIsSynthesisedCachedAndReachesTheSoundCard) {
    const QString missing = soundServerMissing();
    if (!missing.isEmpty()) GTEST_SKIP() << "Skipped: " << missing.toStdString();

    ferrolux_test::DevserverInstance server(QStringLiteral("realaudio"));
    ASSERT_TRUE(server.start());
    server.trustInThisProcess();
    DeploySettings::set(QStringLiteral("aliTokenHost"), server.urlFor(QStringLiteral("nls-meta")).toStdString());
    DeploySettings::set(QStringLiteral("aliTtsGatewayHost"), server.urlFor(QStringLiteral("nls-gateway")).toStdString());
    AppConfig::aliAccessKeyId = QStringLiteral("dev-ali-access-key-id");
    AppConfig::aliAccessKeySecret = QStringLiteral("dev-ali-access-key-secret");
    AppConfig::aliYunYinAppkey = QStringLiteral("dev-speech-appkey");
    AppConfig::aliToken.clear();  // a token of another server is unknown here
    QDir(TTSUtil::audioFolderPath()).removeRecursively();
    platform::Services::provide<platform::AudioPlayback>(std::make_shared<platform::QtAudioPlayback>());

    // Everything the sink plays is recorded from its monitor.
    QProcess recorder;
    ASSERT_TRUE(startSinkRecorder(recorder));

    for (int round = 0; round < 2; ++round) {  // synthesised, then from the cache
        TTSUtil tts;
        std::vector<platform::AudioPlayer::State> states;
        int done = 0, errors = 0;
        const long before = server.lastSeq();
        platform::fireAndForget(tts.processTTS([&] { ++errors; },
                                               [&](platform::AudioPlayer::State s) { states.push_back(s); },
                                               [&] { ++done; }, QStringLiteral("你好，同学们。今天我们学习古诗。"),
                                               [] {
                                                   TTSUtil::Options o;
                                                   o.msgId = QStringLiteral("real");
                                                   return o;
                                               }()));
        ASSERT_TRUE(WaitUntil([&] { return done + errors > 0; }, 60000));
        EXPECT_EQ(done, 1);
        EXPECT_EQ(errors, 0);
        ASSERT_TRUE(WaitUntil(
            [&] { return !states.empty() && states.back() == platform::AudioPlayer::State::Completed; }, 60000))
            << "the player never finished";
        if (round == 1) {
            EXPECT_TRUE(server.requests(before).empty()) << "the cached file was not used";
        }
    }

    QTest::qWait(300);
    recorder.terminate();
    recorder.waitForFinished(3000);
    const QByteArray recorded = recorder.readAllStandardOutput();
    EXPECT_GT(recorded.size(), 16000);  // more than half a second of audio
    EXPECT_GT(peak(recorded), 500) << "only silence reached the sink";
    platform::Services::remove<platform::AudioPlayback>();
}

// The system voice through the desktop's speech service, in Chinese and in English: each
// reading ends, and what it said reached the sink.
TEST(RealAudio, SystemVoiceSpeaksChineseAndEnglish) {
    const QString missing = soundServerMissing();
    if (!missing.isEmpty()) GTEST_SKIP() << "Skipped: " << missing.toStdString();
    auto tts = std::make_shared<platform::QtTextToSpeech>();
    if (!tts->isAvailable()) GTEST_SKIP() << "Skipped: " << tts->unavailableReason().toStdString();

    for (const QString& text : {QStringLiteral("你好，今天天气很好。"), QStringLiteral("Good morning, class.")}) {
        QProcess recorder;
        ASSERT_TRUE(startSinkRecorder(recorder));
        bool finished = false;
        QObject::connect(tts.get(), &platform::TextToSpeech::finished, tts.get(), [&] { finished = true; });
        SystemTtsUtil::speakWenan(text, tts.get());
        EXPECT_TRUE(WaitUntil([&] { return finished; }, 60000)) << text.toStdString();
        if (text.startsWith(u'G')) {
            EXPECT_TRUE(tts->language().startsWith(QStringLiteral("en"))) << tts->language().toStdString();
        } else {
            // A Chinese voice: by its locale, or (speech-dispatcher) by its name.
            bool chinese = tts->language().startsWith(QStringLiteral("zh"));
            for (const auto& v : tts->voices()) chinese |= v.name.contains(QStringLiteral("Mandarin"));
            EXPECT_TRUE(chinese) << tts->language().toStdString();
        }
        QTest::qWait(300);
        recorder.terminate();
        recorder.waitForFinished(3000);
        EXPECT_GT(peak(recorder.readAllStandardOutput()), 500) << "only silence reached the sink: " << text.toStdString();
        QObject::disconnect(tts.get(), nullptr, nullptr, nullptr);
    }
}

}  // namespace
