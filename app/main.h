#pragma once
// The application's start: the start-up sequence and the root view.
#include <QFont>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

namespace platform {
class Navigator;
}
class MainPage;

// The root view: the navigator (whose first page is the shell), the dialog overlay above
// it, the interface locale, the application theme and the optional background image.
class APP_EXPORT MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    // Builds the application view: localisation and the main page (the theme is applied from
    // construction on; the look of scroll bars and tab bars once the main page has drawn its
    // first frame).
    void run();
    // Shows why the start failed instead of the application.
    void showStartFailure(const QString& error);
    // Runs `start` once, just after this view has painted its first frame: the window shows
    // with that frame before anything of the start-up runs.
    void runAfterFirstFrame(std::function<void()> start);

    platform::Navigator* navigator() const { return _navigator; }
    MainPage* mainPage() const;

    // The locale the interface uses for `AppConfig.localLang`, whatever the system prefers:
    // zh-TW for zh_Hant, en-US for en, zh-CN otherwise.
    static QLocale localeResolution();
    // The application's text font: the Chinese font at its nominal size, emoji in colour.
    static QFont textFont();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyTheme();
    platform::Navigator* _navigator = nullptr;
    Qt::Orientation _orientation = Qt::Horizontal;
    bool _orientationLogged = false;
    std::function<void()> _afterFirstFrame;
    // The controls' style sheet waits for the shell's first frame (see run()).
    bool _controlStyleHeld = false;
};

// The start-up sequence: caches, window options, configuration, list defaults, audio,
// the theme provider; then runs the application in `root`.
APP_EXPORT QCoro::Task<> appMain(QPointer<MyApp> root);
// The process-wide defaults of every pull-to-refresh list.
APP_EXPORT void setRefreshDefaults();
// Tells the layers below the views how to make the pages they route to (the main page of
// the route back to it). Done when the root view is made.
APP_EXPORT void registerPageFactories();
