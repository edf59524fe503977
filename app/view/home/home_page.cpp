/*
 * Runs the study home: the grade button, subject tabs, unit grid, link row and floating
 * quick-start menu, all fed by one HomeStore. Choices and event-bus messages write an index into
 * the store, its loads change the bindable lists, and observers carry those changes back to the
 * widgets. The tab bar is the exception: _newTabController has to be called after a subject load.
 * Units are reloaded mostly through refresh(), whose controller the constructor joins to the list.
 * Coroutines that use the page after a wait check a QPointer first, because the page may be gone
 * by then.
 */
#include "view/home/home_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <qcoro/qcorosignal.h>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "network/base/http_client.h"
#include "network/home_repository.h"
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
#include "providers/theme_provider.h"
#include "store/global_store.h"
#include "store/home/home.h"
#include "tools/user_tools.h"
#include "utils/utils.h"
#include "view/home/home_links.h"
#include "view/home/refresh_binding.h"
#include "view/home/subject_mgr.h"
#include "view/home/widget/grade_expand.h"
#include "view/home/work_list.h"
#include "widget/dialog.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kTileHeightTablet = 152;
constexpr int kTileHeight = 120;


// The key is a pointer to a member function of S, called on the current instance at the time of
// the call. Without a current instance the Chinese text given as UTF-8 is used instead.
QString loc(const char* zh, QString (S::*key)() const) {
    return S::hasCurrent() ? (S::current().*key)() : QString::fromUtf8(zh);
}

// Without a UserTools instance the count is 0, which _afterGrades treats like a first launch and
// answers with the grade picker.
qint64 launchCount() {
    UserTools* user = UserTools::instance();
    return user ? user->getUseLaunchCount() : 0;
}

// The top inset of the view the pickers open in (none on the desktop).
int topInset() { return 0; }

// A link of the row under the unit grid: its text, in the link colour and underlined, with
// nothing drawn around it, as large as its text. Drawn here rather than through a style
// sheet per button: parsing and matching those delayed the shell's first frame.
class LinkButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Measures with the same mnemonic flag that paintEvent draws with, so both treat an ampersand
    // alike. Line breaks count, which gives the two-line "latest" link its height.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextShowMnemonic, text()); }
    // The minimum equals the hint, so a narrow page makes the link row scroll rather than squeeze
    // the texts.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces the button's own painting completely, so no frame or pressed look appears. The
    // underline is part of the font that _restyle sets, not something drawn here.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
};

// One unit tile: its colour, its picture and the unit's name at the top.
class UnitTile : public QWidget {
public:
    // The picture is loaded once here and scaled at each paint. An SVG is rendered at 240 by 240
    // up front; a PNG that can't be loaded leaves a null pixmap, and paintEvent then shows just
    // the colour and the name.
    UnitTile(int position, QString name, std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent), _position(position), _name(std::move(name)), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("unitTile%1").arg(position));
        setCursor(Qt::PointingHandCursor);
        const QString asset = HomePage::tileBackground(position);
        if (asset.endsWith(QLatin1String(".svg"))) {
            _picture = platform::SvgIcon::render(platform::Assets::path(asset), QSize(240, 240));
        } else {
            _picture = QPixmap(platform::Assets::path(asset));
        }
    }
    QString name() const { return _name; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The margins leave room for the shadow inside the widget. In a tile 120 high the box
        // spans 1 to 117, and its shadow, shifted down by 2, ends at 119.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
        QPainterPath clip;
        clip.addRoundedRect(box, 10, 10);
        // A light shadow under the tile.
        p.fillPath(clip.translated(0, 2), QColor(0, 0, 0, 22));
        p.fillPath(clip, HomePage::tileColor(_position));
        if (!_picture.isNull()) {
            p.save();
            p.setClipPath(clip);
            const QSizeF img = _picture.deviceIndependentSize();
            // Taking the larger ratio makes the picture cover the box, and the overflow is cropped
            // evenly. A 240 by 240 picture in a 150 by 116 box has ratios 0.625 and 0.483, so the
            // scale is 0.625. The part shown is 240 wide and 185.6 high, starting 27.2 from the
            // top.
            const double scale = std::max(box.width() / img.width(), box.height() / img.height());
            const QSizeF shown(box.width() / scale, box.height() / scale);
            p.drawPixmap(box, _picture, QRectF(QPointF((img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2), shown));
            p.restore();
        }
        QFont font = this->font();
        font.setPixelSize(17);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        const QRectF textBox = box.adjusted(8, 12, -8, -8);
        // The metrics are read after setFont, so the name is measured in the bold 17 pixel font it
        // is drawn with.
        const QString shown = elideTwoLines(p.fontMetrics(), _name, static_cast<int>(textBox.width()));
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);
    }
    // Accepting the press makes this tile the one that receives the matching release; an ignored
    // press would go on to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the tile cancels the tap.
        if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }

