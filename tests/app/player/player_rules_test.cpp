// The full-screen player's fixed rules: stream addresses, wrap-around, time texts, the drag
// threshold and the cover, and the audio list's row titles.
#include <gtest/gtest.h>

#include "models/all_work.h"
#include "view/player/audio_list_page.h"
#include "view/player/full_player_page.h"

namespace {

// The arguments are optional so that a test can tell a missing field from a blank one; both kinds
// appear below.
AllWork work(std::optional<QString> text, std::optional<QString> zh, std::optional<QString> en) {
    AllWork w;
    w.wenAn = std::move(text);
    w.audioZh = std::move(zh);
    w.audioEn = std::move(en);
    return w;
}

// The text decides the language: Chinese text takes the Chinese name, while English or no text
// takes the English one. A missing or blank name gives an empty string at its own index, and the
// other language is not used instead, so addresses and works stay aligned.
TEST(PlayerAddresses, NameByLanguageEncodedAsOneSegment) {
    const QString server = QStringLiteral("https://s1.localhost:8443");
    const QString folder = server + QStringLiteral("/playerbgimages/%E6%B3%8A%E5%B2%A9%E7%94%A8%E6%88%B7%E4%B8%8A%E4%BC%A0/Audio/");
    const QList<AllWork> works = {
        work(QStringLiteral("白日依山尽"), QStringLiteral("w1_zh"), QStringLiteral("w1_en.mp3")),      // ".mp3" added
        work(QStringLiteral("床前明月光"), QStringLiteral("w2_zh.mp3"), QStringLiteral("w2_en")),      // kept as it is
        work(QStringLiteral("An apple a day"), QStringLiteral("w3_zh.mp3"), QStringLiteral("w3_en.mp3")),  // English text
        work(std::nullopt, QStringLiteral("w4_zh.mp3"), QStringLiteral("w4_en.mp3")),                 // no text: English
        work(QStringLiteral("有声课本"), QStringLiteral("有声 课本#2/3?.mp3"), std::nullopt),           // needs encoding
        work(QStringLiteral("锄禾日当午"), std::nullopt, QStringLiteral("w6_en.mp3")),                  // missing name
        work(QStringLiteral("锄禾日当午"), QStringLiteral("  "), QStringLiteral("w7_en.mp3")),          // blank name
    };
    // In the fifth name '#' becomes %23, '/' becomes %2F and '?' becomes %3F. Left as they are,
    // the slash would start a new path segment and the other two would end the path.
    const QStringList expected = {
        folder + QStringLiteral("w1_zh.mp3"),
        folder + QStringLiteral("w2_zh.mp3"),
        folder + QStringLiteral("w3_en.mp3"),
        folder + QStringLiteral("w4_en.mp3"),
        folder + QStringLiteral("%E6%9C%89%E5%A3%B0%20%E8%AF%BE%E6%9C%AC%232%2F3%3F.mp3"),
        QString(),
        QString(),
    };
    EXPECT_EQ(FullPlayerPage::buildAudioUrls(works, server), expected);
}

// With 3 works, index 2 is followed by 0 and index 0 is preceded by 2. A single work is its own
// neighbour on both sides, which is why it is loaded again when it ends.
TEST(PlayerAddresses, NextAndPreviousWrapOnTheNumberOfWorks) {
    struct Case {
        int index, count, next, previous;
    } cases[] = {{0, 3, 1, 2}, {1, 3, 2, 0}, {2, 3, 0, 1}, {0, 1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(FullPlayerPage::nextIndex(c.index, c.count), c.next) << c.index << "/" << c.count;
        EXPECT_EQ(FullPlayerPage::previousIndex(c.index, c.count), c.previous) << c.index << "/" << c.count;
    }
}

TEST(PlayerTexts, PositionAndDurationForms) {
    // Milliseconds are cut off, not rounded: 65'900 still reads as 1:05. The position leaves a
    // one-digit hour unpadded and the duration pads it. A duration of exactly 0 has the short
    // form, but 999 ms already has the long one.
    struct Case {
        qint64 ms;
        const char* position;
        const char* duration;
    } cases[] = {
        {0, "0:00:00", "00:00"},
        {999, "0:00:00", "00:00:00"},
        {65'000, "0:01:05", "00:01:05"},
        {65'900, "0:01:05", "00:01:05"},
        {3'723'000, "1:02:03", "01:02:03"},
        {36'000'000, "10:00:00", "10:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FullPlayerPage::positionText(c.ms), QString::fromLatin1(c.position)) << c.ms;
        EXPECT_EQ(FullPlayerPage::durationText(c.ms), QString::fromLatin1(c.duration)) << c.ms;
    }
}

TEST(PlayerDrag, ClosesOnlyPastFourTenthsOfTheScreen) {
    // The comparison is strict: at a height of 1000, an offset of 400.0 stays and 400.5 closes.
    // Upward drags are negative and do not close.
    struct Case {
        double offset;
        bool closes;
    } cases[] = {{400.0, false}, {400.5, true}, {0.0, false}, {-300.0, false}, {999.0, true}};
    for (const Case& c : cases) EXPECT_EQ(FullPlayerPage::dragCloses(c.offset, 1000.0), c.closes) << c.offset;
}

TEST(PlayerCover, AChunPhotoShowsTheAutumnCover) {
    AllWork w;
    EXPECT_EQ(FullPlayerPage::coverName(w), QString());
    w.photoFileName = QStringLiteral("work7.jpg");
    EXPECT_EQ(FullPlayerPage::coverName(w), QStringLiteral("work7.jpg"));
    // The name is recognised behind a folder too, and the replacement drops that folder.
    w.photoFileName = QStringLiteral("up/chun_se15.jpg");
    EXPECT_EQ(FullPlayerPage::coverName(w), QStringLiteral("L_QIU_64.jpg"));
}

// Rows count from index 0 but are numbered from 1. A missing text shows as two dashes, and line
// breaks are taken out so that the title fits one row.
TEST(AudioListRows, TitleIsNumberedOnOneLine) {
    AllWork w;
    EXPECT_EQ(AudioListPage::rowTitle(0, w), QStringLiteral("1.--"));
    w.wenAn = QStringLiteral("鹅，鹅，鹅，\n曲项向天歌。\n");
    EXPECT_EQ(AudioListPage::rowTitle(2, w), QStringLiteral("3.鹅，鹅，鹅，曲项向天歌。"));
}

}  // namespace
