// The text overlay and its settings sheet: the shadow follows the text colour's luminance, the
// sheet edits only its own copy, and the overlay reports drags and opens the sheet on a tap.
#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "platform/dialog/dialog_service.h"
#include "platform/widgets/color_picker.h"
#include "support/test_env.h"
#include "view/ai_publish/setting_text.h"
#include "view/ai_publish/text_content.h"
#include "widget/font_text.h"

namespace {

using ai_publish::SettingText;
using ai_publish::TextContent;
using ai_publish::TextVariant;

// Position, colour and size are all filled in, and the audio flag is set, so a copy that loses one
// of them no longer equals the sample.
TextModel sample() {
    TextModel m;
    m.title = QStringLiteral("秋天的大路上");
    m.x = QStringLiteral("12.5");
    m.y = QStringLiteral("300");
    m.color = QStringLiteral("Color(0xffff0000)");
    m.fontSize = 28;
    m.skipAudioUpdate = true;
    return m;
}

// Dark text gets a white shadow and light text a black one, with the switch at a relative
// luminance of a tenth. For a grey that is its linearised sRGB value: 89 gives about 0.0999 and 90
// about 0.1022, so the two neighbours fall on different sides. A plain 89/255 is already 0.35 and
// would put both on the light side.
TEST(TextOverlayShadow, FollowsTheLuminanceOfTheTextColour) {
    struct Case {
        QString color;
        QRgb text;
        QRgb shadow;
    };
    const Case cases[] = {
        {QStringLiteral("Color(0xffffffff)"), 0xffffffffu, 0xff000000u},
        {QStringLiteral("Color(0xff000000)"), 0xff000000u, 0xffffffffu},
        {QStringLiteral("#ffffff"), 0xff000000u, 0xffffffffu},  // not a colour text: black on white
        {QStringLiteral("Color(0xff595959)"), 0xff595959u, 0xffffffffu},  // grey 89: just under a tenth
        {QStringLiteral("Color(0xff5a5a5a)"), 0xff5a5a5au, 0xff000000u},  // grey 90: just over
    };
    QWidget screen;
    screen.resize(400, 800);
    for (const Case& c : cases) {
        TextModel m = sample();
        m.color = c.color;
        // The overlay is a local with a parent. It goes at the end of each round, before the
        // screen, so the parent never deletes it a second time.
        TextContent overlay(0, 0, m, {}, {}, TextVariant::AiImage, &screen);
        ASSERT_NE(overlay.text(), nullptr);
        EXPECT_EQ(overlay.text()->palette().color(QPalette::WindowText).rgba(), c.text) << c.color.toStdString();
        auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(overlay.text()->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->color().rgba(), c.shadow) << c.color.toStdString();
    }
}

// The screen is both the parent of the overlays and the host of the dialogs, so the sheet opened
// by a tap can be looked up among its children.
class TextOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen = std::make_unique<QWidget>();
        screen->resize(400, 800);
        screen->show();
        platform::DialogService::instance().install(screen.get());
    }
    void TearDown() override {
        // The dialog service outlives the test, so everything still open is closed while the host
        // exists.
        while (platform::DialogService::instance().dismiss()) {
        }
        // Running the event loop lets the pending closing work finish before the screen is
        // destroyed.
        QTest::qWait(10);
        screen.reset();
    }
    // Gives null when no sheet is open, which the tests also use to show that a gesture did not
    // count as a tap.
    SettingText* openSheet() { return screen->findChild<SettingText*>(); }

    std::unique_ptr<QWidget> screen;
};

TEST_F(TextOverlayTest, CancelLeavesTheModelAndConfirmHandsOverTheCopy) {
    const TextModel model = sample();
    std::vector<TextModel> changes;
    SettingText* sheet = SettingText::open(model, [&](const TextModel& m) { changes.push_back(m); });
    sheet->field()->setPlainText(QStringLiteral("改过的"));
    sheet->setFontSize(27.9);
    // Emitting the picker's own signal stands for choosing a colour, without depending on where
    // the picker draws it.
    Q_EMIT sheet->picker()->colorChanged(QColor(0x12, 0x34, 0x56));
    sheet->cancel();
    // All three kinds of edit were made before cancelling, so none of them may reach the callback
    // on its own.
    EXPECT_TRUE(changes.empty());

    // Confirm without edits: an equal copy.
    sheet = SettingText::open(model, [&](const TextModel& m) { changes.push_back(m); });
    sheet->confirm();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], model);

    // Edits reach only the copy; the position and the audio flag stay.
    sheet = SettingText::open(model, [&](const TextModel& m) { changes.push_back(m); });
    sheet->field()->setPlainText(QStringLiteral("改过的"));
    // The fraction is cut off, not rounded: 27.9 is handed over as 27.
    sheet->setFontSize(27.9);
    Q_EMIT sheet->picker()->colorChanged(QColor(0x12, 0x34, 0x56));
    sheet->confirm();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].title, QStringLiteral("改过的"));
    EXPECT_EQ(changes[1].fontSize, 27);
    // The picked colour is written back in the model's text form, with full alpha in front: 12, 34
    // and 56 become 0xff123456.
    EXPECT_EQ(changes[1].color, QStringLiteral("Color(0xff123456)"));
    EXPECT_EQ(changes[1].x, model.x);
    EXPECT_EQ(changes[1].y, model.y);
    EXPECT_EQ(changes[1].skipAudioUpdate, true);
    EXPECT_EQ(model, sample());
}

