#pragma once
// Audio file names, main-language detection, date texts and the image-analysis options.
#include <QList>
#include <QMap>
#include <QString>

#include "app_export.h"

// One image-analysis option: "title", "title_en", "desc", "source", "type" and "prompt"
// (the image-translation entry has no "prompt").
using VisionOption = QMap<QString, QString>;

class APP_EXPORT Utils2 {
public:
    // "myaudio_<workId>_<userId>_<lang>.mp3"
    static QString getLocalFileName(qint64 workId, qint64 userId, const QString& lang);

    // "en" when ASCII letters outnumber the ideographs of U+4E00–U+9FA5, else "zh".
    static QString detectMainLanguage(const QString& text);

    // An ISO 8601 date-time as "yyyy-MM-dd" (UTC when the text has an offset or "Z").
    // Throws std::invalid_argument when the text is not a date-time.
    QString convertToDateString(const QString& isoDateTime) const;

    // The 26 options, in their fixed order; built on first use, never changed.
    static const QList<VisionOption>& visionOptions();
    // The options offered for a category: 131 → kinds "2" and "12", 124 → "2",
    // 125 → "13", 220 → "4", 221 → "5", 222 → "6", 224 → "10"; any other id → all.
    static QList<VisionOption> visionOptionsForCategory(int categoryId);
};
