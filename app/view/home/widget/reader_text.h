#pragma once
// The reader's views of texts that may hold markdown: the one place that turns such a text
// into a view, and the icon buttons the reader's sheets share.
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "app_export.h"

// A sheet's panel: the theme's surface1 with rounded top corners.
class APP_EXPORT SheetPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class APP_EXPORT ReaderText {
public:
    // A markdown-and-formula text as a view: for now the text as it stands, wrapped and
    // selectable, at `fontSize` in `color` on `background` (transparent when invalid).
    static QWidget* markdownView(const QString& text, int fontSize, const QColor& color, const QColor& background,
                                 QWidget* parent = nullptr);
    // A flat button showing an icon asset (".svg" drawn in `color` when valid, else a picture).
    static QToolButton* iconButton(const QString& asset, int size, const QColor& color = QColor(),
                                   QWidget* parent = nullptr);
};
