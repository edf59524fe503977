// The system voice: language, rate, volume and voice by the text; three readings in a row
// that wait for one another.
#include <gtest/gtest.h>

#include <ostream>

#include <QSet>
#include <QTest>

#include "fake_tts.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "utils/system_tts_util.h"
#include "utils/tts_repeat.h"

namespace {

using ferrolux_test::WaitUntil;

// Drives SystemTtsUtil and TtsRepeat against a FakeTts, which keeps each request as a line such as
// "volume 1" in calls and each text in spoken. The language and voice tests make a reading on a
// fresh fake and then read back the requests and their order. In the repeat tests the test plays
// the engine: the next reading comes only after finishUtterance, so the number of spoken texts
// shows how far the repeat has got.
struct LanguageCase {
    const char* text;
    const char* language;
    // Kept as text because it is compared with the recorded line, for example "rate -0.6".
    const char* engineRate;  // on the engine's scale: -1 slowest, 0 normal, 1 fastest
    // True expects exactly one volume request, false expects none.
    bool setsVolume;
};
// Shown in test names.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class SpeakWenanLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SpeakWenanLanguage, ChoosesLanguageRateAndVolumeByTheText) {
    const auto& c = GetParam();
    FakeTts tts;
    SystemTtsUtil::speakWenan(QString::fromUtf8(c.text), &tts);
    // Comparing the whole list also proves that the language is requested once and not changed
    // again.
    EXPECT_EQ(tts.callsOf(QStringLiteral("language")), QStringList{QStringLiteral("language ") + c.language});
    EXPECT_EQ(tts.callsOf(QStringLiteral("rate")),
              QStringList{QStringLiteral("rate ") + QLatin1String(c.engineRate)});
    EXPECT_EQ(tts.callsOf(QStringLiteral("volume")).size(), c.setsVolume ? 1 : 0);
    ASSERT_EQ(tts.spoken.size(), 1);
    EXPECT_EQ(tts.calls.last().left(6), QStringLiteral("speak "));  // speaking is the last request
}

// The first row shows that a few Chinese characters make a mostly English text Chinese. The last
// has no letters at all and is still read as English.
INSTANTIATE_TEST_SUITE_P(Table, SpeakWenanLanguage,
                         // Chinese at the normal pace (half of the toolkit's 0..1 scale), English
                         // at 0.2 of it: 0.6 of the way from normal to slowest.
                         ::testing::Values(LanguageCase{"I like 苹果 very much", "zh-CN", "0", false},
                                           LanguageCase{"Hello, world! How are you?", "en-US", "-0.6", true},
                                           LanguageCase{"3 + 4 = 7", "en-US", "-0.6", true}));

TEST(SpeakWenan, EnglishVoiceIsChosenAfterTheVolume) {
    FakeTts tts;
    SystemTtsUtil::speakWenan(QStringLiteral("Good morning class"), &tts);
    // indexOf gives -1 when no such request was made, which the assertion below catches before the
    // positions are compared.
    const qsizetype volume = tts.calls.indexOf(QStringLiteral("volume 1"));
    qsizetype voice = -1;
    // Keeps the position of the last voice request. Without any, voice stays -1 and the comparison
    // with volume fails.
    for (qsizetype i = 0; i < tts.calls.size(); ++i)
        if (tts.calls[i].startsWith(QStringLiteral("voice "))) voice = i;
    ASSERT_GE(volume, 0);
    EXPECT_GT(voice, volume);
}

TEST(SpeakWenan, SpeaksFormulasAsWordsAndWithoutMarkdown) {
    FakeTts tts;
    SystemTtsUtil::speakWenan(QStringLiteral("**答案**：2+3=5"), &tts);
    ASSERT_EQ(tts.spoken.size(), 1);
    // Only the plus sign becomes a word, the equals sign stays: "2+3=5" is spoken as "2加3=5".
    EXPECT_TRUE(tts.spoken[0].contains(QStringLiteral("2加3=5"))) << tts.spoken[0].toStdString();
    EXPECT_FALSE(tts.spoken[0].contains(QStringLiteral("**")));
}

// The voice drawn for a text, by name, over many readings.
QSet<QString> drawnVoices(const QString& text, int readings) {
    QSet<QString> names;
    for (int i = 0; i < readings; ++i) {
        FakeTts tts;
        SystemTtsUtil::speakWenan(text, &tts);
        // A recorded line is "voice ", the name and one last field. mid(6) cuts the prefix and
        // section up to -2 drops the last field, so a name that contains spaces stays whole.
        for (const QString& c : tts.callsOf(QStringLiteral("voice"))) names << c.mid(6).section(u' ', 0, -2);
    }
    return names;
}

QSet<QString> namesOf(const QList<SystemTtsUtil::VoiceMap>& list) {
    QSet<QString> names;
    for (const auto& m : list) names << m.value(QStringLiteral("name"));
    return names;
}

