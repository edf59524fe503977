/*
 * Draws a page of cards whose contents come from the theme provider's settings, and turns clicks
 * on them into provider updates. The title bar and scroll area are built once, while the cards are
 * thrown away and built anew by _rebuild. A click starts an action such as chooseColor or
 * pickBackground, which may wait for a dialog or picker and then hands the result to the provider.
 * The action does not touch the cards itself: the provider's signal or the theme store leads to
 * _scheduleRebuild, which queues one _rebuild. Waiting actions keep a QPointer to the page,
 * because it can be destroyed before they resume.
 */
#include "view/settings/theme_settings_page.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include <qcoro/qcorosignal.h>

#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/camera.h"
#include "platform/plugins/file_selector.h"
#include "platform/widgets/color_picker.h"
#include "providers/theme_provider.h"

namespace {

// Small line icons drawn in the given colour.
QIcon lineIcon(const QString& kind, const QColor& color, int size = 22) {
    // The pixmap holds twice the requested size in each direction, and the device pixel ratio of 2
    // lets the painter go on using logical units. For size 22 that is 44 by 44 pixels, drawn on
    // with coordinates from 0 to 22.
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // Shapes are given as fractions of the size, so they scale with it. At 22 the palette's circle
    // starts at 2.64 and is 16.72 wide, which leaves the same 2.64 margin on the far side.
    const double s = size;
    if (kind == QLatin1String("palette")) {
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        // Set only after the outline is drawn, so the big circle stays hollow and just the four
        // dots are filled.
        p.setBrush(color);
        for (QPointF c : {QPointF(0.35, 0.38), QPointF(0.55, 0.3), QPointF(0.68, 0.48), QPointF(0.36, 0.6)})
            p.drawEllipse(QPointF(c.x() * s, c.y() * s), s * 0.05, s * 0.05);
    } else if (kind == QLatin1String("photo")) {
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.18, s * 0.76, s * 0.64), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(s * 0.18, s * 0.74), QPointF(s * 0.4, s * 0.48), QPointF(s * 0.55, s * 0.64),
                                  QPointF(s * 0.66, s * 0.54), QPointF(s * 0.82, s * 0.74)}));
        p.drawEllipse(QPointF(s * 0.66, s * 0.34), s * 0.06, s * 0.06);
    } else if (kind == QLatin1String("camera")) {
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.3, s * 0.8, s * 0.52), 3, 3);
        p.drawLine(QPointF(s * 0.36, s * 0.3), QPointF(s * 0.42, s * 0.18));
        p.drawLine(QPointF(s * 0.42, s * 0.18), QPointF(s * 0.58, s * 0.18));
        p.drawLine(QPointF(s * 0.58, s * 0.18), QPointF(s * 0.64, s * 0.3));
        p.drawEllipse(QPointF(s * 0.5, s * 0.56), s * 0.15, s * 0.15);
    } else if (kind == QLatin1String("clear")) {
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
    } else if (kind == QLatin1String("refresh")) {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at 60 degrees and runs 290, ending at 350, and the 70 degree gap at the upper
        // right leaves room for the arrowhead near its start.
        p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 60 * 16, 290 * 16);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(s * 0.66, s * 0.12), QPointF(s * 0.8, s * 0.3), QPointF(s * 0.58, s * 0.32)}));
    } else if (kind == QLatin1String("back")) {
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        p.drawPolyline(QPolygonF({QPointF(s * 0.45, s * 0.25), QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.75)}));
    }
    // A kind that matches no branch gives a fully transparent icon, with no error.
    return QIcon(pm);
}