private:
    // Shortens a name to what fits in two wrapped lines. The height of 10000 leaves the wrapping
    // free, so the measured height tells how many lines are needed. If there are more than two,
    // one character at a time is dropped and the rest is measured again with the ellipsis. The
    // loop also ends when nothing is left, and the result is then the ellipsis alone.
    static QString elideTwoLines(const QFontMetrics& fm, const QString& text, int width) {
        const QRect one = fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
        if (one.height() <= 2 * fm.lineSpacing()) return text;
        QString cut = text;
        while (!cut.isEmpty() && fm.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, cut + QStringLiteral("…")).height() >
                                     2 * fm.lineSpacing())
            cut.chop(1);
        return cut + QStringLiteral("…");
    }
    int _position;
    QString _name;
    std::function<void()> _onTap;
    QPixmap _picture;
};

}  // namespace

// ---- fixed tables -------------------------------------------------------------------

QColor HomePage::tileColor(int position) {
    // Colours are fixed by position, not by unit. From position 11 on the fill is transparent.
    switch (position) {
        case 0: return QColor::fromRgba(0xFF9370DB);
        case 1: case 6: case 9: case 10: return QColor::fromRgba(0xFF5DADE2);
        case 2: case 5: case 7: return QColor::fromRgba(0xFF66CDAA);
        case 3: return QColor::fromRgba(0xFF304878);
        case 4: return QColor::fromRgba(0xFFF4A460);
        case 8: return QColor::fromRgba(0xFFEF6D6D);
        default: return QColor(Qt::transparent);
    }
}

// The first nine positions map to PNG files and later ones to SVG files: position 0 gives 1.png, 8
// gives 9.png, 9 gives bg4.svg and 10 gives bg5.svg. UnitTile picks its loader by the file ending.
QString HomePage::tileBackground(int position) {
    if (position <= 8) return QStringLiteral("assets/home/%1.png").arg(position + 1);
    return QStringLiteral("assets/images/home/bg%1.svg").arg(position - 5);
}

QList<ChatChannel> HomePage::linkChannels() {
    QList<ChatChannel> out;
    // In the China time zone only the channels from deeps onwards are kept. The test compares enum
    // values, so the declaration order of ChatChannel decides which links appear; reordering it
    // changes this row.
    for (ChatChannel c : chatChannelValues())
        if (!AppConfig::isChinaTimezone || static_cast<int>(c) >= static_cast<int>(ChatChannel::deeps)) out.append(c);
    return out;
}

// Hands out a reference to the time function, so assigning another one changes the time that
// _shouldHideTextbookMenuItem sees.
std::function<QDateTime()>& HomePage::clock() {
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    return now;
}

// Builds the key text that AudioListPage is opened with: one "grade,subject,unit" path per unit,
// joined with semicolons. Units whose name contains 单词 (vocabulary words) are left out. With grade
// G1, subject Math and units A, 单词表 and B the result is "G1,Math,A;G1,Math,B". No units give an
// empty string.
QString HomePage::audioKeys(const QString& grade, const QString& subject, const QList<IdNameModel>& units) {
    QStringList keys;
    for (const IdNameModel& unit : units) {
        const QString name = unit.name.value_or(QString());
        if (name.contains(QStringLiteral("单词"))) continue;
        keys << grade + QLatin1Char(',') + subject + QLatin1Char(',') + name;
    }
    return keys.join(QLatin1Char(';'));
}

bool HomePage::_shouldHideTextbookMenuItem() const {
    if (!AppConfig::isChinaTimezone) return false;
    // Local midnight at the start of 20 September 2025.
    const QDateTime gate(QDate(2025, 9, 20), QTime(0, 0), QTimeZone::systemTimeZone());
    // The comparison is strict, so the entry appears from the gate moment itself. Outside the
    // China time zone it isn't hidden at all.
    return clock()().toLocalTime() < gate;
}

// ---- construction -------------------------------------------------------------------

