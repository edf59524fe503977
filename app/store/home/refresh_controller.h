#pragma once
// Drives a pull-to-refresh list from a store: the store asks for a refresh and tells when
// one has finished; the list's page connects both to its RefreshList.
#include <QObject>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class APP_EXPORT RefreshController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void callRefresh() {
        ++_refreshRequests;
        _refreshing = true;
        Q_EMIT refreshRequested();
    }
    void finishRefresh() {
        ++_finishedRefreshes;
        _refreshing = false;
        Q_EMIT refreshFinished();
    }
    bool isRefreshing() const { return _refreshing; }
    int refreshRequests() const { return _refreshRequests; }
    int finishedRefreshes() const { return _finishedRefreshes; }

Q_SIGNALS:
    void refreshRequested();
    void refreshFinished();

private:
    bool _refreshing = false;
    int _refreshRequests = 0;
    int _finishedRefreshes = 0;
};
