/*
 * Holds the works loaded page by page and derives from them the list on display. A load replaces
 * or extends the full list; _show() then leaves out blocked authors, applies the text filter and
 * publishes the result with its learnt count. Code that changes the full list has to call _show()
 * afterwards, or the display keeps its old state. Refreshes raise a generation number, and a reply
 * from an earlier generation is dropped.
 */
#include "store/common/work_list.h"

#include <QPointer>

#include "network/home_repository.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "store/global_store.h"
#include "tools/user_tools.h"

namespace {

using Json = nlohmann::ordered_json;

// Status 9 counts as learnt; a work without a status reads as -1 and does not.
int learnt(const QList<AllWork>& works) {
    int n = 0;
    for (const AllWork& w : works)
        if (w.status.value_or(-1) == 9) ++n;
    return n;
}

}  // namespace

// Equality compares serials only, so a fresh one makes each assignment count as a change even when
// the works are the same. The counter has no lock, so lists must be made on one thread.
WorkList WorkList::make(const QList<AllWork>& items) {
    static quint64 next = 0;
    return WorkList{items, ++next};
}

WorkListStore::WorkListStore(QObject* parent) : QObject(parent), _refreshController(new RefreshController(this)) {}

// ["a"] gives "a", but ["a", "b"] gives "a,b,": with more than one tag, missing places stay as
// empty fields. A fourth tag is ignored.
QString WorkListStore::categoryOf(const QStringList& tags) {
    if (tags.size() == 1) return tags.first();
    const QString a = tags.value(0), b = tags.value(1), c = tags.value(2);
    if (a.isEmpty() && b.isEmpty() && c.isEmpty()) return QString();
    return a + QLatin1Char(',') + b + QLatin1Char(',') + c;
}

QCoro::Task<> WorkListStore::loadList(QStringList tags, bool isFooter) {
    QPointer<WorkListStore> self(this);
    if (isFooter) {
        // One request per page: none while the previous one is under way or after the end.
        if (_footerBusy || _refreshBusy) co_return;
        // The end is still announced so that the page can stop its indicator, whereas the busy
        // case above returns silently.
        if (_reachedEnd) {
            platform::DialogService::instance().toast(QStringLiteral("已全部加载完成"));
            Q_EMIT loadFinished(true);
            co_return;
        }
        _footerBusy = true;
    } else {
        // Makes every reply still under way outdated, including that of an earlier refresh.
        ++_generation;
        _refreshBusy = true;
    }
    const quint64 generation = _generation;
    // The stored page number moves only after a non-empty page arrived, so a failed page is asked
    // for again next time.
    const int page = isFooter ? _pageNumber + 1 : 0;
    const QString category = categoryOf(tags);
    Json reply;
    bool failed = false;
    try {
        reply = co_await HomeRepository::getMyPlaylist(category, page);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("WorkListStore.loadList: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (!self) co_return;
    // Cleared before the generation test: a next page overtaken by a refresh would otherwise block
    // all later ones.
    if (isFooter) _footerBusy = false;
    // A refresh started meanwhile owns the list now.
    if (generation != _generation) co_return;
    // Cleared after the test, as an outdated refresh must not clear the flag of the newer one.
    if (!isFooter) _refreshBusy = false;
    // A failed request and a reply without "data" both become null here and take the same exit,
    // with the list unchanged.
    const Json data = !failed && reply.is_object() && reply.contains("data") ? reply["data"] : Json();
    if (!data.is_array()) {
        if (!isFooter) _refreshController->finishRefresh();
        Q_EMIT loadFinished(isFooter);
        co_return;
    }
    // All items are converted before the list is touched, so one bad item discards the page and
    // not the works already loaded.
    QList<AllWork> works;
    try {
        for (const auto& item : data) works.append(AllWork::from(item));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("WorkListStore.loadList: ") + QString::fromUtf8(e.what()));
        if (!isFooter) _refreshController->finishRefresh();
        Q_EMIT loadFinished(isFooter);
        co_return;
    }
    if (isFooter) {
        if (works.isEmpty()) {
            _reachedEnd = true;
            platform::DialogService::instance().toast(QStringLiteral("已全部加载完成"));
        } else {
            _pageNumber = page;
            // A work already shown (the server's pages moved under us) is not shown twice.
            for (const AllWork& w : works) {
                bool known = false;
                // A work without an id matches nothing and is appended.
                for (const AllWork& old : _allList) known = known || (w.id && old.id == w.id);
                if (!known) _allList.append(w);
            }
            _show();
        }
    } else {
        _pageNumber = 0;
        _reachedEnd = false;
        _allList = works;
        _show();
        _refreshController->finishRefresh();
    }
    Q_EMIT loadFinished(isFooter);
}

void WorkListStore::filterList(const QString& text) {
    _filter = text;
    _show();
}

void WorkListStore::_show() {
    QList<AllWork> shown;
    const QString needle = _filter.toLower();
    // Works of authors the pupil has blocked are never listed.
    UserTools* user = UserTools::instance();
    const QList<AllWork> listed = user ? user->withoutBlocked(_allList) : _allList;
    // A work without text is listed only while the filter is empty.
    for (const AllWork& w : listed)
        if (needle.isEmpty() || w.wenAn.value_or(QString()).toLower().contains(needle)) shown.append(w);
    _dataList = WorkList::make(shown);
    _learntCount = learnt(shown);
}

void WorkListStore::_removeWork(qint64 workId) {
    const auto before = _allList.size();
    _allList.removeIf([workId](const AllWork& w) { return w.id && *w.id == workId; });
    if (_allList.size() != before) _show();
}

// Sends the work's like count negated, for example -12 for 12 likes, or 0 when the work is not
// loaded. The work stays listed until the success callback removes it.
void WorkListStore::hide(qint64 workId) {
    QPointer<WorkListStore> self(this);
    int likes = 0;
    for (const AllWork& w : _allList)
        if (w.id && *w.id == workId) likes = static_cast<int>(w.thumbUpCount.value_or(0));
    GlobalStore::getInstance().thumbupsAction(workId, -likes, [self, workId](int) {
        if (self) self->_removeWork(workId);
    }, {});
}

void WorkListStore::_setShowNice(qint64 workId, bool on) {
    bool changed = false;
    for (AllWork& w : _allList) {
        if (w.id && *w.id == workId && w.showNice != on) {
            w.showNice = on;
            changed = true;
        }
    }
    // Publishing only on a real change spares observers a new list with the same content.
    if (changed) _show();
}

// The flag is raised before the server answers and taken back if the action fails.
void WorkListStore::like(qint64 workId) {
    QPointer<WorkListStore> self(this);
    _setShowNice(workId, true);
    GlobalStore::getInstance().thumbupsAction(workId, std::nullopt, [self, workId](int count) {
        if (!self) return;
        bool changed = false;
        // Searched again by id, since a refresh may have replaced the list during the wait.
        for (AllWork& w : self->_allList) {
            if (w.id && *w.id == workId) {
                w.thumbUpCount = w.thumbUpCount.value_or(0) + count;
                changed = true;
            }
        }
        if (changed) self->_show();
    }, [self, workId] {
        if (self) self->_setShowNice(workId, false);
    });
}

// Covers the filtered list on display, not every loaded work.
QString WorkListStore::toString() const {
    QStringList items;
    for (const AllWork& w : dataList()) items << QString::fromStdString(w.toJson().dump());
    return QStringLiteral("dataList: [") + items.join(QStringLiteral(", ")) + QStringLiteral("],\nlearntCount: ") +
           QString::number(learntCount());
}
