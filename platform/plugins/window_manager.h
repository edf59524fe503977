#pragma once
// Control of the application's top-level window (the engine's host window).
#include <QPoint>
#include <QSize>
#include <QString>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT WindowManager {
public:
    virtual ~WindowManager() = default;
    // Every call does nothing (or answers an empty value) when there is no host window.
    virtual void setTitle(const QString& title) = 0;
    virtual QString title() const = 0;
    virtual void setSize(const QSize& size) = 0;          // logical pixels, frame excluded
    virtual QSize size() const = 0;
    virtual void setMinimumSize(const QSize& size) = 0;
    virtual void center() = 0;                            // on its current screen's available area
    virtual void setPosition(const QPoint& topLeft) = 0;
    virtual QPoint position() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isFocused() const = 0;
    virtual bool isVisible() const = 0;
};

}  // namespace platform
