#pragma once
// The one dialog service of the application: toasts, one loading overlay, dialogs (with an
// optional tag, dismissed by tag or as the topmost), bottom sheets and snack bars, drawn on
// an overlay above the whole application view.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/export.h"
#include "platform/navigator/route_result.h"

class QLabel;
class QTimer;

namespace platform {

enum class DialogAlignment { Center, Bottom, Top };

// Options of a dialog. Not an aggregate on purpose (see RouteOptions): made with setters,
//   DialogService::instance().show(card, DialogOptions().withTag("AIDialog").maskDismiss(false));
struct FERROLUX_PLATFORM_EXPORT DialogOptions {
    DialogOptions() {}
    // Dialogs with a tag can be dismissed by it; a second dialog with the same tag is
    // shown beside the first (dismissTag closes the topmost one with the tag).
    QString tag = QString();
    // A tap on the mask (outside the content) closes the dialog with an empty value.
    bool clickMaskDismiss = true;
    // Escape closes the dialog with an empty value.
    bool backDismiss = true;
    QColor maskColor = QColor(0, 0, 0, 0x73);
    DialogAlignment alignment = DialogAlignment::Center;
    // Entry animation; bottom sheets slide up.
    int animationMs = 200;

    DialogOptions& withTag(const QString& value) { tag = value; return *this; }
    DialogOptions& maskDismiss(bool value) { clickMaskDismiss = value; return *this; }
    DialogOptions& backDismissible(bool value) { backDismiss = value; return *this; }
    DialogOptions& withMaskColor(const QColor& value) { maskColor = value; return *this; }
    DialogOptions& aligned(DialogAlignment value) { alignment = value; return *this; }
    DialogOptions& withAnimation(int ms) { animationMs = ms; return *this; }
};

class FERROLUX_PLATFORM_EXPORT DialogService : public QObject {
    Q_OBJECT
public:
    static DialogService& instance();

    // The widget the overlay covers (the application's root view). Without one, the active
    // window is used; with no window at all, nothing is drawn (toasts still last their time).
    void install(QWidget* host);
    QWidget* host() const;

    // Shows `message` for `durationMs`; completes when the toast is gone.
    QCoro::Task<> showToast(const QString& message, int durationMs = 2000);
    // The same, not awaited.
    void toast(const QString& message, int durationMs = 2000);
    QString currentToast() const;

    // The one loading overlay: blocks the input below it and shows `text` under a spinner.
    // Showing it again while shown only changes the text.
    void showLoading(const QString& text = QString());
    void dismissLoading();
    bool isLoading() const;
    QString loadingText() const;

    // Shows `content` (the service takes ownership) over a mask; completes with the value
    // it is dismissed with (an empty value for the mask, Escape, or a dismiss without one).
    // (Overloads rather than default arguments: see RouteOptions.)
    QCoro::Task<QVariant> show(QWidget* content, DialogOptions options);
    QCoro::Task<QVariant> show(QWidget* content);
    // The same, not awaited.
    void open(QWidget* content, DialogOptions options);
    void open(QWidget* content);
    QCoro::Task<QVariant> showBottomSheet(QWidget* content, DialogOptions options);
    QCoro::Task<QVariant> showBottomSheet(QWidget* content);

    // Closes the topmost dialog; false when none is shown.
    bool dismiss(const QVariant& result = {});
    // Closes the topmost dialog with `tag`; false when none has it.
    bool dismissTag(const QString& tag, const QVariant& result = {});
    // Closes the dialog showing `content` (for a dialog's own buttons).
    bool dismissContent(const QWidget* content, const QVariant& result = {});
    bool isShown(const QString& tag) const;
    int dialogCount() const;
    QWidget* topDialog() const;

    // A bar along the bottom edge for `durationMs`; a new one replaces the shown one.
    void showSnackBar(const QString& text, int durationMs = 4000);
    QString currentSnackBar() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DialogService();
    struct Entry {
        QPointer<QWidget> layer;
        QPointer<QWidget> content;
        DialogOptions options;
        RouteResult result;
    };
    QWidget* _target() const;
    void _restack();
    void _layout();
    void _layoutEntry(const Entry& entry);
    RouteResult _open(QWidget* content, const DialogOptions& options);
    void _closeAt(size_t index, const QVariant& result);
    void _onLayerGone(QObject* layer);

    QPointer<QWidget> _host;
    std::vector<Entry> _dialogs;
    QPointer<QWidget> _loading;
    QPointer<QLabel> _loadingLabel;
    QPointer<QLabel> _toast;
    QPointer<QTimer> _toastTimer;
    QPointer<QLabel> _snackBar;
    QPointer<QTimer> _snackTimer;
    QPointer<QWidget> _overlayParent;

    friend class DialogLayer;
};

}  // namespace platform
