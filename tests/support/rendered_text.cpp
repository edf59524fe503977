/*
 * Draws lines of text into an image measured to fit them, and encodes an image as PNG in memory.
 */
#include "support/rendered_text.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace ferrolux_test {

QImage RenderTextImage(const QStringList& lines, int pixelSize, const QString& family) {
    QFont font(family.isEmpty() ? QStringLiteral("Noto Serif CJK SC") : family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const int lineHeight = metrics.height() + pixelSize / 2;
    const int margin = pixelSize;
    // The minimum of one pixel and one line keeps the image valid for an empty list: at pixel size
    // 32 the width is then 1 + 2 * 32 = 65.
    QImage image(std::max(width, 1) + 2 * margin, std::max<int>(1, lines.size()) * lineHeight + 2 * margin,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText places the baseline, so the ascent is added to the top of each line.
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(margin, margin + i * lineHeight + metrics.ascent(), lines[i]);
    return image;
}

QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace ferrolux_test
