#pragma once
// The sheet of actions on one work, opened from the reader's more button: edit, quote the
// text, move, quote the work (role 1), delete, mark learnt or not, like us, download the
// audio, print. Delete, the learnt mark, saving an edit and the download run here; the
// others, and what follows a delete or a mark, are the reader's callbacks.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"
#include "models/text_model.h"

class QGridLayout;

class APP_EXPORT ActionDialog : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    struct Callbacks {
        Callback onQuoteWork, onMarked, onQuoteText, onDeleted, onMove, onPrint;
    };

    ActionDialog(const AllWork& work, Callbacks callbacks, QWidget* parent = nullptr);

    // {"title", "icon"} of the shown items, in order.
    const QList<QMap<QString, QString>>& items() const { return _items; }
    bool isAudioBook() const { return _isAudioBook; }
    // The sheet's own copy of the work.
    const AllWork& work() const { return _work; }

    // The action of the item with that title.
    QCoro::Task<> _action(QString title);
    // The editor's save: applies the edit to a copy of the work and saves it.
    QCoro::Task<> saveEdit(TextModel model);
    QCoro::Task<> _download();
    void onInterAdsFail();

    // The edited work and whether the voice must be made again.
    static std::pair<AllWork, bool> applyEdit(const AllWork& work, const TextModel& model);
    // The audio a download fetches for a work: (server file name, language); nothing when
    // the work names no audio.
    static std::optional<std::pair<QString, QString>> audioToFetch(const AllWork& work);
    // The address of a server audio file, every path segment encoded.
    static QString audioAddress(const QString& fileName);
    static bool audioBookCategory(const std::optional<QString>& category);

    // The editor opened by "编辑作品" (while shown).
    QWidget* editor() const { return _editor; }

private:
    void _fillItems();
    void _close();
    // Saves an edited work; on success announces it and closes the editor.
    static QCoro::Task<> _saveWork(AllWork edited, bool regenerate, QPointer<QWidget> editor);

    AllWork _work;
    Callbacks _callbacks;
    QList<QMap<QString, QString>> _items;
    bool _isAudioBook = false;
    int _pendingAdAction = -1;
    QWidget* _panel = nullptr;
    QGridLayout* _grid = nullptr;
    QPointer<QWidget> _editor;
};
