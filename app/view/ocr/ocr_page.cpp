/*
 * Turns a camera shot or a gallery file into text and passes that text on. Both sources meet in
 * _comonAction, which crops the picture and hands the result to _gotoNextPage; there the mode and
 * the selected type choose the recogniser and the destination. The view is a stack of message,
 * live camera and cropped picture, switched by _ready and _cropped. The long steps are coroutines
 * that can outlive the page, so they hold a QPointer to it and test that after waiting, before
 * touching members again.
 */
#include "view/ocr/ocr_page.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/camera.h"
#include "platform/plugins/file_selector.h"
#include "platform/widgets/image_cropper.h"
#include "platform/plugins/text_recognizer.h"
#include "utils/image_trans_util.h"
#include "utils/open_ai_util.h"
#include "view/ocr/book_sure_page.h"
#include <QPromise>
#include <QFuture>
#include <qcoro/qcorofuture.h>
#include <stdexcept>
#include "utils/utils.h"
#include "widget/svg_icon_button.h"

namespace {
const QString kDenied = QStringLiteral("相机权限未打开");
const QString kNoText = QStringLiteral("没有识别到文字，请重新拍照");
}  // namespace

// The first entry becomes the initial selection, so the order matters: mode 1 starts on "提取文字PRO",
// the default modes on "有声课本". The strings are also keys: _gotoNextPage looks for "PRO" in them
// and kindFor compares with "有声课本", so rewording one changes the behaviour.
QStringList OcrPage::typesFor(int mode) {
    if (mode == 1) return {QStringLiteral("提取文字PRO"), QStringLiteral("提取文字")};
    if (mode == 2) return {QStringLiteral("解题")};
    return {QStringLiteral("有声课本"), QStringLiteral("提取文字"), QStringLiteral("提取文字PRO")};
}

OcrPage::OcrPage(int camera, int mode, QWidget* parent) : QWidget(parent), _mode(mode), _cameraIndex(camera) {
    setObjectName(QStringLiteral("ocrPage"));
    _types = typesFor(mode);
    _selectedType = _types.first();
    // Pictures and crops live in a private folder of the cache that goes with the page.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // QTemporaryDir creates just its own last folder, so the cache path has to exist first.
    QDir().mkpath(cache);
    _scratch = std::make_unique<QTemporaryDir>(cache + QStringLiteral("/ocr-XXXXXX"));
    // The view comes before the camera because _startCamera puts its widget into _area and _stack
    // and may write to _emptyView.
    _buildView();
    _startCamera();
}

// Defined here because the header only forward-declares QTemporaryDir, and the unique_ptr needs
// the full type to delete it.
OcrPage::~OcrPage() = default;

// An empty result means the folder could not be created; the shutter then does nothing.
QString OcrPage::scratchFolder() const { return _scratch && _scratch->isValid() ? _scratch->path() : QString(); }

void OcrPage::_buildView() {
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ocrPage { background: black; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_initNav());
    _area = new QWidget(this);
    _area->setObjectName(QStringLiteral("pictureArea"));
    _stack = new QStackedLayout(_area);
    _emptyView = new QLabel(_area);
    _emptyView->setAlignment(Qt::AlignCenter);
    _emptyView->setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 15px;"));
    // The message is added first and so is what the stack shows until the camera reports ready.
    _stack->addWidget(_emptyView);
    _croppedView = new QLabel(_area);
    _croppedView->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_croppedView);
    _area->installEventFilter(this);
    column->addWidget(_area, 1);
    column->addWidget(_initBottom());
}

