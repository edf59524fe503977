#pragma once
// Printing of PDF documents through the system print dialog.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT Printing {
public:
    enum class Result { Printed, Cancelled, Failed };
    virtual ~Printing() = default;

    // Shows the print dialog and prints the PDF's pages. Failed when the bytes are not a
    // readable PDF or the printer refuses the job.
    virtual QCoro::Task<Result> printPdf(QByteArray pdf, QString jobName) = 0;
    virtual QStringList printers() const = 0;
    virtual QString defaultPrinter() const = 0;
};

}  // namespace platform