// The on/off switch.
class ToggleSwitch : public QAbstractButton {
public:
    // Being checkable makes QAbstractButton flip the state on a click and emit toggled, so this
    // class only has to paint.
    explicit ToggleSwitch(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCheckable(true);
        setFixedSize(46, 26);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? ThemeColor::colorPrimary.value() : ThemeColor::surfaceDisable.value());
        // A radius of 13 is half the fixed height of 26, which turns both ends of the track into
        // half circles.
        p.drawRoundedRect(rect(), 13, 13);
        p.setBrush(Qt::white);
        // The knob is 20 wide and keeps a margin of 3 on either side: off it starts at 3, on it
        // starts at 46 - 23 = 23 and ends at 43. These numbers depend on the fixed size set in the
        // constructor.
        p.drawEllipse(QRectF(isChecked() ? width() - 23 : 3, 3, 20, 20));
    }
};

// A rounded box of one colour with a thin light grey border.
class Swatch : public QWidget {
public:
    // The colour is fixed at construction. A changed theme colour shows up through a new swatch
    // made by the next rebuild.
    explicit Swatch(const QColor& color, QWidget* parent = nullptr) : QWidget(parent), _color(color) {
        setFixedSize(60, 60);
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
        p.setBrush(_color);
        // The half pixel inset keeps the 1 pixel border inside the widget. Centred on the very
        // edge, half of the stroke would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor _color;
};

// The background image, scaled to cover, with rounded corners.
class CoverImage : public QWidget {
public:
    // The file is decoded here, once. A path that is missing or unreadable leaves a null image,
    // which paintEvent handles.
    CoverImage(const QString& path, int height, QWidget* parent = nullptr) : QWidget(parent), _image(path) {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        // Set before the null test, so the plain placeholder gets the same rounded corners as a
        // picture.
        p.setClipPath(clip);
        if (_image.isNull()) {
            p.fillRect(rect(), ThemeColor::surface3.value());
            return;
        }
        // Scales until both sides are covered and centres the result, so the overhang gets
        // negative offsets and is clipped. An 800 by 600 image in a 400 by 150 box becomes 400 by
        // 300 and is drawn at y = (150 - 300) / 2 = -75, losing 75 at the top and at the bottom.
        const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), _image);
    }

private:
    QImage _image;
};

// An outlined button ignores the background argument and uses the text colour for its border too.
// Colours are written with their alpha, so translucent ones keep it.
QString buttonCss(const QColor& background, const QColor& text, bool outlined = false) {
    if (outlined) {
        return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 8px; "
                              "padding: 10px 14px; font-size: 15px; }")
            .arg(text.name(QColor::HexArgb));
    }
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: 10px 14px; "
                          "font-size: 15px; }")
        .arg(background.name(QColor::HexArgb), text.name(QColor::HexArgb));
}

// Takes one picture with the first camera, showing its preview until the user presses
// the shutter. Empty when the user cancels.
QCoro::Task<QString> captureFromCamera() {
    const auto camera = platform::Services::get<platform::Camera>();
    platform::CameraView* preview = camera ? camera->createView() : nullptr;
    // A missing camera service and a camera that gives no view end in the same exception, which
    // pickBackground turns into a message for the user.
    if (!preview) throw std::runtime_error("没有可用的相机");

    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("cameraPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#cameraPanel { background: #202124; border-radius: 12px; }"));
    panel->setFixedSize(520, 440);
    auto* layout = new QVBoxLayout(panel);
    // As a child of the panel, the preview is destroyed together with it.
    preview->setParent(panel);
    layout->addWidget(preview, 1);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("取消"), panel);
    auto* shoot = new QPushButton(QStringLiteral("拍照"), panel);
    row->addWidget(cancel);
    row->addWidget(shoot);
    layout->addLayout(row);

    // The name is settled before the dialog opens, with the time in milliseconds to tell one
    // session's file from another's. Pressing the shutter twice in one session asks for the same
    // file.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                         QStringLiteral("/camera_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch());
    // Becomes null once the panel is destroyed, so the handlers below never pass a dangling
    // pointer to the dialog service.
    QPointer<QWidget> guard(panel);
    QObject::connect(cancel, &QPushButton::clicked, panel, [guard] {
        if (guard) platform::DialogService::instance().dismissContent(guard, QString());
    });
    // The shutter only asks for the picture. The dialog stays open until the view answers with
    // captured or error, and that handler closes it.
    QObject::connect(shoot, &QPushButton::clicked, panel, [preview, path] { preview->capture(path); });
    QObject::connect(preview, &platform::CameraView::captured, panel, [guard](const QString& file) {
        if (guard) platform::DialogService::instance().dismissContent(guard, file);
    });
    QObject::connect(preview, &platform::CameraView::error, panel, [guard](const QString& message) {
        // The dialog has a single text result, so a failure travels in it behind the prefix
        // "error:", where a success carries the file path and a cancel an empty text.
        if (guard) platform::DialogService::instance().dismissContent(guard, QStringLiteral("error:") + message);
    });
    preview->start();
    // An empty variant also converts to an empty text, so a dialog closed without a result counts
    // as a cancel.
    const QString result = (co_await platform::DialogService::instance().show(panel)).toString();
    // The prefix is six characters long, so mid(6) leaves just the reason: "error:busy" is thrown
    // as "busy".
    if (result.startsWith(QStringLiteral("error:"))) throw std::runtime_error(result.mid(6).toStdString());
    co_return result;
}

}  // namespace

