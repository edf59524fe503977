// Picking the tapped word or character from recognised text, and capturing a view's picture.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>

#include <memory>
#include <ostream>

#include <qcoro/qcorotask.h>

#include "support/log_capture.h"
#include "utils/typeword_util.h"

namespace {

struct TapCase {
    const char* text;
    bool chinese;
    const char* expected;
};
void PrintTo(const TapCase& c, std::ostream* os) { *os << "\"" << c.text << "\" chinese=" << c.chinese; }

class GetTapWord : public ::testing::TestWithParam<TapCase> {};

TEST_P(GetTapWord, PicksTheWordNearestTheMiddle) {
    const TapCase& c = GetParam();
    EXPECT_EQ(TypewordUtil::getTapWord(QString::fromUtf8(c.text), c.chinese), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GetTapWord,
    ::testing::Values(TapCase{"", false, ""}, TapCase{"", true, ""}, TapCase{" \n\t ", false, ""},
                      TapCase{" \xE3\x80\x80 ", true, ""},                // ideographic space only
                      TapCase{"hello", false, "hello"},
                      TapCase{"ab cd", false, "ab"},                      // middle on the space: earlier word wins
                      TapCase{"abc de", false, "abc"},                    // middle at the end of a word
                      TapCase{"ab cde", false, "cde"},                    // middle at the start of a word
                      TapCase{"one  two\nthree", false, "two"},           // white space runs become one space
                      TapCase{"Hi, world!", false, "world!"},             // punctuation stays
                      TapCase{"你好", true, "好"}, TapCase{"你好吗", true, "好"},
                      TapCase{"你好，世界", true, "世"},                  // the comma is not a candidate
                      TapCase{"Hello 世界", true, "世"},                  // nearest ideograph, not the middle
                      TapCase{"abc", true, "b"}, TapCase{"ab cd", true, " "},
                      // No ideograph, and the middle falls on the second half of a surrogate pair.
                      TapCase{"a\xF0\x9F\x98\x80" "b", true, "\xF0\x9F\x98\x80"},
                      // ... or on its first half.
                      TapCase{"ab\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"}));

TEST(CaptureRenderedImage, GivesTheViewsLogicalPixels) {
    QWidget view;
    view.resize(40, 30);
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    view.setPalette(palette);
    view.show();
    const std::optional<QImage> image = QCoro::waitFor(TypewordUtil().captureRenderedImage(&view));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(40, 30));
    EXPECT_EQ(image->pixelColor(20, 15), QColor(10, 200, 30));
}

TEST(CaptureRenderedImage, AViewGoneFromTheScreenGivesNothingAndALogLine) {
    ferrolux_test::LogCapture log;
    auto view = std::make_unique<QLabel>(QStringLiteral("x"));
    view->show();
    QPointer<QWidget> handle = view.get();
    view.reset();
    EXPECT_FALSE(QCoro::waitFor(TypewordUtil().captureRenderedImage(handle)).has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("Error capturing rendered image: ")));
}

}  // namespace
