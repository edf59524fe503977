#pragma once
// The reader: one work at a time over its photo, paged up and down through the works of
// the list it was opened with. It reads the text aloud (the work's audio or a chosen
// voice), translates it, lists its lines, lets the pupil drag the text to a new place,
// opens the work's action sheet and goes to the author's works.
//
// Desktop forms: the wheel, PageUp/PageDown and the arrow keys page; Ctrl+wheel (and a
// touchpad pinch) zooms the photo; Escape or a sideways drag closes; a long press on the
// text (press timer) starts moving it.
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/all_work.h"

class DetailStore;
class DetailMenuBtnsV2;
class QLabel;
class QTimer;
class QToolButton;
class QVariantAnimation;
class TextContent;
class TTSUtil;
class ZoomableImage;

class APP_EXPORT DetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageAnimationMs = 300;
    static constexpr int kLongPressMs = 500;

    DetailPage(int index, const QList<AllWork>& list, std::optional<bool> showAuth = std::nullopt,
               std::optional<bool> hideWenan = std::nullopt, std::optional<bool> hideAction = std::nullopt,
               QWidget* parent = nullptr);
    ~DetailPage() override;

    DetailStore* store() const { return _store; }
    int currentIndex() const;
    // Moves to page `index` (animated like a swipe when asked).
    void goToPage(int index, bool animate = false);
    bool isAnimating() const;

    // ---- the page buttons' actions ----------------------------------------------------
    QCoro::Task<> onPlay();
    void onStop();
    QCoro::Task<> onTranslate();
    void onShowLines();
    void onSwitchSide();
    QCoro::Task<> _doPlayText(QString text);
    // The action sheet of the work on screen.
    void _initActionDialog();
    bool translationToggle() const { return _translationToggle; }
    int clickTextCount() const { return _clickTextCount; }
    QString currentFileName() const { return _fileName.value_or(QString()); }

    // ---- the action sheet's callbacks ---------------------------------------------------
    QCoro::Task<> onQuoteWork();
    void onMarked();
    void onDeleted();
    void onMove();
    QCoro::Task<> onQuoteText();

    // Moving the text: the long press started on the text of the work on screen, moved to
    // `pagePoint`, and ended. The end saves the new place when it moved.
    void beginTextDrag();
    void moveTextDrag(const QPointF& pagePoint);
    QCoro::Task<> endTextDrag();

    // ---- rules ------------------------------------------------------------------------------
    // Where a work's text starts on a view of `view` size.
    static QPointF textPosition(const AllWork& work, const QSizeF& view, bool morningShow);
    // The text shown for a work: its translation on the translation side or with the toggle.
    static QString shownText(const AllWork& work, bool translationToggle);
    // The audio file a reading of `text` uses: audioZh for a Chinese text when present, else audioEn.
    static QString audioFileFor(const AllWork& work, const QString& text);
    // "Quote work": the category path with its first part replaced by "Demo" wherever it occurs.
    static QString quotePath(const QString& category);
    // The work id a saved audio file belongs to (from "myaudio_<id>_…" or "…_workid<id>…").
    static std::optional<qint64> workIdOfAudioFile(const QString& fileName);

    // The text view of the work with that id, when its page is built.
    TextContent* textViewOf(qint64 workId) const;
    // The page widget of an index, when built.
    QWidget* pageView(int index) const;
    ZoomableImage* backgroundOf(int index) const;
    QWidget* pageButtons() const { return _buttons; }
    QImage pageImage() const { return _pageImage; }

    // Hooks the pages of other areas set when they land: the category sheet (calls back
    // with the chosen path), the confirm page of a quoted text, the author's works.
    using CategorySheetOpener = std::function<void(QWidget* context, std::function<void(QString path)> onSave)>;
    using QuoteTextOpener = std::function<QWidget*(QString base64, std::optional<QString> file, QString text)>;
    using AuthorPageOpener = std::function<QWidget*(const AllWork& work)>;
    static void setCategorySheetOpener(CategorySheetOpener opener);
    static void setQuoteTextOpener(QuoteTextOpener opener);
    static void setAuthorPageOpener(AuthorPageOpener opener);

Q_SIGNALS:
    // A tap on the page where the text is not tappable chips (tap-to-read): the tap's
    // position in the page and the captured page image.
    void pageTapped(const QPoint& position, const QImage& image);

protected:
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent*) override;

private:
    void _buildChrome();
    void _subscribe();
    void _setUpSystemVoice();
    void _initDateMark();
    void _checkOrientation();
    void _ensurePages();
    QWidget* _buildPage(int index);
    void _rebuildOverlay(int index);
    void _layoutPages();
    void _onPageChanged(int index);
    void _placeText(int index);
    void _onTapDown(const QPoint& position);
    void _playText();
    void _showSpeakMenu();
    // A new AI menu for the current work.
    void _rebuildMenu();
    void _closeReader();
    // After the work was deleted or marked: announce it, say so, close the reader.
    void _closeAfterChange(const QString& message);
    void _applyUpdatedWork(const AllWork& work);
    void _applySavedAudio(const QString& fileName);
    void _installGestureFilter(QWidget* root);
    void _finishSwipe(double velocity);
    int _indexOfWork(qint64 id) const;
    bool _morningShow() const;
    QSizeF _viewSize() const;

    DetailStore* _store;
    TTSUtil* _cloudVoice();
    TTSUtil* _tts = nullptr;
    bool _showAuth, _hideWenan, _hideAction;
    int _count = 0;

    QWidget* _swiper = nullptr;
    QMap<int, QPointer<QWidget>> _pages;
    QHash<qint64, QPointer<TextContent>> _textKeys;
    double _offset = 0;  // pixels the pages are dragged (positive: down)
    QVariantAnimation* _animation = nullptr;
    QWidget* _buttons = nullptr;
    QPointer<DetailMenuBtnsV2> _menu;
    QLabel* _sliderHint = nullptr;
    QToolButton* _closeButton = nullptr;
    QToolButton* _moreButton = nullptr;
    QToolButton* _authorButton = nullptr;

    int _clickTextCount = 0;
    bool _translationToggle = false;
    QString _currentText;
    std::optional<QString> _fileName;
    qint64 _audioWorkId = 0;
    std::optional<bool> _landscape;
    QImage _pageImage;

    // The gesture being made with the pointer.
    enum class Gesture { None, Pending, Vertical, Sideways, LongPress, TextDrag };
    Gesture _gesture = Gesture::None;
    QPointF _pressGlobal;
    QPointF _lastGlobal;
    QElapsedTimer _moveClock;
    double _velocity = 0;
    bool _pressOnText = false;
    QTimer* _pressTimer = nullptr;
    bool _dragging = false;
    bool _textMoved = false;
    int _wheelAccumulated = 0;
    qint64 _lastMouseStamp = -1;
    int _lastMouseType = 0;
};
