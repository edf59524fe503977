#pragma once
// The favourites: the current user's favourite works as work cells in a two-column
// staggered grid with pull-to-refresh. Works of blocked authors are not shown.
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"

namespace platform {
class RefreshList;
class StaggeredGrid;
}  // namespace platform

class APP_EXPORT FavListPage : public QWidget {
    Q_OBJECT
public:
    explicit FavListPage(QWidget* parent = nullptr);
    const QList<AllWork>& dataList() const { return _dataList; }
    // Loads the favourites; `serverFirst` asks the server before the response cache.
    QCoro::Task<> loadList(bool serverFirst);
    // Works of authors on the blocked list removed (the list read as a set).
    static QList<AllWork> withoutBlocked(const QList<AllWork>& works);
    platform::StaggeredGrid* grid() const { return _grid; }
    platform::RefreshList* list() const { return _list; }

private:
    void _render();
    QWidget* _initCell(int index);
    void _like(qint64 workId);
    void _hide(qint64 workId);
    QList<AllWork> _dataList;
    platform::RefreshList* _list = nullptr;
    platform::StaggeredGrid* _grid = nullptr;
    quint64 _load = 0;
};
