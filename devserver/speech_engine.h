#pragma once
// Real speech for the speech fakes: espeak-ng speaks the text to a wave, lame encodes it as
// mp3. Both run as child processes with argument vectors; the text goes through stdin.
#include <string>

namespace devserver::speech {

struct Synthesis {
    bool ok = false;
    std::string mp3;    // the encoded audio when ok
    std::string error;  // why not, otherwise
};

// True when the text holds an ideograph (U+4E00–U+9FFF) in its UTF-8 bytes.
bool holdsIdeograph(const std::string& utf8);

// Speaks `text` (UTF-8) in Mandarin when it holds an ideograph, else in English, at the
// speech service's rate (-500 slowest .. 0 normal .. 500 fastest), resampled to
// `sampleRate` Hz.
Synthesis synthesize(const std::string& text, int speechRate = 0, int sampleRate = 16000);

// True when the bytes begin like an mp3 stream (an ID3 tag or an MPEG frame sync).
bool looksLikeMp3(const std::string& bytes);

}  // namespace devserver::speech