QWidget* OcrPage::_initNav() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ocrNav"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#ocrNav { background: rgba(0, 0, 0, 120); }"));
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto* back = new SvgIconButton(QStringLiteral("assets/images/icons/arrow_back.svg"), 24, Qt::white, bar);
    back->setObjectName(QStringLiteral("ocrBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });
    row->addWidget(back);
    row->addStretch(1);
    return bar;
}

QWidget* OcrPage::_initBottom() {
    auto* bottom = new QWidget(this);
    auto* column = new QVBoxLayout(bottom);
    column->setContentsMargins(12, 8, 12, 20);
    column->setSpacing(12);
    auto* scroll = new QScrollArea(bottom);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(40);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* types = new QWidget(scroll);
    _typeRow = new QHBoxLayout(types);
    _typeRow->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(types);
    column->addWidget(scroll);
    _refreshTypes();

    auto* row = new QHBoxLayout();
    auto* gallery = new SvgIconButton(QStringLiteral("assets/images/icons/add_photo_alternate.svg"), 32, Qt::white, bottom);
    gallery->setObjectName(QStringLiteral("ocrGallery"));
    connect(gallery, &QToolButton::clicked, this, [this] { platform::fireAndForget(pickFromGallery(), "gallery pick"); });
    auto* shutter = new QPushButton(bottom);
    shutter->setObjectName(QStringLiteral("ocrShutter"));
    shutter->setFixedSize(70, 70);
    shutter->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 5px solid #9e9e9e; border-radius: 35px; }"
                                          "QPushButton:pressed { background: #e0e0e0; }"));
    connect(shutter, &QPushButton::clicked, this, &OcrPage::onTakePictureButtonPressed);
    row->addStretch(1);
    row->addWidget(gallery);
    row->addStretch(1);
    row->addWidget(shutter);
    row->addStretch(1);
    // A blank as wide as the 32 pixel gallery icon, between equal stretches, keeps the shutter
    // near the middle of the row.
    row->addSpacing(32);
    row->addStretch(1);
    column->addLayout(row);
    return bottom;
}

// Rebuilds the whole row, since the selected colour and weight are fixed in each button's style
// when it is made.
void OcrPage::_refreshTypes() {
    while (QLayoutItem* item = _typeRow->takeAt(0)) {
        // deleteLater, because the rebuild usually runs inside the clicked signal of one of these
        // buttons. Deleting the layout item does not delete its widget, so both are needed.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    _typeRow->addStretch(1);
    for (const QString& type : _types) {
        auto* b = new QPushButton(type, _typeRow->parentWidget());
        b->setObjectName(QStringLiteral("ocrType"));
        b->setFlat(true);
        const bool on = type == _selectedType;
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; font-size: 15px; color: %1; %2 }")
                             .arg(on ? QStringLiteral("#f44336") : QStringLiteral("#9e9e9e"),
                                  on ? QStringLiteral("font-weight: bold;") : QString()));
        // The type is captured by value; a reference to the loop variable would dangle by the time
        // of the click.
        connect(b, &QPushButton::clicked, this, [this, type] { selectType(type); });
        _typeRow->addWidget(b);
    }
    _typeRow->addStretch(1);
}

void OcrPage::selectType(const QString& type) {
    if (!_types.contains(type)) return;
    _selectedType = type;
    _refreshTypes();
}

// Leaves _camera null when no view can be made; the shutter, focus and zoom handlers test for
// that, and the gallery button still works.
void OcrPage::_startCamera() {
    auto camera = platform::Services::get<platform::Camera>();
    platform::CameraView* view = camera ? camera->createViewOf(_cameraIndex, _area) : nullptr;
    if (!view) {
        // No camera here, or none that this account may open.
        _emptyView->setText(QStringLiteral("没有可用的相机"));
        platform::DialogService::instance().toast(kDenied);
        return;
    }
    _camera = view;
    // Inserting at 1 moves the cropped view from index 1 to 2, which is why the stack is switched
    // by widget and not by number.
    _stack->insertWidget(1, view);
    view->installEventFilter(this);
    connect(view, &platform::CameraView::ready, this, [this] {
        _ready = true;
        // Pulls the stored zoom into the device's range, which is known by now, so that the next
        // pinch starts from a value the camera can take.
        _zoom = std::clamp(_zoom, _camera->minimumZoom(), _camera->maximumZoom());
        // A camera that becomes ready after a gallery picture was cropped must not cover that
        // picture.
        if (_cropped.isEmpty()) _stack->setCurrentWidget(_camera);
    });
    connect(view, &platform::CameraView::accessDenied, this, [this] {
        _emptyView->setText(QStringLiteral("没有可用的相机"));
        platform::DialogService::instance().toast(kDenied);
    });
    connect(view, &platform::CameraView::error, this, [this](const QString& message) {
        FLOG(QStringLiteral("Camera: ") + message);
        // No picture will follow a failed capture, so the shutter is released here as well as on
        // success.
        _taking = false;
    });
    connect(view, &platform::CameraView::captured, this, [this](const QString& file) {
        _taking = false;
        platform::fireAndForget(_comonAction(file), "camera picture");
    });
    // Started after the connections, so that a signal sent early is not missed.
    view->start();
}

void OcrPage::onTakePictureButtonPressed() {
    // _taking blocks a second press until the camera answers with a picture or an error.
    if (!_camera || !_ready || _taking || scratchFolder().isEmpty()) return;
    _taking = true;
    // The counter gives each shot its own name, shot-1.jpg, then shot-2.jpg, so a new picture does
    // not overwrite one that is still being cropped or read.
    _camera->capture(scratchFolder() + QStringLiteral("/shot-%1.jpg").arg(++_shot));
}