TEST(SpeakWenan, OneEnglishWordDrawsFromTheSevenVoiceList) {
    const QSet<QString> drawn = drawnVoices(QStringLiteral("apple"), 300);
    // contains with a set asks for a subset: each drawn name must be in the list, but a voice that
    // chance left out does not fail the test.
    EXPECT_TRUE(namesOf(SystemTtsUtil::englishOneWordVoices()).contains(drawn));
    // Voices only the one-word list has are drawn too.
    EXPECT_FALSE(namesOf(SystemTtsUtil::englishVoices()).contains(drawn));
}

TEST(SpeakWenan, SeveralEnglishWordsDrawFromTheFourVoiceList) {
    const QSet<QString> drawn = drawnVoices(QStringLiteral("red apple"), 200);
    // Equality needs every voice of the list to turn up at least once, which is why there are so
    // many readings. With four equally likely voices, one given voice is missed in 200 draws with
    // a chance of 0.75 to the power of 200, practically zero.
    EXPECT_EQ(drawn, namesOf(SystemTtsUtil::englishVoices()));
}

TEST(SpeakWenan, ChineseTextDrawsAChineseVoice) {
    const QSet<QString> drawn = drawnVoices(QStringLiteral("你好"), 100);
    EXPECT_EQ(drawn, namesOf(SystemTtsUtil::chineseVoices()));
}

TEST(SpeakWenan, WithoutAnEngineNothingHappens) {
    // The capture has to exist before the call, or the message would be logged without being seen.
    ferrolux_test::LogCapture log;
    SystemTtsUtil::speakWenan(QStringLiteral("你好"), nullptr);
    // Said once in the log, and no voice is drawn.
    EXPECT_EQ(log.text().count(QStringLiteral("System voice: no speech engine")), 1) << log.text().toStdString();
    // The text is Chinese, so a voice drawn for it would come from this list.
    for (const auto& voice : SystemTtsUtil::chineseVoices())
        EXPECT_FALSE(log.contains(voice.value(QStringLiteral("name")))) << log.text().toStdString();
}

// ---- repeat reading ----------------------------------------------------------------------

TEST(TtsRepeat, ThreeReadingsEachAfterThePreviousFinished) {
    FakeTts tts;
    TtsRepeat repeat(nullptr, &tts);
    repeat.speakRepeatedly(QStringLiteral("你好"));
    ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 1; }));
    // While the first reading is being heard, no second request reaches the engine.
    QTest::qWait(100);
    EXPECT_EQ(tts.spoken.size(), 1);
    EXPECT_TRUE(repeat.isRepeating());

    tts.finishUtterance();
    ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 2; }));
    QTest::qWait(100);
    EXPECT_EQ(tts.spoken.size(), 2);

    tts.finishUtterance();
    ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 3; }));
    // The repeat counts as over once the third reading has been requested, although that reading
    // has not finished yet.
    EXPECT_FALSE(repeat.isRepeating());
    EXPECT_EQ(repeat.count, 3);

    tts.finishUtterance();
    QTest::qWait(100);
    EXPECT_EQ(tts.spoken.size(), 3);  // exactly three
    // This constructor builds a list of three equal entries, so the check covers both the number
    // and the content.
    EXPECT_EQ(tts.spoken, QStringList(3, QStringLiteral("你好")));
}

TEST(TtsRepeat, StartingAgainResetsTheCount) {
    FakeTts tts;
    TtsRepeat repeat(nullptr, &tts);
    repeat.speakRepeatedly(QStringLiteral("one"));
    ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 1; }));
    tts.finishUtterance();
    ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 2; }));

    // Started while the second "one" is still unfinished. The third "one" is given up, and the new
    // text gets its full three readings.
    repeat.speakRepeatedly(QStringLiteral("two"));
    // Two readings of "one" and the first of "two" make three.
    ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 3; }));
    EXPECT_EQ(repeat.count, 1);
    for (int i = 0; i < 2; ++i) {
        tts.finishUtterance();
        // The remaining two readings of "two" bring the total to 4 and then 5.
        ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 4 + i; }));
    }
    tts.finishUtterance();
    QTest::qWait(100);
    EXPECT_EQ(tts.spoken, (QStringList{QStringLiteral("one"), QStringLiteral("one"), QStringLiteral("two"),
                                       QStringLiteral("two"), QStringLiteral("two")}));
}

TEST(TtsRepeat, StoppingTheEngineEndsTheRepeat) {
    FakeTts tts;
    TtsRepeat repeat(nullptr, &tts);
    repeat.speakRepeatedly(QStringLiteral("hello"));
    ASSERT_TRUE(WaitUntil([&] { return tts.spoken.size() == 1; }));
    tts.stop();  // the page wants silence
    // The repeat may notice the stop with a delay, so its end is polled for instead of being
    // expected at once.
    ASSERT_TRUE(WaitUntil([&] { return !repeat.isRepeating(); }, 15000));
    // Someone else's later utterance does not bring the repeat back.
    tts.speak(QStringLiteral("other"));
    // The end of a foreign utterance is what could wake a repeat that still listens. It must not
    // lead to another "hello".
    tts.finishUtterance();
    QTest::qWait(100);
    EXPECT_EQ(tts.spoken, (QStringList{QStringLiteral("hello"), QStringLiteral("other")}));
}

}  // namespace
