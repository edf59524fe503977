#pragma once
// Helpers of the document tests: the program's fonts, a print service that records its job,
// reading a written PDF back, and walking an item tree.
#include <QByteArray>
#include <QPageSize>
#include <QStringList>
#include <functional>

#include "platform/pdf/page_layout.h"
#include "platform/plugins/printing.h"

#include <qcoro/qcorotask.h>

namespace pdf_test {

// Runs the task to its end; its failure's message, or "" when it succeeded.
QString failureOf(QCoro::Task<> task);

// Points the assets at the build's data folder and loads the typesetter's fonts.
void useProgramFonts();

class RecordingPrinting : public platform::Printing {
public:
    Result answer = Result::Printed;
    int jobs = 0;
    QByteArray pdf;
    QString jobName;
    QPageSize pageSize;
    QCoro::Task<Result> printPdf(QByteArray bytes, QString name, QPageSize size) override;
    QStringList printers() const override { return {}; }
    QString defaultPrinter() const override { return {}; }
};

struct Extracted {
    int pages = 0;
    QStringList pageTexts;  // as a reader extracts them, one text per page
};
Extracted readBack(const QByteArray& pdf);

// Every item of the tree, depth first.
void walk(const platform::pdf::ItemPtr& item, const std::function<void(const platform::pdf::Item&)>& visit);
// Filled boxes without a child and with a fixed height: bars and rules drawn as boxes.
std::vector<const platform::pdf::Box*> bars(const platform::pdf::ItemPtr& item);
// The texts of all rich texts of the tree, in order.
QStringList texts(const platform::pdf::ItemPtr& item);

}  // namespace pdf_test