TEST_F(TextOverlayTest, SheetDropsOneLeadingLineBreakAndClears) {
    TextModel model = sample();
    // With two leading breaks the test can tell dropping one from trimming them all: the second
    // break must still be in the field.
    model.title = QStringLiteral("\n\n第二行");
    std::optional<TextModel> got;
    SettingText* sheet = SettingText::open(model, [&](const TextModel& m) { got = m; });
    EXPECT_EQ(sheet->field()->toPlainText(), QStringLiteral("\n第二行"));
    EXPECT_EQ(sheet->fontSlider()->minimum(), 18);
    EXPECT_EQ(sheet->fontSlider()->maximum(), 60);
    sheet->fontSlider()->setValue(44);
    sheet->clearText();
    sheet->confirm();
    ASSERT_TRUE(got);
    // The fallback "x" separates a cleared title, which is set but empty, from a title that is
    // missing; a missing one would fail.
    EXPECT_EQ(got->title.value_or(QStringLiteral("x")), QString());
    EXPECT_EQ(got->fontSize, 44);
    // An empty title: an overlay of no size with nothing to tap.
    TextContent empty(10, 10, *got, {}, {}, TextVariant::AiImage, screen.get());
    // Shown on purpose: even a visible overlay with an empty title must keep the size 0 by 0.
    empty.show();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.size(), QSize(0, 0));
}

TEST_F(TextOverlayTest, TapOpensTheSheetAndADragReportsTheCorner) {
    std::vector<QPointF> drops;
    std::optional<TextModel> changed;
    // The screen is the parent and deletes this overlay in TearDown.
    auto* overlay = new TextContent(20, 100, sample(), [&](const QPointF& p) { drops.push_back(p); },
                                    [&](const TextModel& m) { changed = m; }, TextVariant::AiImage, screen.get());
    overlay->show();
    QTest::qWait(20);
    // Press and release at the same point count as a tap, so the sheet opens and no drop is
    // reported.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    SettingText* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(drops.empty());
    sheet->confirm();  // the page's own callback is passed through
    ASSERT_TRUE(changed);
    // Gives the confirmed sheet time to go before the drag begins.
    QTest::qWait(10);

    const QPoint grab(5, 5);
    QTest::mousePress(overlay, Qt::LeftButton, {}, grab);
    // The pointer moves a separate copy, so the overlay keeps its place until the owner of the
    // callback decides what to do with the drop.
    QTest::mouseMove(overlay, QPoint(30, 40));
    EXPECT_NE(overlay->dragCopy(), nullptr);
    EXPECT_EQ(overlay->pos(), QPoint(20, 100));  // the overlay itself stays
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(30, -150));
    ASSERT_EQ(drops.size(), 1u);
    // The drop is the overlay's corner in global coordinates: the release point less the grab
    // offset. Measured on the screen widget that is 20+30-5 = 45 across and 100-150-5 = -55 down,
    // hence the negative height below.
    const QPointF expected = QPointF(overlay->mapToGlobal(QPoint(30, -150)) - grab);
    EXPECT_EQ(drops[0], expected);
    EXPECT_LT(screen->mapFromGlobal(drops[0].toPoint()).y(), 0);  // above the top: negative, not corrected
}

TEST_F(TextOverlayTest, CameraTextMovesOnlyAfterAHold) {
    std::vector<QPointF> drops;
    auto* overlay = new TextContent(20, 100, sample(), [&](const QPointF& p) { drops.push_back(p); }, {},
                                    TextVariant::Camera, screen.get());
    overlay->show();
    QTest::qWait(20);
    // The move follows the press at once, so the hold never completes and neither a drag nor a tap
    // comes out of it.
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(overlay, QPoint(60, 60));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(openSheet(), nullptr);  // a swipe is not a tap either

    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    // The button stays down during this pause. It has to come before the move and outlast the
    // overlay's hold time, or the gesture would be a swipe again.
    QTest::qWait(550);
    QTest::mouseMove(overlay, QPoint(60, 60));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(drops.size(), 1u);
}

}  // namespace

namespace {

// Over a camera photo a short text keeps its lines whole with no scroll bar; a text taller than
// the screen less 200 scrolls, its bar beside the text rather than over it.
TEST(CameraTextOverlay, OnlyATallTextScrollsAndItsBarTakesNoTextWidth) {
    QWidget screen;
    screen.resize(400, 800);
    screen.show();
    struct Case {
        const char* name;
        QString title;
        bool scrolls;
    } cases[] = {
        {"two short lines", QStringLiteral("春眠不觉晓\n\n处处闻啼鸟"), false},
        {"forty lines", QStringLiteral("春眠不觉晓\n").repeated(40), true},
    };
    for (const Case& c : cases) {
        TextModel m;
        m.title = c.title;
        m.fontSize = 28;
        m.color = QStringLiteral("Color(0xff000000)");
        TextContent overlay(12, 84, m, {}, {}, TextVariant::Camera, &screen);
        overlay.show();
        auto* scroll = overlay.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr) << c.name;
        // The first line fits on one line of the text's own width, once laid out.
        const int line = QFontMetrics(overlay.text()->font()).horizontalAdvance(QStringLiteral("春眠不觉晓"));
        // The width is only right after layout has run, so it is polled, and the state of the bar
        // is read afterwards.
        EXPECT_TRUE(ferrolux_test::WaitUntil([&] { return overlay.text()->width() >= line; }, 2000))
            << c.name << ": " << overlay.text()->width() << " < " << line;
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrolls) << c.name;
        // The limit is the screen's 800 less 200.
        EXPECT_LE(overlay.height(), 600) << c.name;
    }
}

}  // namespace
