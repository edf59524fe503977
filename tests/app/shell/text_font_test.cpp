// The application's text font draws Chinese from the Chinese font and emoji in colour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "main.h"
#include "view/onboarding/choice_tile.h"

namespace {

// Whether any pixel of `text` drawn in black on white has a colour (not a grey).
bool hasColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60) return true;
        }
    return false;
}

bool drawsInColour(const QFont& font, const QString& text) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        QFont big(font);
        big.setPixelSize(40);
        p.setFont(big);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, text);
    }
    return hasColour(image);
}

TEST(TextFont, ChineseInTheChineseFontAndEmojiInColour) {
    const QFont font = MyApp::textFont();
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(font.pixelSize(), 14);
    // The onboarding's subject and goal tiles and the home page's tiles show these.
    for (const char* emoji : {"📚", "🎯", "🔬", "🧪"}) EXPECT_TRUE(drawsInColour(font, QString::fromUtf8(emoji))) << emoji;
    EXPECT_FALSE(drawsInColour(font, QStringLiteral("学")));
}

TEST(TextFont, OnboardingTilesDrawTheirEmojiInColour) {
    QApplication::setFont(MyApp::textFont());
    struct Case {
        ChoiceTile::Look look;
        QStringList lines;
    };
    // Tiles draw with the application's font.
    const Case cases[] = {
        {ChoiceTile::Look::subject, {QStringLiteral("⚛\uFE0F"), QStringLiteral("物理")}},
        {ChoiceTile::Look::subject, {QStringLiteral("🎨"), QStringLiteral("美术")}},
        {ChoiceTile::Look::goal, {QStringLiteral("🧠 知识拓展"), QStringLiteral("探索新领域，扩展视野")}},
    };
    for (const Case& c : cases) {
        ChoiceTile tile(c.look, c.lines, false, 1.2, {});
        tile.resize(240, 200);
        EXPECT_TRUE(hasColour(tile.grab().toImage())) << c.lines.join(' ').toStdString();
    }
    // Without an emoji the tile has no colour of its own (unchosen tiles are grey and white).
    ChoiceTile plain(ChoiceTile::Look::goal, {QStringLiteral("技能提升"), QStringLiteral("学习方法")}, false, 1.2, {});
    plain.resize(240, 200);
    EXPECT_FALSE(hasColour(plain.grab().toImage()));
}

}  // namespace
