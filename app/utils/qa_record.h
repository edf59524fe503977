#pragma once
// The question-and-answer records the AI tools write into a work's text. The reader appends
// a record with a header; the textbook viewer's records end with a closing marker, and a new
// question goes before the last marker of such a text, without a second header.
#include <QString>

#include "app_export.h"

class APP_EXPORT QaRecord {
public:
    static inline const QString kHeader = QStringLiteral("--- AI问答记录 ---");
    static inline const QString kEnd = QStringLiteral("--- 记录结束 ---");

    // The reader's record: a blank line, the header, the question and the answer.
    static QString format(const QString& question, const QString& answer);
    // `text` with `record` added: the record alone (trimmed) for an empty text; the record's
    // question and answer before the last closing marker when the text has a header and such
    // a marker; otherwise the record appended.
    static QString merge(const QString& text, const QString& record);
};
