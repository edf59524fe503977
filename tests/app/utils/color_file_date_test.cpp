// Colour texts, Base64 and files, audio file names and date texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <stdexcept>
#include <vector>

#include "utils/indexed_iterable.h"
#include "utils/utils.h"
#include "utils/utils2.h"

namespace {

// The expected value is written as 0xAARRGGBB, the order `QColor::rgba()` returns.
struct ColorCase {
    const char* text;
    quint32 argb;
};

// Text that cannot be read gives opaque black and no exception. In the nested MaterialColor text
// the inner value is used, and 0x1ff00ffff loses its ninth digit to become 0xff00ffff.
TEST(UtilsColor, FromColorStringReadsTheHexBetweenParentheses) {
    const ColorCase cases[] = {
        {"Color(0xff00ffff)", 0xFF00FFFFu},
        {"Color(0x8012ab34)", 0x8012AB34u},
        {"MaterialColor(primary value: Color(0xff2196f3))", 0xFF2196F3u},
        {"Color(0x1ff00ffff)", 0xFF00FFFFu},  // only the low 32 bits count
        {"blue", 0xFF000000u},
        {"Color(0xzz)", 0xFF000000u},
        {"Color(0x)", 0xFF000000u},
        {"Color(0xff00ffff", 0xFF000000u},   // no closing parenthesis
        {"", 0xFF000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(Utils::fromColorString(QString::fromUtf8(c.text)).rgba(), c.argb) << c.text;
}

// Only six digits get the alpha added: 007ACC becomes FF007ACC, while eight digits already start
// with their alpha. "##ff" loses both signs and is read as 0xFF, which is blue with an alpha of 0.
// Unlike `fromColorString`, this one throws on bad or empty text.
TEST(UtilsColor, HexToColorAddsOpaqueAlphaToSixDigits) {
    EXPECT_EQ(Utils::hexToColor(QStringLiteral("#007ACC")).rgba(), 0xFF007ACCu);
    EXPECT_EQ(Utils::hexToColor(QStringLiteral("80FF0000")).rgba(), 0x80FF0000u);
    EXPECT_EQ(Utils::hexToColor(QStringLiteral("##ff")).rgba(), 0x000000FFu);
    EXPECT_THROW(Utils::hexToColor(QStringLiteral("#GG0000")), std::invalid_argument);
    EXPECT_THROW(Utils::hexToColor(QString()), std::invalid_argument);
}

TEST(UtilsFiles, Base64RoundTripThroughATemporaryPng) {
    // The length is given because the data holds a zero byte, at which a plain C string would end
    // after 8 of the 12 bytes.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\x00\x01\x02\xff", 12);
    const auto path = Utils::decodeBase64ToXFile(QString::fromLatin1(bytes.toBase64()));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/transimg"));
    EXPECT_TRUE(path->endsWith(".png"));
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_EQ(Utils::xFileToBase64(*path), QString::fromLatin1(bytes.toBase64()));

    // This variant returns the decoded bytes in memory together with a content type and a file
    // name, where the one above returns the path of a written file.
    const auto part = Utils::decodeBase64ToFile(QString::fromLatin1(bytes.toBase64()));
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->bytes, bytes);
    EXPECT_EQ(part->contentType, "image/png");
    EXPECT_TRUE(part->fileName.startsWith("transimg"));
}

// The calls follow each other so fast that a name built from the time alone could repeat. The
// files are read only after all five are written, so a reused name would show as an early file
// holding a later letter.
TEST(UtilsFiles, PicturesDecodedInTheSameMillisecondKeepTheirOwnFiles) {
    std::vector<QString> paths;
    for (int i = 0; i < 5; ++i) {
        const auto path = Utils::decodeBase64ToXFile(QString::fromLatin1(QByteArray(1, char('a' + i)).toBase64()));
        ASSERT_TRUE(path.has_value());
        paths.push_back(*path);
    }
    for (int i = 0; i < 5; ++i) {
        QFile f(paths[size_t(i)]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(1, char('a' + i)));
    }
}

// A missing file and text that is not Base64 both give an empty optional, so callers test the
// result and need no catch. The space and the exclamation mark are refused, not skipped.
TEST(UtilsFiles, FailuresGiveNothing) {
    EXPECT_FALSE(Utils::xFileToBase64(QStringLiteral("/no/such/file.png")).has_value());
    EXPECT_FALSE(Utils::decodeBase64ToXFile(QStringLiteral("not base64!")).has_value());
    EXPECT_FALSE(Utils::decodeBase64ToFile(QStringLiteral("@@@@")).has_value());
}

// The three arguments appear in the name in the order they are passed, and a zero is written out
// like any other number.
TEST(UtilsAudio, LocalFileName) {
    EXPECT_EQ(Utils2::getLocalFileName(57, 12, QStringLiteral("en")), QStringLiteral("myaudio_57_12_en.mp3"));
    EXPECT_EQ(Utils2::getLocalFileName(1, 0, QStringLiteral("zh")), QStringLiteral("myaudio_1_0_zh.mp3"));
}

struct DateCase {
    const char* iso;
    const char* date;
};

// Text without an offset keeps the date as written. With an offset, 23:30 at -02:00 is 01:30 UTC
// on the next day, and 01:00 at +08:00 is 17:00 UTC on the day before.
TEST(UtilsDate, ConvertToDateString) {
    const DateCase cases[] = {
        {"2024-02-10T08:30:00", "2024-02-10"},
        {"2024-02-10", "2024-02-10"},
        {"2024-02-10T23:30:00-02:00", "2024-02-11"},  // an offset is read in UTC
        {"2024-02-10T01:00:00+08:00", "2024-02-09"},
        {"2024-02-10T01:00:00Z", "2024-02-10"},
        {"2024-02-10 12:00:00.123456", "2024-02-10"},
        {"20240210T120000", "2024-02-10"},
        {"2023-12-31T23:59:59.999+0000", "2023-12-31"},
    };
    const Utils2 utils;
    for (const auto& c : cases) EXPECT_EQ(utils.convertToDateString(QString::fromUtf8(c.iso)), c.date) << c.iso;
    // Slashes, day-first order, words and an empty text are all refused with an exception, so no
    // default date is returned.
    for (const char* bad : {"", "yesterday", "2024/02/10", "10-02-2024"})
        EXPECT_THROW(utils.convertToDateString(QString::fromUtf8(bad)), std::invalid_argument) << bad;
}

// The index starts at 0 and goes up by one per item, and the results keep the order of the input.
TEST(UtilsSequence, MapIndexedPassesRunningIndexes) {
    const std::vector<QString> items = {"a", "b", "c"};
    const auto mapped = mapIndexed(items, [](const QString& s, int i) { return s + QString::number(i); });
    EXPECT_EQ(mapped, (std::vector<QString>{"a0", "b1", "c2"}));
}

}  // namespace
