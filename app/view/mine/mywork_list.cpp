/*
 * Shows one author's works in a two-column grid, filtered by the category tab chosen above it.
 * Loading runs in a chain: getCateList fills the tabs, then calls loadList, whose timer starts
 * _runLoad, which replaces _dataList and has _render rebuild the grid. Edits join this chain at
 * different points: a deletion changes _dataList directly, a status change reloads the works, and
 * a category change reloads the categories first. Coroutines hold a QPointer to the page and test
 * it after waiting, since the page can be closed while a request is out.
 */
#include "view/mine/mywork_list.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "network/article_repository.h"
#include "network/base/api.h"
#include "network/category_repository.h"
#include "network/repository_common.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/refresh/refresh_list.h"
#include "platform/widgets/flow_layout.h"
#include "tools/publish_tools.h"
#include "tools/user_tools.h"
#include "view/mine/fav_list.h"
#include "view/mine/mine_widgets.h"
#include "view/mine/widget/cate_dialogs.h"
#include "view/mine/widget/mywork_cell.h"
#include "widget/dialog.h"

using Json = nlohmann::ordered_json;

namespace {
// The type checks come first because reading a value of the wrong type throws in nlohmann json.
// Reading the code as a double accepts both 0 and 0.0.
bool success(const Json& reply) { return reply.is_object() && reply.contains("code") && reply["code"].is_number() && reply["code"].get<double>() == 0; }
}  // namespace

// Works by blocked users are dropped in both modes. On one's own page the status doesn't matter;
// on another author's page a work with status 9 stays and one with 10 is left out. A missing
// status counts as 0 and so is shown.
QList<AllWork> MyworkListPage::shown(const QList<AllWork>& works, bool own) {
    QList<AllWork> out;
    for (const AllWork& w : FavListPage::withoutBlocked(works))
        if (own || w.status.value_or(0) <= 9) out.append(w);
    return out;
}

MyworkListPage::MyworkListPage(std::optional<AllWork> work, QWidget* parent) : QWidget(parent), _work(std::move(work)) {
    setObjectName(QStringLiteral("myworkListPage"));
    // Without a work the page belongs to the current user. With one, its author decides, so
    // opening one's own work also gives the own view.
    _own = !_work || AppConfig::isMyself(_work->userId.value_or(0));
    mine::paintBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString mine_ = S::hasCurrent() ? S::current().mine_wodezuopin() : QStringLiteral("我的作品");
    QPushButton* more = nullptr;
    if (!_own) {
        more = new QPushButton(QStringLiteral("⋮"));
        more->setObjectName(QStringLiteral("myworkMoreAction"));
        more->setCursor(Qt::PointingHandCursor);
        more->setFixedSize(40, 40);
        more->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; font-size: 22px; }"));
        connect(more, &QPushButton::clicked, this, [this] { showBlockPanel(); });
    }
    layout->addWidget(mine::appBar(this, _own ? mine_ : _work->userName.value_or(mine_), QStringLiteral("mywork"), more));
    auto* tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("myworkTabs"));
    _tabs = new QHBoxLayout(tabs);
    _tabs->setContentsMargins(12, 6, 12, 0);
    layout->addWidget(tabs);
    _list = mine::gridList(this, &_grid);
    // The refresh task finishes as soon as the timer is started, so it doesn't wait for the new
    // works to arrive.
    _list->setOnRefresh([this]() -> QCoro::Task<> {
        loadList();
        co_return;
    });
    layout->addWidget(_list, 1);
    // Each start of a running single-shot timer begins the 300 ms anew, which merges bursts into
    // one request: calls at 0, 100 and 250 ms lead to one load at 550 ms.
    _debouncer.setSingleShot(true);
    _debouncer.setInterval(300);
    connect(&_debouncer, &QTimer::timeout, this, [this] { platform::fireAndForget(_runLoad(), "mywork list"); });
    if (auto* bus = AppConfig::eventBus())
        bus->on(this, QStringLiteral("categoryChanged"), [this](const QVariant&) { platform::fireAndForget(getCateList(), "categories"); });
    // Nothing has been fetched yet, so this first pass puts up the empty notice until the works
    // arrive.
    _render();
    platform::fireAndForget(getCateList(), "categories");
}

