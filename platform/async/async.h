#pragma once
// Helpers for awaited sequences on the UI event loop.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

// Starts `task` without awaiting it. An exception escaping the task is caught and logged
// with `what`; it never reaches the event loop.
FERROLUX_PLATFORM_EXPORT void fireAndForget(QCoro::Task<> task, const char* what = "task");

// Completes after `ms` milliseconds on the event loop.
FERROLUX_PLATFORM_EXPORT QCoro::Task<> delay(int ms);

// Completes when `widget` is destroyed (or at once when it already is).
FERROLUX_PLATFORM_EXPORT QCoro::Task<> awaitDestroyed(QPointer<QObject> object);

// Runs `fn` on the event loop after `ms` milliseconds unless `context` is gone by then.
FERROLUX_PLATFORM_EXPORT void runLater(QObject* context, int ms, std::function<void()> fn);

}  // namespace platform
