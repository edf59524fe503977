// The Tesseract recogniser: real recognition of rendered text, the order of the language
// choices, the error of each stage, a quiet engine and concurrent calls.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <unistd.h>

#include "platform/plugins/text_recognition/tesseract_text_recognizer.h"
#include "support/rendered_text.h"

using platform::TesseractTextRecognizer;
using platform::TextRecognitionResult;
using ferrolux_test::PngBytes;
using ferrolux_test::RenderTextImage;

namespace {

// DataFolder links its language files from here, so the tests that build one depend on this path.
// QFile::link makes a symbolic link even when its target is absent, so a language missing here
// shows up later, when the engine loads it.
const QString kSystemData = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

// Turns the callback interface into a blocking call. The callback writes to a local promise by
// reference, so this function must not return before the answer. Passing the 60 seconds only
// records a failure, and get() then goes on waiting. A second answer to the same call would make
// set_value throw.
TextRecognitionResult Recognize(TesseractTextRecognizer& r, const QByteArray& image, bool singleBlock = true) {
    std::promise<TextRecognitionResult> answer;
    auto future = answer.get_future();
    r.recognize(image, [&](TextRecognitionResult result) { answer.set_value(std::move(result)); }, singleBlock);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// A data folder holding only the named languages of the system's.
struct DataFolder {
    explicit DataFolder(const QStringList& languages) {
        for (const QString& l : languages)
            QFile::link(kSystemData + "/" + l + ".traineddata", dir.filePath(l + ".traineddata"));
    }
    // The folder is deleted with this object. Tests declare it before their recogniser, so the
    // recogniser is destroyed first and never outlives its data.
    QTemporaryDir dir;
};

}  // namespace

struct Printed {
    const char* name;
    // One entry for each rendered line; the expected text joins them with a line feed.
    QStringList lines;
    const char* family;
    std::string expected;
};

class RecognizesPrintedText : public testing::TestWithParam<Printed> {};

TEST_P(RecognizesPrintedText, AsItsLinesJoinedByLineFeeds) {
    // Static, so all the parameter cases share one recogniser and the later ones also show that it
    // can be used again after earlier pictures.
    static TesseractTextRecognizer recognizer(1);
    const TextRecognitionResult r =
        Recognize(recognizer, PngBytes(RenderTextImage(GetParam().lines, 32, QString::fromLatin1(GetParam().family))));
    ASSERT_TRUE(r.ok()) << r.code << ": " << r.message;
    EXPECT_EQ(r.text, GetParam().expected);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The blank case expects success with empty text, not an error.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RecognizesPrintedText,
    testing::Values(Printed{"ChineseLine", {QStringLiteral("我们每天学习中文")}, "", "我们每天学习中文"},
                    Printed{"EnglishLine", {QStringLiteral("Reading makes a full man")}, "", "Reading makes a full man"},
                    Printed{"TwoLines", {QStringLiteral("Hello"), QStringLiteral("世界和平")}, "", "Hello\n世界和平"},
                    Printed{"MixedLine", {QStringLiteral("我爱 Python 语言")}, "", "我爱 Python 语言"},
                    Printed{"Blank", {QString()}, "", ""}),
    [](const testing::TestParamInfo<Printed>& info) { return std::string(info.param.name); });

// A gap goes only when both its neighbours are ideographs or full-width punctuation. A gap beside
// a Latin word stays, as do blanks at either end, while a double blank between ideographs goes
// entirely. The last row uses characters beyond U+FFFF, each two UTF-16 units, so looking at
// single units would miss them.
TEST(TesseractTextRecognizer, BlanksBetweenIdeographsGoAndOthersStay) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"我 们 学 习", u"我们学习"},
        {u"你 好 ， 世 界 。", u"你好，世界。"},
        {u"我 爱 Python 语 言", u"我爱 Python 语言"},
        {u"a b  c", u"a b  c"},
        {u" 我  们 ", u" 我们 "},
        {u"\U00020000 \U00020001", u"\U00020000\U00020001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TesseractTextRecognizer::closeIdeographGaps(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

TEST(TesseractTextRecognizer, AnswersEachStagesErrorForPicturesItCannotRead) {
    TesseractTextRecognizer recognizer(1);
    // A PNG header announcing 60000 x 60000 pixels: more than Qt's allocation limit allows.
    QByteArray huge = PngBytes(QImage(1, 1, QImage::Format_RGB32));
    // The width sits at bytes 16 to 19, after the 8-byte signature and the 4-byte length and type
    // of the first chunk; the height follows at 20. Both are big-endian: 0xEA60 is 234 * 256 + 96
    // = 60000.
    huge[16] = 0, huge[17] = 0, huge[18] = char(0xEA), huge[19] = char(0x60);
    huge[20] = 0, huge[21] = 0, huge[22] = char(0xEA), huge[23] = char(0x60);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"empty", {}}, {"not a picture", "plain words, no picture"}, {"huge", huge}};
    for (const auto& c : cases) {
        const TextRecognitionResult r = Recognize(recognizer, c.bytes);
        EXPECT_EQ(r.code, "IMAGE_DECODE_ERROR") << c.name;
        EXPECT_EQ(r.message, "Failed to decode image") << c.name;
        EXPECT_EQ(r.text, "") << c.name;
    }
}