QString MyworkListPage::_authorId() const { return _work ? QString::number(_work->userId.value_or(0)) : AppConfig::userTools()->userId(); }

// The 所有 entry is put at index 0, so the server's categories start at index 1. The tabs are
// replaced just on a successful reply; after a failure the earlier ones stay.
QCoro::Task<> MyworkListPage::getCateList() {
    QPointer<MyworkListPage> self(this);
    try {
        const Json reply = co_await CategoryRepository::cateList(_authorId());
        if (!self) co_return;
        if (success(reply) && reply["data"].is_array()) {
            QList<CateModel> cats;
            CateModel all;
            all.name = QStringLiteral("所有");
            cats.append(all);
            for (const Json& c : reply["data"])
                if (c.is_object()) cats.append(CateModel::from(c));
            _cateList = cats;
            // The new list may be shorter than the old one: with index 5 and 3 entries left, the
            // choice moves to 2. The entry added above keeps the upper bound from falling below 0.
            _currentIndex = std::clamp(_currentIndex, 0, int(_cateList.size()) - 1);
            _renderTabs();
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("cateList 失败: ") + QString::fromUtf8(e.what()));
    }
    // Placed after the try block so that the works are requested even when the categories could
    // not be read.
    if (self) loadList();
}

// Requests a reload without running it; the work is done by _runLoad when the timer fires.
void MyworkListPage::loadList() { _debouncer.start(); }

// Replaces the shown works with those of the chosen category. A failed request or reply leaves the
// present list in place, while a successful reply whose data is not an array empties it.
QCoro::Task<> MyworkListPage::_runLoad() {
    QPointer<MyworkListPage> self(this);
    // Each load takes the next number and compares it after the wait. If load 2 starts while load
    // 1 is still out, the late reply of load 1 finds _load at 2 and is dropped, so an earlier
    // tab's works can't replace those of a later one.
    const quint64 load = ++_load;
    QString catName = QStringLiteral("默认");
    if (!_cateList.isEmpty()) {
        const CateModel& c = _cateList[std::clamp(_currentIndex, 0, int(_cateList.size()) - 1)];
        // 所有 exists on the client alone, so its name is not sent but replaced by an empty one. A
        // category without a name falls back to 默认, as does a load made before there are
        // categories.
        catName = c.name.value_or(QString()) == QStringLiteral("所有") ? QString() : c.name.value_or(QStringLiteral("默认"));
    }
    try {
        const Json reply = co_await ArticleRepository::getMyPlaylist(catName, _authorId());
        if (!self || load != _load) co_return;
        if (success(reply)) {
            QList<AllWork> works;
            if (reply["data"].is_array())
                for (const Json& w : reply["data"])
                    if (w.is_object()) works.append(AllWork::from(w));
            _dataList = shown(works, _own);
            _render();
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("getMyPlaylist 失败: ") + QString::fromUtf8(e.what()));
    }
}