// Sends the camera source to the capture dialog and any other source to the file selector.
// Exceptions from either one pass through to whoever awaits this task.
QCoro::Task<QString> DesktopImagePicker::pickImage(ImageSource source, QWidget* context) {
    Q_UNUSED(context);
    if (source == ImageSource::camera) co_return co_await captureFromCamera();
    auto selector = platform::Services::get<platform::FileSelector>();
    if (!selector) throw std::runtime_error("没有可用的文件选择器");
    platform::FileSelectOptions options;
    options.filters = {{QStringLiteral("图片"), {"png", "jpg", "jpeg", "bmp", "gif", "webp"}}};
    // The selector and the options are locals of this coroutine, so both stay alive while the file
    // dialog is being awaited.
    co_return co_await selector->openFile(options);
}

// Builds the lasting frame, hooks up the change notices and fills in the first set of cards. The
// provider can still be null after the fallback, or be destroyed later, which is why each use of
// the pointer is preceded by a test.
ThemeSettingsPage::ThemeSettingsPage(ThemeProvider* provider, QWidget* parent)
    : QWidget(parent), _provider(provider ? provider : globalThemeProvider()), _imagePicker(new DesktopImagePicker) {
    setObjectName(QStringLiteral("themeSettingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _titleBar = new QWidget(this);
    _titleBar->setObjectName(QStringLiteral("themeTitleBar"));
    // Asks Qt to paint the style sheet background on this plain widget. The colour itself is set
    // in _rebuild, since it follows the theme.
    _titleBar->setAttribute(Qt::WA_StyledBackground);
    _titleBar->setFixedHeight(56);
    auto* bar = new QHBoxLayout(_titleBar);
    bar->setContentsMargins(8, 0, 8, 0);
    auto* back = new QToolButton(_titleBar);
    back->setIcon(lineIcon(QStringLiteral("back"), Qt::white));
    back->setIconSize(QSize(22, 22));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, [this] {
        // Outside a navigator the lookup gives null and the click does nothing.
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });
    _title = new QLabel(QStringLiteral("主题设置"), _titleBar);
    _resetButton = new QToolButton(_titleBar);
    _resetButton->setObjectName(QStringLiteral("themeReset"));
    _resetButton->setIcon(lineIcon(QStringLiteral("refresh"), Qt::white));
    _resetButton->setIconSize(QSize(22, 22));
    _resetButton->setAutoRaise(true);
    _resetButton->setToolTip(QStringLiteral("重置为默认"));
    _resetButton->setCursor(Qt::PointingHandCursor);
    // A click handler cannot await, so the coroutine is started detached, with a label naming it.
    connect(_resetButton, &QToolButton::clicked, this, [this] { platform::fireAndForget(reset(), "ThemeSettingsPage.reset"); });
    bar->addWidget(back);
    bar->addWidget(_title, 1);
    bar->addWidget(_resetButton);
    layout->addWidget(_titleBar);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area and its viewport must both be see-through, otherwise they would hide the
    // background that the page paints in its own paintEvent.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(_scroll, 1);

    // Two sources can report a change, the provider's signal here and the theme store below. Both
    // go through _scheduleRebuild, so notices that arrive together cause one rebuild.
    if (_provider) connect(_provider, &ThemeProvider::themeSettingsChanged, this, &ThemeSettingsPage::_scheduleRebuild);
    ThemeStore::bind(this, [this] { _scheduleRebuild(); });
    // Called directly and not queued, so the cards and both swatch pointers exist as soon as the
    // constructor returns.
    _rebuild();
}

ThemeSettingsPage::~ThemeSettingsPage() = default;

// Destroys the picker held so far. After a null argument pickBackground returns at once, because
// it tests the pointer first.
void ThemeSettingsPage::setImagePicker(std::unique_ptr<ImagePicker> picker) { _imagePicker = std::move(picker); }

void ThemeSettingsPage::_scheduleRebuild() {
    // Rebuilt on the next turn of the loop: the control that caused the change may still
    // be running its handler.
    if (_rebuildPending) return;
    // Later requests return early until _rebuild clears this flag, so three changes in one turn of
    // the loop build the cards once.
    _rebuildPending = true;
    // The page is the receiver of the queued call, so Qt drops the call if the page is destroyed
    // before it runs.
    QMetaObject::invokeMethod(this, [this] { _rebuild(); }, Qt::QueuedConnection);
}

// Fills the page with the theme's background colour first, then covers it with the image. Each
// early return thus leaves a plain but complete background.
void ThemeSettingsPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeColor::surfaceBg.value());
    if (!_provider) return;
    const auto settings = _provider->themeSettings();
    // A stored path is not enough: with the switch off the path is kept but not drawn here.
    if (!settings.useBackgroundImage || !settings.backgroundImagePath) return;
    // Loaded from the file at each paint, so no cached copy has to be renewed when the path
    // changes.
    const QImage image(*settings.backgroundImagePath);
    if (image.isNull()) return;
    // The same covering arithmetic as in CoverImage: a 1000 by 1000 image on a 1200 by 800 page
    // becomes 1200 by 1200 and is drawn at y = -200.
    const QSize scaled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), image);
}