HomePage::HomePage(SwitchTab onSwitchTab, QWidget* parent)
    : QWidget(parent), _onSwitchTab(std::move(onSwitchTab)), _store(new HomeStore(this)) {
    setObjectName(QStringLiteral("homePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // App bar: the grade on the left, the title in the middle.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto* barGrid = new QHBoxLayout(bar);
    barGrid->setContentsMargins(12, 0, 12, 0);
    auto* gradeButton = new QPushButton(bar);
    gradeButton->setObjectName(QStringLiteral("gradeButton"));
    gradeButton->setFixedWidth(140);
    gradeButton->setCursor(Qt::PointingHandCursor);
    auto* gradeRow = new QHBoxLayout(gradeButton);
    gradeRow->setContentsMargins(4, 0, 4, 0);
    _gradeName = new QLabel(gradeButton);
    _gradeName->setObjectName(QStringLiteral("gradeName"));
    // Mouse events pass through both labels to the button below them, so its whole width of 140
    // acts as one target.
    _gradeName->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* arrow = new QLabel(QStringLiteral("\u25BE"), gradeButton);
    arrow->setObjectName(QStringLiteral("gradeArrow"));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    gradeRow->addWidget(_gradeName);
    gradeRow->addWidget(arrow);
    gradeRow->addStretch(1);
    _gradeButton = gradeButton;
    _title = new QLabel(loc("学习", &S::tab_title1), bar);
    _title->setObjectName(QStringLiteral("homeTitle"));
    _title->setAlignment(Qt::AlignCenter);
    barGrid->addWidget(gradeButton);
    barGrid->addWidget(_title, 1);
    // Matches the fixed width of the grade button on the other side; without it the title would be
    // centred in the space left over instead of in the bar.
    barGrid->addSpacing(140);
    column->addWidget(bar);
    connect(gradeButton, &QPushButton::clicked, this, [this] { _showGrade(); });

    // Subject row.
    _subjectRow = new QWidget(this);
    _subjectRow->setObjectName(QStringLiteral("subjectRow"));
    auto* subjectLine = new QHBoxLayout(_subjectRow);
    subjectLine->setContentsMargins(12, 4, 12, 4);
    subjectLine->setSpacing(8);
    _tabScroll = new QScrollArea(_subjectRow);
    _tabScroll->setFrameShape(QFrame::NoFrame);
    // With both scroll bars off, a tab outside the visible part is brought into view by
    // _selectTab.
    _tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _tabScroll->setWidgetResizable(true);
    _tabScroll->setFixedHeight(44);
    _tabBar = new QWidget();
    _tabBar->setObjectName(QStringLiteral("subjectTabBar"));
    _tabBar->setAutoFillBackground(false);
    _tabLayout = new QHBoxLayout(_tabBar);
    _tabLayout->setContentsMargins(0, 4, 0, 4);
    _tabLayout->setSpacing(8);
    // The stretch keeps the tabs to the left. It stays behind them because _newTabController
    // inserts its tabs from index 0 upwards.
    _tabLayout->addStretch(1);
    // The area, its viewport and the tabs' row let the page show through (the area fills the
    // row it is given by default).
    _tabScroll->setWidget(_tabBar);
    _tabScroll->viewport()->setAutoFillBackground(false);
    // setWidget turns the fill on for the widget it takes, so it has to be turned off after that
    // call.
    _tabBar->setAutoFillBackground(false);
    _expandButton = new QPushButton(QStringLiteral("\u2304"), _subjectRow);
    _expandButton->setObjectName(QStringLiteral("expandButton"));
    _addButton = new QPushButton(QStringLiteral("+"), _subjectRow);
    _addButton->setObjectName(QStringLiteral("addSubjectButton"));
    for (QPushButton* b : {_expandButton, _addButton}) {
        b->setFixedSize(36, 36);
        b->setCursor(Qt::PointingHandCursor);
    }
    subjectLine->addWidget(_tabScroll, 1);
    subjectLine->addWidget(_expandButton);
    subjectLine->addWidget(_addButton);
    // Hidden until _newTabController finds at least one subject. _restyle relies on this state
    // too.
    _subjectRow->hide();
    column->addWidget(_subjectRow);
    connect(_expandButton, &QPushButton::clicked, this, [this] { _showExpandCate(); });
    connect(_addButton, &QPushButton::clicked, this, [this] { _openSubjectManager(); });

    // Unit grid.
    _list = new platform::RefreshList(this);
    _list->setObjectName(QStringLiteral("unitRefreshList"));
    _grid = new platform::StaggeredGrid();
    _grid->setObjectName(QStringLiteral("unitGrid"));
    _grid->setSpacing(20, 20);
    _grid->setPadding(12);
    // An empty list has one placeholder cell that nearly fills the view but is at least 240 high:
    // a list 600 high gives 560, one 200 high gives 240. Unit tiles have a fixed height that
    // depends on tablet mode.
    _grid->setExtent([this](int, int) {
        if (_unitsEmpty) return std::max(240, _list->height() - 40);
        return AppConfig::tabletMode ? kTileHeightTablet : kTileHeight;
    });
    _grid->setBuilder([this](int position) { return _initCell(position); });
    _list->setContent(_grid);
    QPointer<HomePage> self(this);
    // The load function holds a guarded pointer instead of the page itself, so a refresh that
    // comes after the page is gone ends in _unitsOf without loading.
    bindRefresh(_store->refreshController(), _list, [self]() { return _unitsOf(self); });
    column->addWidget(_list, 1);
    // A drag on the grid drops the keyboard.
    connect(_list->scrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, this, [] { AppConfig::hideKeyboard(); });

    // Link row.
    auto* linkScroll = new QScrollArea(this);
    linkScroll->setObjectName(QStringLiteral("linkRow"));
    linkScroll->setFrameShape(QFrame::NoFrame);
    linkScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    linkScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    linkScroll->setWidgetResizable(true);
    linkScroll->setFixedHeight(64);
    auto* linkBar = new QWidget();
    linkBar->setAutoFillBackground(false);
    auto* linkLine = new QHBoxLayout(linkBar);
    linkLine->setContentsMargins(16, 4, 16, 4);
    linkLine->setSpacing(24);
    auto* latest = new LinkButton(QStringLiteral("我的最新\n学习资料"), linkBar);
    latest->setObjectName(QStringLiteral("latestLink"));
    _links.append(latest);
    connect(latest, &QPushButton::clicked, this, [this] { platform::fireAndForget(_latestMaterials(), "latest materials"); });
    const QList<ChatChannel> channels = linkChannels();
    for (int i = 0; i < channels.size(); ++i) {
        const ChatChannel channel = channels[i];
        auto* link = new LinkButton(chatChannelDisplayName(channel), linkBar);
        link->setObjectName(QStringLiteral("channelLink_") + chatChannelName(channel));
        _links.append(link);
        connect(link, &QPushButton::clicked, this, [this, i, channel] {
            platform::logLine(QStringLiteral("Button %1 pressed").arg(i));
            _showAdAndNavigate(channel);
        });
    }
    for (QPushButton* link : _links) {
        link->setCursor(Qt::PointingHandCursor);
        link->setFlat(true);
        linkLine->addWidget(link);
    }
    linkLine->addStretch(1);
    linkScroll->setWidget(linkBar);
    linkScroll->viewport()->setAutoFillBackground(false);
    column->addWidget(linkScroll);

    // Quick-start button, floating above the page.
    _quickStart = new QPushButton(QStringLiteral("+"), this);
    _quickStart->setObjectName(QStringLiteral("quickStartButton"));
    _quickStart->setFixedSize(65, 65);
    _quickStart->setCursor(Qt::PointingHandCursor);
    connect(_quickStart, &QPushButton::clicked, this, [this] {
        QPointer<HomePage> page(this);
        // The pointer is handed over as a parameter, not captured. Parameters are copied into the
        // coroutine's frame, whereas captures live in the lambda object, a temporary that is gone
        // once the coroutine first suspends. The other coroutine lambdas here follow the same rule
        // or capture nothing.
        platform::fireAndForget([](QPointer<HomePage> page) -> QCoro::Task<> {
            if (!page) co_return;
            try {
                co_await page->_showFloatMenu();
            } catch (const std::exception& e) {
                platform::logLine(QStringLiteral("Error showing float menu: ") + QString::fromUtf8(e.what()));
            }
        }(page), "quick start");
    });

    ThemeStore::bind(this, [this] { _restyle(); });

    // Store → view.
    platform::observe<IdNameModel>(this, _store->bindableSelectGrade(), [this](const IdNameModel& grade) {
        _gradeName->setText(grade.name.value_or(QString()));
    });
    platform::observe<IdNameList>(this, _store->bindableDetailList(), [this](const IdNameList&) { _showUnits(); });
    // Covers index changes made in code, such as after a publish, where no tab was clicked.
    platform::observe<int>(this, _store->bindableCurrentSubjectIndex(), [this](const int& index) {
        for (int i = 0; i < _tabs.size(); ++i) _tabs[i]->setChecked(i == index);
    });

    // Start: the event bus at once; the loads once the page has drawn its first frame, so that
    // the network and TLS libraries never delay the shell's first frame.
    AppConfig::eventBus()->on(this, [this](const QVariant& event) { _onEvent(event); });
}

void HomePage::_startLoading() {
    // Several paints may each queue this call before the first one runs; the flag lets a single
    // call through. The grades and the voice list then load independently of each other.
    if (_started) return;
    _started = true;
    platform::fireAndForget(_start(), "HomePage start");
    _loadSound();
}

HomePage::~HomePage() = default;

// ---- loading ------------------------------------------------------------------------

QCoro::Task<> HomePage::_start() {
    QPointer<HomePage> self(this);
    const std::optional<bool> result = co_await _store->getGrades();
    if (!self) co_return;
    _afterGrades(result);
}

void HomePage::_afterGrades(std::optional<bool> result) {
    // A failed load or an empty subject list leaves the page as it is: no tabs, no refresh and no
    // grade picker.
    if (!result || !*result || _store->selectSubjectList().isEmpty()) return;
    _newTabController();
    platform::runLater(this, 0, [this] { refresh(); });
    const qint64 count = launchCount();
    // The launch count decides what opens. At 0 the grade picker does, at 1 nothing does, and from
    // 2 on the event is fired. Its handler shows the menu only below 10, so a count of 5 brings up
    // the menu while 12 leads just to the delayed refresh.
    if (count == 0) _showGrade();
    platform::logLine(QStringLiteral("launch count: %1").arg(count));
    if (count > 1) AppConfig::eventBus()->fire(QStringLiteral("showFloatMenu"));
}

// Asks the controller instead of the store, so the reload takes the route that bindRefresh set up
// in the constructor.
void HomePage::refresh() { _store->refreshController()->callRefresh(); }

// Takes the page as an argument, which keeps the guarded pointer in the coroutine's frame.
QCoro::Task<> HomePage::_unitsOf(QPointer<HomePage> page) {
    if (page) co_await page->_store->getDetailBySubject();
}

void HomePage::_loadSound() {
    // A plain request outside the server fail-over; any failure leaves the list as it was.
    auto load = []() -> QCoro::Task<> {
        HttpRequest request;
        request.url = QUrl(AppConfig::currentServer() + QStringLiteral("/tarnwickApp/audiosample.json"));
        const HttpResponse response = co_await HttpClient::send(request);
        if (!response.ok()) co_return;
        // Parsing with exceptions turned off gives a discarded value for broken text; that isn't
        // an array, so the next test stops there.
        const Json body = Json::parse(response.body.toStdString(), nullptr, false);
        if (!body.is_array()) co_return;
        QList<VoiceEntry> voices;
        for (const auto& item : body) {
            if (!item.is_object()) co_return;
            VoiceEntry entry;
            for (auto it = item.begin(); it != item.end(); ++it) {
                // One value that isn't a string, or one entry that isn't an object, drops the
                // whole reply, not just that entry.
                if (!it.value().is_string()) co_return;
                entry.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
            }
            voices.append(entry);
        }
        // Replaces the list in one step after the whole reply has been checked, so a partly read
        // list is never visible. An empty array is valid and clears it.
        AppConfig::soundList() = voices;
    };
    platform::fireAndForget(load(), "HomePage._loadSound");
}

// ---- events -------------------------------------------------------------------------

void HomePage::_onEvent(const QVariant& event) {
    // Events other than strings are ignored, as are strings that none of the branches name.
    if (event.typeId() != QMetaType::QString) return;
    const QString text = event.toString();
    if (text == QStringLiteral("showFloatMenu")) {
        if (launchCount() < 10) {
            QPointer<HomePage> page(this);
            platform::fireAndForget([](QPointer<HomePage> page) -> QCoro::Task<> {
                try {
                    if (page) co_await page->_showFloatMenu();
                } catch (const std::exception& e) {
                    platform::logLine(QStringLiteral("Error showing float menu: ") + QString::fromUtf8(e.what()));
                }
            }(page), "show float menu");
        }
        // Stands outside the launch count test, so units are reloaded 1200 ms after this event
        // even when the menu stays closed.
        platform::runLater(this, 1200, [this] { refresh(); });
    } else if (text == QStringLiteral("publishSuccess")) {
        platform::fireAndForget(_onPublishSuccess(), "HomePage publishSuccess");
    } else if (text == QStringLiteral("gradeSelectionCompleted")) {
        platform::fireAndForget(_onGradeSelectionCompleted(), "HomePage gradeSelectionCompleted");
    } else if (text == QStringLiteral("apiServerListUpdateSuccess")) {
        platform::runLater(this, 200, [this] {
            // This reload goes straight to the store and not through refresh(). The store is
            // passed as a guarded pointer, since it belongs to the page and goes with it.
            platform::fireAndForget([](QPointer<HomeStore> store) -> QCoro::Task<> {
                if (store) co_await store->getDetailBySubject();
            }(_store), "units");
        });
    }
}

// Moves the page to where the pupil has just published: first the grade, then the subject, both
// found by the ids kept in UserTools. If no tab has the subject's id, the current tab stays
// selected and no refresh is started.
QCoro::Task<> HomePage::_onPublishSuccess() {
    QPointer<HomePage> self(this);
    UserTools* user = UserTools::instance();
    if (!user) co_return;
    const qint64 gradeId = user->getPublishGradeId();
    const qint64 subjectId = user->getPublishSubjectId();
    // Working on a copy keeps the loop valid if the global list changes during the wait below.
    const QList<IdNameModel> grades = GlobalStore::getInstance().gradeList;
    for (int i = 0; i < grades.size(); ++i) {
        if (grades[i].id && *grades[i].id == gradeId) {
            // Has to be worked out before the next line, which makes the two indexes equal.
            const bool other = i != _store->selectGradeIndex();
            _store->setSelectGradeIndex(i);
            // Another grade's tabs are not the shown ones: load them before looking.
            if (other) {
                const auto loaded = co_await _store->getSubject(gradeId);
                if (!self) co_return;
                if (loaded) _newTabController();
            }
            break;
        }
    }
    // Read after the wait, so a newly loaded grade is searched by its own subjects and not by
    // those shown before.
    const QList<IdNameModel> tabs = _store->selectSubjectList();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id && *tabs[i].id == subjectId) {
            _store->setCurrentSubjectIndex(i);
            _selectTab(i);
            platform::runLater(this, 200, [this] { refresh(); });
            co_return;
        }
    }
}

