#pragma once
// The reader's store: the works one reader page shows, the index of the work on screen, a
// few display switches, the word of the last tap-to-read, and the server actions run on a
// work or a piece of its text (view count, translation, picture drawing, word book, copy
// into "Demo", move to another category). Every view that needs the actions makes its own
// instance; only the reader page gives it works.
#include <QBindable>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"
#include "models/copy_work.h"
#include "models/to_work.h"

class QImage;
class QWidget;
namespace platform {
class BinaryMessenger;
}

// The text of an encoded picture (PNG bytes) read by the host's text-recognition channel:
// the recognised lines joined by "\n", or "Error: " + the channel's message when it answered
// with an error. Throws when nothing answers or the answer is not a text.
APP_EXPORT QCoro::Task<QString> extractTextFromPageWithVisionKit(QByteArray bytes);

// A translation and whether the server gave it. On a failure `text` is the input text.
struct APP_EXPORT TranslationResult {
    QString text;
    bool ok = false;
};

class APP_EXPORT DetailStore : public QObject {
    Q_OBJECT
public:
    explicit DetailStore(QObject* parent = nullptr);

    // ---- observables ----------------------------------------------------------------
    bool initImging() const { return _initImging.value(); }
    void setInitImging(bool v) { _initImging = v; }
    QBindable<bool> bindableInitImging() { return &_initImging; }

    bool isFav() const { return _isFav.value(); }
    void setIsFav(bool v) { _isFav = v; }
    QBindable<bool> bindableIsFav() { return &_isFav; }

    double alpha() const { return _alpha.value(); }
    void setAlpha(double v) { _alpha = v; }
    QBindable<double> bindableAlpha() { return &_alpha; }

    int currentIndex() const { return _currentIndex.value(); }
    void setCurrentIndex(int v) { _currentIndex = v; }
    QBindable<int> bindableCurrentIndex() { return &_currentIndex; }

    bool showBanner() const { return _showBanner.value(); }
    void setShowBanner(bool v) { _showBanner = v; }
    QBindable<bool> bindableShowBanner() { return &_showBanner; }

    bool adloadSuccess() const { return _adloadSuccess.value(); }
    void setAdloadSuccess(bool v) { _adloadSuccess = v; }
    QBindable<bool> bindableAdloadSuccess() { return &_adloadSuccess; }

    bool alertShow() const { return _alertShow.value(); }
    void setAlertShow(bool v) { _alertShow = v; }
    QBindable<bool> bindableAlertShow() { return &_alertShow; }

    bool showSliderGif() const { return _showSliderGif.value(); }
    void setShowSliderGif(bool v) { _showSliderGif = v; }
    QBindable<bool> bindableShowSliderGif() { return &_showSliderGif; }

    QString timeString() const { return _timeString.value(); }
    void setTimeString(const QString& v) { _timeString = v; }
    QBindable<QString> bindableTimeString() { return &_timeString; }

    QString timeStringLunar() const { return _timeStringLunar.value(); }
    void setTimeStringLunar(const QString& v) { _timeStringLunar = v; }
    QBindable<QString> bindableTimeStringLunar() { return &_timeStringLunar; }

    QString resultText() const { return _resultText.value(); }
    void setResultText(const QString& v) { _resultText = v; }
    QBindable<QString> bindableResultText() { return &_resultText; }

    // works[currentIndex], nothing when the list is empty. Recomputed when the index
    // changes (not when the list or a work's fields change).
    std::optional<AllWork> currentDetail() const { return _currentDetail.value(); }
    QBindable<std::optional<AllWork>> bindableCurrentDetail() { return &_currentDetail; }

    // ---- plain fields -----------------------------------------------------------------
    QList<AllWork> works;
    int cropHeight = 50;
    int cropWidth = 100;
    int cropX = 0;
    int cropY = 0;

    // The index in `works` of the work with that id; -1 when it is not there.
    int indexOfWork(qint64 id) const;

