#pragma once
// The textbook viewer: one PDF page under the other (or a picture), a search row with a page
// chooser, the hit counter, and the remembered page.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class DetailStore;
class PictureView;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
namespace platform {
class PdfPageView;
class PdfTextSearcher;
}
class ApiPublishWorkBody;

// A picture of one page: a private file in the cache folder that goes with the last holder
// (or, for a picture the viewer shows itself, that picture's own file, which is kept).
class APP_EXPORT PdfPageImage {
public:
    PdfPageImage(QString path, bool owned) : _path(std::move(path)), _owned(owned) {}
    ~PdfPageImage();
    PdfPageImage(const PdfPageImage&) = delete;
    PdfPageImage& operator=(const PdfPageImage&) = delete;
    QString path() const { return _path; }

private:
    QString _path;
    bool _owned;
};
using PdfPageImagePtr = std::shared_ptr<const PdfPageImage>;

// Page `pageNumber` (from 1) of the PDF at `documentPath` drawn whole at 144 pixels per inch
// and written as PNG to a new private file in the cache folder, on a worker; none when the
// page is outside the book or cannot be drawn.
APP_EXPORT QCoro::Task<PdfPageImagePtr> savePdfPageAsImage(QString documentPath, int pageNumber);

class APP_EXPORT MyPdfViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHits = 100;
    static constexpr int kSearchTimeoutMs = 10000;

    explicit MyPdfViewer(QString fileName, std::optional<int> startPage = std::nullopt, QWidget* parent = nullptr);
    ~MyPdfViewer() override;

    QCoro::Task<> openPdf(QString name, std::optional<int> startPage);
    void searchText(const QString& query);
    void jumpToNextSearchResult();
    void jumpToPreviousSearchResult();

    QString fileName() const { return _fileName; }
    QString displayName() const { return _displayName; }
    QString documentPath() const { return _documentPath; }
    bool isImageMode() const { return _imageMode; }
    bool isViewerReady() const { return _viewerReady; }
    bool isSearching() const { return _searching; }
    int pageCount() const { return _pageCount; }
    int currentPage() const { return _currentPage; }
    int hitIndex() const { return _hitIndex; }
    platform::PdfPageView* pageView() const { return _view; }
    platform::PdfTextSearcher* textSearcher();
    QString hitCounterText() const;

    // Tap-to-read at `position` in the captured part (the page area, or the picture): the part
    // is captured now and this tap's capture is read; a tap whose capture fails reads nothing.
    QCoro::Task<> _onTapDown(QPoint position);
    // The part of the screen a tap captures.
    QWidget* tapArea() const;
    PictureView* pictureView() const { return _picture; }
    DetailStore* tapStore() const { return _tapStore; }

    // The base of this page's cache keys: display name + "_Page_" + page, dots as "_".
    static QString msgIdBase(const QString& displayName, int page);
    QString msgIdBase() const { return msgIdBase(_displayName, _currentPage); }
    // A typed question's key: the base and a digest of the whole question.
    static QString questionKey(const QString& base, const QString& question);
    // The page's record of questions and answers.
    static QString _formatQAContent(const QString& question, const QString& answer);
    // Asks the AI (or shows the cached answer) and reads the answer aloud. The keys are the
    // ones of the page shown when the action started.
    QCoro::Task<> showQA(QString question, QString key, QString wenKey, std::optional<QString> image);
    void _updatePdfContentWithQA(const QString& wenKey, const QString& question, const QString& answer);

    // The text of the page shown now: the stored reading, else the AI's reading of the page
    // picture (kept when longer than 6 characters), else the PDF's own text layer. None when
    // the action that asked has to stop (the pupil was told why, where there is a why).
    QCoro::Task<std::optional<QString>> getWenAn();
    // The stored page text, key points and quiz of the page shown, else the page read now.
    QCoro::Task<QString> _getCombineWenAn();
    QString pageText() const { return _pageText; }
    // The picture of the page shown (none until drawn).
    PdfPageImagePtr pageImage() const { return _pageImage; }

    // The menu's actions.
    QCoro::Task<> readPageAloud();     // "人声朗读"
    QCoro::Task<> speakPageWithSystemVoice();  // "机器朗读"
    QCoro::Task<> showPageContent();   // "显示内容"
    // "保存": the picture shown now and the stored page text; then the category sheet.
    QCoro::Task<> _toSave(QString title);
    // Publishes the page as a private work in `categoryPath` with `image` as its picture.
    QCoro::Task<> _performSave(QString title, QString text, QString categoryPath, PdfPageImagePtr image);
    void onStopTTs();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _checkFileType();
    void _loadPdfDocument(const QString& path, std::optional<int> startPage);
    void _onViewReady(int pageCount);
    void _onPageChanged(int page);
    void _searchUpdate();
    void _searchFinished();
    void _goToHit();
    void _clearHits();
    void _showHits();
    void _rememberPage();
    void _syncPageControls();
    void _onDoubleTap();
    void _buildMenu();
    QWidget* _buildPictureView();
    void _setUpTapToRead();
    std::optional<QString> _captureRenderedImageForChat();
    QCoro::Task<> _startAIConversation();
    QCoro::Task<> _playMsg(QString text, QString msgId, bool showMsg = false);
    QCoro::Task<std::optional<QString>> _getWenAn(QString base, int page);
    static QCoro::Task<> _toPublish(ApiPublishWorkBody body, PdfPageImagePtr image, QString title);
    // "讲解重点" and "测验": `question` about the page shown, answered under base + `suffix`.
    QCoro::Task<> _askAboutPage(QString question, QString suffix);
    void _refreshMenu();
    void _startTools();
    // The picture of the page shown; drawn now when there is none yet (none when that fails).
    QCoro::Task<PdfPageImagePtr> _currentPageImage(int page);
    void _renderPageImage();

    QString _fileName;
    std::optional<int> _startPage;
    QString _documentPath;
    QString _displayName;
    bool _imageMode = false;
    bool _loaded = false;
    bool _viewerReady = false;
    int _pageCount = 1;
    int _currentPage = 1;
    int _doubleTapCount = 0;
    bool _searching = false;
    int _hitIndex = 0;
    bool _tooManyShown = false;
    int _searchSerial = 0;

    QLabel* _title;
    QLineEdit* _searchField = nullptr;
    QComboBox* _pageChooser = nullptr;
    QLabel* _pageCounter = nullptr;
    QLabel* _hitCounter = nullptr;
    QStackedWidget* _pageArea = nullptr;
    platform::PdfPageView* _view = nullptr;
    platform::PdfTextSearcher* _searcher = nullptr;
    QTimer* _searchTimer = nullptr;
    QTimer* _rememberTimer = nullptr;
    QWidget* _menu = nullptr;
    class TTSUtil* _ttsUtil = nullptr;
    QString _aiChannel;
    QString _pageText;
    class QTemporaryFile* _capture = nullptr;
    PictureView* _picture = nullptr;
    DetailStore* _tapStore = nullptr;
    QTimer* _tapWait = nullptr;  // a page tap waits for the double-tap interval
    QPoint _pendingTap;
    PdfPageImagePtr _pageImage;
    int _pageImagePage = 0;    // the page `_pageImage` shows
    int _pageImageSerial = 0;  // changes with every page shown: older drawings are dropped
    QTimer* _pageImageTimer = nullptr;
    class QToolButton* _machineRead = nullptr;
    class QPushButton* _soundIndicator = nullptr;
    QList<class QToolButton*> _tools;
};