QCoro::Task<> HomePage::_onGradeSelectionCompleted() {
    QPointer<HomePage> self(this);
    const std::optional<bool> result = co_await _store->getGrades();
    if (!self || !result || !*result) co_return;
    _newTabController();
    // The tabs are rebuilt here but no refresh is called directly; the handler of this event
    // brings the units up to date after its delay.
    AppConfig::eventBus()->fire(QStringLiteral("showFloatMenu"));
}

// ---- subject tabs -------------------------------------------------------------------

void HomePage::_newTabController() {
    // A new tab bar for the current tabs; the old one goes.
    ++_tabControllers;
    _hasTabController = true;
    // Deletion is deferred, so a tab that is still handling an event isn't destroyed under it. Old
    // tabs may therefore remain in the layout for a moment, and the new ones are inserted in front
    // of them.
    for (QPushButton* tab : _tabs) tab->deleteLater();
    _tabs.clear();
    const QList<IdNameModel> subjects = _store->selectSubjectList();
    for (int i = 0; i < subjects.size(); ++i) {
        auto* tab = new QPushButton(subjects[i].name.value_or(QString()), _tabBar);
        tab->setObjectName(QStringLiteral("subjectTab%1").arg(i));
        tab->setCheckable(true);
        tab->setChecked(i == _store->currentSubjectIndex());
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QPushButton::clicked, this, [this, i] {
            // The store must know the index before the refresh, because getDetailBySubject takes
            // no subject and works from the store's own state.
            _store->setCurrentSubjectIndex(i);
            // A click on the selected tab unchecks it, as with any checkable button; this call
            // checks it again.
            _selectTab(i);
            platform::runLater(this, 100, [this] { refresh(); });
        });
        _tabLayout->insertWidget(i, tab);
        _tabs.append(tab);
    }
    _subjectRow->setVisible(!subjects.isEmpty());
    // The button that lists all subjects appears from 6 subjects on.
    _expandButton->setVisible(subjects.size() >= 6);
    // Must follow the visibility change above: _restyle skips the round buttons while the row is
    // hidden. The new tabs get their style here as well.
    _restyle();
}

