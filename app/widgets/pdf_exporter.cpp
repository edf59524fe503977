/*
 * Chains three stages as coroutines: text to PDF bytes, bytes to disk, bytes to the printer. The
 * slow steps run in QtConcurrent lambdas that capture copies and hand most failures back as
 * strings, which the awaiting coroutine turns into PdfExportError. _export is the shared path of
 * both export entry points and owns the running flag and the loading overlay; printPDF bypasses it
 * and starts from a file.
 */
#include "widgets/pdf_exporter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/pdf/page_layout.h"
#include "platform/plugins/printing.h"
#include "widgets/markdown_parser.h"
#include "widgets/pdf_renderer.h"

namespace {

// One export at a time: a second request while one runs is refused.
bool exportRunning = false;

struct Outcome {
    QByteArray bytes;
    QString error;
};

}  // namespace

QString PDFExporter::exportPath() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') +
           QStringLiteral("米澜AI棠溪") + QStringLiteral(".pdf");
}

QCoro::Task<QByteArray> PDFExporter::renderMarkdown(QString text) {
    // The styles built in the worker read the family names that this call fills in, so it has to
    // finish before the worker starts.
    co_await PDFRenderer::_loadFonts();
    QFuture<Outcome> work = QtConcurrent::run([text] {
        try {
            const auto doc = PDFRenderer::buildDocument(MarkdownParser::parse(text));
            return Outcome{doc->save(QStringLiteral("米澜AI棠溪")), QString()};
        } catch (const platform::pdf::LayoutError& e) {
            return Outcome{QByteArray(), e.message()};
        } catch (const std::exception& e) {
            return Outcome{QByteArray(), QString::fromUtf8(e.what())};
        }
    });
    const Outcome out = co_await work;
    if (!out.error.isEmpty()) throw PdfExportError(out.error);
    // A save that yields no bytes counts as a failure even when it came with no error text.
    if (out.bytes.isEmpty()) throw PdfExportError(QStringLiteral("empty document"));
    co_return out.bytes;
}

QCoro::Task<PDFExporter::Exported> PDFExporter::_export(QString text) {
    if (exportRunning) throw PdfExportError(QStringLiteral("PDF导出失败: ") + QStringLiteral("上一次导出尚未完成"));
    // Nothing suspends between the test and this assignment, so a second call on the same thread
    // cannot slip in between them.
    exportRunning = true;
    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading();
    QString error;
    Exported result;
    try {
        result.bytes = co_await renderMarkdown(text);
        result.path = exportPath();
        const QString path = result.path;
        const QByteArray bytes = result.bytes;
        QFuture<QString> write = QtConcurrent::run([path, bytes] {
            if (!QDir().mkpath(QFileInfo(path).absolutePath())) return QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
            // Until commit() the bytes sit in a temporary file, so the early returns below leave
            // an existing PDF as it was.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return file.errorString();
            if (file.write(bytes) != bytes.size()) return file.errorString();
            if (!file.commit()) return file.errorString();
            return QString();
        });
        // The worker reports success as an empty string.
        error = co_await write;
    } catch (const PdfExportError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The handlers above store the error instead of rethrowing it, so the flag and the overlay are
    // reset on success and on a caught failure alike.
    exportRunning = false;
    dialogs.dismissLoading();
    if (!error.isEmpty()) {
        platform::logLine(QStringLiteral("PDF导出失败: ") + error);
        throw PdfExportError(QStringLiteral("PDF导出失败: ") + error);
    }
    platform::logLine(QStringLiteral("PDF导出成功: ") + result.path);
    co_return result;
}

QCoro::Task<QString> PDFExporter::exportMarkdownToPDF(QString text) {
    const Exported exported = co_await _export(text);
    co_return exported.path;
}

QCoro::Task<> PDFExporter::_print(QByteArray bytes) {
    const auto printing = platform::Services::get<platform::Printing>();
    if (!printing) throw PdfExportError(QStringLiteral("打印失败: ") + QStringLiteral("没有可用的打印服务"));
    const platform::Printing::Result result =
        co_await printing->printPdf(bytes, QStringLiteral("Document"), QPageSize(QPageSize::A4));
    if (result == platform::Printing::Result::Failed)
        throw PdfExportError(QStringLiteral("打印失败: ") + QStringLiteral("打印对话框无法完成打印"));
}

QCoro::Task<> PDFExporter::printPDF(QString file) {
    QFuture<QByteArray> read = QtConcurrent::run([file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    });
    const QByteArray bytes = co_await read;
    // A file that cannot be opened and a file with no content both arrive here as empty bytes.
    if (bytes.isEmpty()) throw PdfExportError(QStringLiteral("打印失败: ") + QStringLiteral("无法读取文件 ") + file);
    co_await _print(bytes);
}

QCoro::Task<> PDFExporter::exportAndPrintMarkdown(QString text) {
    const Exported exported = co_await _export(text);
    // Printed from the bytes just written, not read back.
    co_await _print(exported.bytes);
}
