#pragma once
// Owns an engine and the view that shows the application.
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/engine/engine.h"
#include "platform/export.h"

namespace platform {

// The engine's view: holds the application's root widget and reports drawn frames.
class FERROLUX_PLATFORM_EXPORT EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);
    void setContent(QWidget* root);
    QWidget* content() const { return _content; }

    // Calls `callback` once, after the next frame has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    // Produces a frame even when nothing changed (renders the view off screen when hidden).
    void forceRedraw();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void frameDrawn();
    QPointer<QWidget> _content;
    std::function<void()> _nextFrame;
    bool _redrawQueued = false;
};

class FERROLUX_PLATFORM_EXPORT ViewController {
public:
    // Creates the engine (loading the application library) and a view of the given size.
    // `engine()` is null when the library could not be loaded; `error()` says why.
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();

    Engine* engine() const { return _engine.get(); }
    EngineView* view() const { return _view.data(); }
    const QString& error() const { return _error; }

    // Runs the application's entry point and puts its root widget into the view.
    bool runApplication();

    void forceRedraw();

private:
    std::unique_ptr<Engine> _engine;
    QPointer<EngineView> _view;
    QString _error;
};

}  // namespace platform
