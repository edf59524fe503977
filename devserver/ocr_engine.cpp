/*
 * Turns the bytes of a picture into text regions, each holding tidied lines with pixel boxes, and
 * flattens such regions into one string. recognise() decodes the picture, runs it through a single
 * Tesseract engine that is created on first use and shared under a mutex, then walks the result
 * line by line, passing the text through tidy(). The engine stays loaded between calls, so a call
 * has to clear its results and free its picture on every way out.
 */
#include "devserver/ocr_engine.h"

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace devserver::ocr {
namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Tesseract puts spaces between ideographs; keep them only next to Latin text.
std::string tidy(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' && !out.empty()) {
            size_t j = i;
            while (j < line.size() && line[j] == ' ') ++j;
            // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so one byte on each
            // side of the gap is enough. A run of spaces becomes one space only between two ASCII
            // bytes: "你 好 ok  go" becomes "你好ok go".
            const bool prevWide = static_cast<unsigned char>(out.back()) >= 0x80;
            const bool nextWide = j < line.size() && static_cast<unsigned char>(line[j]) >= 0x80;
            if (!(prevWide || nextWide) && j < line.size()) out.push_back(' ');
            i = j - 1;
            continue;
        }
        if (c != '\n' && c != '\r') out.push_back(c);
    }
    while (!out.empty() && isAsciiSpace(out.back())) out.pop_back();
    size_t start = 0;
    while (start < out.size() && isAsciiSpace(out[start])) ++start;
    return out.substr(start);
}

}  // namespace

bool recognise(const std::string& imageBytes, std::vector<Region>& regions, std::string& error) {
    regions.clear();
    Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(imageBytes.data()), imageBytes.size());
    if (!pix) {
        // recogniseField() compares this exact text to choose its error code, so the wording must
        // change in both places.
        error = "not a picture";
        return false;
    }
    static std::mutex engineMutex;
    static std::unique_ptr<tesseract::TessBaseAPI> engine;
    std::lock_guard lock(engineMutex);
    // A failed Init leaves engine null, so the next call tries again.
    if (!engine) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, "chi_sim+eng") != 0) {
            pixDestroy(&pix);
            error = "text recognition engine unavailable";
            return false;
        }
        engine = std::move(api);
        // Shut the engine down before Tesseract's own statics go (registered after them, so run first).
        std::atexit([] {
            std::lock_guard exitLock(engineMutex);
            if (engine) engine->End();
            engine.reset();
        });
    }
    engine->SetImage(pix);
    engine->SetSourceResolution(300);
    if (engine->Recognize(nullptr) != 0) {
        engine->Clear();
        pixDestroy(&pix);
        error = "recognition failed";
        return false;
    }
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
        do {
            // In a do-while, continue still evaluates the Next() condition, so the walk moves on.
            if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
            // The first non-empty line opens a region even when it does not start a block, which
            // keeps regions.back() valid below.
            if (regions.empty() || it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
                Region r;
                int x1, y1, x2, y2;
                if (it->BoundingBox(tesseract::RIL_BLOCK, &x1, &y1, &x2, &y2)) r.box = {x1, y1, x2 - x1, y2 - y1};
                regions.push_back(r);
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            const std::string line = tidy(text ? text.get() : "");
            if (line.empty()) continue;
            Line l;
            l.text = line;
            int x1, y1, x2, y2;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) l.box = {x1, y1, x2 - x1, y2 - y1};
            regions.back().lines.push_back(l);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    engine->Clear();
    pixDestroy(&pix);
    // Blocks whose lines all tidied to nothing are dropped, so a picture without text gives true
    // and no regions.
    std::erase_if(regions, [](const Region& r) { return r.lines.empty(); });
    return true;
}

std::string joinLines(const std::vector<Region>& regions) {
    std::string out;
    for (const auto& r : regions)
        for (const auto& l : r.lines) {
            if (!out.empty()) out += "\n";
            out += l.text;
        }
    return out;
}

}  // namespace devserver::ocr
