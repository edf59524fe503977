#pragma once
// The pieces the network image views share: a circular progress indicator in the theme's
// accent colour and a view that draws a picture scaled by a fit.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app_export.h"

class QTimer;

// 30 × 30 progress ring in colorPrimary: a share when the total is known and not below
// what was received, otherwise spinning.
class APP_EXPORT CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(QWidget* parent = nullptr);
    // Reports a download state; total -1 when unknown.
    void setProgress(qint64 received, qint64 total);
    // The shown share (0–1), or -1 while spinning.
    double value() const { return _value; }
    bool isSpinning() const { return _value < 0; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double _value = -1;
    int _angle = 0;
    QTimer* _timer;
};

// How a picture fills its box.
enum class ImageFit { cover, contain, fill, none };

// How a view decodes its picture: whole (kept at full size, scaled when drawn) or, for views
// that only ever show it at their own size (grid cells), decoded straight to that size on a
// worker thread while the view paints an empty placeholder.
enum class ImageDecode { full, toSize };

// Loads a picture (network address through a cache, or an "assets/…" image) and draws it.
// While loading it shows CircularProgress centred.
class APP_EXPORT NetworkImageView : public QWidget {
    Q_OBJECT
public:
    explicit NetworkImageView(QWidget* parent = nullptr);

    void setFit(ImageFit fit) { _fit = fit; _scaled = QPixmap(); update(); }
    ImageFit fit() const { return _fit; }
    // The address now shown or being loaded ("assets/…" for the fallback image).
    QString currentSource() const { return _source; }
    bool isLoading() const { return _progress && _progress->isVisible(); }
    bool hasImage() const { return !_pixmap.isNull() || !_scaled.isNull(); }
    CircularProgress* progressIndicator() const { return _progress; }
    const QPixmap& pixmap() const { return _pixmap; }

    // The asset shown when no server can deliver the picture.
    static QString fallbackAsset() { return QStringLiteral("assets/images/light/chun_se15.jpg"); }
    // `address` with its scheme and host (and port) replaced by those of the first server
    // of `servers` that does not contain the address's host; empty when there is none.
    static QString backupAddress(const QString& address, const QStringList& servers);

Q_SIGNALS:
    // The final outcome of a load: the source that is shown (or the fallback asset).
    void settled(const QString& source);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    // Draws into `painter` with the current transformation already applied.
    void drawImage(class QPainter& painter, const QRectF& box) const;
    // For ImageDecode::full: makes `_scaled`, the whole picture drawn at the view's size
    // (taken from the shared cache when another view made it); nothing without a picture.
    void prepareAtSize();

    void showAsset(const QString& assetPath);
    void showFile(const QString& path, const QString& source);
    // For ImageDecode::toSize: shows `source` when a picture of it is still held in memory
    // (from an earlier view of it), without touching the disk; false when none is.
    bool showRemembered(const QString& source);
    void startProgress();
    void stopProgress();

    QPixmap _pixmap;
    // The picture as last drawn at the view's own size (redrawn unscaled while that holds).
    QPixmap _scaled;
    QString _pixmapKey;  // the decoded picture's key in the shared picture cache ("" for assets)
    QString _source;
    ImageFit _fit = ImageFit::cover;
    ImageDecode _decode = ImageDecode::full;
    QString _file;      // the picture's file (ImageDecode::toSize; empty when shown from memory)
    QString _decoding;  // the key of the scaled picture a worker is making for this view
    CircularProgress* _progress;

private:
    void _paintToSize(class QPainter& painter);
};
