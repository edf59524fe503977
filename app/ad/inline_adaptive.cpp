#include "ad/inline_adaptive.h"

#include <QEvent>

InlineAdaptiveExample::InlineAdaptiveExample(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inlineAd"));
    setFixedSize(0, 0);
    if (QWidget* top = parent ? parent->window() : nullptr) top->installEventFilter(this);
    _checkOrientation();
}

bool InlineAdaptiveExample::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) _checkOrientation();
    return QWidget::eventFilter(watched, event);
}

void InlineAdaptiveExample::_checkOrientation() {
    const QWidget* top = window();
    // A new orientation would ask for a new ad; there is no loader, so it is only noted.
    _landscape = top && top->width() > top->height();
}
