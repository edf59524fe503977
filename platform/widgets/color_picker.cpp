/*
 * Builds a colour chooser with pages of fixed swatches, a hue and saturation wheel with a
 * brightness slider, and a footer showing the current colour and its hex code. Swatch clicks,
 * wheel drags and slider moves all end in _pick, which stores the colour, hands it to the wheel,
 * refreshes the other controls and emits colorChanged. setColor does the same silently, so a
 * caller can set a colour without hearing it back. The wheel draws its disc into a cached image
 * that depends only on widget size and brightness, and paints the marker over it.
 */
#include "platform/widgets/color_picker.h"

#include <QConicalGradient>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace platform {

namespace {

// A round swatch button; shows a check mark when it holds the current colour.
class Swatch : public QToolButton {
public:
    Swatch(const QColor& color, QWidget* parent) : QToolButton(parent), _color(color) {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setToolTip(color.name(QColor::HexRgb).toUpper());
        // A click toggles a checkable button by itself, so clicking the current swatch would clear
        // its mark; the _refresh that follows every pick sets it again.
        setCheckable(true);
        setAutoRaise(true);
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.setBrush(_color);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        if (isChecked()) {
            // The check mark contrasts with the fill: yellow FFEB3B has a grey level of 214 and
            // gets a black mark, indigo 3F51B5 has 90 and gets a white one.
            const bool light = qGray(_color.rgb()) > 160;
            QPen pen(light ? Qt::black : Qt::white, 2.6);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            const QPointF c = QRectF(rect()).center();
            p.drawPolyline(QPolygonF({c + QPointF(-7, 0), c + QPointF(-2, 5), c + QPointF(8, -6)}));
        }
    }

private:
    QColor _color;
};

}  // namespace

ColorWheel::ColorWheel(QWidget* parent) : QWidget(parent) {
    setMinimumSize(160, 160);
    setCursor(Qt::CrossCursor);
}

// The largest centred square that leaves 4 pixels on the tighter side: a 160 by 160 widget gives a
// 152 pixel disc at (4, 4). Drawing and hit testing both use it, so they agree.
QRectF ColorWheel::_disc() const {
    const double side = std::min(width(), height()) - 8.0;
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

void ColorWheel::setColor(const QColor& color) {
    _color = color.toHsv();
    _renderDisc();
    update();
}

// Angle gives the hue and distance from the centre the saturation, while the value comes from the
// current colour. With a radius of 76, a point 38 pixels straight above the centre gives hue 90
// and saturation 0.5. Points outside the disc are clamped to the rim, so a drag may leave it.
QColor ColorWheel::colorAt(const QPointF& position) const {
    const QRectF disc = _disc();
    const QPointF d = position - disc.center();
    const double radius = disc.width() / 2;
    const double distance = std::min(std::hypot(d.x(), d.y()), radius);
    // Widget y grows downwards, so it is negated to make hues run counter-clockwise, as the
    // conical gradient does.
    double hue = std::atan2(-d.y(), d.x()) * 180.0 / M_PI;
    if (hue < 0) hue += 360;
    const double saturation = radius > 0 ? distance / radius : 0;
    return QColor::fromHsvF(float(std::fmod(hue, 360.0) / 360.0), float(saturation), float(_color.valueF()));
}

// Must run again whenever the size or the value changes, since both are baked into the image.
void ColorWheel::_renderDisc() {
    const QRectF disc = _disc();
    if (disc.width() <= 0) return;
    _cache = QImage(disc.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    _cache.fill(Qt::transparent);
    QPainter p(&_cache);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), disc.size());
    QConicalGradient hues(r.center(), 0);
    // Seven stops, the last repeating hue 0, so the gradient closes without a seam.
    for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, QColor::fromHsvF(float(i % 6) / 6.0f, 1, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(hues);
    p.drawEllipse(r);
    QRadialGradient white(r.center(), r.width() / 2);
    // White fades from opaque at the centre to clear at the rim, which stands for saturation from
    // 0 to 1.
    white.setColorAt(0, Qt::white);
    white.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(white);
    p.drawEllipse(r);
    // Darken by the value.
    p.setBrush(QColor(0, 0, 0, int(255 * (1.0 - _color.valueF()))));
    p.drawEllipse(r);
}

void ColorWheel::resizeEvent(QResizeEvent*) { _renderDisc(); }

void ColorWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = _disc();
    p.drawImage(disc.topLeft(), _cache);
    // The marker of the current hue and saturation.
    const double radius = disc.width() / 2;
    // Greys have no hue and report a negative one; 0 is used instead, and their zero saturation
    // puts the marker at the centre anyway.
    const double angle = (_color.hsvHueF() < 0 ? 0 : _color.hsvHueF()) * 2 * M_PI;
    const QPointF at = disc.center() + QPointF(std::cos(angle), -std::sin(angle)) * radius * _color.hsvSaturationF();
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(_color);
    p.drawEllipse(at, 8, 8);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at, 9.5, 9.5);
}

void ColorWheel::mousePressEvent(QMouseEvent* event) {
    // colorAt keeps the value, so the cached disc still fits and only the marker has to move.
    _color = colorAt(event->position()).toHsv();
    update();
    Q_EMIT colorPicked(_color);
}

void ColorWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    mousePressEvent(event);
}

