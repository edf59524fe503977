#pragma once
// The program's top-level window: placed by the screen's scale, following the desktop's
// light or dark appearance, hosting one child view that always fills its client area,
// and handing every window event to a virtual handler.
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

class NativeWindow : public QObject {
    Q_OBJECT
public:
    NativeWindow();
    ~NativeWindow() override;

    // Creates the (hidden) window; destroys one created before. Origin and size are
    // logical pixels. Returns OnCreate()'s answer.
    bool CreateNativeWindow(const QString& title, QPoint origin, QSize size);
    void DestroyNativeWindow();

    QRect ClientArea() const;
    void EmbedChildView(QWidget* child);
    void SetQuitOnClose(bool quitOnClose) { _quitOnClose = quitOnClose; }
    bool ShowMainWindow();

    QWidget* window() const { return _window.data(); }
    QWidget* child() const { return _child.data(); }

    // Applies the desktop's colour scheme to the window (dark or light hint).
    // `prefersDark` empty: the desktop said nothing, the window is left as it is.
    static void ApplyColorScheme(QWidget* window, std::optional<bool> prefersDark);
    // Asks the desktop (freedesktop appearance portal); empty when it does not answer.
    static std::optional<bool> QueryDesktopPrefersDark();
    // Asks the portal without waiting and applies its answer to the window when it comes.
    void ApplySystemTheme();

    static int liveWindowCount();

protected:
    // Every event of the window; true when handled (the window then sees nothing of it).
    virtual bool HandleWindowMessage(QEvent* event);
    virtual bool OnCreate() { return true; }
    virtual void OnWindowDestroyed() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void fitChild();
    void windowDestroyed();

    bool _quitOnClose = false;
    QPointer<QWidget> _window;
    QPointer<QWidget> _child;
};