// Puts a heading above the body and takes the body over as a child through the layout. The card
// itself has no parent until _rebuild adds it to the content.
QWidget* ThemeSettingsPage::_card(const QString& title, QWidget* body) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("themeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The rules go by object name, so they do not spread to nested widgets at large. The second
    // one makes direct children transparent, letting the card's rounded background show through.
    card->setStyleSheet(QStringLiteral("#themeCard { background: %1; border-radius: 12px; } #themeCard > QWidget { background: transparent; }")
                            .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, card);
    heading->setStyleSheet(QStringLiteral("QLabel { background: transparent; %1 }").arg(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css()));
    layout->addWidget(heading);
    layout->addWidget(body);
    return card;
}

// The navigation flag selects the object names and which colour the button edits. The swatch
// argument must not be null, as the new box is written through it; that box lives only until the
// next rebuild replaces the cards.
QWidget* ThemeSettingsPage::_colorCard(const QString& title, const QColor& color, bool navigation, QWidget** swatch) {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    auto* box = new Swatch(color, body);
    box->setObjectName(navigation ? QStringLiteral("navigationSwatch") : QStringLiteral("buttonSwatch"));
    *swatch = box;
    auto* choose = new QPushButton(lineIcon(QStringLiteral("palette"), Qt::white), QStringLiteral("选择颜色"), body);
    choose->setObjectName(navigation ? QStringLiteral("chooseNavigationColor") : QStringLiteral("chooseButtonColor"));
    choose->setCursor(Qt::PointingHandCursor);
    // Both colour cards style their button with the theme's button colour, the navigation card
    // included, so a new button colour is seen on each of them.
    const QColor buttonColor = _provider ? _provider->themeSettings().buttonColor : ThemeColor::colorPrimary.value();
    choose->setStyleSheet(buttonCss(buttonColor, Qt::white));
    connect(choose, &QPushButton::clicked, this,
            [this, navigation] { platform::fireAndForget(chooseColor(navigation), "ThemeSettingsPage.chooseColor"); });
    row->addWidget(box);
    row->addSpacing(16);
    row->addWidget(choose);
    row->addStretch(1);
    return _card(title, body);
}

