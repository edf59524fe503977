#pragma once
// Reading one page's text from a textbook.
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

// The text of page `pageNumber` (counted from 1) of the textbook `name`, found where the viewer
// finds it; nothing for a page outside the book or a book not on this machine. Read on a worker.
APP_EXPORT QCoro::Task<std::optional<QString>> extractTextFromPage(QString name, int pageNumber);