QCoro::Task<> OcrPage::pickFromGallery() {
    QPointer<OcrPage> self(this);
    auto selector = platform::Services::get<platform::FileSelector>();
    if (!selector) co_return;
    platform::FileSelectOptions options;
    options.initialDirectory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    options.filters = {{QStringLiteral("图片"), {"png", "jpg", "jpeg", "bmp", "gif", "webp"}}};
    const QString path = co_await selector->openFile(options);
    // The page may have been closed while the file dialog was open, and an empty path means that
    // nothing was picked.
    if (!self || path.isEmpty()) co_return;
    co_await _comonAction(path);
}

// The focus point is given as a fraction of the view: a tap at (100, 200) on a 400 × 800 view
// becomes (0.25, 0.25). The size test keeps the division from meeting zero.
void OcrPage::onViewFinderTap(const QPointF& position) {
    if (!_camera || !_ready || _camera->width() <= 0 || _camera->height() <= 0) return;
    _camera->setFocusPoint(QPointF(position.x() / _camera->width(), position.y() / _camera->height()));
}

// Fixes the zoom that the following scales refer to. They are measured from the start of the
// gesture, so with a base of 2, scales of 1.1 and then 1.2 give 2.2 and 2.4, not 2.2 and 2.64.
void OcrPage::_handleScaleStart() { _baseZoom = _zoom; }

void OcrPage::_handleScaleUpdate(double scale, int fingers) {
    if (!_camera || fingers != 2) return;
    _zoom = std::clamp(_baseZoom * scale, _camera->minimumZoom(), _camera->maximumZoom());
    _camera->setZoom(_zoom);
}

