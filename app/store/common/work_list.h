#pragma once
// The store of one work list page: the works shown, the count of learnt ones among them,
// the pages loaded so far and the text filter over them.
//
// Every load carries a number; a reply is applied only while its load is still the newest
// of its kind (a refresh drops the replies of every earlier load, a next page is asked
// only after the page before it arrived and was not empty). Actions that wait for the
// server find their work again by id when the reply comes.
#include <QBindable>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"
#include "store/home/refresh_controller.h"

// A list held by an observable field; every assignment is announced (see IdNameList).
struct APP_EXPORT WorkList {
    QList<AllWork> items;
    quint64 serial = 0;
    static WorkList make(const QList<AllWork>& items);
    bool operator==(const WorkList& other) const { return serial == other.serial; }
};

class APP_EXPORT WorkListStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 150;

    explicit WorkListStore(QObject* parent = nullptr);

    QList<AllWork> dataList() const { return _dataList.value().items; }
    QBindable<WorkList> bindableDataList() { return &_dataList; }
    int learntCount() const { return _learntCount.value(); }
    QBindable<int> bindableLearntCount() { return &_learntCount; }

    // Every work loaded so far (the filter works on these).
    const QList<AllWork>& allList() const { return _allList; }
    // The page last received.
    int pageNumber() const { return _pageNumber; }
    // True once a next page came back empty: there is nothing more to ask for.
    bool reachedEnd() const { return _reachedEnd; }
    QString filterText() const { return _filter; }
    RefreshController* refreshController() const { return _refreshController; }

    // The category text sent for `tags`: one tag as it is, else the first three joined by
    // "," (empty when all three are empty).
    static QString categoryOf(const QStringList& tags);

    // Page 0 (`isFooter` false) or the next page for `tags`. Completes when the list is
    // updated or the reply was dropped.
    QCoro::Task<> loadList(QStringList tags, bool isFooter = false);
    // Shows the loaded works whose text holds `text` (ignoring case); all for an empty text.
    void filterList(const QString& text);

    // Takes a work off the plaza; on success it leaves the list.
    void hide(qint64 workId);
    // One like for a work; on success its count goes up by what the server counted.
    void like(qint64 workId);

    QString toString() const;

Q_SIGNALS:
    void dataListChanged();
    void learntCountChanged();
    // A load (refresh or next page) finished; the page ends its indicators.
    void loadFinished(bool isFooter);

private:
    void _show();
    void _removeWork(qint64 workId);
    // Sets or clears the like animation flag on the work and shows the list again.
    void _setShowNice(qint64 workId, bool on);

    Q_OBJECT_BINDABLE_PROPERTY(WorkListStore, WorkList, _dataList, &WorkListStore::dataListChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WorkListStore, int, _learntCount, 0, &WorkListStore::learntCountChanged)
    QList<AllWork> _allList;
    QString _filter;
    int _pageNumber = 0;
    bool _reachedEnd = false;
    quint64 _generation = 0;  // raised by every refresh
    bool _footerBusy = false;
    bool _refreshBusy = false;
    RefreshController* _refreshController;
};
