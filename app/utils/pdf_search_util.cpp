/*
 * Reads the text of one textbook page. The page number and the book's location are checked first,
 * then a worker opens the document, checks the upper page limit and extracts the text. Each
 * failure is logged and gives no result.
 */
#include "utils/pdf_search_util.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/pdf_engine.h"
#include "utils/textbook_files.h"

QCoro::Task<std::optional<QString>> extractTextFromPage(QString name, int pageNumber) {
    if (pageNumber < 1) {
        platform::logLine(QStringLiteral("Error: Page number must be 1 or greater."));
        co_return std::nullopt;
    }
    const auto location = TextbookFiles::locate(name);
    if (!location) {
        platform::logLine(QStringLiteral("PDF document could not be loaded from assets or cache."));
        co_return std::nullopt;
    }
    const QString path = location->path;
    // Captures copies, because the worker runs on another thread. The engine and the document are
    // obtained and released there as well.
    auto future = QtConcurrent::run([path, pageNumber]() -> std::optional<QString> {
        auto engine = platform::Services::get<platform::PdfEngine>();
        // A missing engine and a file that does not open both end in the same branch.
        auto doc = engine ? engine->open(path) : nullptr;
        if (!doc) {
            platform::logLine(QStringLiteral("PDF document could not be loaded from assets or cache."));
            return std::nullopt;
        }
        if (pageNumber > doc->pageCount()) {
            platform::logLine(QStringLiteral("Error: Page number %1 is out of range. PDF has %2 pages.")
                                  .arg(pageNumber)
                                  .arg(doc->pageCount()));
            return std::nullopt;
        }
        // The caller counts pages from 1 and the engine from 0, so page 1 is read as index 0.
        return doc->text(pageNumber - 1);
    });
    co_return co_await future;
}