// Without a stored image the card has just the two pick buttons. With one it gains the preview and
// switch above them and the clear button below.
QWidget* ThemeSettingsPage::_backgroundCard() {
    const auto settings = _provider ? _provider->themeSettings() : ThemeSettingsModel::defaultTheme();
    const QColor buttonColor = settings.buttonColor;
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Depends on the path and not on the switch, so turning the image off leaves the preview and
    // the switch in place to turn it on again.
    const bool hasPath = settings.backgroundImagePath.has_value();
    if (hasPath) {
        auto* preview = new CoverImage(*settings.backgroundImagePath, 150, body);
        preview->setObjectName(QStringLiteral("backgroundPreview"));
        layout->addWidget(preview);
        auto* switchRow = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("启用背景图片"), body);
        label->setStyleSheet(QStringLiteral("QLabel { background: transparent; %1 }").arg(ThemeText::body_16.withColor(ThemeColor::text1.value()).css()));
        auto* toggle = new ToggleSwitch(body);
        toggle->setObjectName(QStringLiteral("backgroundSwitch"));
        // Set before the signal is connected. The other way round, building the card with the
        // image enabled would emit toggled and send an update to the provider from within a
        // rebuild.
        toggle->setChecked(settings.useBackgroundImage);
        connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { toggleBackground(on); });
        switchRow->addWidget(label, 1);
        switchRow->addWidget(toggle);
        layout->addLayout(switchRow);
    }
    auto* buttons = new QHBoxLayout;
    auto* gallery = new QPushButton(lineIcon(QStringLiteral("photo"), Qt::white), QStringLiteral("从相册选择"), body);
    gallery->setObjectName(QStringLiteral("pickFromGallery"));
    auto* camera = new QPushButton(lineIcon(QStringLiteral("camera"), Qt::white), QStringLiteral("拍照"), body);
    camera->setObjectName(QStringLiteral("pickFromCamera"));
    for (QPushButton* b : {gallery, camera}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(buttonCss(buttonColor, Qt::white));
        buttons->addWidget(b, 1);
    }
    connect(gallery, &QPushButton::clicked, this,
            [this] { platform::fireAndForget(pickBackground(ImageSource::gallery), "ThemeSettingsPage.gallery"); });
    connect(camera, &QPushButton::clicked, this,
            [this] { platform::fireAndForget(pickBackground(ImageSource::camera), "ThemeSettingsPage.camera"); });
    layout->addLayout(buttons);
    if (hasPath) {
        const QColor red = ThemeColor::colorRed.value();
        auto* clear = new QPushButton(lineIcon(QStringLiteral("clear"), red), QStringLiteral("清除背景图片"), body);
        clear->setObjectName(QStringLiteral("clearBackground"));
        clear->setCursor(Qt::PointingHandCursor);
        // The first colour is only a filler, since the outlined style does not use it; red serves
        // as text and border.
        clear->setStyleSheet(buttonCss(Qt::transparent, red, true));
        connect(clear, &QPushButton::clicked, this, [this] { clearBackground(); });
        layout->addWidget(clear);
    }
    return _card(QStringLiteral("背景图片"), body);
}

