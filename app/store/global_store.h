#pragma once
// The one process-wide store (not observable): batched thumbs-up taps, the grade and
// subject lists a HomeStore loaded last, and the one TTSRequestStore.
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/id_name.h"

class QTimer;
class TTSRequestStore;

class APP_EXPORT GlobalStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kLikeQuietMs = 200;
    static constexpr int kDoneDelayMs = 400;

    static GlobalStore& getInstance();

    // The lists most recently loaded by any HomeStore (shared, not copied).
    QList<IdNameModel> gradeList;
    QList<IdNameModel> subjectList;

    TTSRequestStore* ttsRequestStore() const { return _ttsRequestStore; }

    // Without `count`: one like for `workId`. Taps are counted per work and sent as one
    // batch 200 ms after that work's last tap, with that tap's callbacks; `onDone` runs
    // 400 ms after the batch is sent, `onSuccess` gets the batch's count. Taps made while
    // a batch is under way start the next batch.
    // With `count` (its value is not used): removes the work from the public square at
    // once; success calls `onSuccess(0)`, a failure does nothing.
    void thumbupsAction(qint64 workId, std::optional<int> count, std::function<void(int)> onSuccess,
                        std::function<void()> onDone);

    // Taps counted for `workId` and not yet sent; the sum over every work without one.
    int pendingLikes(qint64 workId) const;
    int pendingLikes() const;

private:
    GlobalStore();
    struct Batch {
        int pending = 0;
        QTimer* debouncer = nullptr;
        std::function<void(int)> onSuccess;
        std::function<void()> onDone;
    };
    void _fire(qint64 workId);
    QCoro::Task<> _send(qint64 workId, int count, std::function<void(int)> onSuccess);
    QCoro::Task<> _remove(qint64 workId, std::function<void(int)> onSuccess);

    QHash<qint64, Batch> _likes;
    TTSRequestStore* _ttsRequestStore;
};
