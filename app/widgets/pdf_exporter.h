#pragma once
// Prints a markdown-and-formula text (a work's text): parses it into blocks, typesets them as
// A4 pages, saves the file "米澜AI棠溪.pdf" in the documents folder and hands the bytes to the
// system print dialog. Typesetting and writing run on a worker; one export runs at a time.
#include <QByteArray>
#include <QString>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "app_export.h"

// A failed export ("PDF导出失败: …") or print ("打印失败: …"); what() holds the UTF-8 message.
class APP_EXPORT PdfExportError : public std::runtime_error {
public:
    explicit PdfExportError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class APP_EXPORT PDFExporter {
public:
    // Exports, then prints the exported bytes. Either failure reaches the caller.
    static QCoro::Task<> exportAndPrintMarkdown(QString text);
    // Writes the document (atomically) and returns the file's path. Shows the loading overlay
    // while it works. Throws PdfExportError.
    static QCoro::Task<QString> exportMarkdownToPDF(QString text);
    // Prints the file's bytes; a cancelled dialog is no failure. Throws PdfExportError.
    static QCoro::Task<> printPDF(QString file);

    // "<documents>/米澜AI棠溪.pdf"
    static QString exportPath();
    // The PDF bytes of a text, built on a worker. Throws PdfExportError with the bare cause.
    static QCoro::Task<QByteArray> renderMarkdown(QString text);

private:
    struct Exported {
        QString path;
        QByteArray bytes;
    };
    static QCoro::Task<Exported> _export(QString text);
    static QCoro::Task<> _print(QByteArray bytes);
};
