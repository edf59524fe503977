#pragma once
// A flat, clickable monochrome icon drawn from an SVG asset, tinted with one colour.
#include <QColor>
#include <QString>
#include <QToolButton>

#include "app_export.h"

class APP_EXPORT SvgIconButton : public QToolButton {
    Q_OBJECT
public:
    // `asset` is an "assets/…" path; `size` the icon's side in logical pixels.
    SvgIconButton(const QString& asset, int size, const QColor& color, QWidget* parent = nullptr);
    void setAsset(const QString& asset);
    void setColor(const QColor& color);
    QString asset() const { return _asset; }

private:
    void _render();
    QString _asset;
    int _size;
    QColor _color;
};
