/*
 * Renders an SVG asset into the button's icon at a fixed side and in one colour. The constructor,
 * `setAsset` and `setColor` store what they are given and then call `_render`, which replaces the
 * icon.
 */
#include "widget/svg_icon_button.h"

#include "platform/assets/assets.h"
#include "platform/widgets/svg_icon.h"

SvgIconButton::SvgIconButton(const QString& asset, int size, const QColor& color, QWidget* parent)
    : QToolButton(parent), _asset(asset), _size(size), _color(color) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(size, size));
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
    _render();
}

void SvgIconButton::setAsset(const QString& asset) {
    // The same asset would give the same icon, so the render is skipped.
    if (asset == _asset) return;
    _asset = asset;
    _render();
}

void SvgIconButton::setColor(const QColor& color) {
    _color = color;
    _render();
}

void SvgIconButton::_render() {
    const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    setIcon(QIcon(platform::SvgIcon::render(platform::Assets::path(_asset), QSize(_size, _size), _color, ratio)));
}
