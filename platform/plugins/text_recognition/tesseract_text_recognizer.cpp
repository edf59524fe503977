/*
 * Recognises text in encoded pictures on worker threads fed by one queue. recognize() queues a job
 * and wakes a worker; work() takes jobs in order and puts each through run(), which decodes the
 * picture, paints it onto white, turns it grey and reads it line by line. A worker keeps its
 * engine between jobs. The queue and the stopping flag are shared under _mutex, while the set of
 * live recognisers has a lock of its own.
 */
#include "platform/plugins/text_recognition/tesseract_text_recognizer.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>

// The OpenMP runtime the engine's parallel loops run on.
extern "C" void omp_set_dynamic(int);

namespace platform {
namespace {

// The non-empty code is what makes ok() false; the text stays empty.
TextRecognitionResult failure(const char* code, const char* message) { return {code, message, {}}; }

// Process exit: the engines are ended before Tesseract's own statics go. The handler is
// registered once the library (and with it those statics) is loaded, so it runs first.
std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}
std::set<TesseractTextRecognizer*>& live() {
    static std::set<TesseractTextRecognizer*> s;
    return s;
}

// Tests one UTF-16 unit, not a whole character, so either half of any surrogate pair counts as
// wide, emoji included.
bool isWide(char16_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF)     // radicals, CJK symbols and punctuation, kana, ideographs
           || (c >= 0xF900 && c <= 0xFAFF)  // compatibility ideographs
           || (c >= 0xFE30 && c <= 0xFE4F)  // compatibility forms
           || (c >= 0xFF00 && c <= 0xFF60)  // full-width forms
           || (c >= 0xD800 && c <= 0xDFFF);  // supplementary ideographs come as surrogate pairs
}

// A quiet engine: Tesseract's and Leptonica's messages go nowhere.
void silenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
    });
}

// Tries the choices in order and returns the first engine whose leading language really loaded.
// With only "eng" installed, "chi_sim+eng" is passed over because "chi_sim" is not among the
// loaded languages, and "eng" is tried next. Null when no choice works.
std::unique_ptr<tesseract::TessBaseAPI> makeEngine(const QString& dataPath) {
    const QByteArray path = dataPath.toLocal8Bit();
    for (const std::string& choice : TesseractTextRecognizer::languageChoices()) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(path.isEmpty() ? nullptr : path.constData(), choice.c_str()) != 0) continue;
        // A missing extra language is skipped by the engine; the first one must be there.
        std::vector<std::string> loaded;
        api->GetLoadedLanguagesAsVector(&loaded);
        const std::string primary = choice.substr(0, choice.find('+'));
        if (std::find(loaded.begin(), loaded.end(), primary) != loaded.end()) return api;
        api->End();
    }
    return nullptr;
}

}  // namespace

TesseractTextRecognizer::TesseractTextRecognizer(int workers, QString dataPath) : _dataPath(std::move(dataPath)) {
    silenceLibraries();
    static std::once_flag atExit;
    std::call_once(atExit, [] {
        std::atexit([] {
            std::lock_guard lock(liveMutex());
            for (TesseractTextRecognizer* r : live()) r->stopWorkers();
        });
    });
    {
        std::lock_guard lock(liveMutex());
        live().insert(this);
    }
    // At least one worker is started, even for a count of 0, or queued jobs would never be
    // answered. _workers is the last member declared, so the mutex, queue and flag exist before a
    // thread uses them.
    for (int i = 0; i < std::max(1, workers); ++i) _workers.emplace_back([this] { work(); });
}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    {
        std::lock_guard lock(liveMutex());
        live().erase(this);
    }
    stopWorkers();
}

// Can be called again, as the destructor does after an earlier stop: threads already joined are
// skipped. It must not be called from a `done` callback, because a worker cannot join itself.
void TesseractTextRecognizer::stopWorkers() {
    {
        // Set under the lock, so that a worker between testing the flag and going to sleep cannot
        // miss the wake-up.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread& t : _workers)
        if (t.joinable()) t.join();
}

// Interface languages of German, English and Traditional Chinese add "deu" and "chi_tra" between
// the fixed entries; "eng" is already there and is not repeated. Chinese is handled apart because
// its language files are split by script, which the ISO code does not tell.
std::vector<std::string> TesseractTextRecognizer::languageChoices() {
    std::vector<std::string> choices{"chi_sim+eng", "eng"};
    for (const QString& name : QLocale::system().uiLanguages()) {
        const QLocale locale(name);
        std::string code;
        if (locale.language() == QLocale::Chinese)
            code = locale.script() == QLocale::TraditionalChineseScript ? "chi_tra" : "chi_sim";
        else if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage)
            code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T).toStdString();
        if (!code.empty() && std::find(choices.begin(), choices.end(), code) == choices.end()) choices.push_back(code);
    }
    choices.push_back("chi_tra+eng");
    return choices;
}

// A run of blanks is dropped only with a wide character on both sides: "中 文 abc" becomes "中文 abc".
QString TesseractTextRecognizer::closeIdeographGaps(const QString& line) {
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u' ' && !out.isEmpty() && isWide(out.back().unicode())) {
            qsizetype j = i;
            while (j < line.size() && line[j] == u' ') ++j;
            if (j < line.size() && isWide(line[j].unicode())) {
                // The loop's own increment then lands on the wide character at j.
                i = j - 1;
                continue;
            }
        }
        out.append(line[i]);
    }
    return out;
}