// Takes the work out of the local list after the server has accepted, without a reload. A false
// result covers a refusal, an exception and a page closed during the wait, so it doesn't prove
// that the work still exists.
QCoro::Task<bool> MyworkListPage::delWork(qint64 id) {
    QPointer<MyworkListPage> self(this);
    try {
        const Json reply = co_await ArticleRepository::delMyWork(id);
        if (!self || !success(reply)) co_return false;
        // Found by id: the list may have been reloaded meanwhile.
        _dataList.removeIf([id](const AllWork& w) { return w.id.value_or(0) == id; });
        _render();
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> MyworkListPage::changeStatus(qint64 id, int status) {
    QPointer<MyworkListPage> self(this);
    try {
        const Json reply = co_await CategoryRepository::changeStatus(id, status);
        if (!self || !success(reply)) co_return false;
        // The list is fetched again rather than patched, so the displayed status comes from the
        // server.
        loadList();
        platform::runLater(this, 200, [] { platform::DialogService::instance().toast(S::hasCurrent() ? S::current().common_setsuccess() : QStringLiteral("设置成功")); });
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Shared ending of the category edits: await the request, reload the categories, close the dialog,
// then show the toast. When the request fails the dialog is left open and the result is false. The
// parameters are taken by value because a coroutine keeps copies of those, while a reference could
// dangle after the first wait.
QCoro::Task<bool> MyworkListPage::_categoryRequest(QCoro::Task<Json> request, QPointer<QWidget> dialog, QString done) {
    QPointer<MyworkListPage> self(this);
    try {
        // QCoro tasks start eagerly, so the request is already under way when it is passed in.
        // Awaiting it inside the try block is what brings its exceptions here.
        const Json reply = co_await std::move(request);
        // Only an envelope with code 0 is a success (a failed add answers a plain true).
        if (!self || !success(reply)) co_return false;
        // Waiting here means the tabs are up to date before the dialog goes away. getCateList
        // handles its own std::exception failures and also schedules the reload of the works.
        co_await getCateList();
        // The server has accepted the change by now, so the result is true even though there is no
        // page left to update.
        if (!self) co_return true;
        if (dialog) platform::DialogService::instance().dismissContent(dialog);
        platform::runLater(this, 200, [done] { platform::DialogService::instance().toast(done); });
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> MyworkListPage::changeCate(qint64 id, QString name, QPointer<QWidget> dialog) {
    co_return co_await _categoryRequest(CategoryRepository::changeCate(id, name), dialog, QStringLiteral("修改成功"));
}

// Compares the name with the loaded tabs before asking the server. The 所有 entry is among them, so
// that name is refused as well once the categories are loaded. The comparison is exact, including
// case and spaces.
QCoro::Task<bool> MyworkListPage::addCate(QString name, QPointer<QWidget> dialog) {
    for (const CateModel& c : _cateList)
        if (c.name.value_or(QString()) == name) {
            platform::DialogService::instance().toast(QStringLiteral("该分类已存在，换个名称吧"));
            co_return false;
        }
    co_return co_await _categoryRequest(CategoryRepository::addCate(name, _authorId()), dialog, QStringLiteral("新增成功"));
}

void MyworkListPage::showAddDialog() {
    auto* dialog = new CateAddDialog({});
    QPointer<QWidget> handle(dialog);
    // The QPointer lets the request outlive the dialog: if the user closes it first, the handle
    // becomes null and the dismissal is skipped. The empty then() turns the Task<bool> into a task
    // without a result for fireAndForget.
    dialog->setSureAction([this, handle](const QString& name) { platform::fireAndForget(addCate(name, handle).then([](bool) {}), "add category"); });
    platform::DialogService::instance().open(dialog);
}

// Rebuilds the whole row, so it has to run whenever _cateList or _currentIndex changes. Each
// button captures its position, which is also the index into _cateList.
void MyworkListPage::_renderTabs() {
    mine::clearLayout(_tabs);
    for (int i = 0; i < _cateList.size(); ++i) {
        auto* tab = new QPushButton(_cateList[i].name.value_or(QString()));
        tab->setObjectName(QStringLiteral("myworkTab_%1").arg(i));
        tab->setCursor(Qt::PointingHandCursor);
        const bool chosen = i == _currentIndex;
        tab->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; padding: 6px 14px; }")
                               .arg(chosen ? ThemeColor::colorPrimary.value().name() : ThemeColor::surface2.value().name(),
                                    chosen ? QStringLiteral("white") : ThemeColor::text1.value().name()));
        connect(tab, &QPushButton::clicked, this, [this, i] { chooseCate(i); });
        _tabs->addWidget(tab);
    }
    // The stretch takes up the free width, which pushes the two buttons of the own view to the
    // right edge.
    _tabs->addStretch();
    if (_own) {
        auto* add = new QPushButton(QStringLiteral("+"));
        add->setObjectName(QStringLiteral("myworkAddCategory"));
        add->setToolTip(QStringLiteral("新增作品分类"));
        add->setCursor(Qt::PointingHandCursor);
        add->setFixedSize(32, 32);
        add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px; font-size: 20px; }")
                               .arg(ThemeColor::colorPrimary.value().name()));
        connect(add, &QPushButton::clicked, this, [this] { showAddDialog(); });
        _tabs->addWidget(add);
        auto* all = new QPushButton(QStringLiteral("⌄"));
        all->setObjectName(QStringLiteral("myworkAllCategories"));
        all->setCursor(Qt::PointingHandCursor);
        all->setFixedSize(32, 32);
        all->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; font-size: 20px; }")
                               .arg(ThemeColor::text1.value().name()));
        connect(all, &QPushButton::clicked, this, [this] { showAllCates(); });
        _tabs->addWidget(all);
    }
}