const QList<QColor>& ColorPicker::primaryColors() {
    // Built once on first use, so the returned reference stays valid for later callers.
    static const QList<QColor> colors = [] {
        QList<QColor> out;
        for (QRgb c : {0xFFF44336u, 0xFFE91E63u, 0xFF9C27B0u, 0xFF673AB7u, 0xFF3F51B5u, 0xFF2196F3u, 0xFF03A9F4u,
                       0xFF00BCD4u, 0xFF009688u, 0xFF4CAF50u, 0xFF8BC34Au, 0xFFCDDC39u, 0xFFFFEB3Bu, 0xFFFFC107u,
                       0xFFFF9800u, 0xFFFF5722u, 0xFF795548u, 0xFF9E9E9Eu, 0xFF607D8Bu, 0xFF000000u})
            out.append(QColor::fromRgba(c));
        return out;
    }();
    return colors;
}

const QList<QColor>& ColorPicker::accentColors() {
    static const QList<QColor> colors = [] {
        QList<QColor> out;
        for (QRgb c : {0xFFFF5252u, 0xFFFF4081u, 0xFFE040FBu, 0xFF7C4DFFu, 0xFF536DFEu, 0xFF448AFFu, 0xFF40C4FFu,
                       0xFF18FFFFu, 0xFF64FFDAu, 0xFF69F0AEu, 0xFFB2FF59u, 0xFFEEFF41u, 0xFFFFFF00u, 0xFFFFD740u,
                       0xFFFFAB40u, 0xFFFF6E40u})
            out.append(QColor::fromRgba(c));
        return out;
    }();
    return colors;
}

ColorPicker::ColorPicker(const QColor& initial, const QStringList& pageTitles, QWidget* parent)
    : QWidget(parent), _color(initial) {
    // Titles are taken only as a full set of three; any other count falls back to all the
    // defaults.
    const QStringList titles = pageTitles.size() == 3 ? pageTitles
                                                      : QStringList{QStringLiteral("Primary"), QStringLiteral("Accent"),
                                                                    QStringLiteral("Wheel")};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QTabWidget(this);
    _pages->addTab(_swatchPage(primaryColors()), titles[0]);
    _pages->addTab(_swatchPage(accentColors()), titles[1]);

    auto* wheelPage = new QWidget;
    auto* wheelLayout = new QVBoxLayout(wheelPage);
    _wheel = new ColorWheel(wheelPage);
    _value = new QSlider(Qt::Horizontal, wheelPage);
    _value->setRange(0, 255);
    _value->setObjectName(QStringLiteral("valueSlider"));
    wheelLayout->addWidget(_wheel, 1);
    wheelLayout->addWidget(_value);
    _pages->addTab(wheelPage, titles[2]);
    layout->addWidget(_pages, 1);

    auto* footer = new QHBoxLayout;
    _preview = new QLabel(this);
    _preview->setFixedSize(36, 24);
    _hex = new QLabel(this);
    footer->addWidget(_preview);
    footer->addWidget(_hex, 1);
    layout->addLayout(footer);

    connect(_wheel, &ColorWheel::colorPicked, this, [this](const QColor& c) { _pick(c, true); });
    connect(_value, &QSlider::valueChanged, this, [this](int v) {
        const QColor hsv = _color.toHsv();
        // Skips a slider position the colour already has, so no needless colorChanged goes out.
        if (hsv.value() == v) return;
        // fromHsv needs a real hue, so greys get 0. The result stays in HSV form, so hue and
        // saturation survive dragging the slider down to 0 and back.
        _pick(QColor::fromHsv(hsv.hsvHue() < 0 ? 0 : hsv.hsvHue(), hsv.hsvSaturation(), v, hsv.alpha()), true);
    });
    _wheel->setColor(_color);
    _refresh();
}

QWidget* ColorPicker::_swatchPage(const QList<QColor>& colors) {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setSpacing(6);
    const int columns = 5;
    for (int i = 0; i < colors.size(); ++i) {
        auto* swatch = new Swatch(colors[i], page);
        // The colour is captured by value because the list is only a reference and may be gone
        // when the click comes.
        connect(swatch, &QToolButton::clicked, this, [this, c = colors[i]] { _pick(c); });
        // Fills row by row: index 7 lands in row 1, column 2.
        grid->addWidget(swatch, i / columns, i % columns);
        _swatches.append(swatch);
    }
    // An empty stretching row below the last one takes the spare height and keeps the swatches
    // together at the top.
    grid->setRowStretch(grid->rowCount(), 1);
    return page;
}

int ColorPicker::addSwatchPage(const QList<QColor>& colors, const QString& title) {
    const int index = _pages->addTab(_swatchPage(colors), title);
    // Lets the new swatches show their check mark at once if one matches the current colour.
    _refresh();
    return index;
}

void ColorPicker::setColor(const QColor& color) {
    _color = color;
    _wheel->setColor(color);
    _refresh();
}

void ColorPicker::_pick(const QColor& color, bool fromWheel) {
    _color = color;
    Q_UNUSED(fromWheel);
    _wheel->setColor(color);
    _refresh();
    Q_EMIT colorChanged(_color);
}

void ColorPicker::_refresh() {
    for (QWidget* w : _swatches) {
        auto* s = static_cast<Swatch*>(w);
        // Compares packed RGBA values, because QColor equality also looks at the colour model and
        // an HSV colour from the wheel would never equal an RGB swatch.
        s->setChecked(s->color().rgba() == _color.rgba());
        s->update();
    }
    // Keeps setValue from sending valueChanged back into the slider handler while the controls are
    // being synchronised.
    const QSignalBlocker block(_value);
    _value->setValue(_color.toHsv().value());
    _preview->setStyleSheet(QStringLiteral("background:%1; border:1px solid #ccc; border-radius:4px;")
                                .arg(_color.name(QColor::HexArgb)));
    _hex->setText(_color.name(QColor::HexArgb).toUpper());
}

}  // namespace platform
