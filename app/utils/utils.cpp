/*
 * Filters text for recognition, counting and speech, measures it, parses colours, moves pictures
 * between Base64 and files, and sets the desktop wallpaper. The character tests at the top decide
 * what counts as Chinese for the text functions, and both Base64 decoders write through
 * writeDecodedPng. settingWallpaper draws a view into a file and passes its path to
 * applyWallpaper, which runs gsettings one awaited process at a time. Failures come back as an
 * empty optional, false or black, except in hexToColor, which throws.
 */
#include "utils/utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTextLayout>
#include <QUrl>
#include <QWidget>
#include <stdexcept>

#include <qcoro/qcoroprocess.h>

#include "platform/log/log.h"
#include "platform/files/temporary_folder.h"
#include "utils/ecma_regex.h"
#include "utils/utils_hooks.h"

namespace {

// Takes one UTF-16 unit, so ideographs stored as surrogate pairs, and those in blocks outside this
// range, do not count as Chinese.
bool isIdeograph(char16_t u) { return u >= 0x4E00 && u <= 0x9FFF; }
bool isAsciiLetter(char16_t u) { return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'); }
bool isAsciiDigit(char16_t u) { return u >= u'0' && u <= u'9'; }

bool hasIdeograph(const QString& text) {
    for (QChar c : text)
        if (isIdeograph(c.unicode())) return true;
    return false;
}

// Characters after which a line break needs no added pause.
bool endsSentence(QChar c) {
    switch (c.unicode()) {
    case 0x002C: case 0xFF0C: case 0x002E: case 0x3002: case 0x0021:
    case 0xFF01: case 0xFF09: case 0x0029: case 0x0022: case 0x201D:
        return true;
    default:
        return false;
    }
}

QString tempFolder() { return platform::temporaryFolder(); }

std::optional<QString> writeDecodedPng(const QString& base64) {
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The input must be bare Base64: a "data:" prefix or a line break makes the result empty
    // instead of being skipped.
    if (!decoded || base64.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9+/=]")))) return std::nullopt;
    // A new file only: an existing name (or a link planted in a shared temporary folder)
    // is never written through. Two pictures in the same millisecond take the next number.
    QString path;
    QFile f;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The bound also ends the loop when the folder cannot be written to, where each of the 50
    // tries fails.
    for (int attempt = 0; attempt < 50 && !f.isOpen(); ++attempt) {
        path = tempFolder() + QStringLiteral("/transimg") + QString::number(now + attempt) + QStringLiteral(".png");
        f.setFileName(path);
        f.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    if (!f.isOpen()) return std::nullopt;
    // A short write, as on a full disk, counts as a failure.
    if (f.write(decoded.decoded) != decoded.decoded.size()) return std::nullopt;
    f.close();
    return path;
}

}  // namespace

bool Utils::isChinese(const QString& text) {
    // Removing everything but ideographs and ASCII letters and then looking for an
    // ideograph comes down to looking for an ideograph.
    return hasIdeograph(text);
}

QString Utils::removeAllSpecialCharacter(const QString& text) {
    QString out = text;
    // Each code unit is replaced in place, so the length changes only in the final trim: "Hi, 你好!"
    // becomes "Hi", two spaces and "你好", and a surrogate pair becomes two spaces.
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (!isIdeograph(u) && !isAsciiLetter(u) && !isAsciiDigit(u)) c = QLatin1Char(' ');
    }
    return ecma::trim(out);
}

int Utils::getWordsCount(const QString& text) {
    const QString cleaned = removeAllSpecialCharacter(text);
    // "Hi, 你好!" counts 6 here: two letters, two spaces and two ideographs.
    if (isChinese(cleaned)) return int(cleaned.size());
    // Empty parts count too: the comma and space in "Hello, world" become two spaces, which gives
    // 3, and an empty text gives 1.
    return int(cleaned.split(QLatin1Char(' '), Qt::KeepEmptyParts).size());
}

QString Utils::process(const QStringList& lines) {
    QString chinese;
    QString other;
    bool chineseSeen = false;
    for (QString line : lines) {
        // Once set, the flag stays set. It is updated before the line is sorted, so the first
        // Chinese line already goes to the Chinese text.
        if (!chineseSeen) chineseSeen = isChinese(line);
        if (line.contains(QLatin1Char('='))) {
            // Applies to the whole line, so "2x3=6" becomes "2×3=6" and a lower-case x used as a
            // letter changes as well.
            line.replace(QLatin1Char('x'), QChar(0x00D7));
            line.replace(QLatin1Char('/'), QChar(0x00F7));
        }
        line = ecma::trim(line);
        if (line.isEmpty()) continue;
        // Lines are kept apart until the end, because a later Chinese line can still make the
        // earlier ones unwanted: "Hello", "你好", "ok" gives only "你好" and a blank line.
        if (chineseSeen && hasIdeograph(line)) {
            line.remove(QLatin1Char(' '));
            chinese += line + QStringLiteral("\n\n");
        } else {
            other += line + QStringLiteral("\n\n");
        }
    }
    return chineseSeen ? chinese : other;
}

QString Utils::cleanMarkdownForTTS(const QString& markdown) {
    static const QRegularExpression heading = ecma::regex(QStringLiteral("#+\\s*"));
    static const QRegularExpression emphasis = ecma::regex(QStringLiteral("(\\*\\*|\\*|__|_)"));
    // The lazy quantifiers keep two links on one line from matching as one. Only the second
    // alternative, a link without "!", has a capture group.
    static const QRegularExpression links = ecma::regex(QStringLiteral("!\\[.*?\\]\\(.*?\\)|\\[(.*?)\\]\\(.*?\\)"));
    static const QRegularExpression ruleLine = ecma::regex(QStringLiteral("^\\s*[-|+]+\\s*$"), {.multiline = true});
    static const QRegularExpression breaks = ecma::regex(QStringLiteral("(\\n\\s*\\n|\\n)"));

    // Every removal below matches: unpaired surrogates are replaced first.
    QString text = ecma::wellFormed(markdown);
    text.remove(heading);
    text.remove(emphasis);
    text.remove(QLatin1Char('`'));

    {
        QString out;
        qsizetype last = 0;
        auto it = links.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += QStringView(text).mid(last, m.capturedStart() - last);
            // An image leaves group 1 unset and so vanishes, while a link keeps its label:
            // "![a](u) see [b](v)" becomes " see b".
            if (m.capturedStart(1) >= 0) out += m.captured(1);
            last = m.capturedEnd();
        }
        out += QStringView(text).mid(last);
        text = out;
    }