TEST(TesseractTextRecognizer, TakesTheFirstInstalledLanguageInItsOrder) {
    const QByteArray chinese = PngBytes(RenderTextImage({QStringLiteral("学习")}, 40));
    const QByteArray traditional = PngBytes(RenderTextImage({QStringLiteral("學習語言")}, 32, QStringLiteral("Noto Serif CJK TC")));
    {
        // English only: the Chinese picture gives no Chinese.
        DataFolder data({"eng"});
        TesseractTextRecognizer recognizer(1, data.dir.path());
        const TextRecognitionResult r = Recognize(recognizer, chinese);
        ASSERT_TRUE(r.ok()) << r.code;
        // Only the absence of the character is checked, because the Latin text an English engine
        // reads into a Chinese picture is not predictable.
        EXPECT_EQ(QString::fromStdString(r.text).indexOf(QStringLiteral("学")), -1) << r.text;
    }
    {
        // Traditional Chinese is the last choice, and is taken when it is the only one.
        DataFolder data({"chi_tra"});
        // The folder has no eng, yet success is expected: one installed half of chi_tra+eng is
        // enough.
        TesseractTextRecognizer recognizer(1, data.dir.path());
        const TextRecognitionResult r = Recognize(recognizer, traditional);
        ASSERT_TRUE(r.ok()) << r.code;
        EXPECT_EQ(r.text, "學習語言");
    }
    {
        // With no language at all the constructor still succeeds, and the error arrives as the
        // answer to the call.
        DataFolder data({});
        TesseractTextRecognizer recognizer(1, data.dir.path());
        const TextRecognitionResult r = Recognize(recognizer, chinese);
        EXPECT_EQ(r.code, "OCR_ENGINE_ERROR");
        EXPECT_EQ(r.message, "Failed to create OCR engine");
    }
    const std::vector<std::string> order = TesseractTextRecognizer::languageChoices();
    // Guards the indexing below; with three or more entries the front, second and last are also
    // different ones.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "chi_sim+eng");
    EXPECT_EQ(order[1], "eng");
    EXPECT_EQ(order.back(), "chi_tra+eng");
}

// Tesseract reports a missing language file on the error stream; the recogniser says nothing.
TEST(TesseractTextRecognizer, WritesNothingToTheErrorStream) {
    QTemporaryDir dir;
    const QString capture = dir.filePath("stderr");
    // Empties the buffer first, so that earlier output does not land in the capture file.
    fflush(stderr);
    const int saved = dup(2);
    FILE* file = fopen(capture.toLocal8Bit().constData(), "w");
    // Redirecting descriptor 2 itself also catches library code that writes past the stderr
    // stream. Use no ASSERT before the descriptor is restored: its early return would leave the
    // error stream redirected for later tests.
    dup2(fileno(file), 2);
    {
        DataFolder data({"eng"});  // the first choice, simplified Chinese, is missing
        TesseractTextRecognizer recognizer(1, data.dir.path());
        Recognize(recognizer, PngBytes(QImage(2, 2, QImage::Format_RGB32)));
        Recognize(recognizer, PngBytes(RenderTextImage({QStringLiteral("quiet")})));
    }
    // The recogniser is already gone, so output from its teardown counts too. Flushing must come
    // before the restore, or buffered text would escape the capture.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(file);
    QFile written(capture);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray());
}

TEST(TesseractTextRecognizer, ConcurrentCallsAreEachAnsweredOnceWithTheirOwnText) {
    const QStringList words{"apple", "river", "garden", "window", "yellow", "summer", "orange", "pencil"};
    // Declared outside the block because callbacks write to both vectors until the recogniser's
    // destructor has finished.
    std::vector<std::promise<TextRecognitionResult>> answers(words.size());
    std::vector<std::atomic<int>> calls(words.size());
    {
        TesseractTextRecognizer recognizer(3);
        for (int i = 0; i < words.size(); ++i)
            recognizer.recognize(PngBytes(RenderTextImage({words[i]})), [&, i](TextRecognitionResult r) {
                // Only the first call fills the promise, since a second set_value would throw
                // inside the callback. The counter still records a repeat, which the check for
                // exactly 1 then reports.
                if (calls[i]++ == 0) answers[i].set_value(std::move(r));
            });
    }  // the recogniser answers every accepted call before it goes
    for (int i = 0; i < words.size(); ++i) {
        EXPECT_EQ(calls[i].load(), 1) << i;
        auto f = answers[i].get_future();
        // The answer must be there already, hence no waiting time; the ASSERT keeps get() from
        // blocking forever on a lost one.
        ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(f.get().text, words[i].toStdString());
    }
}
