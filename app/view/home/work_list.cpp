/*
 * Builds a category page in the constructor and drives it through its WorkListStore: the search
 * field and the refresh list call into the store, and the observed data list comes back through
 * _showList to the grid. The grid then asks _initCell for widgets, so _emptyShown and the store's
 * list must already describe the new state when the grid is reset or extended. Loads run as static
 * coroutines holding only a QPointer to the page, because the page may be destroyed while one
 * waits. The floating button leads either to AI publishing or through the file picker and
 * takePicked to the choose page.
 */
#include "view/home/work_list.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/file_selector.h"
#include "platform/refresh/refresh_list.h"
#include "platform/store/observe.h"
#include "platform/widgets/staggered_grid.h"
#include "platform/widgets/svg_icon.h"
#include "store/common/work_list.h"
#include "tools/user_tools.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"
#include "view/home/home_links.h"
#include "view/home/refresh_binding.h"
#include "view/home/widget/work_cell.h"

namespace {

// Falls back to a built-in Chinese text when no localisation is current, so the empty list can be
// shown without one.
QString emptyText() {
    return S::hasCurrent() ? S::current().tips_paizhaozhanghao()
                           : QStringLiteral("米澜帮你朗读、讲解、解答学习内容。\n米澜是你的家教老师、学习伙伴，帮你大幅提升学习效率成绩。");
}

// A magnifying glass in the secondary text colour.
QIcon searchIcon() {
    // Painted at 40x40 pixels rather than loaded, taking the theme colour at the moment of the
    // call; a later theme change does not recolour an icon already made.
    QPixmap pixmap(QSize(40, 40));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ThemeColor::text2.value(), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(6, 6, 20, 20));
    p.drawLine(QPointF(24, 24), QPointF(34, 34));
    return QIcon(pixmap);
}

}  // namespace