bool OcrPage::eventFilter(QObject* watched, QEvent* event) {
    if (_camera && watched == _camera) {
        if (event->type() == QEvent::MouseButtonRelease) {
            // The release is not consumed; it goes on to the view after the focus is set.
            onViewFinderTap(static_cast<QMouseEvent*>(event)->position());
        } else if (event->type() == QEvent::Wheel && (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
            // A desktop stands in for the pinch with Ctrl + wheel.
            const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
            // Each wheel event counts as a gesture of its own, so its factor applies to the
            // current zoom. One notch is 120 units: a delta of 240 gives two steps and a factor of
            // 1.21, one of -120 divides by 1.1.
            _handleScaleStart();
            _handleScaleUpdate(std::pow(1.1, steps), 2);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Picks the layer from the state: the crop if there is one, else the live view once it is ready,
// else the message.
void OcrPage::_showCropped() {
    if (_cropped.isEmpty()) {
        _stack->setCurrentWidget(_camera && _ready ? static_cast<QWidget*>(_camera) : _emptyView);
        return;
    }
    const QPixmap pixmap(_cropped);
    // Fits the crop into the page's width and 80 % of its height: on a 400 × 800 page the box is
    // 400 × 640, and a square picture is shown at 400 × 400.
    _croppedView->setPixmap(pixmap.scaled(QSize(width(), int(height() * 0.8)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    _stack->setCurrentWidget(_croppedView);
}

// The picture name is taken by value because the coroutine still needs it after the caller's
// string may be gone.
QCoro::Task<> OcrPage::_comonAction(QString picture) {
    QPointer<OcrPage> self(this);
    auto& dialogs = platform::DialogService::instance();
    dialogs.showLoading();
    const std::optional<QString> cropped = co_await platform::ImageCropper::cropFile(picture, QStringLiteral("图片裁剪"), scratchFolder());
    if (!self) {
        // The indicator belongs to the dialog service and not to the page, so it has to be taken
        // down even when the page has gone.
        dialogs.dismissLoading();
        co_return;
    }
    // A cancelled crop empties _cropped, which brings the live view back.
    _cropped = cropped.value_or(QString());
    _showCropped();
    if (!cropped) {
        dialogs.dismissLoading();
        co_return;
    }
    // The indicator is still up here; _gotoNextPage takes it down on each of its returns.
    co_await _gotoNextPage(*cropped);
}

// Static and free of page state, so it can finish after the page is closed. Failures come out as
// exceptions, which _gotoNextPage treats like a picture without text.
QCoro::Task<QString> OcrPage::recognizeOnDevice(QByteArray picture) {
    std::shared_ptr<platform::TextRecognizer> recognizer = platform::Services::get<platform::TextRecognizer>();
    if (!recognizer) throw std::runtime_error("on-device recognition is not available");
    // The recogniser answers on one of its own threads; the future brings the answer back here.
    auto promise = std::make_shared<QPromise<platform::TextRecognitionResult>>();
    QFuture<platform::TextRecognitionResult> answer = promise->future();
    promise->start();
    // QPromise cannot be copied, so the callback shares it through a pointer, which also keeps it
    // alive until the answer comes. Without finish() the wait below would not end.
    recognizer->recognize(std::move(picture), [promise](platform::TextRecognitionResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    }, false);
    const platform::TextRecognitionResult result = co_await answer;
    if (!result.ok()) throw std::runtime_error(result.code + ": " + result.message);
    co_return QString::fromStdString(result.text);
}

QCoro::Task<bool> OcrPage::_gotoNextPage(QString cropped) {
    QPointer<OcrPage> self(this);
    auto& dialogs = platform::DialogService::instance();
    // Encoded once for both the online services and the next page; an unreadable file ends the
    // step here.
    const std::optional<QString> base64 = Utils::xFileToBase64(cropped);
    if (!base64) {
        dialogs.dismissLoading();
        co_return false;
    }
    if (_mode == 2) {
        // Solve: the AI's answer to the picture, with the indicator up while it comes.
        const QString answer = co_await OpenAiUtil::sendImageToOpenAI(*base64);
        dialogs.dismissLoading();
        if (!self) co_return false;
        // The service reports trouble as ordinary text, so the reply has to be told apart by its
        // content.
        if (!isAnswer(answer)) {
            // An error text is no answer: it is said, and the pupil tries again from here.
            dialogs.toast(answer.trimmed().isEmpty() ? kNoText : answer);
            co_return false;
        }
        _jump(cropped, *base64, answer);
        co_return true;
    }
    dialogs.dismissLoading();
    QString text;
    try {
        // The type is read after the crop, so a change made until then still counts. The PRO types
        // go to the online service, the others to the on-device recogniser, which takes the raw
        // bytes and not base64.
        if (_selectedType.contains(QStringLiteral("PRO"))) {
            const std::optional<QString> lines = co_await ImageTransUtil::ocrTran(*base64);
            text = lines.value_or(QString());
        } else {
            text = co_await recognizeOnDevice(QByteArray::fromBase64(base64->toLatin1()));
        }
    } catch (const std::exception& e) {
        FLOG(QStringLiteral("Recognition failed: ") + QString::fromUtf8(e.what()));
        // Clearing the text sends a failure down the same path as an empty result below.
        text.clear();
    }
    if (!self) co_return false;
    if (text.trimmed().isEmpty()) {
        // Nothing to hand over or publish: the pupil tries again from here.
        dialogs.toast(kNoText);
        co_return false;
    }
    if (_mode == 1) {
        // The text travels under a key of the same name as the event type, so a listener has to
        // look up both.
        AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("type"), QStringLiteral("appendWenAnAction")},
                                                {QStringLiteral("appendWenAnAction"), text}});
        QPointer<OcrPage> page(this);
        // Closes half a second later; the guarded pointer covers a page that the user closes in
        // the meantime. The "1" is handed over as the page's result.
        platform::runLater(this, 500, [page] {
            if (!page) return;
            if (auto* nav = platform::Navigator::of(page)) nav->popPage(page, QStringLiteral("1"));
        });
        co_return true;
    }
    _jump(cropped, *base64, text);
    co_return true;
}

// Trimming first keeps leading blanks from hiding the error prefix. "AIError: timeout" is refused
// by its start, but "没有结果" only as the whole reply, so a longer answer that contains those words
// passes.
bool OcrPage::isAnswer(const QString& answer) {
    const QString trimmed = answer.trimmed();
    return !trimmed.isEmpty() && !trimmed.startsWith(QStringLiteral("AIError")) && trimmed != QStringLiteral("没有结果");
}

// Mode 2 decides before the type is looked at; otherwise both text extraction types give 1.
int OcrPage::kindFor(const QString& type, int mode) {
    if (mode == 2) return 2;
    return type == QStringLiteral("有声课本") ? 0 : 1;
}

void OcrPage::_jump(const QString& file, const QString& base64, const QString& text) {
    auto* page = new BookSurePage(base64, file, QStringLiteral("zh-CHS"), QStringLiteral("en"),
                                  Utils::process(text.split(QLatin1Char('\n'))), kindFor(_selectedType, _mode));
    if (auto* nav = platform::Navigator::of(this)) nav->open(page);
    else delete page;
}
