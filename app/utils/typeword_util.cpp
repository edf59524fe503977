/*
 * Guesses which word or character was tapped by taking the one nearest the middle of the
 * recognised text, and turns a widget into an image. getTapWord first trims the text and makes
 * each run of white space one space, because the English helper counts offsets with one space
 * between words. captureRenderedImage draws on the calling thread, codes on a worker and sends
 * each failure through one logging lambda.
 */
#include "utils/typeword_util.h"

#include <QBuffer>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <limits>

#include "platform/log/log.h"
#include "utils/ecma_regex.h"
#include "utils/utils.h"

namespace {

const QRegularExpression& whiteSpaceRun() {
    static const QRegularExpression re = ecma::regex(QStringLiteral("\\s+"));
    return re;
}

// The whole code point that the code unit at `pos` belongs to.
QString codePointAt(const QString& text, qsizetype pos) {
    const QChar c = text.at(pos);
    // Half a surrogate pair is not a character, so a position on either half gives both units.
    if (c.isLowSurrogate() && pos > 0 && text.at(pos - 1).isHighSurrogate()) return text.mid(pos - 1, 2);
    if (c.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate()) return text.mid(pos, 2);
    return QString(c);
}

}  // namespace

QCoro::Task<std::optional<QImage>> TypewordUtil::captureRenderedImage(QPointer<QWidget> view) {
    const auto fail = [](const QString& error) -> std::optional<QImage> {
        FLOG(QStringLiteral("Error capturing rendered image: ") + error);
        return std::nullopt;
    };
    if (!view) co_return fail(QStringLiteral("the view is no longer on screen"));
    if (!view->isVisible()) co_return fail(QStringLiteral("the view is not shown"));
    const QSize size = view->size();
    if (size.isEmpty()) co_return fail(QStringLiteral("the view has no size"));

    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(1.0);
    // A new QImage holds undefined pixels; whatever the widget leaves unpainted would show them
    // without this.
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Encoding and decoding run on a worker; the UI thread only draws the view.
    QFuture<std::optional<QImage>> coded = QtConcurrent::run([picture]() -> std::optional<QImage> {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
        QImage decoded;
        if (!decoded.loadFromData(png, "PNG")) return std::nullopt;
        return decoded;
    });
    // The view is not touched after the drawing, so it may be destroyed while this waits.
    std::optional<QImage> result = co_await coded;
    if (!result) co_return fail(QStringLiteral("the image does not pass through PNG"));
    co_return result;
}

QString TypewordUtil::getTapWord(const QString& text, bool chinese) {
    if (text.isEmpty()) return QString();
    const QString normalised = ecma::trim(ecma::replaceAll(text, whiteSpaceRun(), QStringLiteral(" ")));
    if (normalised.isEmpty()) return QString();
    const QString word = chinese ? _getChineseTapWord(normalised) : _getEnglishTapWord(normalised);
    if (!word.isEmpty()) return word;
    return ecma::split(normalised, whiteSpaceRun()).value(0);
}

QString TypewordUtil::_getEnglishTapWord(const QString& text) {
    const QStringList words = ecma::split(text, whiteSpaceRun());
    if (words.isEmpty()) return QString();
    if (words.size() == 1) return words.first();
    const double middle = text.size() / 2.0;
    qsizetype start = 0;
    QString best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QString& word : words) {
        if (word.isEmpty()) continue;
        const qsizetype end = start + word.size();
        // In "the cat sat" the middle is 5.5; "the" covers 0 to 3 and "cat" 4 to 7, so "cat" is
        // returned.
        if (start <= middle && middle <= end) return word;
        const double distance = std::abs((start + end) / 2.0 - middle);
        // Needed when the middle falls on a space: in "ab cd" it is 2.5, both words are 1.5 away,
        // and the strict comparison keeps the earlier one.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = word;
        }
        start = end + 1;
    }
    return best.isEmpty() ? words.first() : best;
}

QString TypewordUtil::_getChineseTapWord(const QString& text) {
    const double middle = text.size() / 2.0;
    qsizetype chosen = -1;
    double chosenDistance = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!Utils::isChinese(QString(text.at(i)))) continue;
        const double distance = std::abs(i - middle);
        // In "我爱你" the middle is 1.5; indexes 1 and 2 are both 0.5 away, and the first of them, 爱,
        // stays.
        if (distance < chosenDistance) {
            chosenDistance = distance;
            chosen = i;
        }
    }
    if (chosen < 0) return codePointAt(text, text.size() / 2);
    // The ideographs isChinese accepts are single code units, so no surrogate pair is cut here.
    return QString(text.at(chosen));
}
