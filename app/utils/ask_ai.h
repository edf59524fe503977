#pragma once
// One question to the AI for the page tools: with a picture as a vision request, else as a
// chat with the system prompt. Gives the answer text ("" when the chat gave none; the vision
// client's own failure text as it came); throws when the picture cannot be read.
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class TTSUtil;
class TTSRequestStore;

APP_EXPORT QCoro::Task<QString> askAi(QString question, std::optional<QString> image, QString channel);

// Reads an answer aloud with the cloud voice of `tts`, cached under `msgId` (none for ""),
// keeping `store`'s read-aloud state; a text with a complex formula is not read. `onSettled`
// follows the start of the playing or the failure.
APP_EXPORT QCoro::Task<> readAnswerAloud(TTSUtil* tts, TTSRequestStore* store, QString answer, QString msgId,
                                         std::function<void()> onSettled = {});

// Makes `store`'s read-aloud state follow the app-wide system voice: speaking is `playing`,
// anything else `stop` (an error is logged). One set of handlers for the one engine: these
// replace the handlers installed before and stay until the next call.
APP_EXPORT void followSystemVoice(TTSRequestStore* store);
