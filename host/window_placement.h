#pragma once
// Scaling of the main window's first placement by the screen's DPI.
#include <QPoint>
#include <QRect>
#include <QSize>

// Origin and outer size in device pixels for a placement given in logical pixels
// (96 per inch) on a screen of `dpi`: each product with dpi / 96 truncated toward zero.
QRect ScaleWindowPlacement(QPoint origin, QSize size, double dpi);

// The same placement in Qt's device-independent coordinates for a screen whose
// device-pixel ratio is `devicePixelRatio`: Qt applies that ratio itself, so the scaled
// device rectangle is divided by it once here and never multiplied twice.
QRect PlacementInQtCoordinates(QPoint origin, QSize size, double devicePixelRatio);