void MyworkListPage::chooseCate(int index) {
    // A chip in the category panel keeps the index it was built with, and the list may have shrunk
    // since: index 4 with 3 entries left is ignored.
    if (index < 0 || index >= _cateList.size()) return;
    _currentIndex = index;
    _renderTabs();
    loadList();
}

QWidget* MyworkListPage::showAllCates() {
    // The panel hangs below the app bar and the tab row, which stay in sight above it.
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("myworkCatePanel"));
    panel->setFixedWidth(std::max(240, width()));
    QWidget* tabRow = _tabs->parentWidget();
    // The lower edge of the tab row in window coordinates becomes the panel's top margin. Without
    // a tab row to measure, 106 is used, made up of the 56 high bar and 50 for the row.
    const int top = tabRow && tabRow->window() ? tabRow->mapTo(tabRow->window(), QPoint(0, tabRow->height())).y() : 56 + 50;
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, std::max(0, top), 0, 0);
    auto* box = new QWidget(panel);
    box->setObjectName(QStringLiteral("myworkCateBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("QWidget#myworkCateBox { background: %1; border-bottom-left-radius: 12px; border-bottom-right-radius: 12px; }")
                           .arg(ThemeColor::surface1.value().name()));
    outer->addWidget(box);
    auto* chips = new platform::FlowLayout(box, 10, 10);
    chips->setContentsMargins(16, 12, 16, 16);
    QPointer<QWidget> handle(panel);
    for (int i = 0; i < _cateList.size(); ++i) {
        auto* chip = new QPushButton(_cateList[i].name.value_or(QString()), panel);
        chip->setObjectName(QStringLiteral("myworkCateChip_%1").arg(i));
        chip->setCursor(Qt::PointingHandCursor);
        const bool chosen = i == _currentIndex;
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; padding: 6px 14px; }")
                                .arg(chosen ? ThemeColor::colorPrimary.value().name() : ThemeColor::surface1.value().name(),
                                     chosen ? QStringLiteral("white") : ThemeColor::text1.value().name(), ThemeColor::line.value().name()));
        // The handle is tested because the panel may already be closed. It is dismissed before the
        // tabs are rebuilt for the new choice.
        connect(chip, &QPushButton::clicked, this, [this, handle, i] {
            if (handle) platform::DialogService::instance().dismissContent(handle);
            chooseCate(i);
        });
        chips->addWidget(chip);
    }
    platform::DialogService::instance().open(panel, platform::DialogOptions().aligned(platform::DialogAlignment::Top).withMaskColor(Qt::transparent));
    return panel;
}

