#pragma once
// The camera text-recognition page: a live camera preview with a row of type buttons, the
// shutter and the gallery button. A picture (taken or picked) is cropped in the app and its
// text recognised; for the translation page (mode 1) the text goes back through the event
// bus and the page closes; otherwise the book-confirm page opens with the picture and its
// text. A recognition that yields nothing leaves the page open with a
// message. The page's pictures are scratch files removed when it goes.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "platform/plugins/camera.h"

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QTemporaryDir;


class APP_EXPORT OcrPage : public QWidget {
    Q_OBJECT
public:
    // `camera`: index into the platform's camera list; `mode` 1: text for the translation
    // page, 2: solve, other: the default three types.
    OcrPage(int camera, int mode, QWidget* parent = nullptr);
    ~OcrPage() override;

    static QStringList typesFor(int mode);

    QStringList types() const { return _types; }
    QString selectedType() const { return _selectedType; }
    void selectType(const QString& type);
    platform::CameraView* cameraView() const { return _camera; }
    bool cameraReady() const { return _ready; }
    double currentZoom() const { return _zoom; }
    // The cropped picture on screen, or "".
    QString croppedFile() const { return _cropped; }

    // Actions of the controls (public for tests).
    void onTakePictureButtonPressed();
    QCoro::Task<> pickFromGallery();
    void onViewFinderTap(const QPointF& position);
    // A pinch (or Ctrl + wheel) with `fingers` pointers down: the zoom becomes the pinch's
    // base times `scale`, within the device's range; anything but two fingers changes nothing.
    void _handleScaleStart();
    void _handleScaleUpdate(double scale, int fingers);
    // Crop and recognise a picture file.
    QCoro::Task<> _comonAction(QString picture);
    // Recognise the cropped picture and go on with its text (back to the translation page in
    // mode 1, else the book-confirm page); false when no text came (the page stays, with a message).
    QCoro::Task<bool> _gotoNextPage(QString cropped);
    // The text of an encoded picture read by the on-device recogniser, lines joined by "\n";
    // throws when there is no recogniser or it fails.
    static QCoro::Task<QString> recognizeOnDevice(QByteArray picture);
    // True when the AI's reply is an answer rather than its error or no-result text.
    static bool isAnswer(const QString& answer);
    // The book-confirm page's kind for a type and mode: 0 audio textbook, 1 text, 2 solved.
    static int kindFor(const QString& type, int mode);

    // The folder of this page's scratch files.
    QString scratchFolder() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _buildView();
    void _startCamera();
    void _refreshTypes();
    void _showCropped();
    QWidget* _initNav();
    QWidget* _initBottom();
    void _jump(const QString& file, const QString& base64, const QString& text);

    int _mode;
    int _cameraIndex;
    QStringList _types;
    QString _selectedType;
    QPointer<platform::CameraView> _camera;
    bool _ready = false;
    bool _taking = false;
    double _zoom = 1.0;
    double _baseZoom = 1.0;
    QString _cropped;
    std::unique_ptr<QTemporaryDir> _scratch;
    QWidget* _area = nullptr;
    QStackedLayout* _stack = nullptr;
    QLabel* _croppedView = nullptr;
    QLabel* _emptyView = nullptr;
    QHBoxLayout* _typeRow = nullptr;
    int _shot = 0;
};