WorkListPage::WorkListPage(QString title, QStringList tags, std::optional<qint64> lastCateId, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _tags(std::move(tags)), _lastCateId(lastCateId), _store(new WorkListStore(this)) {
    setObjectName(QStringLiteral("workListPage"));
    setAttribute(Qt::WA_StyledBackground);
    // The current category is shared by the whole application. It is overwritten only by a
    // positive id, so opening the page with no id or with 0 leaves the former category in force.
    if (_lastCateId && *_lastCateId > 0) AppConfig::currentCategoryId = *_lastCateId;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // App bar: back, title, learnt / shown.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("workListBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("\u2190"));
    back->setCursor(Qt::PointingHandCursor);
    back->setAutoRaise(true);
    auto* titleLabel = new QLabel(_title, bar);
    titleLabel->setObjectName(QStringLiteral("workListTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    _counter = new QLabel(bar);
    _counter->setObjectName(QStringLiteral("learntCounter"));
    // At least as wide as the back button, so that the title, which takes the remaining space,
    // stays near the middle of the bar while the counter is short.
    _counter->setMinimumWidth(back->sizeHint().width());
    _counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barRow->addWidget(back);
    barRow->addWidget(titleLabel, 1);
    barRow->addWidget(_counter);
    column->addWidget(bar);
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto* navigator = platform::Navigator::of(this)) navigator->popPage(this);
    });

    // Search field.
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("searchField"));
    _search->setPlaceholderText(QStringLiteral("Search..."));
    _search->addAction(new QAction(searchIcon(), QString(), _search), QLineEdit::LeadingPosition);
    _search->setClearButtonEnabled(true);
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 8, 12, 4);
    searchRow->addWidget(_search);
    column->addWidget(searchBox);
    // Filtering runs on each change of the text, including the clear button, without waiting for
    // Return.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { _store->filterList(text); });

    // The list.
    _list = new platform::RefreshList(this);
    _list->setObjectName(QStringLiteral("workRefreshList"));
    _grid = new platform::StaggeredGrid();
    _grid->setObjectName(QStringLiteral("workGrid"));
    _grid->setSpacing(12, 12);
    _grid->setPadding(12);
    _grid->setBuilder([this](int index) { return _initCell(index); });
    // Must agree with what _initCell builds for the same state. The empty notice fills the list's
    // height less 40 but never drops under 240: a list 700 high gives 660, one 200 high gives 240.
    // Work cells take their height from the screen width, not from the column width that is passed
    // in and ignored here.
    _grid->setExtent([this](int index, int) {
        if (_emptyShown) return std::max(240, _list->height() - 40);
        return qRound(WorkCell::cellHeight(index, WorkCell::screenSize().width()));
    });
    _list->setContent(_grid);
    QPointer<WorkListPage> self(this);
    // The list keeps these functions: they only start the loads, so that nothing of a load
    // lives in them (the page and its list may go while the load waits).
    bindRefresh(_store->refreshController(), _list, [self]() { return _firstPageOf(self); });
    _list->setOnLoad([self]() { return _nextPageOf(self); });
    column->addWidget(_list, 1);

    // Floating button.
    const bool ai = _lastCateId && *_lastCateId == kAiPhotoId;
    _float = new QPushButton(this);
    _float->setObjectName(ai ? QStringLiteral("aiButton") : QStringLiteral("scanButton"));
    _float->setFixedSize(56, 56);
    // A note for the AI picture page, a scanner for picking a picture.
    const QSize iconSize(28, 28);
    // Rendered at twice the device pixel ratio, so the drawing has pixels to spare when scaled to
    // its 28 pixel icon size.
    _float->setIcon(QIcon(platform::SvgIcon::render(
        platform::Assets::path(ai ? QStringLiteral("assets/images/chat/note_add.svg") : QStringLiteral("assets/images/icons/document_scanner.svg")),
        iconSize, Qt::white, devicePixelRatioF() * 2)));
    _float->setIconSize(iconSize);
    _float->setCursor(Qt::PointingHandCursor);
    // The choice between the two actions is fixed at construction by the category id, together
    // with the button's name and icon.
    connect(_float, &QPushButton::clicked, this, [this, ai] { ai ? _aiAction() : _scanPressed(); });

    ThemeStore::bind(this, [this, bar, back, titleLabel] {
        const QString primary = ThemeColor::colorPrimary.value().name(QColor::HexArgb);
        // The id selector keeps this rule on the page itself; a bare background declaration would
        // be inherited by the child widgets too.
        setStyleSheet(QStringLiteral("#workListPage { background: %1; }").arg(ThemeColor::surface2.value().name(QColor::HexArgb)));
        bar->setStyleSheet(QStringLiteral("#workListBar { background: %1; }").arg(primary));
        const QString white = ThemeText::headline_18.withColor(Qt::white).css() + QStringLiteral(" background: transparent; border: none;");
        back->setStyleSheet(QStringLiteral("QToolButton { %1 }").arg(white));
        titleLabel->setStyleSheet(white);
        _counter->setStyleSheet(ThemeText::body_16.withColor(Qt::white).css() + QStringLiteral(" background: transparent;"));
        _search->setStyleSheet(QStringLiteral("QLineEdit { %1 background: %2; border: 1px solid %3; border-radius: 18px; padding: 6px 12px; }")
                                   .arg(ThemeText::body_14.withColor(ThemeColor::text1.value()).css(),
                                        ThemeColor::surface1.value().name(QColor::HexArgb), ThemeColor::line.value().name(QColor::HexArgb)));
        // A radius of 28 is half the fixed 56 pixel side, which makes the button a circle.
        // Changing its size means changing both.
        _float->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 28px; font-size: 24px; border: none; }")
                                  .arg(primary));
    });

    // The counter depends on two values, the learnt count and the list's size, so _showList writes
    // the same text when the list changes.
    platform::observe<int>(this, _store->bindableLearntCount(), [this](const int&) {
        _counter->setText(QStringLiteral("%1/%2").arg(_store->learntCount()).arg(_store->dataList().size()));
    });
    platform::observe<WorkList>(this, _store->bindableDataList(), [this](const WorkList&) { _showList(); });

    AppConfig::eventBus()->on(this, [this](const QVariant& event) {
        // Events arrive in two shapes: a plain string, or a map whose "type" entry names the
        // event. The type is checked first so that other events on the shared bus are not mistaken
        // for these.
        const bool publish = event.typeId() == QMetaType::QString && event.toString() == QStringLiteral("publishSuccess");
        const bool edited = event.typeId() == QMetaType::QVariantMap && event.toMap().value(QStringLiteral("type")) == QStringLiteral("updateWenAn");
        // The reload goes through the refresh controller, so it takes the same path as a refresh
        // by the user, 400 ms after the event.
        if (publish || edited) platform::runLater(this, 400, [this] { _store->refreshController()->callRefresh(); });
        // An author blocked meanwhile leaves the list at once.
        if (event.typeId() == QMetaType::QString && event.toString() == QStringLiteral("saveBlackUser")) _store->filterList(_search->text());
    });
    // Deferred to the event loop so that the constructor, and whatever the caller does right after
    // it, finishes before the first load.
    platform::runLater(this, 0, [this] { _store->refreshController()->callRefresh(); });
}