void HomePage::_selectTab(int index) {
    if (!_hasTabController) return;
    for (int i = 0; i < _tabs.size(); ++i) _tabs[i]->setChecked(i == index);
    // An index outside the list yields a null pointer, so nothing is scrolled and all tabs end up
    // unchecked.
    if (QPushButton* tab = _tabs.value(index)) _tabScroll->ensureWidgetVisible(tab);
}

void HomePage::_showGrade() {
    QPointer<HomePage> self(this);
    // The 56 added here is the app bar's fixed height.
    auto* panel = new GradeExpand(_store->gradeList(), _store->selectGradeIndex(), topInset() + 56, [self](int index) {
        if (self) platform::fireAndForget(self->_chooseGrade(index), "choose grade");
    });
    platform::DialogService::instance().open(
        panel, platform::DialogOptions().aligned(platform::DialogAlignment::Top).withMaskColor(Qt::transparent).withAnimation(200));
}

QCoro::Task<> HomePage::_chooseGrade(int index) {
    QPointer<HomePage> self(this);
    // The index goes in first because selectGrade() on the next line reads the grade it points to.
    // That id is also stored as the publish grade, and a grade without an id counts as 0.
    _store->setSelectGradeIndex(index);
    const qint64 id = _store->selectGrade().id.value_or(0);
    if (UserTools* user = UserTools::instance()) user->setPublishGradeId(id);
    co_await _store->getSubject(id);
    if (!self) co_return;
    _newTabController();
}

