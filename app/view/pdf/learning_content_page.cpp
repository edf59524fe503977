/*
 * Builds the textbook page from a bundled JSON tree and turns a click on a book into a viewer
 * push. The constructor lays out the bar, a placeholder label and a hidden scroll area, then
 * starts _initAndCheckResume, which waits for the preferences, loads the tree, builds the nested
 * rows, sets the badges and lastly offers the remembered book. The rows and the download flags
 * both come from _tree, so loadJson has to succeed before either exists. A book is known
 * throughout by its file name, which its row and badge carry as a property and openBook takes as
 * its argument.
 */
#include "view/pdf/learning_content_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "utils/sp_util.h"
#include "utils/textbook_files.h"
#include "view/pdf/my_pdf_viewer.h"
#include "widget/svg_icon_button.h"

namespace {

// A missing key and a value that is not a string both give an empty string, so a gap in the tree
// shows as a blank label instead of throwing.
std::string textOf(const nlohmann::ordered_json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference, so the fallback has to outlive the call; that is why the empty array is
// static. A missing or wrongly typed list makes the caller's loop run zero times, and a node that
// is not an object is turned away first.
const nlohmann::ordered_json& listOf(const nlohmann::ordered_json& node, const char* key) {
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::array();
    if (!node.is_object()) return empty;
    const auto it = node.find(key);
    return it != node.end() && it->is_array() ? *it : empty;
}

// A row that opens and closes the rows under it.
QWidget* expandable(const QString& title, int indent, const QString& weight, bool open, QWidget* parent,
                    QVBoxLayout** childrenOut) {
    // The head and the box of children are siblings in one column, so hiding the box folds the
    // whole branch, nested groups included, while the head stays clickable.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QToolButton(box);
    head->setObjectName(QStringLiteral("libraryGroup"));
    head->setText(title);
    head->setCheckable(true);
    head->setChecked(open);
    head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    head->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The left padding carries the nesting: indents of 0, 16 and 32 give 8, 24 and 40 pixels for
    // grade, subject and publisher.
    head->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 10px 8px 10px %1px; text-align: left;"
                                       " font-size: 15px; font-weight: %2; color: %3; }")
                            .arg(8 + indent)
                            .arg(weight)
                            .arg(ThemeColor::text1.value().name()));
    auto* children = new QWidget(box);
    auto* childColumn = new QVBoxLayout(children);
    childColumn->setContentsMargins(0, 0, 0, 0);
    childColumn->setSpacing(0);
    children->setVisible(open);
    // This is connected after setChecked, so the first state does not come through here; the arrow
    // and the visibility were set by hand from `open` above. With children as the context, the
    // connection ends when that box is destroyed.
    QObject::connect(head, &QToolButton::toggled, children, [head, children](bool on) {
        children->setVisible(on);
        head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
    column->addWidget(head);
    column->addWidget(children);
    *childrenOut = childColumn;
    return box;
}

}  // namespace

LearningContentPage::LearningContentPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("learningContentPage"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#learningContentPage, #libraryBody { background: %1; }")
                      .arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("libraryBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#libraryBar { background: %1; }")
                           .arg(ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    auto* back = new SvgIconButton(QStringLiteral("assets/images/icons/arrow_back.svg"), 24, Qt::white, bar);
    back->setObjectName(QStringLiteral("libraryBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (platform::Navigator* navigator = platform::Navigator::of(this)) navigator->popPage(this);
    });
    auto* title = new QLabel(QStringLiteral("学习内容"), bar);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 600;"));
    // An empty widget as wide as the back button stands on the other side, so the stretched title
    // is centred in the bar and not in the space left over.
    auto* balance = new QWidget(bar);
    balance->setFixedSize(back->sizeHint());
    barRow->addWidget(back);
    barRow->addWidget(title, 1);
    barRow->addWidget(balance);
    column->addWidget(bar);

    _progress = new QLabel(QStringLiteral("…"), this);
    _progress->setObjectName(QStringLiteral("libraryProgress"));
    _progress->setAlignment(Qt::AlignCenter);
    // The placeholder and the scroll area below both have stretch 1. A hidden widget takes no room
    // in a layout, so whichever of the two is shown fills the page.
    column->addWidget(_progress, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _body = new QWidget(scroll);
    _body->setObjectName(QStringLiteral("libraryBody"));
    _list = new QVBoxLayout(_body);
    _list->setContentsMargins(0, 4, 0, 16);
    _list->setSpacing(0);
    // The trailing stretch keeps the rows at the top when they don't fill the height. It must stay
    // the last item, because buildHierarchy inserts in front of it.
    _list->addStretch(1);
    scroll->setWidget(_body);
    scroll->hide();
    column->addWidget(scroll, 1);

    // Started last: the coroutine runs at once up to its first wait and later uses _body, _list
    // and _progress, which therefore have to exist by now.
    platform::fireAndForget(_initAndCheckResume(), "textbook library start");
}

// The page may be closed while the preferences load, so `self` is tested before any member is
// touched. When the tree cannot be read the chain stops here, and neither badges nor the resume
// offer follow.
QCoro::Task<> LearningContentPage::_initAndCheckResume() {
    QPointer<LearningContentPage> self(this);
    co_await SPUtil::perInit();
    if (!self || !loadJson()) co_return;
    // The rows were just built with an empty _downloaded, so their badges are hidden until this
    // call fills the flags.
    _updateDownloadStatus();
    const auto last = lastRead();
    if (!last) co_return;
    const auto [fileName, page] = *last;
    // The dialog is opened from the event loop and not from inside this coroutine. Having `this`
    // as the timer's context drops the call if the page is destroyed first.
    QTimer::singleShot(0, this, [this, fileName, page] { _showResumeDialog(fileName, page); });
}

// Parsing is told not to throw, so bad JSON comes back as a discarded value. On failure _tree
// stays unset, isLoaded() is false and the placeholder remains on screen. The rows are added
// without clearing earlier ones, so this is meant to run once per page.
bool LearningContentPage::loadJson() {
    const QByteArray bytes = platform::Assets::read(QStringLiteral("assets/xuexi.json"));
    auto tree = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    // Valid JSON whose top level is an array or a number is refused as well, since the loops look
    // up "grade" by key.
    if (bytes.isEmpty() || tree.is_discarded() || !tree.is_object()) {
        platform::logLine(QStringLiteral("Textbook tree could not be read"));
        return false;
    }
    _tree = std::move(tree);
    buildHierarchy();
    return true;
}

// Both values must have the right type: a page stored as 3 is accepted, but "3" or 3.0 gives
// nullopt. An exception from reading or converting is logged and also means there is nothing to
// resume, so a damaged entry doesn't stop the page from opening.
std::optional<std::pair<QString, int>> LearningContentPage::lastRead() {
    try {
        const auto memory = SPUtil::instance()->getJson(QStringLiteral("last_pdf"));
        if (!memory || !memory->is_object()) return std::nullopt;
        const auto name = memory->find("filename");
        const auto page = memory->find("page");
        if (name == memory->end() || page == memory->end() || !name->is_string() || !page->is_number_integer())
            return std::nullopt;
        return std::pair{QString::fromStdString(name->get<std::string>()), page->get<int>()};
    } catch (const std::exception& error) {
        platform::logLine(QStringLiteral("last_pdf unreadable: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// An exception during the lookup counts as not downloaded, so one bad name cannot break the badge
// refresh for the other books.
bool LearningContentPage::_isPdfDownloaded(const QString& name) {
    try {
        return TextbookFiles::locate(name).has_value();
    } catch (...) {
        return false;
    }
}

// The flags are collected in a fresh table that replaces the old one, so a book whose file has
// gone since the last call loses its badge. Without a tree nothing is changed.
void LearningContentPage::_updateDownloadStatus() {
    if (!_tree) return;
    QHash<QString, bool> flags;
    for (const auto& grade : listOf(*_tree, "grade"))
        for (const auto& subject : listOf(grade, "subjects"))
            for (const auto& publisher : listOf(subject, "publishers"))
                for (const auto& book : listOf(publisher, "books")) {
                    const QString name = QString::fromStdString(textOf(book, "filename"));
                    // The same file can be listed under several publishers; the test keeps the
                    // disk lookup to one per name.
                    if (!flags.contains(name)) flags.insert(name, _isPdfDownloaded(name));
                }
    _downloaded = flags;
    // Badges are found by object name and matched through their "filename" property, so both must
    // stay as buildHierarchy sets them. A name missing from the table reads as false and hides the
    // badge.
    for (auto* badge : _body->findChildren<QLabel*>(QStringLiteral("libraryBadge")))
        badge->setVisible(_downloaded.value(badge->property("filename").toString()));
}

void LearningContentPage::buildHierarchy() {
    _progress->hide();
    // QScrollArea puts its widget inside a viewport, so the scroll area itself is two parents up
    // from _body.
    _body->parentWidget()->parentWidget()->show();
    for (const auto& grade : listOf(*_tree, "grade")) {
        QVBoxLayout* subjects = nullptr;
        // The index is that of the trailing stretch: with the stretch alone count() is 1 and the
        // first grade goes to 0, the next to 1, which keeps the order of the tree.
        _list->insertWidget(_list->count() - 1,
                            expandable(QString::fromStdString(textOf(grade, "name")), 0, QStringLiteral("bold"), false,
                                       _body, &subjects));
        for (const auto& subject : listOf(grade, "subjects")) {
            QVBoxLayout* publishers = nullptr;
            subjects->addWidget(expandable(QString::fromStdString(textOf(subject, "name")), 16,
                                           QStringLiteral("600"), false, _body, &publishers));
            for (const auto& publisher : listOf(subject, "publishers")) {
                QVBoxLayout* books = nullptr;
                // Publishers start open while grades and subjects start closed, so opening a
                // subject shows its books without a further click.
                publishers->addWidget(expandable(QString::fromStdString(textOf(publisher, "name")), 32,
                                                 QStringLiteral("normal"), true, _body, &books));
                for (const auto& book : listOf(publisher, "books")) {
                    const QString fileName = QString::fromStdString(textOf(book, "filename"));
                    auto* row = new QPushButton(_body);
                    row->setObjectName(QStringLiteral("libraryBook"));
                    row->setProperty("filename", fileName);
                    row->setCursor(Qt::PointingHandCursor);
                    row->setFlat(true);
                    row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 8px; }"));
                    auto* rowLayout = new QHBoxLayout(row);
                    rowLayout->setContentsMargins(56, 6, 12, 6);
                    auto* label = new QLabel(QString::fromStdString(textOf(book, "title")), row);
                    // The labels lie on top of the button and would take the click themselves;
                    // made transparent to the mouse, they let it reach the row. The badge needs
                    // the same.
                    label->setAttribute(Qt::WA_TransparentForMouseEvents);
                    label->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(ThemeColor::text1.value().name()));
                    auto* badge = new QLabel(QStringLiteral("已下载"), row);
                    badge->setObjectName(QStringLiteral("libraryBadge"));
                    badge->setProperty("filename", fileName);
                    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
                    badge->setStyleSheet(QStringLiteral("background: #2e7d32; color: white; border-radius: 4px;"
                                                        " padding: 1px 6px; font-size: 11px;"));
                    badge->setVisible(_downloaded.value(fileName));
                    rowLayout->addWidget(label);
                    rowLayout->addWidget(badge);
                    rowLayout->addStretch(1);
                    // The button has no text or icon of its own to give it a height that suits the
                    // labels, so the row gets a fixed minimum.
                    row->setMinimumHeight(40);
                    books->addWidget(row);
                    // The file name is captured by value because the loop variable is gone by the
                    // time of the click. No page is given, which leaves the starting page to the
                    // viewer.
                    connect(row, &QPushButton::clicked, this, [this, fileName] {
                        platform::fireAndForget(openBook(fileName, std::nullopt), "open textbook");
                    });
                }
            }
        }
    }
}

// The arguments are taken by value since the coroutine outlives the click handler that started it.
// The page's own navigator is preferred, the global one is the fallback, and with neither nothing
// opens.
QCoro::Task<> LearningContentPage::openBook(QString fileName, std::optional<int> page) {
    QPointer<LearningContentPage> self(this);
    platform::Navigator* navigator = platform::Navigator::of(this);
    if (!navigator) navigator = platform::Navigator::global();
    if (!navigator) co_return;
    co_await navigator->push(new MyPdfViewer(fileName, page));
    // The viewer may have downloaded the book in the meantime, so the badges are worked out again,
    // provided this page still exists.
    if (self) _updateDownloadStatus();
}

void LearningContentPage::_showResumeDialog(const QString& fileName, int page) {
    auto* card = new QWidget();
    card->setObjectName(QStringLiteral("resumeDialog"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#resumeDialog { background: %1; border-radius: 12px; }")
                            .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    card->setFixedWidth(320);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 12);
    auto* title = new QLabel(QStringLiteral("继续上次浏览？"), card);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
    auto* text = new QLabel(QStringLiteral("是否继续浏览上次的文件 \"%1\"，第 %2 页？").arg(fileName).arg(page), card);
    text->setObjectName(QStringLiteral("resumeText"));
    text->setWordWrap(true);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* no = new QPushButton(QStringLiteral("否"), card);
    no->setObjectName(QStringLiteral("resumeNo"));
    auto* yes = new QPushButton(QStringLiteral("是"), card);
    yes->setObjectName(QStringLiteral("resumeYes"));
    buttons->addWidget(no);
    buttons->addWidget(yes);
    column->addWidget(title);
    column->addWidget(text);
    column->addLayout(buttons);
    // The card is a separate widget handed to the dialog service and may outlast this page, so the
    // Yes button reaches the page through a guarded pointer. Both buttons close the card whether
    // or not the page is still there.
    QPointer<LearningContentPage> self(this);
    connect(no, &QPushButton::clicked, card, [card] { platform::DialogService::instance().dismissContent(card); });
    connect(yes, &QPushButton::clicked, card, [card, self, fileName, page] {
        platform::DialogService::instance().dismissContent(card);
        if (self) platform::fireAndForget(self->openBook(fileName, page), "resume textbook");
    });
    platform::DialogService::instance().open(card);
}