// Offers blocking the author and is reached from the button that exists just on other authors'
// pages. The panel leaves 24 of the page width free but is at least 240 wide: a page of 360 gives
// 336, one of 200 gives 240.
QWidget* MyworkListPage::showBlockPanel() {
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("myworkBlockPanel"));
    panel->setFixedWidth(std::max(240, width() - 24));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    QPointer<QWidget> handle(panel);
    const auto button = [panel](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, panel);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(48);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #F44336; border: none; border-radius: 12px; font-size: 16px; }")
                             .arg(ThemeColor::surface1.value().name()));
        return b;
    };
    QPushButton* block = button(QStringLiteral("屏蔽用户"), QStringLiteral("myworkBlock"));
    QPushButton* cancel = button(QStringLiteral("取消"), QStringLiteral("myworkBlockCancel"));
    column->addWidget(block);
    column->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, [handle] {
        if (handle) platform::DialogService::instance().dismissContent(handle);
    });
    connect(block, &QPushButton::clicked, this, [this, handle] {
        QPointer<MyworkListPage> self(this);
        // The answer comes some time after the click, so the callback checks its own QPointer to
        // the page. The panel handle is passed on because _block closes the panel once the id is
        // saved.
        showConfirmDialog([self, handle] {
            if (self) self->_block(handle);
        }, this, QStringLiteral("屏蔽用户后将看不到该用户的作品，是否继续？"));
    });
    platform::DialogService::instance().open(panel, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
    return panel;
}

// Saves the author's id first; if that fails, a toast says so and both the panel and the page stay
// open.
void MyworkListPage::_block(QPointer<QWidget> panel) {
    // The author id is appended even when it is listed already (the list is read as a set).
    UserTools* user = AppConfig::userTools();
    if (!user || !user->saveBlackUserId(_work ? _work->userId.value_or(0) : 0)) {
        platform::DialogService::instance().toast(QStringLiteral("屏蔽失败，请重试"));
        return;
    }
    if (panel) platform::DialogService::instance().dismissContent(panel);
    // The delay leaves time between closing the panel and leaving the page. Listeners are told
    // before the pop, and the pop comes last because the page may not outlive it.
    platform::runLater(this, 300, [this] {
        platform::DialogService::instance().toast(QStringLiteral("屏蔽成功"));
        if (auto* bus = AppConfig::eventBus()) bus->fire(QStringLiteral("saveBlackUser"));
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });
}

void MyworkListPage::_like(qint64 workId) {
    // The list is passed by address, which works because the page owns it and is also the owner
    // likeWork guards against.
    mine::likeWork(this, workId, &_dataList, [this] { _render(); });
}

// Deletes the old cells and builds new ones from _dataList, so state kept inside a cell is lost on
// each call. An empty list gets a notice in the first position whose action asks for a reload.
void MyworkListPage::_render() {
    mine::clearLayout(_grid);
    if (_dataList.isEmpty()) {
        _grid->addWidget(AppConfig::initEmpty((S::hasCurrent() ? S::current().mine_wuzuopin() : QStringLiteral("暂无作品")) + QStringLiteral("~"),
                                              [this] { loadList(); }),
                         0, 0);
        return;
    }
    for (int i = 0; i < _dataList.size(); ++i) {
        // The callbacks capture the id and not the position, since positions shift when works are
        // deleted or reloaded. A work without an id gets 0.
        const qint64 id = _dataList[i].id.value_or(0);
        auto* cell = new MyworkCell(
            _dataList[i], [this, id] { platform::fireAndForget(delWork(id).then([](bool) {}), "delete work"); },
            [this, id](int status) { platform::fireAndForget(changeStatus(id, status).then([](bool) {}), "work status"); },
            [this, id](const CateModel& c, QWidget* chooser) {
                platform::fireAndForget(changeCate(id, c.name.value_or(QString()), chooser).then([](bool) {}), "move work");
            },
            [this, id] { _like(id); });
        // Fills row by row: index 3 lands in row 1, column 1.
        _grid->addWidget(cell, i / 2, i % 2);
    }
}