WorkListPage::~WorkListPage() = default;

// The QPointer is passed by value and so lives in the coroutine's own frame. It has to be tested
// again after the wait, since the page may have been deleted meanwhile; only then is the list told
// whether more pages exist.
QCoro::Task<> WorkListPage::_firstPageOf(QPointer<WorkListPage> page) {
    if (!page) co_return;
    co_await page->_store->loadList(page->_tags);
    if (page) page->_list->setNoMore(page->_store->reachedEnd());
}

// Same guards as the first page; the extra true argument is what sets this load apart from a fresh
// one.
QCoro::Task<> WorkListPage::_nextPageOf(QPointer<WorkListPage> page) {
    if (!page) co_return;
    co_await page->_store->loadList(page->_tags, true);
    if (page) page->_list->setNoMore(page->_store->reachedEnd());
}

// Compares the new works with those last shown and picks the cheaper update. With ids 5, 7 shown,
// a new list 5, 7, 9 is an extension and keeps the two cells, while 7, 9 rebuilds the grid. An
// equal list of ids also counts as an extension, so a changed like replaces only its own cell.
void WorkListPage::_showList() {
    const QList<AllWork> works = _store->dataList();
    _counter->setText(QStringLiteral("%1/%2").arg(_store->learntCount()).arg(works.size()));
    QList<qint64> ids;
    // A work without an id is compared as -1, so two such works at the same position look alike
    // here; the comparison of whole works below still tells them apart.
    for (const AllWork& w : works) ids.append(w.id.value_or(-1));
    const bool empty = works.isEmpty();
    // Works added after the shown ones keep the cells already built.
    const bool extends = !empty && !_emptyShown && ids.size() >= _shownIds.size() && ids.mid(0, _shownIds.size()) == _shownIds;
    // The remembered state is replaced before the grid is touched, because the builder and extent
    // functions read _emptyShown.
    _emptyShown = empty;
    _shownIds = ids;
    const QList<AllWork> before = std::exchange(_shownWorks, works);
    // The empty notice counts as a single cell in a single column, so that it spans the whole
    // width.
    _grid->setColumns(empty ? 1 : 6);
    if (extends) {
        // Works that changed in place (a like counted, its animation on or off) get a new cell.
        for (int i = 0; i < before.size(); ++i)
            if (!(before[i] == works[i])) _grid->rebuild(i);
        // Passes the new total, not the number of added works: going from 2 to 3 works passes 3.
        _grid->append(static_cast<int>(ids.size()));
    } else {
        _grid->reset(empty ? 1 : static_cast<int>(ids.size()));
    }
}

