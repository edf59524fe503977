// Tap-to-read of the reader store: the crop around the tap, the host's text-recognition
// channel with its strategies, the narrower second pass, and the word card.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>

#include "config/app_config.h"
#include "models/all_work.h"
#include "platform/channel/method_channel.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/on_device_text_recognizer.h"
#include "platform/plugins/text_recognition_channel.h"
#include "store/home/detail_store.h"
#include "utils/system_tts_util.h"
#include "utils/typeword_util.h"
#include "utils/utils.h"

namespace {

// Used both to refuse small images in `onTapDown` and as the shortest crop side, so an accepted
// image can hold the smallest crop.
constexpr int kMinSide = 30;
// Not owned; it turns null when the messenger is destroyed, and `visionMessenger` then goes back
// to the engine's.
QPointer<platform::BinaryMessenger> g_visionMessenger;

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A failed reading travels as an ordinary text with this prefix, so the prefix must match the one
// `extractTextFromPageWithVisionKit` writes and `_robustOCRRecognition` strips.
bool usable(const QString& text) { return !text.isEmpty() && !text.startsWith(QStringLiteral("Error:")); }

// Rounds before limiting: 231.9 becomes 232, -27.3 becomes 0 and 300 becomes 255.
int clampByte(double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); }

// Built outside the coroutine: g++ 12 cannot follow a map's pairs moved into a coroutine frame.
platform::EncodableMap imageArguments(const QByteArray& bytes) {
    platform::EncodableMap arguments;
    arguments.emplace(platform::EncodableValue("image"),
                      platform::EncodableValue(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    return arguments;
}

}  // namespace

void DetailStore::setVisionMessenger(platform::BinaryMessenger* messenger) { g_visionMessenger = messenger; }

// Null when no messenger is set and no engine is running.
platform::BinaryMessenger* DetailStore::visionMessenger() {
    if (g_visionMessenger) return g_visionMessenger;
    platform::Engine* engine = platform::Engine::current();
    return engine ? engine->messenger() : nullptr;
}

QCoro::Task<QString> extractTextFromPageWithVisionKit(QByteArray bytes) {
    platform::MethodChannel channel(DetailStore::visionMessenger(), platform::kTextRecognitionChannel);
    platform::EncodableMap arguments = imageArguments(bytes);
    try {
        const platform::EncodableValue reply = co_await channel.invoke("extractTextFromImage", std::move(arguments));
        const auto* text = reply.tryAs<std::string>();
        // Not a `PlatformException`, so it passes the handler below and reaches the caller, unlike
        // an error the channel reports, which comes back as a text.
        if (!text) throw std::runtime_error("the text recognition answered no text");
        co_return QString::fromStdString(*text);
    } catch (const platform::PlatformException& e) {
        const QString message = QString::fromStdString(e.message);
        platform::logLine(QStringLiteral("Failed to extract text with Vision Kit: '") + message + QStringLiteral("'."));
        co_return QStringLiteral("Error: ") + message;
    }
}

DetailStore::TapCrop DetailStore::_adjustCropBounds(int x, int y, int width, int height, int W, int H) {
    // Centres the rectangle and then cuts off what overhangs, rather than moving it. For 100 x 50
    // in an 800 x 600 image, a tap at (20, 100) starts as x -30, y 75 and ends as x 0, y 75, 70 x
    // 50.
    TapCrop c{x - width / 2, y - height / 2, width, height};
    if (c.x < 0) {
        // `c.x` is negative here, so adding it shortens the width and leaves the right edge where
        // it was.
        c.width += c.x;
        c.x = 0;
    }
    // The 2-pixel margin applies only when the edge is overrun: a tap at x 780 of 800 starts at
    // 730 and gets a width of 68.
    if (c.x + c.width > W) c.width = W - c.x - 2;
    if (c.y < 0) {
        c.height += c.y;
        c.y = 0;
    }
    if (c.y + c.height > H) c.height = H - c.y - 2;
    // `std::clamp` needs its upper bound not below the lower one, hence the `max` for images
    // narrower than 30. Raising a side to 30 can carry the rectangle past the edge again; `_cut`
    // trims that.
    c.width = std::clamp(c.width, kMinSide, std::max(kMinSide, W));
    c.height = std::clamp(c.height, kMinSide, std::max(kMinSide, H));
    return c;
}

DetailStore::TapCrop DetailStore::_refinedCrop(const QString& firstLine, int x, int y, int W, int H) {
    int width = 100, height = 50;
    // An empty first line, as when the text begins with a line break, keeps the default 100 x 50.
    if (firstLine.isEmpty()) {
    } else if (Utils::isChinese(firstLine)) {
        const int n = static_cast<int>(firstLine.trimmed().size());
        // Room for one character more than was read, within 40 to 80: one character gives 38,
        // raised to 40; three give 76; four give 96, lowered to 80.
        width = std::clamp(static_cast<int>((n + 1) * 16 * 1.2), 40, 80);
        // With these bounds the height comes out as 40, here and in the other branch.
        height = std::clamp(24, 40, 80);
    } else {
        QString longest;
        for (const QString& piece : firstLine.split(u' '))
            if (piece.size() > longest.size()) longest = piece;
        // The longest word sets the width, since the tapped word is not known yet: 5 letters give
        // 110, raised to 120; 8 give 176; 12 give 264, lowered to 250.
        width = std::clamp(static_cast<int>(longest.size() * 10 * 2.2), 120, 250);
        height = std::clamp(28, 40, 80);
    }
    return _adjustCropBounds(x, y, width, height, W, H);
}

QImage DetailStore::_preprocessImage(const QImage& source) {
    // The pixel loops read each scan line as 4-byte `QRgb` values, which this format guarantees;
    // transparency is dropped.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    // Contrast: 100 is unchanged; 120 stretches every channel around the middle by 1.44.
    std::vector<double> channels(static_cast<size_t>(w) * h * 3);
    auto at = [&](int x, int y, int c) -> double& { return channels[(static_cast<size_t>(y) * w + x) * 3 + c]; };
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            // Example: 200 becomes 232 and 50 becomes 16, while 20 would fall to -27 and is held
            // at 0.
            for (int c = 0; c < 3; ++c) at(x, y, c) = clampByte(((v[c] / 255.0 - 0.5) * 1.44 + 0.5) * 255.0);
        }
    }
    // Sharpening: 0 -1 0 / -1 5 -1 / 0 -1 0, edges repeating the border pixel.
    std::vector<double> sharp(channels.size());
    // The weights add up to 1, so flat areas keep their value, while a pixel of 100 among
    // neighbours of 90 rises to 140. The results go into a second buffer because neighbours must
    // still be read unsharpened.
    auto src = [&](int x, int y, int c) { return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1), c); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                sharp[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    clampByte(5 * src(x, y, c) - src(x - 1, y, c) - src(x + 1, y, c) - src(x, y - 1, c) - src(x, y + 1, c));
    // Gaussian blur, radius 1 (sigma 2/3): three taps, first along rows, then along columns.
    const double side = std::exp(-1.0 / 0.8889), sum = 1 + 2 * side;
    // About 0.197, 0.606 and 0.197. Dividing by the sum makes them add up to 1, so the blur does
    // not change the brightness.
    const double k[3] = {side / sum, 1 / sum, side / sum};
    auto sharpAt = [&](int x, int y, int c) {
        return sharp[(static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)) * 3 + c];
    };
    // The row pass stays unrounded; rounding happens once, after the column pass.
    std::vector<double> rows(channels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rows[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    k[0] * sharpAt(x - 1, y, c) + k[1] * sharpAt(x, y, c) + k[2] * sharpAt(x + 1, y, c);
    // Only `y` needs limiting: the column pass steps up and down but never sideways.
    auto rowAt = [&](int x, int y, int c) { return rows[(static_cast<size_t>(std::clamp(y, 0, h - 1)) * w + x) * 3 + c]; };
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = clampByte(k[0] * rowAt(x, y - 1, c) + k[1] * rowAt(x, y, c) + k[2] * rowAt(x, y + 1, c));
            line[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    return out;
}

QImage DetailStore::_cut(const QImage& image, const TapCrop& crop) {
    // The part outside the image is dropped: x 779 with a width of 30 in an 800-pixel image leaves
    // 21 pixels.
    const QRect rect = QRect(crop.x, crop.y, crop.width, crop.height) & image.rect();
    // Holds the trimmed values, and a second cut in the same tap overwrites the first. Without any
    // overlap the sizes are 0 and the returned image is null.
    cropX = rect.x(), cropY = rect.y(), cropWidth = rect.width(), cropHeight = rect.height();
    return rect.isEmpty() ? QImage() : image.copy(rect);
}

QCoro::Task<> DetailStore::onTapDown(int x, int y, std::optional<QImage> image) {
    if (!image || image->isNull() || _tapRunning) co_return;
    if (image->width() < kMinSide || image->height() < kMinSide) co_return;
    // The store can be destroyed while the coroutine waits, so `self` is tested after each wait
    // before a member is touched.
    QPointer<DetailStore> self(this);
    const QImage page = *image;
    // Set before the first wait, so a second tap arriving meanwhile returns at the test above.
    _tapRunning = true;
    // Both describe this tap only; `_fallbackToMLKit` chooses its message from them.
    _tapError.clear();
    _tapRead = false;
    auto& dialogs = platform::DialogService::instance();

    const TapCrop first = _adjustCropBounds(x, y, AppConfig::tabletMode ? 200 : 100, 50, page.width(), page.height());
    const QImage crop = _cut(page, first);
    platform::logLine(QStringLiteral("大区域：宽 %1 高 %2").arg(cropWidth).arg(cropHeight));
    if (crop.isNull()) {
        // Reset by hand, because `tapEnd`, which does this for the later exits, does not exist
        // yet.
        _tapRunning = false;
        co_return;
    }
    dialogs.showLoading();
    // However the tap ends (the store may go meanwhile), the overlay closes and taps are taken again.
    struct TapEnd {
        QPointer<DetailStore> store;
        ~TapEnd() {
            platform::DialogService::instance().dismissLoading();
            if (store) store->_tapRunning = false;
        }
    } tapEnd{self};
    // A flag carries the outcome out of the `try`, since `co_await` is not allowed inside a
    // handler. It stays false after an unusable reading and after an exception alike, and both
    // lead to the on-device recogniser.
    bool shown = false;
    try {
        const QString text = co_await _robustOCRRecognition(crop, false);
        if (!self) co_return;
        platform::logLine(QStringLiteral("获得大区域文字：") + text);
        if (usable(text)) {
            // One or two Chinese characters are taken as the answer at once; a longer reading, or
            // one in another script, gets a second pass on a narrower crop.
            if (Utils::isChinese(text) && text.trimmed().size() < 3) {
                _showTapResult(text);
            } else {
                platform::logLine(QStringLiteral("进行精细识别"));
                const QString firstLine = text.section(u'\n', 0, 0);
                // Cut from the whole page and not from the first crop, because `x` and `y` are
                // page coordinates.
                const QImage refined = _handleBigCropTextImproved(page, firstLine, x, y);
                QString text2;
                if (!refined.isNull()) text2 = co_await _robustOCRRecognition(refined, true);
                if (!self) co_return;
                platform::logLine(QStringLiteral("精细识别结果：") + text2);
                // An empty or failed second reading does not lose the tap: the first reading is
                // used instead.
                _showTapResult(usable(text2) ? text2 : text);
            }
            shown = true;
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Tap-to-read falls back to the on-device recogniser: ") +
                          QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // `tapEnd` lives until the coroutine ends, so the overlay stays up and new taps are refused
    // during the fallback too.
    if (!shown) co_await _fallbackToMLKit(crop);
}

QCoro::Task<QString> DetailStore::_robustOCRRecognition(QImage image, bool refine) {
    QPointer<DetailStore> self(this);
    // Kept as functions so that the image work of a later strategy is done only when the earlier
    // ones gave nothing usable. The order is the plain crop, the sharpened one, then one enlarged
    // by 1.2 (100 x 50 becomes 120 x 60); the refined pass tries the plain crop alone.
    std::vector<std::function<QImage()>> strategies{[image] { return image; }};
    if (!refine) {
        strategies.emplace_back([image] { return _preprocessImage(image); });
        strategies.emplace_back([image] {
            return image.scaled(static_cast<int>(image.width() * 1.2), static_cast<int>(image.height() * 1.2),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
    }
    for (const auto& strategy : strategies) {
        try {
            const QByteArray png = pngBytes(strategy());
            const QString text = co_await extractTextFromPageWithVisionKit(png);
            if (!self) co_return QString();
            // Cuts the six characters of "Error:" and keeps the latest message. Any other answer,
            // even an empty one, counts as read; an exception sets neither member.
            if (text.startsWith(QStringLiteral("Error:"))) _tapError = text.mid(6).trimmed();
            else _tapRead = true;
            if (usable(text)) co_return text;
        } catch (const std::exception& e) {
            // An exception ends this strategy only, and the loop goes on with the next.
            platform::logLine(QStringLiteral("OCR strategy failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return QString();
    }
    co_return QString();
}

QImage DetailStore::_handleBigCropTextImproved(const QImage& image, const QString& firstLine, int x, int y) {
    const QImage cut = _cut(image, _refinedCrop(firstLine, x, y, image.width(), image.height()));
    platform::logLine(QStringLiteral("精细区域 w=%1 h=%2").arg(cropWidth).arg(cropHeight));
    return cut;
}

void DetailStore::_showTapResult(const QString& text) {
    const QString joined = Utils::process(text.split(u'\n')).trimmed();
    // The language is judged on the text as received, before its lines are joined.
    setResultText(TypewordUtil::getTapWord(joined, Utils::isChinese(text)));
    // Without a word the tap ends here, before anything is spoken or opened.
    if (resultText().isEmpty()) return;
    platform::logLine(QStringLiteral("得到文字：") + resultText());
    SystemTtsUtil::speakWenan(resultText(), SystemTtsUtil::fTTS());
    const std::optional<AllWork> work = currentDetail();
    const WordCardFactory& make = wordCardFactory();
    // Tested after the speech has started, so the word is spoken even when no card can be made.
    if (!make) return platform::logLine(QStringLiteral("no word card to show"));
    // The card gets the word without special characters, though the spoken text keeps them, and a
    // default work when no work is current.
    platform::DialogService::instance().open(make(Utils::removeAllSpecialCharacter(resultText()), work.value_or(AllWork())),
                                             platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
}

DetailStore::WordCardFactory& DetailStore::wordCardFactory() {
    // Created on first use and returned by reference, so a maker can be assigned through this
    // function; until then `_showTapResult` opens no card.
    static WordCardFactory make;
    return make;
}

// The last resort: the on-device recogniser, given the first crop as a PNG file of its own.
// A tap nothing could read says why as a toast: nothing is spoken and no card opens.
QCoro::Task<> DetailStore::_fallbackToMLKit(QImage crop) {
    QPointer<DetailStore> self(this);
    std::shared_ptr<platform::OnDeviceTextRecognizer> recognizer = platform::Services::get<platform::OnDeviceTextRecognizer>();
    // Gives `recognizer` an object in every case, so the call below needs no null test.
    if (!recognizer) recognizer = std::make_shared<platform::UnavailableOnDeviceTextRecognizer>();
    QString text;
    bool failed = false;
    try {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(folder);
        // The file is deleted when this object leaves the `try`, so it has to stay in scope while
        // the recogniser is awaited.
        QTemporaryFile file(QDir(folder).filePath(QStringLiteral("tap-XXXXXX.png")));
        // The recogniser receives only the file name, so buffered bytes must be flushed to the
        // file before it is called.
        if (!file.open() || !crop.save(&file, "PNG") || !file.flush()) throw std::runtime_error("the crop could not be written");
        text = co_await recognizer->processImage(file.fileName());
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("On-device text recognition failed: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (!self) co_return;
    const QString joined = Utils::process(text.split(u'\n')).trimmed();
    if (!failed && !joined.isEmpty()) {
        platform::logLine(QStringLiteral("On-device text recognition: ") + joined);
        _showTapResult(joined);
        co_return;
    }
    QString message = QStringLiteral("文字识别失败");
    // The channel's own message comes first. Otherwise "未识别到文字" is used when either recogniser
    // worked but found nothing, and the general failure text remains when the channel gave no
    // answer and the on-device attempt failed too.
    if (!_tapError.isEmpty()) message = _tapError;
    else if (_tapRead || !failed) message = QStringLiteral("未识别到文字");
    platform::logLine(message);
    platform::DialogService::instance().toast(message);
}