// Shows a sample bar and a sample button in the provider's current colours. Neither is connected
// to anything, so clicking them has no effect.
QWidget* ThemeSettingsPage::_previewCard() {
    const auto settings = _provider ? _provider->themeSettings() : ThemeSettingsModel::defaultTheme();
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* bar = new QWidget(body);
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(50);
    bar->setStyleSheet(QStringLiteral("#previewBar { background: %1; border-radius: 8px; } #previewBar QLabel { background: transparent; }")
                           .arg(settings.navigationColor.name(QColor::HexArgb)));
    auto* barRow = new QHBoxLayout(bar);
    auto* arrow = new QLabel(bar);
    arrow->setPixmap(lineIcon(QStringLiteral("back"), Qt::white).pixmap(22, 22));
    auto* text = new QLabel(QStringLiteral("导航栏预览"), bar);
    text->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: white; font-size: 17px; font-weight: 600; }"));
    barRow->addWidget(arrow);
    barRow->addWidget(text, 1);
    layout->addWidget(bar);
    auto* button = new QPushButton(QStringLiteral("按钮预览"), body);
    button->setObjectName(QStringLiteral("previewButton"));
    button->setStyleSheet(buttonCss(settings.buttonColor, Qt::white));
    layout->addWidget(button);
    return _card(QStringLiteral("预览"), body);
}

// Restyles the title bar and replaces all the cards with ones made from the current settings. It
// relies on the title bar, title and scroll area already existing, so the constructor calls it
// last.
void ThemeSettingsPage::_rebuild() {
    // Cleared before the work starts, so a change reported during the rebuild queues another one
    // and is not lost.
    _rebuildPending = false;
    const auto settings = _provider ? _provider->themeSettings() : ThemeSettingsModel::defaultTheme();
    _titleBar->setStyleSheet(QStringLiteral("#themeTitleBar { background: %1; } #themeTitleBar QLabel, #themeTitleBar QToolButton { background: transparent; border: none; }").arg(settings.navigationColor.name(QColor::HexArgb)));
    _title->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: white; font-size: 20px; font-weight: 600; }"));

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("themeContent"));
    content->setStyleSheet(QStringLiteral("#themeContent { background: transparent; }"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    // Building the two colour cards also redirects the swatch pointers to the new boxes, before
    // the old content is given up below.
    layout->addWidget(_colorCard(QStringLiteral("导航栏颜色"), settings.navigationColor, true, &_navigationSwatch));
    layout->addWidget(_colorCard(QStringLiteral("按钮颜色"), settings.buttonColor, false, &_buttonSwatch));
    layout->addWidget(_backgroundCard());
    layout->addWidget(_previewCard());
    layout->addStretch(1);
    // takeWidget hands the old content back undeleted, and deleteLater removes it once control
    // returns to the event loop. Setting the new content directly would delete the old at once. On
    // the first call there is none and null is returned.
    if (QWidget* old = _scroll->takeWidget()) old->deleteLater();
    _scroll->setWidget(content);
    // The background is painted by the page and not by the content, so the page needs its own
    // repaint to show a changed image or colour.
    update();
}

QCoro::Task<> ThemeSettingsPage::reset() {
    // Turns null if the page is destroyed during the wait below, in which case the message is left
    // out.
    QPointer<ThemeSettingsPage> self(this);
    if (!_provider) co_return;
    co_await _provider->resetToDefault();
    if (self) platform::DialogService::instance().showSnackBar(QStringLiteral("已重置为默认主题"));
}

// Shows a dialog that starts at the current colour and passes the choice to the provider. Nothing
// is stored while the user is still picking.
QCoro::Task<> ThemeSettingsPage::chooseColor(bool navigation) {
    QPointer<ThemeSettingsPage> self(this);
    if (!_provider) co_return;
    const auto settings = _provider->themeSettings();
    const QColor current = navigation ? settings.navigationColor : settings.buttonColor;

    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("colorDialog"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("#colorDialog { background: %1; border-radius: 12px; }")
                              .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    dialog->setFixedSize(360, 470);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 12);
    auto* title = new QLabel(QStringLiteral("选择颜色"), dialog);
    title->setStyleSheet(QStringLiteral("QLabel { background: transparent; %1 }").arg(ThemeText::headline_20.withColor(ThemeColor::text1.value()).css()));
    layout->addWidget(title);
    auto* picker = new platform::ColorPicker(current, {QStringLiteral("主色"), QStringLiteral("强调色"), QStringLiteral("色轮")}, dialog);
    picker->setObjectName(QStringLiteral("colorPicker"));
    layout->addWidget(picker, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("colorCancel"));
    auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
    ok->setObjectName(QStringLiteral("colorOk"));
    for (QPushButton* b : {cancel, ok}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 8px 14px; %1 }")
                             .arg(ThemeText::body_bold_16.withColor(ThemeColor::colorPrimary.value()).css()));
        row->addWidget(b);
    }
    layout->addLayout(row);
    QPointer<QWidget> guard(dialog);
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard) platform::DialogService::instance().dismissContent(guard);
    });
    connect(ok, &QPushButton::clicked, dialog, [guard, picker] {
        // The colour is read at the moment of the click, while the dialog and its child picker
        // still exist, and travels out as the dialog's result.
        if (guard) platform::DialogService::instance().dismissContent(guard, picker->color());
    });

    const QVariant picked = co_await platform::DialogService::instance().show(dialog);
    // Only a result of type QColor counts as a choice; an empty variant, for one, leaves the theme
    // alone. The page is tested first because _provider is its member and must not be read once
    // the page is gone.
    if (!self || !_provider || picked.metaType().id() != QMetaType::QColor) co_return;
    const QColor color = picked.value<QColor>();
    if (navigation) {
        co_await _provider->updateNavigationColor(color);
    } else {
        co_await _provider->updateButtonColor(color);
    }
}

