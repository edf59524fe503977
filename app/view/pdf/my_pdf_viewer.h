#pragma once
// The textbook viewer: one PDF page under the other (or a picture), a search row with a page
// chooser, the hit counter, and the remembered page.
#include <QPointer>
#include <QWidget>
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
    QCoro::Task<> _playMsg(QString text, QString msgId);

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
};
