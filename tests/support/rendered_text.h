#pragma once
// Pictures of printed text for the text-recognition tests: black lines on white, drawn with
// the machine's CJK font (its Latin letters are plain enough for the engine).
#include <QByteArray>
#include <QImage>
#include <QStringList>

namespace ferrolux_test {

// Lines of `pixelSize` text, one under the other, with a margin; `family` defaults to the
// simplified Chinese face.
QImage RenderTextImage(const QStringList& lines, int pixelSize = 32, const QString& family = {});
QByteArray PngBytes(const QImage& image);

}  // namespace ferrolux_test
