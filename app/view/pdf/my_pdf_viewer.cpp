/*
 * Shows one textbook file, a picture or a PDF, with search, page memory and a menu of reading and
 * AI tools. The file name decides the mode; a PDF goes through openPdf and _loadPdfDocument to
 * _onViewReady, which sets the flags that searching, saving and page memory wait for. Texts,
 * answers and audio of a page are tied together by msgIdBase plus suffixes such as _wen and _quiz.
 * Slow work runs in coroutines that note the page before waiting and check that the viewer still
 * exists afterwards. Search hits, the AI answer and the read-aloud state live in the shared
 * TTSRequestStore.
 */
#include "view/pdf/my_pdf_viewer.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/pdfview/pdf_page_view.h"
#include "platform/pdfview/pdf_text_searcher.h"
#include "store/global_store.h"
#include "store/tts_request_store.h"
#include "tools/statistics_tools.h"
#include "utils/sp_util.h"
#include "utils/textbook_files.h"
#include "widget/svg_icon_button.h"
#include "generated/l10n.h"
#include "models/ai_model.h"
#include "network/ai_repository.h"
#include "platform/files/temporary_folder.h"
#include "utils/pdf_page_cache.h"
#include "utils/ask_ai.h"
#include "utils/qa_record.h"
#include "utils/tts_util.h"
#include "utils/utils.h"
#include "utils/utils2.h"
#include "utils/wenanutil.h"
#include "view/translate_ai/ai_chat_bottom.h"
#include "view/translate_ai/ai_dialog.h"
#include "view/translate_ai/chat_views.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "models/all_work.h"
#include "models/api_publish_work_body.h"
#include "network/article_repository.h"
#include "platform/engine/services.h"
#include "platform/store/observe.h"
#include "platform/plugins/pdf_engine.h"
#include "platform/plugins/text_to_speech.h"
#include "store/mine/setting.h"
#include "tools/publish_helper.h"
#include "tools/user_tools.h"
#include "utils/pdf_search_util.h"
#include "utils/system_tts_util.h"
#include "view/home/widget/content_split_list.h"
#include "view/publish/cate_widget.h"

namespace {

// This store belongs to the program and not to the viewer, so what is put in it outlives the page;
// the destructor empties the search hits for that reason.
TTSRequestStore* requestStore() { return GlobalStore::getInstance().ttsRequestStore(); }

// Coalesces the page memory while the pupil pages on.
constexpr int kRememberQuietMs = 400;
// The page picture is drawn once the pupil stays on a page this long.
constexpr int kPageImageQuietMs = 250;
// A page reading of this many characters or fewer is no reading.
constexpr int kShortestReading = 6;

const QString kReadPagePrompt =
    QStringLiteral("Read the content from the image, filtering Chinese PinYin, and only return the content. ");

// The folder may not exist yet, so both writers, savePdfPageAsImage and _toSave, create it before
// they put a file in it.
QString pageImageFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pdf_page_images");
}

}  // namespace

// The file goes with the last shared pointer to it. In picture mode the object wraps the textbook
// file itself with _owned false, so that file is left alone.
PdfPageImage::~PdfPageImage() {
    if (_owned && !_path.isEmpty()) QFile::remove(_path);
}

// Draws one page to a PNG on a worker thread, which opens the document for itself and works on
// copies of the arguments, so the viewer may close meanwhile. The failures it checks for and
// standard exceptions are logged and end as an empty path, which the caller receives as a null
// pointer.
QCoro::Task<PdfPageImagePtr> savePdfPageAsImage(QString documentPath, int pageNumber) {
    const QString folder = pageImageFolder();
    QFuture<QString> written = QtConcurrent::run([documentPath, pageNumber, folder]() -> QString {
        try {
            auto engine = platform::Services::get<platform::PdfEngine>();
            auto doc = engine ? engine->open(documentPath) : nullptr;
            if (!doc) {
                platform::logLine(QStringLiteral("Error saving PDF page as image: the document could not be opened"));
                return {};
            }
            // Page numbers are counted from 1 here and from 0 by render: in a book of 10 pages, 1
            // to 10 pass and are drawn as index 0 to 9.
            if (pageNumber < 1 || pageNumber > doc->pageCount()) {
                platform::logLine(QStringLiteral("Error: pageNumber out of bounds."));
                return {};
            }
            // Twice the page's size in points: 144 pixels per inch.
            const QImage image = doc->render(pageNumber - 1, 144);
            if (image.isNull()) {
                platform::logLine(QStringLiteral("Error: Unable to render PDF page as image."));
                return {};
            }
            if (!QDir().mkpath(folder)) {
                platform::logLine(QStringLiteral("Error saving PDF page as image: no cache folder"));
                return {};
            }
            // The XXXXXX part is replaced by a unique string, so pictures made at the same time
            // don't overwrite each other.
            QTemporaryFile file(folder + QStringLiteral("/page-XXXXXX.png"));
            // The file has to outlive this local object. With automatic removal off, a failed
            // write must delete it by hand, and on success the PdfPageImage made below takes over
            // the deletion.
            file.setAutoRemove(false);
            if (!file.open()) {
                platform::logLine(QStringLiteral("Error saving PDF page as image: ") + file.errorString());
                return {};
            }
            // The flush pushes out buffered bytes here, so a write error is noticed before the
            // path is handed on.
            if (!image.save(&file, "PNG") || !file.flush()) {
                platform::logLine(QStringLiteral("Error saving PDF page as image: the picture was not written"));
                file.remove();
                return {};
            }
            file.close();
            return file.fileName();
        } catch (const std::exception& e) {
            platform::logLine(QStringLiteral("Error saving PDF page as image: ") + QString::fromUtf8(e.what()));
            return {};
        }
    });
    // Waiting on the future leaves the interface free while the page is drawn. The picture is
    // marked as owned, so it lasts as long as someone holds the pointer.
    const QString path = co_await written;
    if (path.isEmpty()) co_return PdfPageImagePtr();
    co_return std::make_shared<const PdfPageImage>(path, true);
}

