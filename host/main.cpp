// Process entry of ferrolux: builds the engine project from the data folder beside the
// program, creates the main window and runs the event loop until it closes.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QThreadPool>
#include <cstdio>

#include "host/engine_host_window.h"
#include "host/utils.h"
#include "host/version.h"
#include "platform/files/temporary_folder.h"

namespace {
platform::EngineProject BuildProject(const QStringList& arguments) {
    const QString data = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    platform::EngineProject project;
    project.assetsPath = QDir(data).filePath(QStringLiteral("assets"));
    project.icuDataPath = QDir(data).filePath(QStringLiteral("icudtl.dat"));
    project.aotLibraryPath = QDir(data).filePath(QStringLiteral("app.so"));
    project.entrypointArguments = CollectCommandLineArguments(arguments);
    return project;
}
}  // namespace

int main(int argc, char** argv) {
    // No console to attach and no COM apartment on Linux; see AttachDebugConsole().
    platform::dropMissingTemporaryFolder();
    QApplication::setApplicationName(QStringLiteral(FERROLUX_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(FERROLUX_VERSION));
    QApplication::setOrganizationName(QStringLiteral(FERROLUX_COMPANY));
    QApplication::setDesktopFileName(QStringLiteral("ferrolux"));
    QApplication app(argc, argv);
    // The system's font list (fontconfig's configuration, some seventy XML files, and Qt's font
    // database built from it) is read on a worker from here on, beside the loading of the
    // application library and the first frames: read when the shell lays out its first text,
    // it held that text up for as long as it took.
    QThreadPool::globalInstance()->start([] { (void)QFontDatabase::families(); });
    app.setQuitOnLastWindowClosed(false);  // only the main window's own close ends the loop
    app.setWindowIcon(QIcon(QStringLiteral(":/ferrolux/icon.svg")));

    int exitCode = 0;
    {
        EngineHostWindow window(BuildProject(QCoreApplication::arguments()));
        if (!window.CreateNativeWindow(QStringLiteral("Miravel AI Study helper"), QPoint(10, 10), QSize(1280, 720))) {
            std::fprintf(stderr, "ferrolux: %s\n",
                         qUtf8Printable(window.error().isEmpty() ? QStringLiteral("cannot create the main window")
                                                                 : window.error()));
            return 1;
        }
        window.SetQuitOnClose(true);
        exitCode = app.exec();
        (void)exitCode;  // the code carried by the quit request is not used
    }
    return 0;
}
