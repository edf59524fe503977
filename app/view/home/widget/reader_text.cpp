/*
 * Makes the reader's text label and icon buttons and paints a sheet's background. The two makers
 * style their widget once from the colours passed in, while the sheet reads the theme's colour at
 * each paint.
 */
#include "view/home/widget/reader_text.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/assets/assets.h"
#include "platform/widgets/svg_icon.h"

// The text is set as plain text, so markdown signs appear as typed. An invalid background colour
// means transparent.
QWidget* ReaderText::markdownView(const QString& text, int fontSize, const QColor& color, const QColor& background,
                                  QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("readerMarkdown"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; color: %2; background: %3; }")
                             .arg(fontSize)
                             .arg(color.name(QColor::HexArgb),
                                  background.isValid() ? background.name(QColor::HexArgb) : QStringLiteral("transparent")));
    return label;
}

QToolButton* ReaderText::iconButton(const QString& asset, int size, const QColor& color, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(size, size));
    QPixmap picture;
    // An SVG is rendered in the given colour, at scale 2.0; other pictures are loaded as they are
    // and ignore the colour.
    if (asset.endsWith(QStringLiteral(".svg"))) {
        picture = platform::SvgIcon::render(platform::Assets::path(asset), QSize(size, size), color, 2.0);
    } else {
        picture = QPixmap(platform::Assets::path(asset));
    }
    button->setIcon(QIcon(picture));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
    return button;
}

void SheetPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape reaches 12 pixels below the widget, as far as the corner radius, so the lower
    // curves are cut off: the top corners are round and the bottom ones square.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 12), 12, 12);
    p.fillPath(path, ThemeColor::surface1.value());
}
