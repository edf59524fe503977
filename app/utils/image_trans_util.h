#pragma once
// The OCR and OCR-translation web service: signed multipart form posts (v3 signature,
// SHA-256). Failures come back as no result, never as exceptions.
#include <QString>
#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/you_dao_model.h"

class APP_EXPORT ImageTransUtil {
public:
    // The recognised lines joined by "\n" ("" for a success without regions); none on failure.
    static QCoro::Task<std::optional<QString>> ocrTran(QString imageBase64);
    // The recognised regions with their translations and the translated picture; none on failure.
    static QCoro::Task<std::optional<YouDaoModel>> startTran(QString imageBase64);

    // Lower-case hex SHA-256 of appKey + input + salt + curtime + appSecret, where input is q
    // when q has at most 20 characters, else its first 10, its length and its last 10.
    static QString initSign(const QString& q, const QString& salt, int64_t curtime, const QString& appKey,
                            const QString& appSecret);
    // The text that stands for q in the signature.
    static QString truncate(const QString& q);
};
