#include "view/mine/fav_list.h"

#include <QGridLayout>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "generated/l10n.h"
#include "network/base/api.h"
#include "network/repository_common.h"
#include "platform/async/async.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/refresh/refresh_list.h"
#include "tools/user_tools.h"
#include "view/mine/mine_widgets.h"
#include "view/mine/widget/mywork_cell.h"

using Json = nlohmann::ordered_json;

QList<AllWork> FavListPage::withoutBlocked(const QList<AllWork>& works) {
    const QStringList ids = AppConfig::userTools()->getUserBlackIds();
    const QSet<QString> blocked(ids.begin(), ids.end());
    QList<AllWork> out;
    for (const AllWork& w : works)
        if (!blocked.contains(QString::number(w.userId.value_or(0)))) out.append(w);
    return out;
}

FavListPage::FavListPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("favListPage"));
    mine::paintBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mine::appBar(this, S::hasCurrent() ? S::current().mine_wodeshoucang() : QStringLiteral("我的收藏"), QStringLiteral("favList")));
    _list = mine::gridList(this, &_grid);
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
    const quint64 load = ++_load;
    try {
        const Resource resource(QStringLiteral("/api/Favorites/") + repository::seg(repository::userId()));
        Api api;
        QCoro::Task<Json> request = serverFirst ? api.getServerFirst(resource) : api.get(resource);
        const Json reply = co_await std::move(request);
        if (!self || load != _load) co_return;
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
    mine::clearLayout(_grid);
    if (_dataList.isEmpty()) {
        _grid->addWidget(AppConfig::initEmpty((S::hasCurrent() ? S::current().mine_wushoucang() : QStringLiteral("暂无收藏")) + QStringLiteral("~"),
                                              [this] { _list->callRefresh(); }),
                         0, 0);
        return;
    }
    for (int i = 0; i < _dataList.size(); ++i) _grid->addWidget(new MyworkCell(_dataList[i], {}, {}), i / 2, i % 2);
    _grid->setRowStretch(_grid->rowCount(), 1);
}