    // Table cells end up separated by commas, which the voice reads as pauses.
    text.replace(QLatin1Char('|'), QLatin1Char(','));
    text.remove(ruleLine);

    {
        QString out;
        qsizetype last = 0;
        // Position of the last character before `last` that is not white space (-1: none),
        // kept up to date as the text is walked once.
        qsizetype lastNonSpace = -1;
        // The pattern tries the blank-line form first, so a run of empty lines is one match and
        // gets at most one comma.
        auto it = breaks.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const qsizetype start = m.capturedStart();
            for (qsizetype i = last; i < start; ++i)
                if (!ecma::isSpace(text.at(i))) lastNonSpace = i;
            out += QStringView(text).mid(last, start - last);
            const QString matched = m.captured(0);
            // A break at the very start has no line before it to finish; the space put here goes
            // in the final trim.
            if (start == 0) {
                out += QLatin1Char(' ');
            } else if (lastNonSpace < 0 || endsSentence(text.at(lastNonSpace))) {
                out += QLatin1Char('\n');
            } else if (matched.contains(QStringLiteral("\n\n"))) {
                out += QStringLiteral(",\n\n");
            } else {
                out += QStringLiteral(",\n");
            }
            for (qsizetype i = start; i < m.capturedEnd(); ++i)
                if (!ecma::isSpace(text.at(i))) lastNonSpace = i;
            last = m.capturedEnd();
        }
        out += QStringView(text).mid(last);
        text = out;
    }
    return ecma::trim(text);
}

