#pragma once
// One hit of the textbook viewer's text search.
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

struct PdfTextSearchResult {
    int pageNumber = 0;  // counted from 0
    QString text;        // the found text
    QRectF bounds;       // the hit's area on the page

    bool operator==(const PdfTextSearchResult&) const = default;
};
