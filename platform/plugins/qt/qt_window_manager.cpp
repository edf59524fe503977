/*
 * Forwards window calls to the widget that the current engine gives as its host window. The widget
 * is looked up again on each call and not stored, so no pointer here can outlive the window.
 */
#include <QScreen>
#include <QWidget>

#include "platform/engine/engine.h"
#include "platform/plugins/qt/qt_services.h"

namespace platform {

namespace {
QWidget* host() {
    Engine* e = Engine::current();
    return e ? e->hostWindow() : nullptr;
}
}  // namespace

void QtWindowManager::setTitle(const QString& title) {
    if (QWidget* w = host()) w->setWindowTitle(title);
}
QString QtWindowManager::title() const { return host() ? host()->windowTitle() : QString(); }
void QtWindowManager::setSize(const QSize& size) {
    // An invalid size, one with a negative side, is ignored.
    if (QWidget* w = host(); w && size.isValid()) w->resize(size);
}
QSize QtWindowManager::size() const { return host() ? host()->size() : QSize(); }
void QtWindowManager::setMinimumSize(const QSize& size) {
    // Negative sides are raised to zero: (-1, 200) becomes (0, 200).
    if (QWidget* w = host()) w->setMinimumSize(size.expandedTo(QSize(0, 0)));
}
void QtWindowManager::center() {
    QWidget* w = host();
    if (!w) return;
    QScreen* screen = w->screen();
    if (!screen) return;
    // The frame includes title bar and borders, and move() places the frame's corner, so the
    // decorated window is centred.
    QRect frame = w->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}
void QtWindowManager::setPosition(const QPoint& topLeft) {
    if (QWidget* w = host()) w->move(topLeft);
}
QPoint QtWindowManager::position() const { return host() ? host()->pos() : QPoint(); }
void QtWindowManager::show() {
    if (QWidget* w = host()) w->show();
}
void QtWindowManager::hide() {
    if (QWidget* w = host()) w->hide();
}
void QtWindowManager::focus() {
    if (QWidget* w = host()) {
        // Raising alone would leave a minimised window minimised.
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
    }
}
bool QtWindowManager::isFocused() const { return host() && host()->isActiveWindow(); }
bool QtWindowManager::isVisible() const { return host() && host()->isVisible(); }

}  // namespace platform
