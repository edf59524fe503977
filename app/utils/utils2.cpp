/*
 * Turns ids, texts and category numbers into the values the rest of the program displays or
 * stores: audio file names, a language code, plain dates and lists of image-analysis options. The
 * functions are independent of one another except for the options. There a fixed table is built
 * once, kept in a function-local static and handed out by reference, and the category lookup
 * filters that same table instead of holding lists of its own. Nothing else is shared, and no
 * function has to be called before another.
 */
#include "utils/utils2.h"

#include "utils/ecma_regex.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <stdexcept>

// The language goes in last, so a percent sequence inside it cannot be taken for one of the
// placeholders. Ids 7 and 42 with "en" give "myaudio_7_42_en.mp3".
QString Utils2::getLocalFileName(qint64 workId, qint64 userId, const QString& lang) {
    return QStringLiteral("myaudio_%1_%2_%3.mp3").arg(workId).arg(userId).arg(lang);
}

// Letters are counted one by one, not as words, so "学习 apple" scores 2 against 5 and gives "en".
// Digits, spaces and punctuation count for neither side. A tie gives "zh", and so does an empty
// text.
QString Utils2::detectMainLanguage(const QString& text) {
    int ideographs = 0;
    int letters = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x4E00 && u <= 0x9FA5) ++ideographs;
        else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')) ++letters;
    }
    return letters > ideographs ? QStringLiteral("en") : QStringLiteral("zh");
}

