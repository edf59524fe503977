#pragma once
// Prints one answer of the AI tutor on A4 paper: plain answers as one justified paragraph,
// answers with markdown signs or formulas through a CommonMark parse, block by block, each
// formula in a small box of its own. The pages are built and written on a worker and handed to
// the system print dialog in one call; a failure is logged and shown as a toast.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "platform/pdf/page_layout.h"

class APP_EXPORT printutil {
public:
    using ItemPtr = platform::pdf::ItemPtr;

    // Completes after the print dialog has closed. Never throws.
    QCoro::Task<> doPrint(QString text);

    // The document for `text` set in `font` (a font family), as doPrint builds it.
    static std::shared_ptr<platform::pdf::Document> buildDocument(const QString& text, const QString& font);

    static QString _decodeHtmlEntities(const QString& text);
    // The answer's blocks on the markdown path.
    static std::vector<ItemPtr> _doPrintMarkdown(const QString& text, const QString& font);
    static ItemPtr _renderMathFormula(const QString& formula, const QString& font);
    static ItemPtr _renderFraction(const QString& formula, const QString& font);
    static QString _processMathSymbols(const QString& text);
};
