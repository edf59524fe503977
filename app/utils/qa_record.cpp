/*
 * Builds one question-and-answer record and splices a finished record into a longer text. Both
 * directions rely on the label constants below: format writes them and merge cuts the record apart
 * by searching for them, so they must change together.
 */
#include "utils/qa_record.h"

namespace {
const QString kQuestion = QStringLiteral("❓ 问题：");
const QString kAnswerBreak = QStringLiteral("\n\n💡 回答：");
const QString kAnswer = QStringLiteral("💡 回答：\n");
}  // namespace

QString QaRecord::format(const QString& question, const QString& answer) {
    return QStringLiteral("\n\n") + kHeader + QStringLiteral("\n\n") + kQuestion + question + kAnswerBreak +
           QStringLiteral("\n") + answer + QStringLiteral("\n\n");
}

QString QaRecord::merge(const QString& text, const QString& record) {
    if (text.isEmpty()) return record.trimmed();
    const qsizetype end = text.lastIndexOf(kEnd);
    if (!text.contains(kHeader) || end < 0) return text + record;

    const qsizetype q = record.indexOf(kQuestion);
    // Searching from behind the question label keeps qEnd at or after the question's start, so the
    // length taken below cannot be negative.
    const qsizetype qEnd = q < 0 ? -1 : record.indexOf(kAnswerBreak, q + kQuestion.size());
    const qsizetype a = record.indexOf(kAnswer);
    if (q < 0 || qEnd < 0 || a < 0) return text + record;  // not a record: kept whole
    const QString question = record.mid(q + kQuestion.size(), qEnd - q - kQuestion.size());
    const qsizetype answerStart = a + kAnswer.size();
    // A record from format has no closing marker, so -1 takes everything to its end, trailing line
    // breaks included.
    const qsizetype answerEnd = record.indexOf(QStringLiteral("\n\n") + kEnd, answerStart);
    const QString answer = record.mid(answerStart, answerEnd < 0 ? -1 : answerEnd - answerStart);
    return text.left(end) + QStringLiteral("\n") + kQuestion + question + kAnswerBreak + QStringLiteral("\n") + answer +
           QStringLiteral("\n\n") + text.mid(end);
}