    // ---- actions ----------------------------------------------------------------------
    // Counts one view of the current work; a work without an id sends nothing.
    QCoro::Task<> updateViewCount();
    void isMyFav() {}
    // A free text between Chinese and English; the input text when the server gives no
    // translation (ok false then).
    QCoro::Task<TranslationResult> instantTranslateResult(QString text);
    QCoro::Task<QString> instantTranslate(QString text);
    // The current work's translation; empty when it fails or the work has no id.
    QCoro::Task<QString> translate();
    // The drawn picture's address for a text; empty unless the server answered code 0 with one.
    QCoro::Task<QString> imageGen(QString wenAn, QString category, QString source);
    // Adds a word or sentence to the word book once: the mark is kept only after the server
    // accepted it, so a failed addition is sent again next time.
    QCoro::Task<> addTextToWork(ToWork work, bool showToast);
    QCoro::Task<> copyToWork(CopyWork work);
    // Moves the current work to the category path; on success announces it and closes
    // `reader` (the page that asked), when given. True on success.
    QCoro::Task<bool> changeCate(QString cateName, QPointer<QWidget> reader = {});

    // ---- tap-to-read -------------------------------------------------------------------
    // Reads the word at (x, y) of `image` (a view's picture, in its pixels), speaks it and
    // opens its word card; a tap the channel cannot read shows why as a toast. Does nothing
    // without an image, for an image smaller than 30 x 30, or while a tap is being read.
    QCoro::Task<> onTapDown(int x, int y, std::optional<QImage> image);
    bool tapRunning() const { return _tapRunning; }

    // A crop rectangle around a tap, in the image's pixels.
    struct TapCrop {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const TapCrop&) const = default;
    };
    // The rectangle of `width` x `height` centred on (x, y), kept inside a W x H image with a
    // margin of 2 pixels and sides of at least 30.
    static TapCrop _adjustCropBounds(int x, int y, int width, int height, int W, int H);
    // The second, narrower rectangle fitted to the first reading's first line.
    static TapCrop _refinedCrop(const QString& firstLine, int x, int y, int W, int H);
    // Contrast 120 %, a sharpening 3 x 3 kernel and a Gaussian blur of radius 1.
    static QImage _preprocessImage(const QImage& image);
    // The messenger the channel is reached through; the running engine's unless one is set.
    static void setVisionMessenger(platform::BinaryMessenger* messenger);
    static platform::BinaryMessenger* visionMessenger();

    // The preference key of a word-book mark: a namespaced hash of the text.
    static QString wordBookKey(const QString& text);

    QString toString() const;


Q_SIGNALS:
    void initImgingChanged();
    void isFavChanged();
    void alphaChanged();
    void currentIndexChanged();
    void showBannerChanged();
    void adloadSuccessChanged();
    void alertShowChanged();
    void showSliderGifChanged();
    void timeStringChanged();
    void timeStringLunarChanged();
    void resultTextChanged();

private:
    QCoro::Task<QString> _robustOCRRecognition(QImage image, bool refine);
    QImage _handleBigCropTextImproved(const QImage& image, const QString& firstLine, int x, int y);
    void _showTapResult(const QString& text);
    QCoro::Task<> _fallbackToMLKit(QImage crop);
    // Cuts `crop` (intersected with the image) and remembers it as the last tap's rectangle.
    QImage _cut(const QImage& image, const TapCrop& crop);

    bool _tapRunning = false;
    QString _tapError;     // the channel's last error message in the running tap
    bool _tapRead = false;  // the channel answered the running tap at least once
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, bool, _initImging, false, &DetailStore::initImgingChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, bool, _isFav, false, &DetailStore::isFavChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, double, _alpha, 0.8, &DetailStore::alphaChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, int, _currentIndex, 0, &DetailStore::currentIndexChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, bool, _showBanner, false, &DetailStore::showBannerChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, bool, _adloadSuccess, false, &DetailStore::adloadSuccessChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, bool, _alertShow, false, &DetailStore::alertShowChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(DetailStore, bool, _showSliderGif, true, &DetailStore::showSliderGifChanged)
    Q_OBJECT_BINDABLE_PROPERTY(DetailStore, QString, _timeString, &DetailStore::timeStringChanged)
    Q_OBJECT_BINDABLE_PROPERTY(DetailStore, QString, _timeStringLunar, &DetailStore::timeStringLunarChanged)
    Q_OBJECT_BINDABLE_PROPERTY(DetailStore, QString, _resultText, &DetailStore::resultTextChanged)
    std::optional<AllWork> _computeCurrentDetail() const;
    Q_OBJECT_COMPUTED_PROPERTY(DetailStore, std::optional<AllWork>, _currentDetail, &DetailStore::_computeCurrentDetail)
};