void HomePage::_showExpandCate() {
    QPointer<HomePage> self(this);
    // The offset is 56 for the app bar plus 64, so 120 in all. This clears the subject row, whose
    // tab area of 44 and margins of 8 take 52.
    auto* panel = new GradeExpand(_store->selectSubjectList(), _store->currentSubjectIndex(), topInset() + 56 + 64, [self](int index) {
        if (!self) return;
        self->_store->setCurrentSubjectIndex(index);
        self->_selectTab(index);
        self->refresh();
    });
    platform::DialogService::instance().open(
        panel, platform::DialogOptions().aligned(platform::DialogAlignment::Top).withMaskColor(Qt::transparent).withAnimation(200));
}

void HomePage::_openSubjectManager() {
    // The application's navigator is preferred, then the one this page sits in; with neither,
    // nothing opens. _onTile and _latestMaterials choose in the same way.
    platform::Navigator* navigator = AppConfig::navigatorKey();
    if (!navigator) navigator = platform::Navigator::of(this);
    if (!navigator) return;
    QPointer<HomePage> self(this);
    navigator->open(new SubjectManagerPage(_store->allSubjectList(), _store->selectGrade(), [self] {
        if (self) platform::fireAndForget(self->_subjectsChanged(), "subjects changed");
    }));
}

QCoro::Task<> HomePage::_subjectsChanged() {
    QPointer<HomePage> self(this);
    // Reloads the subjects of the same grade, since the manager may have changed them, and only
    // then rebuilds the tabs from the store.
    co_await _store->getSubject(_store->selectGrade().id.value_or(0));
    if (!self) co_return;
    _newTabController();
}

// ---- unit grid ----------------------------------------------------------------------

void HomePage::_showUnits() {
    const int count = static_cast<int>(_store->detailList().size());
    // Must be set before reset(), because the extent and builder callbacks read it to choose
    // between placeholder and tiles. Eight units give 6 columns and 8 cells; none give 1 column
    // and, through the maximum, 1 cell.
    _unitsEmpty = count == 0;
    _grid->setColumns(_unitsEmpty ? 1 : 6);
    _grid->reset(std::max(1, count));
}

QWidget* HomePage::_initCell(int position) {
    // The placeholder takes the place of the single cell, and its callback reloads the units.
    if (_unitsEmpty) {
        QPointer<HomePage> self(this);
        return AppConfig::initEmpty(loc("米澜帮你朗读、讲解、解答学习内容。\n米澜是你的家教老师、学习伙伴，帮你大幅提升学习效率成绩。",
                                       &S::tips_paizhaozhanghao),
                                    [self] {
                                        if (self) self->refresh();
                                    });
    }
    const QList<IdNameModel> units = _store->detailList();
    // The list is read anew for each cell, so a position that no longer exists gives no widget
    // instead of an access past the end.
    if (position < 0 || position >= units.size()) return nullptr;
    QPointer<HomePage> self(this);
    return new UnitTile(position, units[position].name.value_or(QString()), [self, position] {
        if (self) self->_onTile(position);
    });
}

