#pragma once
// A photo with the fixed fill-in-the-blank instruction, sent to the chat-completions
// service (the camera page's solve mode).
#include <QString>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT OpenAiUtil {
public:
    // `jpegBase64`: standard Base64 of JPEG bytes, no data-URL prefix. The answer text,
    // "没有结果" when the reply holds none, or "AIError: " and the error's text; never throws.
    static QCoro::Task<QString> sendImageToOpenAI(QString jpegBase64);
};
