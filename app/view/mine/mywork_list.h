#pragma once
// The works of one author, one category at a time: the current user's own works (with a
// menu on each), or another author's public works.
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"
#include "models/category.h"

class QGridLayout;
class QHBoxLayout;
namespace platform {
class RefreshList;
}

class APP_EXPORT MyworkListPage : public QWidget {
    Q_OBJECT
public:
    explicit MyworkListPage(std::optional<AllWork> work = std::nullopt, QWidget* parent = nullptr);
    bool own() const { return _own; }
    const QList<AllWork>& dataList() const { return _dataList; }
    const QList<CateModel>& cateList() const { return _cateList; }
    int currentIndex() const { return _currentIndex; }
    QCoro::Task<> getCateList();
    // Asks for a reload; calls within 300 ms collapse into one request (per page).
    void loadList();
    QCoro::Task<bool> delWork(qint64 id);
    QCoro::Task<bool> changeStatus(qint64 id, int status);
    // Moves a work; on success the categories are read again and `dialog` is closed.
    QCoro::Task<bool> changeCate(qint64 id, QString name, QPointer<QWidget> dialog = {});
    // Adds a category unless one of that name is listed; on success `dialog` is closed.
    QCoro::Task<bool> addCate(QString name, QPointer<QWidget> dialog = {});
    void showAddDialog();
    // Own page: the panel of every category as chips under the tab row; a chip selects it.
    QWidget* showAllCates();
    // Foreign page: the panel at the bottom that blocks the author (after a confirmation).
    QWidget* showBlockPanel();
    // Selects category `index` and reloads the works.
    void chooseCate(int index);
    // A foreign page hides works above status 9; works of blocked authors are never listed.
    static QList<AllWork> shown(const QList<AllWork>& works, bool own);

private:
    QCoro::Task<> _runLoad();
    // Sends a category request; on code 0 reads the categories again, closes `dialog` and
    // toasts `done` 200 ms later.
    QCoro::Task<bool> _categoryRequest(QCoro::Task<nlohmann::ordered_json> request, QPointer<QWidget> dialog, QString done);
    void _renderTabs();
    void _render();
    void _like(qint64 workId);
    void _block(QPointer<QWidget> panel);
    QString _authorId() const;

    std::optional<AllWork> _work;
    bool _own = true;
    QList<AllWork> _dataList;
    QList<CateModel> _cateList;
    int _currentIndex = 0;
    QTimer _debouncer;
    quint64 _load = 0;
    platform::RefreshList* _list = nullptr;
    QGridLayout* _grid = nullptr;
    QHBoxLayout* _tabs = nullptr;
};