MyPdfViewer::MyPdfViewer(QString fileName, std::optional<int> startPage, QWidget* parent)
    : QWidget(parent), _fileName(std::move(fileName)), _startPage(startPage) {
    setObjectName(QStringLiteral("myPdfViewer"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#myPdfViewer { background: %1; }").arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pdfViewerBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#pdfViewerBar { background: %1; }").arg(ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    auto* back = new SvgIconButton(QStringLiteral("assets/images/icons/arrow_back.svg"), 24, Qt::white, bar);
    back->setObjectName(QStringLiteral("pdfViewerBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (platform::Navigator* navigator = platform::Navigator::of(this)) navigator->popPage(this);
    });
    _title = new QLabel(bar);
    _title->setObjectName(QStringLiteral("pdfViewerTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 600;"));
    auto* balance = new QWidget(bar);
    balance->setFixedSize(back->sizeHint());
    barRow->addWidget(back);
    barRow->addWidget(_title, 1);
    barRow->addWidget(balance);
    column->addWidget(bar);

    // Sets _displayName and _imageMode from the file name, so it has to run before the title is
    // filled and before the mode is tested below.
    _checkFileType();
    _title->setText(_displayName);

    // Picture mode ends the constructor here. The search row, the page view and the timers are not
    // made, which is why methods used in both modes test _view, _pageArea, _hitCounter or
    // _pageCounter first.
    if (_imageMode) {
        auto* caption = new QLabel(QStringLiteral("图片: ") + _displayName, this);
        caption->setContentsMargins(12, 8, 12, 8);
        column->addWidget(caption);
        column->addWidget(_buildPictureView(), 1);
        _setUpTapToRead();
        _startTools();
        return;
    }

    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(8, 8, 8, 4);
    searchRow->setSpacing(6);
    _searchField = new QLineEdit(this);
    _searchField->setObjectName(QStringLiteral("pdfSearchField"));
    _searchField->setPlaceholderText(QStringLiteral("搜索PDF内容"));
    _searchField->setClearButtonEnabled(true);
    auto* previous = new QToolButton(this);
    previous->setObjectName(QStringLiteral("pdfPreviousHit"));
    previous->setArrowType(Qt::UpArrow);
    auto* next = new QToolButton(this);
    next->setObjectName(QStringLiteral("pdfNextHit"));
    next->setArrowType(Qt::DownArrow);
    _pageChooser = new QComboBox(this);
    _pageChooser->setObjectName(QStringLiteral("pdfPageChooser"));
    _pageChooser->setPlaceholderText(QStringLiteral("跳转页面"));
    _pageChooser->setMinimumContentsLength(4);
    _pageCounter = new QLabel(this);
    _pageCounter->setObjectName(QStringLiteral("pdfPageCounter"));
    searchRow->addWidget(_searchField, 1);
    searchRow->addWidget(previous);
    searchRow->addWidget(next);
    searchRow->addWidget(_pageChooser);
    searchRow->addWidget(_pageCounter);
    column->addLayout(searchRow);

    // The stack is addressed by number elsewhere: index 0 is the loading label and index 1 the
    // page view, so the order of the two addWidget calls matters.
    _pageArea = new QStackedWidget(this);
    auto* loading = new QLabel(QStringLiteral("正在加载。。。。"), _pageArea);
    loading->setObjectName(QStringLiteral("pdfLoading"));
    loading->setAlignment(Qt::AlignCenter);
    _pageArea->addWidget(loading);
    _view = new platform::PdfPageView(_pageArea);
    _view->setObjectName(QStringLiteral("pdfPageView"));
    _pageArea->addWidget(_view);
    column->addWidget(_pageArea, 1);

    _hitCounter = new QLabel(this);
    _hitCounter->setObjectName(QStringLiteral("pdfHitCounter"));
    _hitCounter->setContentsMargins(12, 4, 12, 6);
    _hitCounter->hide();
    column->addWidget(_hitCounter);

    // This timer gets no handler here; searchText connects a new one for each search, bound to
    // that search's serial.
    _searchTimer = new QTimer(this);
    _searchTimer->setSingleShot(true);
    _rememberTimer = new QTimer(this);
    _rememberTimer->setSingleShot(true);
    // The timer is single-shot and restarted on every page change, so leafing quickly from page 1
    // to 5 writes one entry, for page 5, once 400 ms have passed without a change.
    _rememberTimer->setInterval(kRememberQuietMs);
    connect(_rememberTimer, &QTimer::timeout, this, [this] { _rememberPage(); });
    _pageImageTimer = new QTimer(this);
    _pageImageTimer->setSingleShot(true);
    _pageImageTimer->setInterval(kPageImageQuietMs);
    connect(_pageImageTimer, &QTimer::timeout, this, [this] { _renderPageImage(); });

    connect(_searchField, &QLineEdit::returnPressed, this, [this] { searchText(_searchField->text().trimmed()); });
    // Emptying the field, by hand or with its clear button, drops the hits at once; other edits
    // leave them until Return starts a new search.
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) _clearHits();
    });
    connect(previous, &QToolButton::clicked, this, [this] { jumpToPreviousSearchResult(); });
    connect(next, &QToolButton::clicked, this, [this] { jumpToNextSearchResult(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // _syncPageControls can update the box without causing another jump. Index 0 stands for page
    // 1.
    connect(_pageChooser, &QComboBox::activated, this, [this](int index) {
        const int page = index + 1;
        if (page < 1 || page > _pageCount) return;
        _currentPage = page;
        _view->goToPage(page);
        _syncPageControls();
    });
    connect(_view, &platform::PdfPageView::ready, this, &MyPdfViewer::_onViewReady);
    // Goes back to the loading label, so a file that could not be opened does not leave the blank
    // page view in front.
    connect(_view, &platform::PdfPageView::failed, this, [this] {
        platform::DialogService::instance().toast(QStringLiteral("无法打开PDF文件: ") + _fileName +
                                                  QStringLiteral("。请检查文件是否损坏或格式不正确。"));
        _pageArea->setCurrentIndex(0);
    });
    connect(_view, &platform::PdfPageView::currentPageChanged, this, &MyPdfViewer::_onPageChanged);
    connect(_view, &platform::PdfPageView::doubleTapped, this, [this](QPoint) { _onDoubleTap(); });
    _setUpTapToRead();
    connect(requestStore(), &TTSRequestStore::searchResultsChanged, this, [this] { _showHits(); });

    _syncPageControls();
    _startTools();
    // Started last, because it runs at once up to its first wait and already uses the title, the
    // page area and the view.
    platform::fireAndForget(openPdf(_fileName, _startPage), "open textbook");
}

// Both modes end their construction here. In picture mode the page picture is the opened file
// itself, not owned, so the tools can ask about it without drawing anything. The channel chosen
// here goes with the AI requests made by this viewer.
void MyPdfViewer::_startTools() {
    _ttsUtil = new TTSUtil(this);
    _aiChannel = AppConfig::isChinaTimezone ? QStringLiteral("ali") : QStringLiteral("baidu");
    platform::logLine(QStringLiteral("使用的channel: ") + _aiChannel);
    if (_imageMode) _pageImage = std::make_shared<const PdfPageImage>(_fileName, false);
    // The system voice's start and end show in the read-aloud state this page shows.
    followSystemVoice(requestStore());
    _buildMenu();
}

void MyPdfViewer::_buildMenu() {
    _menu = new QWidget(this);
    _menu->setObjectName(QStringLiteral("pdfToolMenu"));
    auto* column = new QVBoxLayout(_menu);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* tools = new QWidget(_menu);
    tools->setObjectName(QStringLiteral("pdfTools"));
    auto* toolGrid = new QGridLayout(tools);
    toolGrid->setContentsMargins(0, 0, 0, 0);
    toolGrid->setSpacing(8);
    // While something is read aloud, its animation tops the open menu; a tap on it stops the reading.
    _soundIndicator = makeSoundButton(38, QStringLiteral("pdfReadAloudIndicator"), _menu);
    // onStopTTs silences the voices but leaves the shared status alone, so it is set here too;
    // that change reaches the observer below, which refreshes the menu and hides the animation.
    connect(_soundIndicator, &QPushButton::clicked, this, [this] {
        onStopTTs();
        requestStore()->setTtsStatus(ChatTTsStatus::stop);
    });
    column->addWidget(_soundIndicator, 0, Qt::AlignRight);
    platform::observe<ChatTTsStatus>(this, requestStore()->bindableTtsStatus(), [this](const ChatTTsStatus&) { _refreshMenu(); });
    // The 44 pixels fixed here are the kButton of _refreshMenu, which works out the number of rows
    // from it; change both together.
    const QString round = QStringLiteral("QToolButton { background: rgba(33,150,243,0.7); color: white; border-radius: 22px;"
                                         " font-size: 12px; min-width: 44px; min-height: 44px; max-width: 44px; max-height: 44px; }");
    // Adds one round button and returns it so the caller can keep it. The order of the calls is
    // the order in _tools and so the order in the grid.
    auto add = [&](const QString& label, const QString& text, std::function<void()> press) {
        auto* b = new QToolButton(tools);
        b->setObjectName(QStringLiteral("pdfTool"));
        b->setText(text);
        b->setToolTip(label);
        b->setAccessibleName(label);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(round);
        connect(b, &QToolButton::clicked, this, [press = std::move(press)] { press(); });
        _tools.append(b);
        return b;
    };
    add(QStringLiteral("问米澜AI"), QStringLiteral("问AI"), [this] { platform::fireAndForget(_startAIConversation(), "ask AI"); });
    _machineRead = add(QStringLiteral("机器朗读"), QStringLiteral("机读"),
                       [this] { platform::fireAndForget(speakPageWithSystemVoice(), "system voice"); });
    add(QStringLiteral("人声朗读"), QStringLiteral("朗读"), [this] { platform::fireAndForget(readPageAloud(), "read page"); });
    add(QStringLiteral("显示内容"), QStringLiteral("内容"), [this] { platform::fireAndForget(showPageContent(), "page content"); });
    // The suffix becomes part of the cache key, and _getCombineWenAn looks for the same
    // _learning_point and _quiz when it gathers a page's texts. Renaming one means renaming the
    // other.
    add(QStringLiteral("讲解重点"), QStringLiteral("重点"), [this] {
        platform::fireAndForget(_askAboutPage(QStringLiteral("\n米澜，帮我，总结一下这个页面上的学习重点"),
                                              QStringLiteral("_learning_point")),
                                "key points");
    });
    // The language is decided at the moment of the press from the page text read so far: English
    // text gives the English prompt, anything else the Chinese one.
    add(QStringLiteral("测验"), QStringLiteral("测验"), [this] {
        const QString prompt = Utils2::detectMainLanguage(_pageText) == QLatin1String("en")
                                   ? QStringLiteral("Based on the learning content in the picture, create 3 test questions. "
                                                    "Just return the question itself.")
                                   : QStringLiteral("米澜，根据图片上的学习内容，出3道测验题，只需返回题目本身。");
        platform::fireAndForget(_askAboutPage(prompt, QStringLiteral("_quiz")), "quiz");
    });
    add(QStringLiteral("保存"), QStringLiteral("保存"), [this] { platform::fireAndForget(_toSave(msgIdBase()), "save page"); });
    column->addWidget(tools, 0, Qt::AlignRight);
    auto* toggle = new QToolButton(_menu);
    toggle->setObjectName(QStringLiteral("pdfMenuToggle"));
    toggle->setText(QStringLiteral("✕"));
    toggle->setStyleSheet(round);
    // Folding changes the size of the menu, so _refreshMenu has to run afterwards to put it back
    // in its corner.
    connect(toggle, &QToolButton::clicked, this, [this, tools, toggle] {
        tools->setVisible(!tools->isVisible());
        toggle->setText(tools->isVisible() ? QStringLiteral("✕") : QStringLiteral("☰"));
        _refreshMenu();
    });
    column->addWidget(toggle, 0, Qt::AlignRight);
    _refreshMenu();
}

// Decides which tools are shown, arranges them in columns and moves the menu to the bottom right
// corner. It runs after a resize, a fold or a change of the read-aloud status, and does nothing
// before _buildMenu has made the menu.
void MyPdfViewer::_refreshMenu() {
    if (!_menu) return;
    // The system voice is the developer account's tool only.
    if (_machineRead) _machineRead->setHidden(!SettingStore::isDeveloper());
    if (_soundIndicator) {
        const auto* tools = _menu->findChild<QWidget*>(QStringLiteral("pdfTools"));
        _soundIndicator->setVisible(tools && tools->isVisible() && requestStore()->ttsStatus() == ChatTTsStatus::playing);
    }
    // The menu stays over the page, below the search row: when the column of tools would
    // reach above the page, the tools go on in further columns to the left.
    constexpr int kMargin = 16, kButton = 44, kGap = 8;
    // `top` is where the page begins. Picture mode has no page area, so the bar's lower edge is
    // used; QRect::bottom() is the last row inside the bar, hence the added 1.
    int top = 0;
    if (_pageArea) top = _pageArea->geometry().top();
    else if (auto* bar = findChild<QWidget*>(QStringLiteral("pdfViewerBar"))) top = bar->geometry().bottom() + 1;
    // Room for the tools is the height less the top, both margins, the toggle and a gap. With
    // height 400 and top 100 that is 400 - 100 - 32 - 44 - 8 = 216.
    int room = height() - top - 2 * kMargin - kButton - kGap;
    if (_soundIndicator && !_soundIndicator->isHidden()) room -= _soundIndicator->height() + kGap;
    // One gap is added because n buttons have n - 1 gaps: (216 + 8) / 52 gives 4 rows, which take
    // 200 pixels, while 5 would need 252. At least one row is kept even when there is no room.
    const int rows = std::max(1, (room + kGap) / (kButton + kGap));
    if (auto* grid = _menu->findChild<QGridLayout*>()) {
        // The buttons are all taken out of the grid and only the visible ones put back, so a
        // hidden tool leaves no empty cell.
        for (QToolButton* b : _tools) grid->removeWidget(b);
        QList<QToolButton*> shown;
        for (QToolButton* b : _tools)
            if (!b->isHidden()) shown.append(b);
        // Division rounded up: 7 tools in 4 rows give (7 + 3) / 4 = 2 columns.
        const int columns = int((shown.size() + rows - 1) / rows);
        for (int i = 0; i < shown.size(); ++i) {
            // Filled from the bottom right upwards, the first tool on top of the right column.
            const int column = columns - 1 - i / rows;
            // The number of tools in this column pushes a short one down to the bottom. With 7
            // tools in 4 rows, tools 0 to 3 fill the right column; tool 4 starts the left one,
            // which holds 3, so it goes to row 4 - 3 + 0 = 1.
            const int inColumn = int(std::min<qsizetype>(rows, shown.size() - (i / rows) * rows));
            grid->addWidget(shown.at(i), rows - inColumn + i % rows, column, Qt::AlignRight | Qt::AlignBottom);
        }
        for (QToolButton* b : _tools)
            if (!b->isHidden()) b->show();
        grid->activate();
    }
    // The layout is brought up to date and the menu resized before the move, because the position
    // is counted from its final width and height.
    _menu->layout()->activate();
    _menu->adjustSize();
    // Anchored to the bottom right. If the menu is taller than the space, its top stops one margin
    // below the start of the page and does not cover the search row.
    _menu->move(width() - _menu->width() - kMargin, std::max(top + kMargin, height() - _menu->height() - kMargin));
    _menu->raise();
}

// The menu floats over the page and is in no layout, so it has to be placed again by hand after a
// resize.
void MyPdfViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _refreshMenu();
}

// Makes the key that ties a page's texts, answers and audio together. Dots become underscores in
// the whole string: "math.v2" on page 3 gives "math_v2_Page_3".
QString MyPdfViewer::msgIdBase(const QString& displayName, int page) {
    QString base = displayName + QStringLiteral("_Page_") + QString::number(page);
    return base.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// A question can have any length and any characters, so the key takes the first 24 hex digits of
// its SHA-256 instead. The same wording on the same page gives the same key, which is how showQA
// finds an earlier answer.
QString MyPdfViewer::questionKey(const QString& base, const QString& question) {
    const QByteArray digest = QCryptographicHash::hash(question.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return base + QStringLiteral("_") + QString::fromLatin1(digest);
}

QString MyPdfViewer::_formatQAContent(const QString& question, const QString& answer) {
    return QStringLiteral("\n\n") + QaRecord::kHeader + QStringLiteral("\n\n❓ 问题：") + question +
           QStringLiteral("\n\n💡 回答：\n") + answer + QStringLiteral("\n\n") + QaRecord::kEnd;
}

// Adds a question and its answer to the stored text of the page it was asked on. That need not be
// the page shown now, so wenKey is compared with the current key before _pageText is read or
// changed.
void MyPdfViewer::_updatePdfContentWithQA(const QString& wenKey, const QString& question, const QString& answer) {
    if (!PdfPageCache::isUsableAnswer(answer)) return;
    QString existing = PdfPageCache::instance().get(wenKey).value_or(QString());
    // Nothing may be stored for the page although text is shown, as with the text layer that
    // _getWenAn shows but does not keep. That text then becomes the start of the record instead of
    // being lost.
    if (existing.isEmpty() && wenKey == msgIdBase() + QStringLiteral("_wen")) existing = _pageText;
    const QString merged = QaRecord::merge(existing, _formatQAContent(question, answer));
    if (PdfPageCache::instance().set(wenKey, merged) && wenKey == msgIdBase() + QStringLiteral("_wen"))
        _pageText = merged;
}

// Takes what the view shows now, at its zoom and scroll position, unlike savePdfPageAsImage, which
// draws the whole page. Picture mode and a book not yet ready give nullopt.
std::optional<QString> MyPdfViewer::_captureRenderedImageForChat() {
    if (!_view || !_viewerReady) return std::nullopt;
    const QImage shot = _view->viewport()->grab().toImage();
    if (shot.isNull()) return std::nullopt;
    // The file removes itself when its object is deleted, so it is kept as a child of the viewer:
    // the path stays usable until the next capture or until the viewer closes.
    auto* file = new QTemporaryFile(platform::temporaryFolder() + QStringLiteral("/rendered_pdf_XXXXXX.png"), this);
    if (!file->open() || !shot.save(file, "PNG") || !file->flush()) {
        platform::logLine(QStringLiteral("Failed to create rendered image file"));
        delete file;
        return std::nullopt;
    }
    // The previous capture goes; each capture has its own new file.
    delete _capture;
    _capture = file;
    return file->fileName();
}

// The capture and the key are taken before the sheet opens, so the question stays with the page on
// which the button was pressed.
QCoro::Task<> MyPdfViewer::_startAIConversation() {
    const std::optional<QString> image = _captureRenderedImageForChat();
    const QString base = msgIdBase();
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("pdfAskAiSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#pdfAskAiSheet { background: %1; border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                             .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("问米澜AI"), sheet);
    auto* close = new QToolButton(sheet);
    close->setText(QStringLiteral("✕"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    layout->addLayout(header);
    QPointer<QWidget> guard(sheet);
    connect(close, &QToolButton::clicked, sheet, [guard] {
        if (guard) platform::DialogService::instance().dismissContent(guard);
    });
    QPointer<MyPdfViewer> self(this);
    // The callback may run after the sheet or the viewer has gone, so both are held by guarded
    // pointers. The sheet is closed first, then the answer dialog opens through showQA.
    auto* bar = new AiChatBottom(
        [self, guard, base](const QString& text, const std::optional<QString>& picked) {
            if (!self) return;
            if (guard) platform::DialogService::instance().dismissContent(guard);
            platform::fireAndForget(self->showQA(text, questionKey(base, text), base + QStringLiteral("_wen"), picked),
                                    "ask AI");
        },
        image, sheet);
    layout->addWidget(bar);
    co_await platform::DialogService::instance().showBottomSheet(
        sheet, platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
}

// Answers a question from the cache when it can and from the AI otherwise, then reads the answer
// aloud. `key` names this one answer, while `wenKey` names the page text to which the exchange is
// added.
QCoro::Task<> MyPdfViewer::showQA(QString question, QString key, QString wenKey, std::optional<QString> image) {
    QPointer<MyPdfViewer> self(this);
    auto& dialogs = platform::DialogService::instance();
    TTSRequestStore* store = requestStore();
    onStopTTs();
    const QString cached = PdfPageCache::instance().get(key).value_or(QString());
    // Set before the dialog opens, so a kept answer is there at once; without one, the empty
    // string clears what an earlier question left in the shared store.
    store->setAiAnswer(cached);
    QPointer<AIDialog> dialog = AIDialog::open(question, key, [self](const QString& answer, const QString& msgId) {
        if (self) platform::fireAndForget(self->_playMsg(answer, msgId), "read answer");
    });
    if (PdfPageCache::isUsableAnswer(cached)) {
        co_await _playMsg(cached, key);
        co_return;
    }
    QString answer;
    try {
        answer = co_await askAi(question, image, _aiChannel);
    } catch (const std::exception& e) {
        // A failed request closes the dialog and tells the reason. The dialog is tested because
        // the user may have closed it during the wait.
        if (dialog) dialogs.dismissContent(dialog);
        dialogs.toast(QStringLiteral("请求失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // A failure value is neither kept, merged, shown as the answer nor read.
    if (!PdfPageCache::isUsableAnswer(answer)) {
        dialogs.toast(QStringLiteral("AI回答为空，请稍后重试"));
        co_return;
    }
    // Kept before the viewer is tested: the cache doesn't depend on this page, so an answer that
    // arrives after closing is still found next time. What follows uses members and needs the
    // viewer.
    PdfPageCache::instance().set(key, answer);
    if (!self) co_return;
    _updatePdfContentWithQA(wenKey, question, answer);
    store->setAiAnswer(answer);
    co_await _playMsg(answer, key);
}

// The loading box is opened here but closed by `settled`, which is handed to readAnswerAloud.
// Without showMsg no box is opened and the callback stays empty. A text that is skipped for its
// formula returns before the box appears.
QCoro::Task<> MyPdfViewer::_playMsg(QString text, QString msgId, bool showMsg) {
    // A complex formula is not read, and nothing is said about it.
    if (WenAnUtil().hasComplexMathFormula(text)) co_return;
    std::function<void()> settled;
    if (showMsg) {
        platform::DialogService::instance().showLoading(
            QStringLiteral("正在生成人声语音，大概10秒...\n（第一次需要，下次直接播放）"));
        settled = [] { platform::DialogService::instance().dismissLoading(); };
    }
    co_await readAnswerAloud(_ttsUtil, requestStore(), text, msgId, settled);
}

// Stops both possible sources, the system voice and the player of the generated audio. Either may
// be missing, and the destructor calls this too, so the pointers are tested first.
void MyPdfViewer::onStopTTs() {
    if (platform::TextToSpeech* voice = SystemTtsUtil::fTTS()) voice->stop();
    if (_ttsUtil && _ttsUtil->player() && _ttsUtil->player()->state() == platform::AudioPlayer::State::Playing)
        _ttsUtil->player()->stop();
}

// Prepares the page picture in advance, so a tool pressed later need not wait for it. Nothing is
// drawn in picture mode, before a document is set, or when the kept picture is already of this
// page.
void MyPdfViewer::_renderPageImage() {
    if (_imageMode || _documentPath.isEmpty()) return;
    if (_pageImage && _pageImagePage == _currentPage) return;
    // The lambda is a temporary, and captures would die with it at the first wait. Parameters are
    // copied into the coroutine's own frame, so the guarded pointer and the page are passed that
    // way.
    platform::fireAndForget(
        [](QPointer<MyPdfViewer> self, int page) -> QCoro::Task<> {
            if (self) co_await self->_currentPageImage(page);
        }(QPointer<MyPdfViewer>(this), _currentPage),
        "page image");
}

QCoro::Task<PdfPageImagePtr> MyPdfViewer::_currentPageImage(int page) {
    // A copy is returned: the viewer keeps its own.
    if (_imageMode || (_pageImage && _pageImagePage == page)) {
        PdfPageImagePtr kept = _pageImage;
        co_return kept;
    }
    if (_documentPath.isEmpty()) co_return PdfPageImagePtr();
    QPointer<MyPdfViewer> self(this);
    // The serial is noted before the wait, and _onPageChanged raises it when the page is left.
    // Going from page 5 to 6 and back raises it twice, so a picture begun on the first visit is
    // not kept although the page number matches. The caller still gets it.
    const int serial = _pageImageSerial;
    PdfPageImagePtr image = co_await savePdfPageAsImage(_documentPath, page);
    // Kept only while the pupil is still on that page; a later page's picture always wins.
    if (self && image && serial == _pageImageSerial && page == _currentPage) {
        _pageImage = image;
        _pageImagePage = page;
    }
    co_return image;
}

QCoro::Task<std::optional<QString>> MyPdfViewer::getWenAn() { return _getWenAn(msgIdBase(), _currentPage); }

// Gets the text of a page in three steps: the stored reading, then an AI reading of the page
// picture, then the PDF's text layer. nullopt means that no attempt could be completed; an empty
// string means that the attempts found no text, so callers test for both.
QCoro::Task<std::optional<QString>> MyPdfViewer::_getWenAn(QString base, int page) {
    QPointer<MyPdfViewer> self(this);
    auto& dialogs = platform::DialogService::instance();
    const QString wenKey = base + QStringLiteral("_wen");
    // The text belongs to the page the action started on; it becomes the page text only while
    // that page is still shown.
    auto adopt = [self, base, page](const QString& text) {
        if (self && self->_currentPage == page && self->msgIdBase() == base) self->_pageText = text;
    };
    // The mode, the document path and the channel are copied before the first wait, so the later
    // steps don't reach into a viewer that may have closed.
    const bool imageMode = _imageMode;
    const QString document = _documentPath.isEmpty() ? _fileName : _documentPath;
    const QString channel = _aiChannel;
    bool loading = false;
    try {
        const QString stored = PdfPageCache::instance().get(wenKey).value_or(QString());
        // A picture is read again every time; a book page's stored reading is used as it is.
        if (!imageMode) {
            if (!_loaded) co_return std::nullopt;
            // More than 6 characters are needed: a stored text of 6 is read again, one of 7 is
            // used without a request.
            if (stored.size() > kShortestReading) {
                adopt(stored);
                co_return stored;
            }
        }
        // This local pointer keeps the temporary picture on disk until the reading is done, even
        // when the viewer turns the page and drops its own pointer.
        const PdfPageImagePtr image = co_await _currentPageImage(page);
        if (!self) co_return std::nullopt;
        if (!image) {
            dialogs.toast(QStringLiteral("获取页面失败，请重试"));
            co_return std::nullopt;
        }
        dialogs.showLoading(QStringLiteral("正在提取页面上文字，大约需要8秒。。。\n（仅第一次需要，下次直接播放)"));
        // Tells the catch block whether the loading box is open, so an exception thrown before or
        // after the request doesn't dismiss a box that isn't there.
        loading = true;
        const std::optional<QString> picture = image->path();
        QCoro::Task<QString> reading = askAi(kReadPagePrompt, picture, channel);
        const QString answer = co_await std::move(reading);
        dialogs.dismissLoading();
        loading = false;
        if (answer.size() > kShortestReading && PdfPageCache::isUsableAnswer(answer)) {
            PdfPageCache::instance().set(wenKey, answer);
            adopt(answer);
            co_return answer;
        }
        // No reading: the book's own text layer, shown but not kept.
        dialogs.toast(QStringLiteral("获取文案失败: ") + answer);
        QString text;
        // A picture has no text layer, so in that mode the text stays empty, and so does the
        // result.
        if (!imageMode) {
            const std::optional<QString> layer = co_await extractTextFromPage(document, page);
            text = WenAnUtil().normalizeNewlines(layer.value_or(QString()));
        }
        adopt(text);
        co_return text;
    } catch (const std::exception& e) {
        if (loading) dialogs.dismissLoading();
        platform::logLine(QStringLiteral("Error in getWenAn: ") + QString::fromUtf8(e.what()));
        dialogs.toast(QStringLiteral("获取文案失败: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<QString> MyPdfViewer::_getCombineWenAn() {
    const QString base = msgIdBase();
    const int page = _currentPage;
    auto& cache = PdfPageCache::instance();
    QString combined = cache.get(base + QStringLiteral("_wen")).value_or(QString()) + QStringLiteral("\n\n") +
                       cache.get(base + QStringLiteral("_learning_point")).value_or(QString()) + QStringLiteral("\n\n") +
                       cache.get(base + QStringLiteral("_quiz")).value_or(QString());
    // The two separators alone make 4 characters, so a result under 10 holds fewer than 6
    // characters of real text. The page is then read afresh, and a failed reading becomes an empty
    // string.
    if (combined.size() < 10) {
        const std::optional<QString> read = co_await _getWenAn(base, page);
        combined = read.value_or(QString());
    }
    co_return combined;
}

// Audio is looked up by the page's key. If there is some, playing starts without a new reading; if
// not, the text is fetched first, and a missing or blank text ends the action silently.
QCoro::Task<> MyPdfViewer::readPageAloud() {
    if (!_imageMode && !_loaded) {
        platform::DialogService::instance().toast(QStringLiteral("请先加载PDF文件"));
        co_return;
    }
    QPointer<MyPdfViewer> self(this);
    const QString base = msgIdBase();
    const int page = _currentPage;
    const std::optional<QString> audio = co_await _ttsUtil->getMsgAudioFile(base);
    if (!self) co_return;
    // With audio kept for the page the stored text goes along (or none); the page is not read.
    QString text = PdfPageCache::instance().get(base + QStringLiteral("_wen")).value_or(QString());
    if (!audio) {
        const std::optional<QString> read = co_await _getWenAn(base, page);
        if (!self || !read || read->trimmed().isEmpty()) co_return;
        text = *read;
    }
    co_await _playMsg(text, base, true);
}

QCoro::Task<> MyPdfViewer::speakPageWithSystemVoice() {
    QPointer<MyPdfViewer> self(this);
    const std::optional<QString> text = co_await getWenAn();
    if (!self || !text || text->trimmed().isEmpty()) co_return;
    // The status is set before speaking begins, so the read-aloud animation can show;
    // followSystemVoice, set up in _startTools, is what follows the voice from then on.
    requestStore()->setTtsStatus(ChatTTsStatus::playing);
    SystemTtsUtil::speakWenan(*text, SystemTtsUtil::fTTS());
}

// Shows the stored text, key points and quiz of the page together, or a fresh reading when there
// is hardly anything stored. Blank text gives a message instead of an empty sheet.
QCoro::Task<> MyPdfViewer::showPageContent() {
    QPointer<MyPdfViewer> self(this);
    const QString combined = co_await _getCombineWenAn();
    if (!self) co_return;
    auto& dialogs = platform::DialogService::instance();
    if (combined.trimmed().isEmpty()) {
        dialogs.toast(QStringLiteral("未找到文案"));
        co_return;
    }
    AllWork work;
    work.userId = AppConfig::userTools()->userId().toLongLong();
    work.wenAn = combined;
    dialogs.open(new ContentSplitList(WenAnUtil().wenAnToList(combined), work),
                 platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
}

QCoro::Task<> MyPdfViewer::_askAboutPage(QString question, QString suffix) {
    QPointer<MyPdfViewer> self(this);
    // The key is taken before the wait, so an answer is stored under the page on which the button
    // was pressed even if the pupil pages on.
    const QString base = msgIdBase();
    const PdfPageImagePtr image = co_await _currentPageImage(_currentPage);
    if (!self) co_return;
    // The picture stays ours until the answer has come, whatever page is shown by then.
    const QString key = base + suffix;
    const QString wenKey = base + QStringLiteral("_wen");
    // If the page could not be drawn the question is still asked, just without a picture.
    std::optional<QString> picture;
    if (image) picture = image->path();
    QCoro::Task<> asking = showQA(question, key, wenKey, picture);
    co_await std::move(asking);
}

// `title` is the page's msgIdBase at the moment of the press. It serves as the key of the stored
// text here, as the title of the published work, and in _toPublish as the name of the page's
// audio.
QCoro::Task<> MyPdfViewer::_toSave(QString title) {
    if (!_imageMode && !_loaded) co_return;
    QPointer<MyPdfViewer> self(this);
    auto& dialogs = platform::DialogService::instance();
    // The picture of the page shown when "保存" was pressed, kept for this save.
    PdfPageImagePtr image = co_await _currentPageImage(_currentPage);
    if (!self) co_return;
    if (!image) {
        // When the page could not be drawn, what is on screen serves instead. In picture mode the
        // first call has already returned the file, so this concerns books.
        if (const std::optional<QString> capture = _captureRenderedImageForChat()) {
            // The capture file is replaced by the next capture: this save keeps a copy.
            QDir().mkpath(pageImageFolder());
            QTemporaryFile copy(pageImageFolder() + QStringLiteral("/capture-XXXXXX.png"));
            copy.setAutoRemove(false);
            QFile source(*capture);
            // An empty source counts as a failure too, since write must report more than 0 bytes.
            // Automatic removal is off, so a failed copy is deleted by hand; a good one is deleted
            // by its PdfPageImage.
            if (copy.open() && source.open(QIODevice::ReadOnly) && copy.write(source.readAll()) > 0 && copy.flush()) {
                copy.close();
                image = std::make_shared<const PdfPageImage>(copy.fileName(), true);
            } else {
                copy.remove();
            }
        }
    }
    if (!image) {
        dialogs.toast(QStringLiteral("获取当前页面图片失败，请重试"));
        co_return;
    }
    // The text comes from the cache alone and no reading is started here, so a page has to have
    // been read or asked about before it can be saved.
    const QString text = PdfPageCache::instance().get(title + QStringLiteral("_wen")).value_or(QString());
    if (text.isEmpty()) {
        dialogs.toast(QStringLiteral("获取文案失败"));
        co_return;
    }
    CateWidget::Options options;
    options.detailName = QStringLiteral("有声课本");
    options.type = QString();
    // The callback holds the picture, so its file stays on disk while the pupil chooses a
    // category. The viewer may be gone by then and is tested before saving.
    CateWidget::open(options,
                     [self, title, text, image](const QString& categoryPath, const QString&, std::optional<VoiceEntry>) {
                         if (self) platform::fireAndForget(self->_performSave(title, text, categoryPath, image), "save page");
                     },
                     true);
}

// The missing picture is refused before the loading box opens, because the box is closed only at
// the end of _toPublish, which then would not run.
QCoro::Task<> MyPdfViewer::_performSave(QString title, QString text, QString categoryPath, PdfPageImagePtr image) {
    if (!image) co_return;
    platform::DialogService::instance().showLoading();
    ApiPublishWorkBody body = PublishHelper::commonBody();
    body.userId = AppConfig::userTools()->userId().toLongLong();
    body.wenAn = text;
    body.status = 10;
    body.title = title;
    body.myWorkCategory = categoryPath;
    platform::fireAndForget(_toPublish(std::move(body), std::move(image), title), "publish page");
    co_return;
}

// Uses no members of the viewer, so publishing can finish after the page is closed. The picture is
// held as a parameter and its file lasts until the upload is over.
QCoro::Task<> MyPdfViewer::_toPublish(ApiPublishWorkBody body, PdfPageImagePtr image, QString title) {
    auto& dialogs = platform::DialogService::instance();
    const QString picture = image->path();
    QCoro::Task<PublishHelper::Result> publishing = PublishHelper::publish(body, picture);
    const PublishHelper::Result result = co_await std::move(publishing);
    if (result.ok()) {
        dialogs.toast(QStringLiteral("已保存成功！"), 5000);
        const PublishHelper::Json& reply = result.reply;
        // The id is accepted only as a whole number inside the reply's "data" object. Otherwise it
        // stays 0, and the test below then skips the audio.
        qint64 workId = 0;
        if (reply.contains("data") && reply["data"].is_object() && reply["data"].contains("id") &&
            reply["data"]["id"].is_number_integer())
            workId = reply["data"]["id"].get<qint64>();
        // The page's read-aloud audio becomes the new work's sound.
        const QString audio = TTSUtil::audioFolderPath() + u'/' + TTSUtil::messageFileName(title);
        // A page that was never read aloud has no audio file, and its work is saved without sound.
        // The upload runs on its own after the success message, so a failure is logged and does
        // not undo the save.
        if (workId > 0 && QFileInfo(audio).isFile()) {
            const QString lang = Utils::isChinese(body.wenAn.value_or(QString())) ? QStringLiteral("zh") : QStringLiteral("en");
            platform::fireAndForget(
                [](qint64 id, QString file, QString language) -> QCoro::Task<> {
                    try {
                        co_await ArticleRepository::uploadAudio(id, file, language);
                    } catch (const std::exception& e) {
                        platform::logLine(QStringLiteral("Page audio not uploaded: ") + QString::fromUtf8(e.what()));
                    }
                }(workId, audio, lang),
                "upload page audio");
        }
    } else if (result.outcome == PublishHelper::Outcome::failed) {
        dialogs.toast(QStringLiteral("发布出错了"));
    }
    dialogs.dismissLoading();
}

MyPdfViewer::~MyPdfViewer() {
    // Raising the serial makes a search timeout still under way count as out of date.
    ++_searchSerial;
    onStopTTs();
    if (_searcher) _searcher->cancel();
    if (!_imageMode) {
        // The quiet timer may still be waiting, so the page is stored here as well; otherwise a
        // page turned within the last 400 ms before closing would be forgotten.
        _rememberPage();
        requestStore()->setSearchResults({});
    }
}

// Goes by the name alone, without opening the file. A picture gets its page count of 1 here
// because no page view will report one.
void MyPdfViewer::_checkFileType() {
    if (TextbookFiles::isImageFileName(_fileName)) {
        _imageMode = true;
        _displayName = TextbookFiles::displayNameOf(_fileName);
        _pageCount = 1;
        _currentPage = 1;
    } else {
        _displayName = TextbookFiles::displayNameOf(_fileName);
    }
}

// Opens a book that is on this machine directly and downloads it otherwise. Both ways lead to
// _loadPdfDocument, and the rest of the setup waits for the view's ready signal.
QCoro::Task<> MyPdfViewer::openPdf(QString name, std::optional<int> startPage) {
    QPointer<MyPdfViewer> self(this);
    auto location = TextbookFiles::locate(name);
    if (location) {
        _displayName = location->displayName;
        _title->setText(_displayName);
        _loadPdfDocument(location->path, startPage);
        co_return;
    }
    auto& dialogs = platform::DialogService::instance();
    // Only a plain file name can be asked of the server; a path that was not found here ends with
    // the message.
    if (!TextbookFiles::isPlainFileName(name)) {
        platform::logLine(QStringLiteral("Error opening PDF: no such file ") + name);
        dialogs.toast(QStringLiteral("无法打开PDF文件: ") + name + QStringLiteral("。请检查文件是否损坏或格式不正确。"));
        co_return;
    }
    dialogs.showLoading(QStringLiteral("正在下载课本。。。。\n此课本有几十兆和几百页，大约需要10秒"));
    const TextbookFiles::Download result =
        co_await TextbookFiles::download(AppConfig::currentServer(), name, TextbookFiles::documentsFolder());
    // Closed before the viewer is tested, so leaving during the download doesn't leave the loading
    // box on screen.
    dialogs.dismissLoading();
    if (!self) co_return;
    if (!result.path) {
        platform::logLine(QStringLiteral("Error opening PDF: Failed to download PDF: %1").arg(result.status));
        dialogs.toast(QStringLiteral("无法打开PDF文件: ") + name + QStringLiteral("。请检查文件是否损坏或格式不正确。"));
        co_return;
    }
    _displayName = name;
    _title->setText(_displayName);
    _loadPdfDocument(*result.path, startPage);
    // Counted after the book has been handed to the view, so an error in the statistics is logged
    // without keeping the book from opening.
    try {
        if (auto* statistics = StatisticsTools::instance()) statistics->recordPdfDownload();
    } catch (const std::exception& error) {
        platform::logLine(QStringLiteral("Failed to record PDF download statistics: ") + QString::fromUtf8(error.what()));
    }
}

// The wished start page is only noted here. It cannot be settled until the page count is known, so
// _onViewReady makes use of it.
void MyPdfViewer::_loadPdfDocument(const QString& path, std::optional<int> startPage) {
    _documentPath = path;
    _startPage = startPage;
    _pageArea->setCurrentIndex(1);
    // The view opens the file on its worker and draws the start page first; the page number
    // follows from the page count it reports.
    _view->open(path, 1);
}

// Runs when the view knows its page count: settles the start page, resets the search, fills the
// page box and goes to that page. Hits and pictures belonging to an earlier document are dropped.
void MyPdfViewer::_onViewReady(int pageCount) {
    _pageCount = pageCount;
    _currentPage = TextbookFiles::startPageFor(_startPage, pageCount);
    _loaded = true;
    _clearHits();
    if (_searchField) _searchField->clear();
    _pageChooser->clear();
    for (int page = 1; page <= pageCount; ++page) _pageChooser->addItem(QString::number(page));
    _view->goToPage(_currentPage);
    // Set after the jump, because _onPageChanged ignores signals until then; page changes reported
    // while the book is being set up cannot overwrite the start page.
    _viewerReady = true;
    _syncPageControls();
    _rememberTimer->start();
    // Makes a picture still being drawn out of date, so it is not taken for one of the new
    // document.
    ++_pageImageSerial;
    _pageImage.reset();
    _pageImagePage = 0;
    _pageImageTimer->start();
}

void MyPdfViewer::_onPageChanged(int page) {
    if (!_viewerReady) return;
    if (page != _currentPage) _pageText.clear();  // the text read belongs to the page left
    if (page != _pageImagePage) {
        // The picture of the page left goes; the new page's is drawn once the pupil stays.
        ++_pageImageSerial;
        _pageImage.reset();
        _pageImagePage = 0;
        _pageImageTimer->start();
    }
    _currentPage = page;
    _syncPageControls();
    _rememberTimer->start();
    // The answer and the request state in the shared store belonged to the page just left.
    requestStore()->setAiAnswer(QString());
    requestStore()->setTtsRequesting(false);
}

void MyPdfViewer::_rememberPage() {
    // Only a document that opened names the resume point.
    if (!_loaded) return;
    // The name is stored as the viewer was given it, not as a path or display name, since
    // LearningContentPage::lastRead hands it back to openBook. The keys "filename" and "page" must
    // match the ones read there.
    nlohmann::ordered_json memory;
    memory["filename"] = _fileName.toStdString();
    memory["page"] = _currentPage;
    SPUtil::instance()->setJson(QStringLiteral("last_pdf"), memory);
}

// Brings the counter and the page box in line with _currentPage. In picture mode there is no
// counter and nothing to do. Page 3 is index 2 in the box, and the test on count() covers the time
// before the box is filled.
void MyPdfViewer::_syncPageControls() {
    if (!_pageCounter) return;
    _pageCounter->setText(QStringLiteral("%1 / %2").arg(_currentPage).arg(_pageCount));
    if (_pageChooser->count() >= _currentPage) _pageChooser->setCurrentIndex(_currentPage - 1);
}

// Double taps go round in steps of four: counts 0 and 1 zoom in, 2 and 3 zoom out, and at 4 the
// count starts again from 0.
void MyPdfViewer::_onDoubleTap() {
    if (_doubleTapCount == 4) _doubleTapCount = 0;
    if (_doubleTapCount < 2) _view->zoomIn();
    else _view->zoomOut();
    ++_doubleTapCount;
}

// Made on first use and kept, so its signals are connected once; a new connection for each search
// would handle every batch several times.
platform::PdfTextSearcher* MyPdfViewer::textSearcher() {
    if (!_searcher) {
        _searcher = new platform::PdfTextSearcher(this);
        connect(_searcher, &platform::PdfTextSearcher::matchesChanged, this, [this] { _searchUpdate(); });
        connect(_searcher, &platform::PdfTextSearcher::finished, this, [this] { _searchFinished(); });
    }
    return _searcher;
}

// Starts a search and shows a loading box that closes in one of three ways: the first matches
// arrive, the scan ends without any, or the time runs out. _searching is true just while that box
// is open and blocks a second search meanwhile.
void MyPdfViewer::searchText(const QString& query) {
    auto& dialogs = platform::DialogService::instance();
    if (query.trimmed().isEmpty()) {
        dialogs.toast(QStringLiteral("请输入搜索内容"));
        return;
    }
    if (!_viewerReady) {
        dialogs.toast(QStringLiteral("PDF文档未加载"));
        return;
    }
    if (_searching) {
        dialogs.toast(QStringLiteral("搜索进行中，请稍等..."));
        return;
    }
    _searching = true;
    _tooManyShown = false;
    const int serial = ++_searchSerial;
    dialogs.showLoading(QStringLiteral("正在搜索..."));
    _clearHits();
    auto* searcher = textSearcher();
    // Worked out before search() is called, which may change what the searcher reports. It holds
    // when the last scan had the same query, is not running and covered the whole book.
    const bool same = searcher->query() == query && !searcher->isRunning() &&
                      searcher->scannedPages() == _pageCount;
    searcher->search(_documentPath, _pageCount, query);
    // Removes the handler of the search before; otherwise the handlers would pile up on this one
    // timer.
    _searchTimer->disconnect();
    connect(_searchTimer, &QTimer::timeout, this, [this, serial] {
        if (serial != _searchSerial || !_searching) return;
        // Still scanning after the time allowed: the pupil is told, and matches that come
        // later still show.
        _searching = false;
        platform::DialogService::instance().dismissLoading();
        platform::DialogService::instance().toast(QStringLiteral("搜索超时，请重试"));
    });
    _searchTimer->start(kSearchTimeoutMs);
    if (same) {
        // The same query on the same book: its finished matches are shown again.
        if (searcher->hasMatches()) _searchUpdate();
        // With matches this returns at once, as _searchUpdate has done the work; without any it
        // closes the box and says that nothing was found.
        _searchFinished();
    }
}

// Takes over new matches each time the searcher reports a batch. The first batch ends the wait,
// stops the timer and jumps to the first hit, while later ones leave the view where it is.
void MyPdfViewer::_searchUpdate() {
    if (!_searcher || !_searcher->hasMatches()) return;
    if (_searching) {
        _searching = false;
        _searchTimer->stop();
        platform::DialogService::instance().dismissLoading();
    }
    const auto& matches = _searcher->matches();
    // Starts from the hits already stored and goes on in the matches at that position: with 30
    // hits stored and 45 matches, positions 30 to 44 are looked at. A hit's pageNumber counts from
    // 0, while the matches and the view count from 1.
    QList<PdfTextSearchResult> hits = requestStore()->searchResults();
    const bool first = hits.isEmpty();
    // Later batches only extend the list; the pupil's place in it stays.
    for (qsizetype i = hits.size(); i < matches.size() && hits.size() < kMaxHits; ++i) {
        const auto& match = matches.at(i);
        if (match.page < 1 || match.page > _pageCount) continue;
        hits.append(PdfTextSearchResult{match.page - 1, _searcher->query(), match.bounds});
    }
    if (matches.size() > kMaxHits && !_tooManyShown) {
        // Remembered for the length of one search, so the message appears once and not with each
        // further batch.
        _tooManyShown = true;
        platform::DialogService::instance().toast(QStringLiteral("搜索结果过多，仅显示前100个结果"));
    }
    // Nothing was added, so the store is not set again and its listeners are not woken.
    if (hits.size() == requestStore()->searchResults().size()) return;
    requestStore()->setSearchResults(hits);
    if (first) {
        _hitIndex = 0;
        _goToHit();
    }
    _showHits();
}

// Deals only with a scan that found nothing. If there were matches, the box is already closed; if
// the time ran out first, the pupil has already been told.
void MyPdfViewer::_searchFinished() {
    if (_searcher && _searcher->hasMatches()) return;
    if (!_searching) return;
    _searching = false;
    _searchTimer->stop();
    platform::DialogService::instance().dismissLoading();
    platform::DialogService::instance().toast(QStringLiteral("未找到相关内容"));
}

void MyPdfViewer::_goToHit() {
    const auto hits = requestStore()->searchResults();
    // The list is in the shared store and may be empty or shorter than before, so the index is
    // checked against it as it is now.
    if (_hitIndex < 0 || _hitIndex >= hits.size()) return;
    const int page = hits.at(_hitIndex).pageNumber + 1;
    if (page >= 1 && page <= _pageCount) {
        _currentPage = page;
        _view->goToPage(page);
    }
    _syncPageControls();
    _showHits();
}

// The index goes back to the start together with the list, so it never points into a list that has
// been emptied. Redrawing then hides the counter and removes the marks.
void MyPdfViewer::_clearHits() {
    _hitIndex = 0;
    requestStore()->setSearchResults({});
    _showHits();
}

QString MyPdfViewer::hitCounterText() const {
    const auto hits = requestStore()->searchResults();
    if (hits.isEmpty()) return {};
    // The index counts from 0 and the text from 1: the first of 12 hits reads "1 / 12".
    return QStringLiteral("搜索结果: %1 / %2").arg(_hitIndex + 1).arg(hits.size());
}

// Gathers the hits by page for the view, whose pages count from 1, and passes the current hit
// separately so it can be told apart. In picture mode there is no counter and the method returns
// before it would use _view.
void MyPdfViewer::_showHits() {
    if (!_hitCounter) return;
    const QString text = hitCounterText();
    _hitCounter->setText(text);
    _hitCounter->setVisible(!text.isEmpty());
    const auto hits = requestStore()->searchResults();
    QHash<int, QList<QRectF>> marks;
    for (const auto& hit : hits) marks[hit.pageNumber + 1].append(hit.bounds);
    if (_hitIndex >= 0 && _hitIndex < hits.size())
        _view->setHighlights(marks, hits.at(_hitIndex).pageNumber + 1, hits.at(_hitIndex).bounds);
    else
        _view->setHighlights(marks);
}

// With hits the button goes round the list, so after hit 12 of 12 comes the first: (11 + 1) % 12 =
// 0. Without hits the same button turns to the next page and stops at the last.
void MyPdfViewer::jumpToNextSearchResult() {
    const auto hits = requestStore()->searchResults();
    if (!hits.isEmpty()) {
        _hitIndex = (_hitIndex + 1) % int(hits.size());
        _goToHit();
        return;
    }
    if (_currentPage < _pageCount) {
        ++_currentPage;
        _view->goToPage(_currentPage);
        _syncPageControls();
    } else {
        platform::DialogService::instance().toast(QStringLiteral("已到最后一页"));
    }
}

void MyPdfViewer::jumpToPreviousSearchResult() {
    const auto hits = requestStore()->searchResults();
    if (!hits.isEmpty()) {
        // Adding size - 1 instead of taking 1 away keeps the value from going negative: from the
        // first of 12 hits, (0 + 11) % 12 = 11, the last one.
        _hitIndex = (_hitIndex + int(hits.size()) - 1) % int(hits.size());
        _goToHit();
        return;
    }
    if (_currentPage <= 1) {
        platform::DialogService::instance().toast(QStringLiteral("已到第一页"));
    } else {
        --_currentPage;
        _view->goToPage(_currentPage, 800);
        _syncPageControls();
    }
}
