#pragma once
// Text recognition for the fakes: Tesseract with Simplified Chinese and English.
#include <string>
#include <vector>

namespace devserver::ocr {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
struct Line {
    std::string text;
    Box box;
};
struct Region {
    std::vector<Line> lines;
    Box box;
};

// Recognises the picture in `imageBytes` (PNG, JPEG, ...). False with `error` set when the
// bytes are no picture or the engine cannot start. Lines are grouped by text block.
bool recognise(const std::string& imageBytes, std::vector<Region>& regions, std::string& error);

// All lines of all regions joined by "\n".
std::string joinLines(const std::vector<Region>& regions);

}  // namespace devserver::ocr
