#pragma once
// Reading PDF documents: page sizes, page pictures, the text layer, the places a word occurs
// and the links of a page. An opened document belongs to the thread that opened it: each
// worker opens its own from the file's path (the file is read by the engine as it needs,
// never whole into memory).
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

#include "platform/export.h"

namespace platform {

struct PdfLink {
    enum class Kind { GoTo, Web };
    Kind kind = Kind::GoTo;
    QRectF area;      // in the page's unit square (0..1 across and down)
    int page = 0;     // GoTo: the target page, counted from 1
    QString url;      // Web: an http or https address
};

class FERROLUX_PLATFORM_EXPORT PdfDocument {
public:
    virtual ~PdfDocument() = default;
    virtual int pageCount() const = 0;
    // In points (1/72 inch); index counted from 0.
    virtual QSizeF pageSize(int index) const = 0;
    // The whole page at `dpi`; a null image when it cannot be drawn.
    virtual QImage render(int index, double dpi) const = 0;
    virtual QString text(int index) const = 0;
    // Where `query` occurs on the page, letter case ignored, in points.
    virtual QList<QRectF> find(int index, const QString& query) const = 0;
    // Links inside the document and to web pages; any other kind (launching a program, a
    // file, a script) is left out.
    virtual QList<PdfLink> links(int index) const = 0;
};

class FERROLUX_PLATFORM_EXPORT PdfEngine {
public:
    virtual ~PdfEngine() = default;
    // nullptr when the file is missing, is not a PDF, is locked or has no page.
    virtual std::unique_ptr<PdfDocument> open(const QString& path) = 0;
};

}  // namespace platform
