#pragma once
// Printing of PDF documents through the system print dialog.
#include <QByteArray>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT Printing {
public:
    enum class Result { Printed, Cancelled, Failed };
    virtual ~Printing() = default;

    // Shows the print dialog, offering `pageSize` as the paper, and prints the PDF's pages.
    // Failed when the bytes are not a readable PDF, the dialog cannot be shown or the printer
    // refuses the job.
    virtual QCoro::Task<Result> printPdf(QByteArray pdf, QString jobName, QPageSize pageSize) = 0;
    virtual QStringList printers() const = 0;
    virtual QString defaultPrinter() const = 0;
};

}  // namespace platform