QCoro::Task<> ThemeSettingsPage::pickBackground(ImageSource source) {
    QPointer<ThemeSettingsPage> self(this);
    if (!_provider || !_imagePicker) co_return;
    QString path;
    try {
        // The try block covers the picking alone. If storing the image fails further down, the
        // exception leaves through this task and brings up no message here.
        path = co_await _imagePicker->pickImage(source, this);
    } catch (const std::exception& e) {
        // The reason is appended to a lead chosen by source, so a camera failure "busy" reads
        // "拍照失败: busy". It is decoded as UTF-8, the encoding toStdString gave it when it was
        // thrown.
        if (self)
            platform::DialogService::instance().showSnackBar(
                (source == ImageSource::gallery ? QStringLiteral("选择图片失败: ") : QStringLiteral("拍照失败: ")) +
                QString::fromUtf8(e.what()));
        co_return;
    }
    // An empty path means the user cancelled, so the method ends without a message and keeps the
    // present background.
    if (!self || path.isEmpty() || !_provider) co_return;
    co_await _provider->updateBackgroundImage(path);
    if (self) platform::DialogService::instance().showSnackBar(QStringLiteral("背景图片已更新"));
}

// Reached from the switch's toggled signal with its new state. The update runs detached, so the
// method returns before it has necessarily finished.
void ThemeSettingsPage::toggleBackground(bool enabled) {
    if (_provider) platform::fireAndForget(_provider->toggleBackgroundImage(enabled), "ThemeSettingsPage.toggle");
}

void ThemeSettingsPage::clearBackground() {
    if (!_provider) return;
    // Started without waiting, and the message follows at once. By contrast, reset and
    // pickBackground show theirs only after the provider's task has completed.
    platform::fireAndForget(_provider->clearBackgroundImage(), "ThemeSettingsPage.clear");
    platform::DialogService::instance().showSnackBar(QStringLiteral("已清除背景图片"));
}
