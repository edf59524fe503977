#pragma once
// The `Utils` helpers: text, colour and file functions shared by every feature area, with
// no state of their own. Text rules work on UTF-16 code units, as QString stores them.
//
// utils/ as a whole is what the feature areas share below the views: helpers without state
// (these, regular expressions, maths and sentence text, the lunar calendar, ...) beside
// services that keep state: reading aloud (tts_util, system_tts_util, tts_repeat),
// downloads (download_util), the clients of the outside services (plain_http_client,
// aliyun_util, ali_qian_wen_util, open_ai_util, image_trans_util), preferences (sp_util),
// fonts (font_loader) and the route back to the main page (router). Nothing in utils/
// includes a view: what needs one is given it by the view layer.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QWidget;

// A file ready to be attached to a multipart upload.
struct APP_EXPORT MultipartFilePart {
    QString path;         // where the bytes were written
    QString fileName;     // the file's base name, sent as the part's file name
    QByteArray bytes;     // the file's content
    QString contentType;  // "image/png" for decoded pictures
};

class APP_EXPORT Utils {
public:
    // True when the text holds an ideograph of U+4E00–U+9FFF.
    static bool isChinese(const QString& text);

    // Joins the lines of a text recognition; once any line is Chinese, lines without an
    // ideograph are dropped. Lines with "=" are read as formulas (x → ×, / → ÷).
    static QString process(const QStringList& lines);

    // Markdown to plain text for the voice: marks removed, links reduced to their text,
    // line breaks after unfinished lines get a comma so that the voice pauses.
    static QString cleanMarkdownForTTS(const QString& markdown);

    // Every character other than an ideograph, an ASCII letter or a digit becomes one
    // space; the result is trimmed.
    static QString removeAllSpecialCharacter(const QString& text);

    // Code units of a Chinese text (spaces that replaced punctuation included), or the
    // number of space-separated parts of any other text.
    static int getWordsCount(const QString& text);

    // Laid-out size of the text in the font, wrapped at maxWidth, at most 29 lines.
    static QSizeF boundingTextSize(const QString& text, const QFont& style, qreal maxWidth);
    // The same with a normal-weight font of the given pixel size; logs the size.
    static QSizeF getContentSize(const QColor& color, const QString& text, qreal fontSize,
                                 qreal maxWidth);

    // "Color(0xAARRGGBB)" → colour; nothing → the configured default colour text;
    // anything unreadable → opaque black.
    static QColor fromColorString(const std::optional<QString>& colorString = std::nullopt);
    // "#RRGGBB", "RRGGBB" or "AARRGGBB" → colour. Throws std::invalid_argument when the
    // text is not hexadecimal.
    static QColor hexToColor(const QString& hex);

    // Bytes of the file at path as standard Base64; nothing (and a log line) on failure.
    static std::optional<QString> xFileToBase64(const QString& path);
    // Decodes Base64 into "<temp>/transimg<ms>.png" and returns that path; nothing on failure.
    static std::optional<QString> decodeBase64ToXFile(const QString& base64);
    // As decodeBase64ToXFile, returned as a multipart file part; nothing on failure.
    static std::optional<MultipartFilePart> decodeBase64ToFile(const QString& base64);

    // Renders the view to a PNG and asks the desktop to use it as wallpaper; the outcome
    // is shown as a toast.
    static QCoro::Task<> settingWallpaper(QWidget* view);

    // Where settingWallpaper writes its pictures.
    static QString wallpaperFolder();
    // Asks the desktop to use the file as wallpaper; false where the desktop offers no
    // way to do so or refuses.
    static QCoro::Task<bool> applyWallpaper(QString pngPath);
};