QSizeF Utils::boundingTextSize(const QString& text, const QFont& style, qreal maxWidth) {
    if (text.isEmpty()) return QSizeF(0, 0);
    QTextLayout layout(text, style);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    qreal width = 0;
    int lines = 0;
    while (lines < 29) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before height and natural width are read, since this is what fills
        // the line with text.
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    // The width is that of the widest line, held to maxWidth; text beyond the line limit adds
    // nothing to either measure.
    return QSizeF(std::min(width, maxWidth), height);
}

QSizeF Utils::getContentSize(const QColor& color, const QString& text, qreal fontSize, qreal maxWidth) {
    Q_UNUSED(color);
    QFont font;
    // QFont needs a pixel size above zero, so 0.3, which rounds to 0, becomes 1.
    font.setPixelSize(std::max(1, qRound(fontSize)));
    font.setWeight(QFont::Normal);
    const QSizeF size = boundingTextSize(text, font, maxWidth);
    platform::logLine(QStringLiteral("getContentSize: %1 x %2 %3").arg(size.width()).arg(size.height()).arg(text));
    return size;
}

QColor Utils::fromColorString(const std::optional<QString>& colorString) {
    // The default is wrapped in the same form as a given colour, so both take the one parsing path
    // below.
    const QString text = colorString ? *colorString
                                     : QStringLiteral("Color(") + utils_hooks::defaultColorString() + QStringLiteral(")");
    const qsizetype open = text.indexOf(QStringLiteral("(0x"));
    if (open < 0) return QColor::fromRgba(0xFF000000u);
    const qsizetype close = text.indexOf(QLatin1Char(')'), open + 3);
    if (close < 0) return QColor::fromRgba(0xFF000000u);
    // In "Color(0xFF112233)" the bracket is at 5 and the closing one at 16, so 8 digits are read
    // from position 8.
    const QString digits = text.mid(open + 3, close - open - 3).trimmed();
    static const QRegularExpression hex(QStringLiteral("^[+-]?[0-9A-Fa-f]{1,16}$"));
    if (!ecma::test(hex, digits)) return QColor::fromRgba(0xFF000000u);
    bool ok = false;
    // The signed reading comes first to accept a minus sign; values too large for it, such as
    // sixteen F digits, get the unsigned reading.
    const qlonglong signedValue = digits.toLongLong(&ok, 16);
    quint64 value = 0;
    if (ok) {
        value = quint64(signedValue);
    } else {
        value = digits.toULongLong(&ok, 16);
        if (!ok) return QColor::fromRgba(0xFF000000u);
    }
    // Only the low 32 bits count, so "-1" gives opaque white. No alpha is added: six digits give a
    // fully transparent colour, unlike in hexToColor.
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

QColor Utils::hexToColor(const QString& hex) {
    QString digits = hex;
    digits.remove(QLatin1Char('#'));
    // "#336699" becomes "FF336699", which is opaque. Any other length is read as it stands, its
    // top byte being the alpha.
    if (digits.size() == 6) digits.prepend(QStringLiteral("FF"));
    static const QRegularExpression valid(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    bool ok = false;
    // The pattern is stricter than toULongLong, which would also take a sign or a "0x" prefix.
    // When it does not match, ok stays false and the same throw follows.
    const quint64 value = ecma::test(valid, digits) ? digits.toULongLong(&ok, 16) : 0;
    if (!ok) throw std::invalid_argument("Invalid radix-16 number: " + hex.toStdString());
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

std::optional<QString> Utils::xFileToBase64(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        platform::logLine(QStringLiteral("Error converting XFile to Base64: ") + f.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns the bytes it got even when reading breaks off, so the error has to be asked
    // for separately. An empty file is no error and gives an empty text.
    if (f.error() != QFileDevice::NoError) {
        platform::logLine(QStringLiteral("Error converting XFile to Base64: ") + f.errorString());
        return std::nullopt;
    }
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> Utils::decodeBase64ToXFile(const QString& base64) {
    return writeDecodedPng(base64);
}

std::optional<MultipartFilePart> Utils::decodeBase64ToFile(const QString& base64) {
    const auto path = writeDecodedPng(base64);
    if (!path) return std::nullopt;
    // The bytes are read back from the written file, which stays on disk after the return.
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    MultipartFilePart part;
    part.path = *path;
    part.fileName = QFileInfo(*path).fileName();
    part.bytes = f.readAll();
    part.contentType = QStringLiteral("image/png");
    return part;
}

QString Utils::wallpaperFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder;
}

QCoro::Task<bool> Utils::applyWallpaper(QString pngPath) {
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) co_return false;
    const QString uri = QUrl::fromLocalFile(pngPath).toString(QUrl::FullyEncoded);

    // Runs gsettings with the arguments given as a list (never through a shell).
    auto run = [gsettings](QStringList args) -> QCoro::Task<std::pair<bool, QString>> {
        // This coroutine reads gsettings from the lambda object, so run must outlive each call; it
        // does, as a local of the outer coroutine that awaits every call. The arguments are held
        // by value for the same reason.
        QProcess process;
        process.setProgram(gsettings);
        process.setArguments(args);
        process.start();
        auto p = qCoro(process);
        if (!co_await p.waitForStarted(5000)) co_return std::make_pair(false, QString());
        co_await p.waitForFinished(10000);
        const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        co_return std::make_pair(ok, QString::fromUtf8(process.readAllStandardOutput()));
    };

    // (Argument lists are built before each co_await: braced lists inside a co_await
    // expression trip g++ 12.)
    QStringList args{QStringLiteral("list-schemas")};
    const auto schemas = co_await run(args);
    if (!schemas.first) co_return false;
    const QStringList known = schemas.second.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString background = QStringLiteral("org.gnome.desktop.background");
    // A desktop without this schema has no key to set, so it is reported as unsupported before
    // anything is changed.
    if (!known.contains(background)) co_return false;

    args = QStringList{QStringLiteral("set"), background, QStringLiteral("picture-uri"), uri};
    const auto home = co_await run(args);
    if (!home.first) co_return false;
    // From here on the result is already true: the dark-style picture and the lock screen are
    // extras whose outcome is ignored. Each is set only after its key or schema is found.
    args = QStringList{QStringLiteral("list-keys"), background};
    const auto keys = co_await run(args);
    if (keys.first && keys.second.split(QLatin1Char('\n')).contains(QStringLiteral("picture-uri-dark"))) {
        args = QStringList{QStringLiteral("set"), background, QStringLiteral("picture-uri-dark"), uri};
        co_await run(args);
    }
    const QString lock = QStringLiteral("org.gnome.desktop.screensaver");
    if (known.contains(lock)) {
        args = QStringList{QStringLiteral("set"), lock, QStringLiteral("picture-uri"), uri};
        co_await run(args);
    }
    co_return true;
}

QCoro::Task<> Utils::settingWallpaper(QWidget* view) {
    QPointer<QWidget> guard(view);
    if (!guard) co_return;
    const QString folder = wallpaperFolder();
    QDir().mkpath(folder);

    const qreal ratio = 3.0;
    // Three image pixels per logical pixel: a 400 by 300 view gives 1200 by 900. The ratio must be
    // set on the pixmap before rendering, or the view would fill only a ninth of it.
    QPixmap pixmap(guard->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    guard->render(&pixmap);
    // The file must stay after the call, because the desktop setting holds only its address.
    const QString path = folder + QStringLiteral("/wallpapper") +
                         QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".png");

    bool ok = false;
    // Catching here lets an exception from saving or applying end in the failure toast. The view
    // is no longer used, so it may close during the wait.
    try {
        if (pixmap.save(path, "PNG")) ok = co_await applyWallpaper(path);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("settingWallpaper: ") + QString::fromUtf8(e.what()));
        ok = false;
    }
    utils_hooks::showToast(ok ? utils_hooks::setSuccessText() : QStringLiteral("设置失败，您可以把图片保存到相册"));
}