// Builds the widget for one grid position from the store's current list. In the empty state any
// index yields the notice, whose action starts a refresh; otherwise an index outside the list
// yields null.
QWidget* WorkListPage::_initCell(int index) {
    if (_emptyShown) {
        QPointer<WorkListPage> self(this);
        return AppConfig::initEmpty(emptyText(), [self] {
            if (self) self->_store->refreshController()->callRefresh();
        });
    }
    // A local copy of the list, which keeps the reference to the work valid until the cell has
    // been constructed.
    const QList<AllWork> works = _store->dataList();
    if (index < 0 || index >= works.size()) return nullptr;
    const AllWork& work = works[index];
    const qint64 id = work.id.value_or(-1);
    // The cell's callbacks hold the store weakly and the work by id, not by index, so they still
    // mean the same work after the list has been filtered or reordered.
    QPointer<WorkListStore> store(_store);
    WorkCell::Flags flags;
    flags.hideWenan = WenAnUtil::hideWenAn(work.myWorkCategory.value_or(QString()), work.photoFileName.value_or(QString()));
    flags.hiddenBottom = true;
    flags.showAuth = false;
    UserTools* user = UserTools::instance();
    // True only when the first tag is "Demo" and the user is not known to have role 1; a missing
    // user counts as not having it. With no tags, value(0) is an empty string and the flag stays
    // false.
    flags.hideAction = _tags.value(0) == QStringLiteral("Demo") && (!user || user->role() != 1);
    return new WorkCell(
        index, works, work,
        // The author bar with the like control is hidden in this list.
        [store, id] {
            if (store) store->like(id);
        },
        [store, id] {
            if (store) store->hide(id);
        },
        flags);
}

// Judges by the text after the last dot alone, not by the file's content: "a.b.PNG" gives "png"
// and passes, while "scan" and "scan." are refused.
bool WorkListPage::acceptedPicture(const QString& fileName) {
    static const QStringList kinds = {QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("jpg"),
                                      QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("webp"),
                                      QStringLiteral("ico"), QStringLiteral("svg")};
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    return kinds.contains(fileName.mid(dot + 1).toLower());
}

void WorkListPage::_scanPressed() { platform::fireAndForget(_pickImage(), "WorkListPage._pickImage"); }

// The coroutine does not keep the page alive, so it is checked after the dialog closes and before
// any member is used. Without a file selector service the path stays empty and takePicked treats
// it as nothing picked.
QCoro::Task<> WorkListPage::_pickImage() {
    QPointer<WorkListPage> self(this);
    auto selector = platform::Services::get<platform::FileSelector>();
    QString path;
    if (selector) {
        platform::FileSelectOptions options;
        options.filters = {platform::FileTypeFilter{QStringLiteral("Images and videos"),
                                                    {QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"),
                                                     QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                                     QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("ico"),
                                                     QStringLiteral("svg"), QStringLiteral("mp4"), QStringLiteral("mov")}},
                           platform::FileTypeFilter{QStringLiteral("All files"), {}}};
        path = co_await selector->openFile(options);
    }
    if (!self) co_return;
    self->takePicked(path);
}

// The checks run from cheap to costly: an empty path, then the file name, and only then is the
// file read and encoded. A refused type shows a toast; an empty path or a failed encoding ends the
// flow without one.
void WorkListPage::takePicked(const QString& path) {
    platform::logLine(path.isEmpty() ? QStringLiteral("本地图片") : path);
    if (path.isEmpty()) return;
    const QString name = QFileInfo(path).fileName();
    if (!acceptedPicture(name)) {
        platform::DialogService::instance().toast(QStringLiteral("不能识别的文件"));
        return;
    }
    const auto base64 = Utils::xFileToBase64(path);
    if (!base64) return;
    // A page opened without a category passes 0 as its id.
    HomeLinks::openChoose(path, *base64, _title, _lastCateId.value_or(0));
}

void WorkListPage::_aiAction() { HomeLinks::openAiPublish(_tags); }

// Keeps the button 24 pixels from the right edge and 34 from the bottom: on a 1000x800 page it
// lands at 920, 710. It is in no layout, so it must be moved by hand and raised above the list.
void WorkListPage::_placeFloat() {
    _float->move(width() - _float->width() - 24, height() - _float->height() - 24 - 10);
    _float->raise();
}

void WorkListPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeFloat();
}