// Works on whole days plus a count of seconds: the date fields give a day, the time and offset
// give seconds, and the seconds are then turned into a shift of days. Without an offset or "Z" the
// fields are taken as written, with no time zone applied. The fraction is accepted by the pattern
// but plays no part in the result.
QString Utils2::convertToDateString(const QString& isoDateTime) const {
    // Date, optional time with optional fraction, optional "Z" or offset; out-of-range
    // fields roll over into the next unit, as the usual ISO parsers of this family do.
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[T ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([+-])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    // The pattern is anchored at both ends, so outer blanks are trimmed first. The year takes four
    // to six digits and gives some back when the rest needs them: "20240115" ends up as 2024, 01
    // and 15.
    const auto m = ecma::match(re, isoDateTime.trimmed());
    if (!m.hasMatch()) throw std::invalid_argument("Invalid date format: " + isoDateTime.toStdString());
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    // Groups that took no part in the match convert to 0, so a bare date counts as midnight.
    const qint64 hour = m.captured(4).toLongLong();
    const qint64 minute = m.captured(5).toLongLong();
    const qint64 second = m.captured(6).toLongLong();
    // Starting from 1 January and adding makes odd fields roll over instead of failing: month 13
    // of 2024 becomes January 2025, and 2023-02-30 becomes 2023-03-02. Months are added while the
    // day is still 1, so addMonths never has to clamp to a shorter month.
    QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    // Reached, for example, by year 0, which QDate does not accept; the additions leave an invalid
    // date invalid.
    if (!date.isValid()) throw std::invalid_argument("Invalid date: " + isoDateTime.toStdString());
    qint64 seconds = hour * 3600 + minute * 60 + second;
    if (m.capturedStart(8) >= 0) {
        // An offset (or Z): the instant is read in UTC.
        if (m.capturedStart(9) >= 0) {
            // Group 9 is the sign, present only for a numeric offset; "Z" leaves the seconds
            // alone. A positive offset is ahead of UTC and is subtracted, a negative one is added.
            const qint64 offset = m.captured(10).toLongLong() * 3600 + m.captured(11).toLongLong() * 60;
            seconds -= (m.captured(9) == QStringLiteral("-") ? -offset : offset);
        }
    }
    // Rounds down for negative values too, where plain division would round towards zero and lose
    // the step to the previous day. For 2024-01-01T02:00+08:00 the seconds are 7200 - 28800 =
    // -21600, the shift is -1 and the result is 2023-12-31. Exactly -86400 also gives -1, not -2.
    const qint64 dayShift = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    date = date.addDays(dayShift);
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

namespace {

// Builds one table entry. The type and source come before the texts in the parameter list, and all
// of them are plain strings, so a swapped pair would still compile.
VisionOption option(const char* type, const char* source, const char* title, const char* titleEn,
                    const char* desc, const char* prompt) {
    VisionOption o;
    o.insert(QStringLiteral("title"), QString::fromUtf8(title));
    o.insert(QStringLiteral("title_en"), QString::fromUtf8(titleEn));
    o.insert(QStringLiteral("desc"), QString::fromUtf8(desc));
    o.insert(QStringLiteral("source"), QString::fromUtf8(source));
    o.insert(QStringLiteral("type"), QString::fromUtf8(type));
    // A null prompt leaves the key out, while "" stores the key with an empty value. Only
    // contains() tells the two apart, since value() yields an empty string for both.
    if (prompt) o.insert(QStringLiteral("prompt"), QString::fromUtf8(prompt));
    return o;
}

// The order of the entries is the order callers receive, also after filtering. Several entries may
// share one type, and the type is what ties an entry to a category.
QList<VisionOption> buildVisionOptions() {
    return {
        option("10", "", "先把图片存起来", "Just save it on the cloud.", "方便以后随时阅读、AI对图片内容解答", ""),
        option("2", "ali", "朗读图片上的内容", "Speech the content on the image", "提升阅读能力、听力、理解能力",
               "Read the content from the image, filtering out enclosed numeric characters (①, ②, ③, etc.), "
               "filtering Chinese PinYin, and only return the content. "),
        option("4", "ali", "AI解题，用语音和文字解答", "AI problem solving with voice and text answers",
               "解答数学、英语、物理、化学等题目",
               "Solve the problems showing on the image with steps. Response language same as the question"
               "（Chinese or English only)."),
        option("4", "gpt", "AI做填空或选择题", "AI for fill-in-the-blank or multiple-choice questions", "会提取原始文本",
               "Read text from the given image, if there is blank replace the blank with the correct answer to form "
               "natural sentences, then tell how to solve the problem, only return the final content."),
        option("4", "ali", "批改作业", "Correct homework", "对学生作业进行批改，如果有错告诉正确答案和详情解释。",
               "Analyze wrong questions, and provide a simple explanation of the solution process, including the "
               "correct answer and the reasoning behind it."),
        option("3", "gpt", "图片翻译", "Image translation", "生成中英文2张图片，也会生成2份对应文案。", nullptr),
        option("13", "ali", "图片式语言学习", "Visual language learning", "识别出图片中的物体，并给出中英文名字，适合学习新词汇",
               "Identify objects in the image and provide translations of their names in Chinese and English "
               "languages, no need Chinese PinYin, only return the content."),
        option("5", "ali", "根据图片写作文", "Write an essay based on the image", "根据选定的图片生成一篇不超过200字的作文",
               "根据图片生成一篇作文，尽量包含时间、地点、人物、起因、经过、结果、主人公的心情，不超过200字。"),
        option("5", "gpt", "Writing essay", "Writing essay", "根据选定的图片写一篇不超过150字的英语作文",
               "Write an English essay based on the picture, try to include the time, place, people, cause, process, "
               "result, and the protagonist's mood, no more than 150 words."),
        option("5", "ali", "根据图片写故事", "Write a story based on the image", "根据选定的图片生成一篇不超过200字的故事",
               "根据图片写一个故事，不超过200字。"),
        option("5", "gpt", "Writing story", "Writing story", "根据选定的图片写一篇不超过120字的英语故事",
               "Generate an simple story based on the picture, no more than 120 words."),
        option("12", "ali", "用中文总结图片上的内容", "Summarize image content in Chinese",
               "分析图片上的内容内容，生成简洁的总结或要点", "分析图片中的文字或图像内容，并用中文生成简洁的总结或要点"),
        option("12", "gpt", "用英文总结图片上的内容", "Summarize image content in English",
               "分析图片上的内容内容，生成简洁的总结或要点", "分析图片中的文字或图像内容，并用英文生成简洁的总结或要点"),
        option("6", "gpt", "生成古诗", "Generate classical poetry", "根据选定的图片生成一首古诗", "根据图片生成一首古诗"),
        option("6", "gpt", "写现代诗", "Write modern poetry", "根据选定的图片生成一首150字以内的现代诗",
               "根据图片生成一首浪漫的现代诗，不超过150字。"),
        option("6", "gpt", "Writing Poem", "Writing Poem", "根据选定的图片生成一首120字以内的英文诗",
               "Write a English poem based on the picture, no more than 150 words。"),
        option("5", "ali", "根据图片写一句话", "Write a sentence based on the image", "不超过30字",
               "根据图片写一句话，不超过30字。"),
        option("5", "gpt", "Write a sentence based on the picture", "Write a sentence based on the picture",
               "Maximum 30 words", "Write a sentence based on the picture,mximum 30 words."),
        option("12", "gpt", "历史图片分析", "Historical image analysis",
               "分析历史图片，提供相关的历史背景、人物或事件介绍，辅助历史学习",
               "Analyze the historical context of the image, identify key figures or events, and provide a relevant "
               "background explanation."),
        option("12", "gpt", "图片注释", "Image annotation", "为图片中的对象或概念添加解释性注释，帮助学生理解图像中的知识点",
               "Provide explanatory annotations for the objects or concepts shown in the image."),
        option("12", "gpt", "图片中的手写体识别", "Handwriting recognition in images",
               "帮助学生识别图片中的手写文字，将其转化为可编辑的文本",
               "Recognize the handwritten text from the image and convert it into editable digital text."),
        option("12", "gpt", "图表理解", "Chart comprehension", "帮助学生理解图表或复杂数据可视化，将图表转化为易懂的描述",
               "Interpret the chart or graph in the image and provide a clear explanation of the data it represents."),
        option("12", "gpt", "图片中的科学实验分析", "Scientific experiment analysis in images",
               "帮助学生从图片中的科学实验流程图或设备图中提取信息，并提供实验相关的分析与解释",
               "Extract information from the scientific experiment diagram or equipment shown in the image, and "
               "provide an analysis of the experiment."),
        option("22", "gpt", "Extract the text content，and translate the content",
               "Extract the text content，and translate the content",
               "英文内容推荐 从图片中提取文字，一篇文章会有英文和中文2份内容",
               "Extract the exactly text content from the given image, also translate the content into Chinese."),
        option("222", "gpt", "翻译图片上的文字", "Translate text in images", "将图片中的英文翻译成中文语言",
               "Translate the text content into the Chinese language."),
        option("2", "ali", "只提取图片上的汉语拼音", "Extract only Chinese Pinyin from images", "提升读写汉语拼音的能力",
               "只提取图片上的汉语拼音。只返回提取到的内容。"),
    };
}

}  // namespace

// Initialisation of the local static is thread-safe, and the reference stays valid after the call,
// so callers need no copy.
const QList<VisionOption>& Utils2::visionOptions() {
    static const QList<VisionOption> options = buildVisionOptions();
    return options;
}

// Category ids and entry types are separate numberings: category 222 selects type "6", not the
// entry whose type is "222". Types "3", "22" and "222" belong to no listed category and appear
// only in the full list.
QList<VisionOption> Utils2::visionOptionsForCategory(int categoryId) {
    QStringList kinds;
    switch (categoryId) {
    case 131: kinds = {QStringLiteral("2"), QStringLiteral("12")}; break;
    case 124: kinds = {QStringLiteral("2")}; break;
    case 125: kinds = {QStringLiteral("13")}; break;
    case 220: kinds = {QStringLiteral("4")}; break;
    case 221: kinds = {QStringLiteral("5")}; break;
    case 222: kinds = {QStringLiteral("6")}; break;
    case 224: kinds = {QStringLiteral("10")}; break;
    default: return visionOptions();
    }
    QList<VisionOption> kept;
    // Types are compared as whole strings, so "2" does not pick up "22" or "222". Entries keep
    // their table order whatever the order of the kinds: category 131 yields nine entries, with
    // the pinyin entry of type "2" after the seven of type "12".
    for (const auto& o : visionOptions())
        if (kinds.contains(o.value(QStringLiteral("type")))) kept.append(o);
    return kept;
}
