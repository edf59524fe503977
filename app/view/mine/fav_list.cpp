/*
 * Fetches the user's favourites into _dataList and lets a grid build its cells from that list on
 * demand. Loads start from the constructor, from a pull and from two bus messages; a load that
 * brings an array replaces the list and ends in _render(), which resets the grid. Cells hand a
 * work's id back to _like() and _hide(), whose callbacks render again. Whatever resumes later
 * checks a QPointer first, because the page can be closed in the meantime.
 */
#include "view/mine/fav_list.h"

#include <QPointer>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "generated/l10n.h"
#include "network/base/api.h"
#include "network/repository_common.h"
#include "platform/async/async.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/refresh/refresh_list.h"
#include "platform/widgets/staggered_grid.h"
#include "store/global_store.h"
#include "tools/user_tools.h"
#include "view/home/widget/work_cell.h"
#include "view/mine/mine_widgets.h"

using Json = nlohmann::ordered_json;

QList<AllWork> FavListPage::withoutBlocked(const QList<AllWork>& works) {
    UserTools* user = AppConfig::userTools();
    return user ? user->withoutBlocked(works) : works;
}

FavListPage::FavListPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("favListPage"));
    mine::paintBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mine::appBar(this, S::hasCurrent() ? S::current().mine_wodeshoucang() : QStringLiteral("我的收藏"), QStringLiteral("favList")));
    _list = new platform::RefreshList(this);
    _list->setObjectName(QStringLiteral("favRefreshList"));
    _grid = new platform::StaggeredGrid();
    _grid->setObjectName(QStringLiteral("favGrid"));
    _grid->setSpacing(0, 0);
    _grid->setBuilder([this](int index) { return _initCell(index); });
    // A cell keeps the proportions it has in the study home's six-column list.
    _grid->setExtent([this](int index, int columnWidth) {
        // With no works the single cell is the empty notice: it takes the list's height less 40,
        // but at least 240.
        if (_dataList.isEmpty()) return std::max(240, _list->height() - 40);
        // The width is scaled back to a six-column list: a column of 200 asks for the height at
        // 200 * 6 + 36 = 1236.
        return qRound(WorkCell::cellHeight(index, columnWidth * 6.0 + 36));
    });
    _list->setContent(_grid);
    mine::paintFilled(_grid);
    _list->setOnRefresh([this]() -> QCoro::Task<> { co_await loadList(true); });
    layout->addWidget(_list, 1);
    _render();
    if (auto* bus = AppConfig::eventBus())
        bus->on(this, [this](const QVariant& message) {
            if (message.toString() == QStringLiteral("favAction") || message.toString() == QStringLiteral("saveBlackUser"))
                platform::runLater(this, 200, [this] { _list->callRefresh(); });
        });
    // The opening may answer from the response cache; a pull asks the server first.
    platform::fireAndForget(loadList(false), "favourites");
}

QCoro::Task<> FavListPage::loadList(bool serverFirst) {
    QPointer<FavListPage> self(this);
    // Numbers the loads so that only the newest one writes. If a pull starts load 2 while load 1
    // is waiting, load 1 resumes, finds 1 != 2 and leaves.
    const quint64 load = ++_load;
    try {
        const Resource resource(QStringLiteral("/api/Favorites/") + repository::seg(repository::userId()));
        Api api;
        // Read in place: a cache-first answer is the response store's shared one.
        SharedAnswer answer;
        if (serverFirst) {
            Json fresh = co_await api.getServerFirst(resource);
            answer = std::make_shared<const Json>(std::move(fresh));
        } else {
            answer = co_await api.get(resource);
        }
        if (!self || load != _load) co_return;
        const Json& reply = *answer;
        // A reply that is not an array keeps the works already shown, while an empty array clears
        // them and brings up the empty notice.
        if (reply.is_array()) {
            QList<AllWork> works;
            for (const Json& item : reply)
                if (item.is_object()) works.append(AllWork::from(item));
            _dataList = withoutBlocked(works);
            _render();
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("favList 失败: ") + QString::fromUtf8(e.what()));
    }
}

void FavListPage::_render() {
    // An empty list still gets one cell across one column, for the notice; five works give two
    // columns and five cells.
    _grid->setColumns(_dataList.isEmpty() ? 1 : 2);
    _grid->reset(std::max<int>(1, static_cast<int>(_dataList.size())));
}

QWidget* FavListPage::_initCell(int index) {
    if (_dataList.isEmpty()) {
        QPointer<FavListPage> self(this);
        return AppConfig::initEmpty((S::hasCurrent() ? S::current().mine_wushoucang() : QStringLiteral("暂无收藏")) + QStringLiteral("~"), [self] {
            if (self) self->_list->callRefresh();
        });
    }
    if (index < 0 || index >= _dataList.size()) return nullptr;
    const AllWork& work = _dataList[index];
    // The callbacks keep the id, not the work, since _dataList may be replaced while the cell
    // lives.
    const qint64 id = work.id.value_or(0);
    QPointer<FavListPage> self(this);
    return new WorkCell(
        index, _dataList, work,
        [self, id] {
            if (self) self->_like(id);
        },
        [self, id] {
            if (self) self->_hide(id);
        });
}

void FavListPage::_like(qint64 workId) {
    mine::likeWork(this, workId, &_dataList, [this] { _render(); });
}

void FavListPage::_hide(qint64 workId) {
    QPointer<FavListPage> self(this);
    // The work leaves the list only when the action calls back, and the grid is reset only if
    // something was removed.
    GlobalStore::getInstance().thumbupsAction(workId, 0, [self, workId](int) {
        if (!self) return;
        if (self->_dataList.removeIf([workId](const AllWork& w) { return w.id && *w.id == workId; }) > 0) self->_render();
    }, {});
}