void HomePage::_onTile(int position) {
    const QList<IdNameModel> units = _store->detailList();
    if (position < 0 || position >= units.size()) return;
    const QString grade = _store->selectGrade().name.value_or(QString());
    const QString subject = _store->selectSubject().name.value_or(QString());
    // The ninth tile is special by its position, whatever its name: it opens the audio list made
    // from all units of the subject, not its own works.
    if (position == 8) {
        HomeLinks::openAudioList(audioKeys(grade, subject, units));
        return;
    }
    const IdNameModel& unit = units[position];
    const QString name = unit.name.value_or(QString());
    platform::Navigator* navigator = AppConfig::navigatorKey();
    if (!navigator) navigator = platform::Navigator::of(this);
    // The path is built from the names shown at the moment of the tap. A unit without an id is
    // passed as 0.
    if (navigator) navigator->open(new WorkListPage(name, {grade, subject, name}, unit.id.value_or(0)));
}

// ---- links, quick start -------------------------------------------------------------

QCoro::Task<> HomePage::_latestMaterials() {
    QPointer<HomePage> self(this);
    UserTools* user = UserTools::instance();
    const QString userId = user ? user->userId() : QStringLiteral("0");
    Json reply;
    try {
        reply = co_await HomeRepository::myRecentList(userId);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("myRecentList: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    // Each level is checked before it is entered, so a reply of another shape ends quietly here.
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object()) co_return;
    const Json& data = reply["data"];
    if (!data.contains("works") || !data["works"].is_array()) co_return;
    if (data["works"].empty()) {
        QPointer<HomePage> page(this);
        // An empty list offers an upload instead; confirming leads to the quick-start menu,
        // provided the page still exists.
        showConfirmDialog([page] {
            if (page) platform::fireAndForget(page->_showFloatMenu(), "quick start");
        }, this, loc("当前学习列表为空，马上上传一个？", &S::list_is_empty_upload));
        co_return;
    }
    platform::Navigator* navigator = AppConfig::navigatorKey();
    if (!navigator) navigator = platform::Navigator::of(this);
    if (navigator) navigator->open(new WorkListPage(QString(), {QString(), QString(), QString()}, 0));
}

void HomePage::_showAdAndNavigate(ChatChannel channel) {
    // Stored in a member because onInterAdsFail has no argument and has to switch to the same
    // channel.
    _channel = channel;
    // No interstitial ad is ever ready on the desktop: the switch follows at once.
    _switchToPage();
}

void HomePage::onInterAdsFail() { _switchToPage(); }

void HomePage::_switchToPage() {
    if (_onSwitchTab) _onSwitchTab(_channel);
}

// Shows the quick-start menu and stays suspended until it is about to hide, so a caller that
// awaits it continues only after the menu. A menu that is still open is closed first.
QCoro::Task<> HomePage::_showFloatMenu() {
    QPointer<HomePage> self(this);
    if (_menu) _menu->close();
    // The menu is placed relative to the button, so nothing opens while the button or a parent of
    // it is hidden, for instance when another tab is in front.
    if (!_quickStart->isVisible() || !_quickStart->window()) co_return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("quickStartMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 20px 0 12px; } QMenu { %1 }")
                            .arg(ThemeText::body_16.withColor(ThemeColor::text1.value()).css()));
    auto add = [menu](const QString& icon, const QString& label, const QString& name) {
        QAction* action = menu->addAction(icon + QStringLiteral("  ") + label);
        action->setObjectName(name);
        return action;
    };
    QAction* photo = add(QStringLiteral("\U0001F5BC"), loc("照片库", &S::photo_library), QStringLiteral("menuPhoto"));
    QAction* pdf = add(QStringLiteral("\U0001F4C4"), QStringLiteral("PDF文件"), QStringLiteral("menuPdf"));
    QAction* ask = add(QStringLiteral("\U0001F916"), loc("问米澜AI", &S::ask_ai), QStringLiteral("menuAsk"));
    // Stays null when the entry is hidden, and the connect further down is then skipped.
    QAction* library = nullptr;
    if (!_shouldHideTextbookMenuItem()) library = add(QStringLiteral("\U0001F4DA"), QStringLiteral("教材电子版"), QStringLiteral("menuLibrary"));
    connect(photo, &QAction::triggered, this, [this] {
        // A delay of 0 lets the menu finish handling the click before the file dialog starts.
        platform::runLater(this, 0, [this] { platform::fireAndForget(_pickImage(), "pick image"); });
    });
    connect(pdf, &QAction::triggered, this, [this] { platform::fireAndForget(_pickPdfFile(), "pick pdf"); });
    connect(ask, &QAction::triggered, this, [this] {
        platform::runLater(this, 0, [this] {
            if (_onSwitchTab) _onSwitchTab(ChatChannel::gemini);
        });
    });
    if (library) connect(library, &QAction::triggered, this, [] { HomeLinks::openTextbookLibrary(); });
    _menu = menu;
    // Above the button, raised by 10 pixels.
    const QRect button(_quickStart->mapToGlobal(QPoint(0, 0)), _quickStart->size());
    const QSize hint = menu->sizeHint();
    // The menu ends near the button's right edge. For a 65 by 65 button at (700, 500) and a menu
    // of 200 by 220, right() is 764, so x is 564 and y is 500 - 10 - 220 = 270. popup() returns at
    // once, which is why the wait below is needed.
    menu->popup(QPoint(button.right() - hint.width(), button.top() - 10 - hint.height()));
    QPointer<QMenu> guard(menu);
    // Awaiting a menu that is already closed would never resume, as its signal has passed. The
    // menu deletes itself on closing, hence the guarded pointer.
    if (guard && guard->isVisible()) co_await qCoro(guard.data(), &QMenu::aboutToHide);
}

