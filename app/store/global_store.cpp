/*
 * Gathers thumbs-up taps per work and sends each burst as one request, and can withdraw a work
 * from the public square. A tap goes into the work's entry in `_likes` and restarts its timer;
 * when the timer runs out, `_fire` empties the counter and hands the number to `_send`, which
 * reports to the callback or shows a toast. Removal skips the counter and the timer and goes
 * straight to `_remove`.
 */
#include "store/global_store.h"

#include <QTimer>

#include "models/thumbup.h"
#include "network/article_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "store/tts_request_store.h"
#include "tools/user_tools.h"

GlobalStore::GlobalStore() : _ttsRequestStore(new TTSRequestStore(this)) {}

GlobalStore& GlobalStore::getInstance() {
    // Made on first use and kept for the whole process.
    static GlobalStore* store = new GlobalStore();
    return *store;
}

// `value` answers a default batch for an unknown work, so asking gives 0 and adds no entry.
int GlobalStore::pendingLikes(qint64 workId) const { return _likes.value(workId).pending; }

int GlobalStore::pendingLikes() const {
    int sum = 0;
    for (const auto& batch : _likes) sum += batch.pending;
    return sum;
}

void GlobalStore::thumbupsAction(qint64 workId, std::optional<int> count, std::function<void(int)> onSuccess,
                                 std::function<void()> onDone) {
    if (count.has_value()) {
        platform::fireAndForget(_remove(workId, std::move(onSuccess)), "GlobalStore.delWork");
        return;
    }
    Batch& batch = _likes[workId];
    batch.pending += 1;
    batch.onSuccess = std::move(onSuccess);
    batch.onDone = std::move(onDone);
    if (!batch.debouncer) {
        batch.debouncer = new QTimer(this);
        batch.debouncer->setSingleShot(true);
        batch.debouncer->setInterval(kLikeQuietMs);
        // Captures the id and not the `Batch&`, because a hash may move its entries when another
        // work is inserted.
        connect(batch.debouncer, &QTimer::timeout, this, [this, workId] { _fire(workId); });
    }
    // Starting a running timer begins its 200 ms anew: taps at 0, 150 and 300 ms go out once, at
    // 500 ms, with a count of 3.
    batch.debouncer->start();
}

void GlobalStore::_fire(qint64 workId) {
    auto it = _likes.find(workId);
    if (it == _likes.end() || it->pending == 0) return;
    // The batch leaves the counter now: taps from here on belong to the next batch.
    const int count = it->pending;
    it->pending = 0;
    auto onSuccess = it->onSuccess;
    if (auto onDone = it->onDone) platform::runLater(this, kDoneDelayMs, [onDone] { onDone(); });
    platform::fireAndForget(_send(workId, count, std::move(onSuccess)), "GlobalStore.thumbups");
}

QCoro::Task<> GlobalStore::_send(qint64 workId, int count, std::function<void(int)> onSuccess) {
    Thumbup thumbup;
    thumbup.id = 0;
    UserTools* user = UserTools::instance();
    bool ok = false;
    const qint64 userId = user ? user->userId().toLongLong(&ok) : 0;
    // Without a user, or with an id that is not a number, the likes are sent under user id 0.
    thumbup.userId = ok ? userId : 0;
    thumbup.thumbUpCount = count;
    thumbup.workId = workId;
    bool success = false;
    try {
        const auto reply = co_await ArticleRepository::thumbups(thumbup);
        // A `code` that is not a number makes `value` throw; the handler logs it and `success`
        // stays false, so the toast appears.
        success = reply.is_object() && reply.value("code", -1) == 0;
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("thumbups: ") + QString::fromUtf8(e.what()));
    }
    if (success) {
        if (onSuccess) onSuccess(count);
    } else {
        platform::DialogService::instance().toast(QStringLiteral("点赞失败~"));
    }
}

QCoro::Task<> GlobalStore::_remove(qint64 workId, std::function<void(int)> onSuccess) {
    try {
        const auto reply = co_await ArticleRepository::delWork(workId);
        if (reply.is_object() && reply.value("code", -1) == 0 && onSuccess) onSuccess(0);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("delWork: ") + QString::fromUtf8(e.what()));
    }
}
