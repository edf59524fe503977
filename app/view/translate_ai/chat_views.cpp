/*
 * Builds the text views, icon buttons and spinner that the tutor's screens put together. The free
 * functions configure a widget and hand it back; they keep nothing. Colours and sizes are baked in
 * when a view is built, so a theme change reaches it only when its owner builds or tints it again.
 * The spinner alone has running state, an angle that its timer moves on.
 */
#include "view/translate_ai/chat_views.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/assets/assets.h"
#include "platform/widgets/lottie_view.h"
#include "platform/widgets/svg_icon.h"

QString chatText(QString (S::*accessor)() const, const QString& chinese) {
    return S::hasCurrent() ? (S::current().*accessor)() : chinese;
}

QWidget* buildAnswerView(const QString& text, double fontSize, const QColor& background, const QColor& textColor,
                         QWidget* parent) {
    // Plain text format keeps any markup in an answer visible as typed instead of letting the
    // label interpret it.
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("answerText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(text);
    // The first arg() fills %1, the two-argument one then %2 and %3. HexArgb keeps the alpha of
    // both colours; a background of alpha 0 is written as the keyword instead.
    label->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; color: %2; background: %3; }")
                             .arg(fontSize)
                             .arg(textColor.name(QColor::HexArgb), background.alpha() == 0 ? QStringLiteral("transparent")
                                                                                           : background.name(QColor::HexArgb)));
    return label;
}

SmallSpinner::SmallSpinner(int size, const QColor& color, QWidget* parent) : QWidget(parent), _color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    // 12 degrees every 30 ms make a full turn in 30 ticks, about 0.9 s.
    _timer.setInterval(30);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 12) % 360;
        update();
    });
}

// The timer runs only while the spinner is shown, so a hidden one causes no repaints.
void SmallSpinner::showEvent(QShowEvent*) { _timer.start(); }
void SmallSpinner::hideEvent(QHideEvent*) { _timer.stop(); }

void SmallSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // For a size of 16 the pen is 2 wide and the arc lies in a 12 by 12 square; insetting by the
    // whole pen width keeps the round stroke inside the widget.
    const int pen = std::max(2, width() / 8);
    const QRectF arc = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(_color, pen, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise; the negated start angle makes
    // the arc turn clockwise, and 270 degrees leave a quarter open.
    p.drawArc(arc, -_angle * 16, 270 * 16);
}

void tintIconButton(QPushButton* button, const QString& assetPath, int iconSize, const QColor& color) {
    // Rendering at the button's own pixel ratio keeps the icon sharp on scaled screens.
    const qreal ratio = button->devicePixelRatioF();
    QPixmap pixmap = platform::SvgIcon::render(platform::Assets::path(assetPath), QSize(iconSize, iconSize), color, ratio);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(iconSize, iconSize));
}

QPushButton* makeIconButton(const QString& assetPath, int iconSize, const QColor& color, const QString& objectName,
                            QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(iconSize + 12, iconSize + 12);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    tintIconButton(button, assetPath, iconSize, color);
    return button;
}

QPushButton* makeSoundButton(int animationSize, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // Small animations get a wider rim to press: 20 gives a 32 pixel button, 24 gives 28.
    const int margin = animationSize < 24 ? 6 : 2;
    button->setFixedSize(animationSize + 2 * margin, animationSize + 2 * margin);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* sound = new platform::LottieView(button);
    // Without this the animation on top would take the clicks meant for the button.
    sound->setAttribute(Qt::WA_TransparentForMouseEvents);
    sound->setGeometry(margin, margin, animationSize, animationSize);
    sound->load(platform::Assets::path(QStringLiteral("assets/lottie/sound.json")));
    return button;
}

void stylePrimaryButton(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    // The radius of 22 in the style is half this height and makes the ends round; change both
    // together.
    button->setFixedHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; %2 }")
                              .arg(ThemeColor::colorPrimary.value().name(), ThemeText::body_bold_16.style().css()));
}