QCoro::Task<> HomePage::_pickImage() {
    QPointer<HomePage> self(this);
    auto selector = platform::Services::get<platform::FileSelector>();
    if (!selector) co_return;
    platform::FileSelectOptions options;
    options.filters = {platform::FileTypeFilter{QStringLiteral("Images"),
                                                {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                                 QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")}}};
    const QString path = co_await selector->openFile(options);
    // An empty path means that no file was chosen.
    if (!self || path.isEmpty()) co_return;
    const auto base64 = Utils::xFileToBase64(path);
    if (!base64) co_return;
    // The photo isn't tied to a category at this point, so an empty name and id 0 are passed.
    HomeLinks::openChoose(path, *base64, QString(), 0);
}

QCoro::Task<> HomePage::_pickPdfFile() {
    QPointer<HomePage> self(this);
    // The try block spans the whole pick, so an exception from the selector is logged here and
    // doesn't leave the coroutine.
    try {
        auto selector = platform::Services::get<platform::FileSelector>();
        if (!selector) co_return;
        platform::FileSelectOptions options;
        options.filters = {platform::FileTypeFilter{QStringLiteral("PDF"), {QStringLiteral("pdf")}}};
        const QString path = co_await selector->openFile(options);
        if (!self) co_return;
        if (path.isEmpty()) {
            platform::logLine(QStringLiteral("No file selected."));
            co_return;
        }
        // Logs the file name without its folder.
        platform::logLine(QStringLiteral("File picked: ") + QFileInfo(path).fileName());
        HomeLinks::openPdfViewer(path, 1);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Error picking file: ") + QString::fromUtf8(e.what()));
    }
}

// ---- look ---------------------------------------------------------------------------

void HomePage::_restyle() {
    // The form with alpha keeps a translucent theme colour translucent in the style sheets below.
    const QString primary = ThemeColor::colorPrimary.value().name(QColor::HexArgb);
    ThemeText::headline_18.withColor(ThemeColor::text1.value()).applyTo(_title);
    ThemeText::body_16.withColor(ThemeColor::text1.value()).applyTo(_gradeName);
    _gradeButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; } QLabel { color: %1; }")
                                    .arg(ThemeColor::text1.value().name()));
    const QString tabStyle =
        QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 16px; padding: 6px 18px; }"
                       "QPushButton:checked { %3 background: %4; }")
            .arg(ThemeText::body_16.withColor(ThemeColor::text1.value()).css(), ThemeColor::surface1.value().name(QColor::HexArgb),
                 ThemeText::body_16.withColor(Qt::white).css(), primary);
    for (QPushButton* tab : _tabs) tab->setStyleSheet(tabStyle);
    const QString round = QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 18px; }")
                              .arg(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css(),
                                   ThemeColor::surface1.value().name(QColor::HexArgb));
    // The subject row's round buttons are styled once the row is shown (the tabs' arrival shows
    // it and restyles the page): styled while the row is still hidden, they only delay the
    // shell's first frame.
    if (!_subjectRow->isHidden()) {
        _expandButton->setStyleSheet(round);
        _addButton->setStyleSheet(round);
    }
    const QColor linkColour = ThemeStore::isDark() ? QColor::fromRgba(0xFF99A3A6) : QColor::fromRgba(0xFF738388);
    for (QPushButton* link : _links) {
        ThemeText::body_14.withColor(linkColour).applyTo(link);
        // The font is read back after the theme has been applied, so the underline is added to the
        // themed font.
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
    }
    _quickStart->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 32px; font-size: 34px; border: none; }")
                                   .arg(primary));
    update();
}

void HomePage::_placeQuickStart() {
    // On a page of 1000 by 700 the button goes to x = 1000 - 65 - 16 = 919 and y = 700 - 65 - 16 -
    // 60 = 559. Its lower edge at 624 stays 12 above the link row, which is 64 high and starts at
    // 636. Changing that height means changing the 60 here.
    _quickStart->move(width() - _quickStart->width() - 16, height() - _quickStart->height() - 16 - 60);
    _quickStart->raise();
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeQuickStart();
}

void HomePage::paintEvent(QPaintEvent*) {
    // Queued instead of called, so this paint finishes before any loading begins.
    if (!_started) platform::runLater(this, 0, [this] { _startLoading(); });
    if (ThemeProvider* provider = globalThemeProvider()) {
        const auto settings = provider->themeSettings();
        // The shell draws the chosen background picture; the page lets it show through.
        if (settings.useBackgroundImage && settings.backgroundImagePath) return;
    }
    QPainter(this).fillRect(rect(), ThemeColor::surface2.value());
}
