#pragma once
// The Qt-backed implementations of the platform services, registered by the host's plug-ins.
// Those that need the large media, speech and print libraries are in the separately loaded
// library (on_demand/qt_on_demand_services.h).
#include <QPointer>
#include <memory>

#include "platform/export.h"
#include "platform/plugins/connectivity.h"
#include "platform/plugins/file_selector.h"
#include "platform/plugins/screen_info.h"
#include "platform/plugins/share.h"
#include "platform/plugins/speech_recognition.h"
#include "platform/plugins/url_launcher.h"
#include "platform/plugins/window_manager.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT QtConnectivity : public Connectivity {
    Q_OBJECT
public:
    explicit QtConnectivity(QObject* parent = nullptr);
    bool isOnline() const override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // Loads the system's network-state backend on first use, not while the program starts.
    bool ensureBackend() const;
    mutable bool _tried = false;
    mutable bool _hasBackend = false;
};

class FERROLUX_PLATFORM_EXPORT QtFileSelector : public FileSelector {
public:
    QCoro::Task<QString> openFile(FileSelectOptions options) override;
    QCoro::Task<QStringList> openFiles(FileSelectOptions options) override;
    QCoro::Task<QString> savePath(FileSelectOptions options, QString suggestedName) override;
    QCoro::Task<QString> pickFolder(FileSelectOptions options) override;

    // "PDF documents (*.pdf);;Images (*.png *.jpg)"; exposed for the dialogs and tests.
    static QString nameFilters(const std::vector<FileTypeFilter>& filters);
};

class FERROLUX_PLATFORM_EXPORT QtScreenInfo : public ScreenInfo {
public:
    std::vector<ScreenDescription> screens() const override;
    ScreenDescription primary() const override;
    QPoint cursorPosition() const override;
};

class FERROLUX_PLATFORM_EXPORT QtShare : public Share {
public:
    Result shareText(const QString& text, const QString& subject = {}) override;
    Result shareFiles(const QStringList& paths, const QString& text = {}) override;
};

// No offline recogniser is available to Qt on this desktop: `available()` is false and
// `listen` reports why instead of producing results.
class FERROLUX_PLATFORM_EXPORT UnavailableSpeechRecognition : public SpeechRecognition {
    Q_OBJECT
public:
    using SpeechRecognition::SpeechRecognition;
    bool available() const override { return false; }
    QString unavailableReason() const override;
    bool listen(const ListenOptions& options) override;
    void stop() override {}
    void cancel() override {}
    bool isListening() const override { return false; }
};

class FERROLUX_PLATFORM_EXPORT QtUrlLauncher : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) const override;
    bool launch(const QUrl& url) override;
};

class FERROLUX_PLATFORM_EXPORT QtWindowManager : public WindowManager {
public:
    void setTitle(const QString& title) override;
    QString title() const override;
    void setSize(const QSize& size) override;
    QSize size() const override;
    void setMinimumSize(const QSize& size) override;
    void center() override;
    void setPosition(const QPoint& topLeft) override;
    QPoint position() const override;
    void show() override;
    void hide() override;
    void focus() override;
    bool isFocused() const override;
    bool isVisible() const override;
};

}  // namespace platform