void TesseractTextRecognizer::recognize(QByteArray image, Done done, bool singleBlock) {
    try {
        std::unique_lock lock(_mutex);
        if (_stopping) {
            // Unlocked first, so that a callback that calls recognize() again does not block on
            // the mutex its own thread holds.
            lock.unlock();
            done(failure("SETUP_UNKNOWN_ERROR", "Unknown setup error"));
            return;
        }
        // `done` is copied, not moved, because the handlers below still need it if queueing
        // throws.
        _jobs.push_back(Job{std::move(image), done, singleBlock});
    } catch (const std::bad_alloc&) {
        done(failure("SETUP_EXCEPTION", "bad allocation"));
        return;
    } catch (...) {
        done(failure("SETUP_UNKNOWN_ERROR", "Unknown setup error"));
        return;
    }
    _wake.notify_one();
}

namespace {

enum class Stage { Stream, Decoder, Bitmap, Recognition };

// Turns an exception into the code of the stage that was running: bad_alloc while decoding gives
// "DECODER_EXCEPTION", anything else there "DECODER_UNKNOWN_ERROR".
TextRecognitionResult caught(Stage stage, bool exhausted) {
    switch (stage) {
    case Stage::Stream:
        return exhausted ? failure("STREAM_EXCEPTION", "bad allocation")
                         : failure("STREAM_UNKNOWN_ERROR", "Unknown stream error");
    case Stage::Decoder:
        return exhausted ? failure("DECODER_EXCEPTION", "bad allocation")
                         : failure("DECODER_UNKNOWN_ERROR", "Unknown decoder error");
    case Stage::Bitmap:
        return exhausted ? failure("BITMAP_EXCEPTION", "bad allocation")
                         : failure("BITMAP_UNKNOWN_ERROR", "Unknown bitmap error");
    case Stage::Recognition:
        break;
    }
    return exhausted ? failure("OCR_EXCEPTION", "bad allocation") : failure("OCR_UNKNOWN_ERROR", "Unknown OCR error");
}

// One call's way through the stages; `stage` names the one running, for a failure's code.
TextRecognitionResult run(const QByteArray& bytes, bool singleBlock, std::unique_ptr<tesseract::TessBaseAPI>& engine,
                          const QString& dataPath, Stage& stage) {
    stage = Stage::Stream;
    QBuffer stream;
    stream.setData(bytes);
    if (!stream.open(QIODevice::ReadOnly)) return failure("STREAM_WRITE_ERROR", "Failed to write data to stream");

    // QImageReader keeps to Qt's allocation limit: a picture too large to hold fails here.
    stage = Stage::Decoder;
    QImageReader reader(&stream);
    reader.setDecideFormatFromContent(true);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) return failure("IMAGE_DECODE_ERROR", "Failed to decode image");

    stage = Stage::Bitmap;
    QImage page(decoded.size(), QImage::Format_RGB32);
    if (page.isNull()) return failure("BITMAP_ERROR", "Failed to get software bitmap");
    page.fill(Qt::white);  // a transparent ground reads as paper
    {
        QPainter painter(&page);
        painter.drawImage(0, 0, decoded);
    }
    // Frees the decoded picture before the grey copy is made, so that three full-size images are
    // not held at once.
    decoded = {};
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull()) return failure("BITMAP_ERROR", "Failed to get software bitmap");
    // Made here on the worker's first job to get this far. A failed attempt leaves the pointer
    // null, so the next job tries again.
    if (!engine) engine = makeEngine(dataPath);
    if (!engine) return failure("OCR_ENGINE_ERROR", "Failed to create OCR engine");

    stage = Stage::Recognition;
    engine->SetPageSegMode(singleBlock ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    // One byte per pixel. The row length is passed separately because QImage pads rows to four
    // bytes: a width of 101 gives rows of 104.
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    engine->SetSourceResolution(96);
    // Clears the page and its results on every way out, exceptions included, and keeps the loaded
    // languages. The iterator below is declared later, so it is destroyed before the results it
    // points into.
    struct Cleared {
        tesseract::TessBaseAPI* api;
        ~Cleared() { api->Clear(); }
    } cleared{engine.get()};
    if (engine->Recognize(nullptr) != 0) return failure("OCR_ERROR", "OCR recognition failed");

    QString text;
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
        do {
            // The engine returns an array the caller must free with delete[].
            std::unique_ptr<char[]> line(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            QString lineText = line ? QString::fromUtf8(line.get()) : QString();
            while (lineText.endsWith(u'\n') || lineText.endsWith(u' ')) lineText.chop(1);
            // The separator is added only once there is text, so leading empty lines vanish while
            // inner ones stay: "", "a", "", "b" gives "a\n\nb".
            if (!text.isEmpty()) text.append(u'\n');
            text.append(TesseractTextRecognizer::closeIdeographGaps(lineText));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    return {{}, {}, text.toStdString()};
}

}  // namespace

void TesseractTextRecognizer::work() {
    // The engine's parallel loops take only the processors the machine has free: on a busy
    // machine extra threads made a warm tap several times slower.
    omp_set_dynamic(1);
    std::unique_ptr<tesseract::TessBaseAPI> engine;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            // The condition is tested before sleeping too, so a job queued while all workers were
            // busy is still picked up.
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_jobs.empty()) break;  // stopping, and every accepted call has been answered
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        TextRecognitionResult result;
        Stage stage = Stage::Stream;
        try {
            result = run(job.image, job.singleBlock, engine, _dataPath, stage);
        } catch (const std::bad_alloc&) {
            result = caught(stage, true);
        } catch (...) {
            result = caught(stage, false);
        }
        // Frees the picture before the callback runs. The callback must not throw: it is called
        // outside the try block, and an exception leaving a thread ends the process.
        job.image = {};
        job.done(std::move(result));
    }
    if (engine) engine->End();
}

}  // namespace platform
