#pragma once
// Tap-to-read helpers that need no reader state: a picture of what a view shows, and the
// word (English) or character (Chinese) a pupil most likely tapped in recognised text.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT TypewordUtil {
public:
    // The view's picture, one image pixel per logical pixel, passed through PNG and decoded
    // again; nothing (and one log line) when the view is gone, hidden or empty.
    QCoro::Task<std::optional<QImage>> captureRenderedImage(QPointer<QWidget> view);

    // The tapped word or character of `text`; an empty text when there is none. A
    // character is always a whole code point.
    static QString getTapWord(const QString& text, bool chinese);

private:
    static QString _getEnglishTapWord(const QString& text);
    static QString _getChineseTapWord(const QString& text);
};
