/*
 * Runs a full-screen reader that shows works one page at a time and turns them vertically by
 * mouse, wheel or keys. The works are copies held in a store, whose current index decides which
 * pages exist, where they lie and what the side menu offers. Mouse events from the page widgets
 * pass through one event filter that sorts them into tap, swipe, sideways close or text drag.
 * Reading aloud leads from the shown text to a recording or a voice menu, with a playing status
 * kept in a global store. Coroutines that change a work after waiting find it again by id.
 */
#include "view/home/detail_page.h"

#include "view/home/widget/detail_menu_btns_v2.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QFile>
#include <QHBoxLayout>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QPinchGesture>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "config/vesk_config.h"
#include "generated/l10n.h"
#include "network/article_repository.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/event_bus/event_bus.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/plugins/text_to_speech.h"
#include "platform/store/observe.h"
#include "store/global_store.h"
#include "store/home/detail_store.h"
#include "store/tts_request_store.h"
#include "tools/publish_tools.h"
#include "tools/user_tools.h"
#include "utils/ask_ai.h"
#include "utils/ecma_regex.h"
#include "utils/lunar_calendar.h"
#include "utils/plain_http_client.h"
#include "utils/system_tts_util.h"
#include "utils/tts_repeat.h"
#include "utils/tts_util.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"
#include "view/home/widget/action_dialog.h"
#include "view/home/widget/content_split_list.h"
#include "view/home/widget/fill_sentence.h"
#include "view/home/widget/reader_text.h"
#include "view/home/widget/text_content.h"
#include "view/home/widget/single_word_widget.h"
#include "widgets/pdf_exporter.h"
#include "widget/network_image_view.h"
#include "widget/zoomable_image.h"

using Json = nlohmann::ordered_json;

namespace {

platform::DialogService& dialogs() { return platform::DialogService::instance(); }
// The playing status lives in the global store and not in the page, so it outlasts a reader; that
// is why the destructor resets it.
TTSRequestStore* ttsStore() { return GlobalStore::getInstance().ttsRequestStore(); }

// The three openers are process-wide hooks held in function-local statics, created on first use
// and empty until set. Returning a reference lets the static setters assign to the same object
// that the page later calls.
DetailPage::CategorySheetOpener& categorySheetOpener() {
    static DetailPage::CategorySheetOpener opener;
    return opener;
}
DetailPage::QuoteTextOpener& quoteTextOpener() {
    static DetailPage::QuoteTextOpener opener;
    return opener;
}
DetailPage::AuthorPageOpener& authorPageOpener() {
    static DetailPage::AuthorPageOpener opener;
    return opener;
}

// An absent field counts as "0" and gives 0, while text that is not a number, an empty string
// included, gives nullopt. The caller's fallback therefore applies only to unreadable text, not to
// a missing field.
std::optional<double> numberOf(const std::optional<QString>& text) {
    bool ok = false;
    const double v = text.value_or(QStringLiteral("0")).trimmed().toDouble(&ok);
    if (!ok || std::isnan(v)) return std::nullopt;
    return v;
}

bool isMarkdown(const QString& text) { return WenAnUtil().containsMarkdown(text); }

// The translation's photo is used only when the side is explicitly false and that photo has a
// name; an unset side or an empty name falls back to the source photo. The result is empty when
// the work has no photo.
QString photoOf(const AllWork& work) {
    if (work.showSourceText == false && work.photoFileNameTran && !work.photoFileNameTran->isEmpty())
        return *work.photoFileNameTran;
    return work.photoFileName.value_or(QString());
}

// Six significant digits: 1.0 / 3 becomes "0.333333". numberOf() can read the result back,
// including the exponent form used for very small values.
QString decimal(double v) { return QString::number(v, 'g', 6); }

// A reply that is not an object, or whose code is missing or not an integer, gives -1. Callers
// accept only 0, so a malformed reply counts as a failed save.
qint64 codeOf(const Json& reply) {
    return reply.is_object() && reply.contains("code") && reply["code"].is_number_integer() ? reply["code"].get<qint64>() : -1;
}

// The owner of a widget's text view, when the widget is (inside) one.
TextContent* textContentOf(QObject* o) {
    // The search starts with the object itself, so it works for the text view as well as for
    // widgets nested in it.
    for (; o; o = o->parent())
        if (auto* t = qobject_cast<TextContent*>(o)) return t;
    return nullptr;
}

}  // namespace

// ---- rules -----------------------------------------------------------------------------

QPointF DetailPage::textPosition(const AllWork& work, const QSizeF& view, bool morningShow) {
    // Turns the stored position into pixels. Values up to 1 are fractions of the view and larger
    // ones are pixels, with 10 taken off y. In a 400 by 800 view, "0.1" and "0.5" give (40, 400),
    // while a y of "300" gives 290. With morningShow the text starts no higher than 120.
    const double W = view.width(), H = view.height();
    double x = numberOf(work.articleX).value_or(0);
    double y = numberOf(work.articleY).value_or(0.66);
    y = y > 1 ? y - 10 : y * H;
    if (morningShow && y < 120) y = 120;
    if (x <= 1) x = x * W;
    return QPointF(x, y);
}

QString DetailPage::shownText(const AllWork& work, bool translationToggle) {
    // Either condition selects the translation: the work's own side, or the page's temporary
    // toggle. A missing text comes back empty, which the callers test.
    if (work.showSourceText == false || translationToggle) return work.wenAnTran.value_or(QString());
    return work.wenAn.value_or(QString());
}

QString DetailPage::audioFileFor(const AllWork& work, const QString& text) {
    // Chinese text takes the Chinese recording when there is one; otherwise audioEn is used. An
    // empty result makes _doPlayText() offer the voice menu.
    if (Utils::isChinese(text) && work.audioZh && !work.audioZh->isEmpty()) return *work.audioZh;
    return work.audioEn.value_or(QString());
}

QString DetailPage::quotePath(const QString& category) {
    // The part before the first comma is replaced, so "A,B,C" becomes "Demo,B,C". A path that
    // begins with a comma has an empty first part and gets the word put in front: ",B,C" becomes
    // "Demo,B,C".
    const QString first = category.section(u',', 0, 0);
    if (first.isEmpty()) return QStringLiteral("Demo") + category;
    QString path = category;
    return path.replace(first, QStringLiteral("Demo"));
}

std::optional<qint64> DetailPage::workIdOfAudioFile(const QString& fileName) {
    static const QRegularExpression local = ecma::regex(QStringLiteral(R"(^myaudio_(\d+)_)"));
    static const QRegularExpression server = ecma::regex(QStringLiteral(R"(_workid(\d+))"));
    // The local pattern is tried first and only at the start of the name. "myaudio_12_a" gives 12
    // and "a_workid34" gives 34; a name that fits neither gives nullopt, and the caller then uses
    // the work last read.
    for (const QRegularExpression* re : {&local, &server}) {
        const auto m = re->match(fileName);
        if (m.hasMatch()) return m.captured(1).toLongLong();
    }
    return std::nullopt;
}

void DetailPage::setCategorySheetOpener(CategorySheetOpener opener) { categorySheetOpener() = std::move(opener); }
void DetailPage::setQuoteTextOpener(QuoteTextOpener opener) { quoteTextOpener() = std::move(opener); }
void DetailPage::setAuthorPageOpener(AuthorPageOpener opener) { authorPageOpener() = std::move(opener); }

// ---- opening -------------------------------------------------------------------------------

void DetailPage::registerWordCard() {
    // The store makes its word cards through this static factory, so it has to be set before a tap
    // can ask for one. Each reader sets it again, which replaces it with an equivalent function.
    DetailStore::wordCardFactory() = [](const QString& word, const AllWork& work) -> QWidget* {
        return new SingleWordWidget(word, work);
    };
}

// Unset options mean that the author is shown and that text and actions are not hidden. The order
// of the body matters: works and index come before anything that reads the current work, and the
// chrome comes before the pages, which are children of _swiper.
DetailPage::DetailPage(int index, const QList<AllWork>& list, std::optional<bool> showAuth, std::optional<bool> hideWenan,
                       std::optional<bool> hideAction, QWidget* parent)
    : QWidget(parent),
      _store(new DetailStore(this)),
      _showAuth(showAuth.value_or(true)),
      _hideWenan(hideWenan.value_or(false)),
      _hideAction(hideAction.value_or(false)) {
    registerWordCard();
    setObjectName(QStringLiteral("detailPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#detailPage { background: black; }"));
    setFocusPolicy(Qt::StrongFocus);
    grabGesture(Qt::PinchGesture);

    // 1. The page edits copies of the works, made through their JSON form.
    for (const AllWork& w : list) _store->works.append(AllWork::from(w.toJson()));
    // Taken once, after the copying. The page limits, the clamping and the tests for an empty
    // reader rely on it matching the size of works.
    _count = int(_store->works.size());
    // 2.
    _store->setCurrentIndex(_count == 0 ? 0 : std::clamp(index, 0, _count - 1));
    // 4.
    _store->isMyFav();
    // 5. One view for the first work, never for the user's own.
    const std::optional<AllWork> first = _store->currentDetail();
    if (!AppConfig::isMyself(first ? first->userId.value_or(-2) : -2))
        platform::fireAndForget(_store->updateViewCount(), "DetailPage.updateViewCount");
    // 6.
    QPointer<DetailStore> store(_store);
    // The store belongs to the page and may be gone when the five seconds are over, so the
    // callback holds a guarded pointer.
    platform::runLater(this, 5000, [store] {
        if (store) store->setShowSliderGif(false);
    });
    // 7.
    if (PublishTools::instance()->timeShow()) _initDateMark();
    // 8.
    UserTools::instance()->setUseDetailPageCount();

    _pressTimer = new QTimer(this);
    _pressTimer->setSingleShot(true);
    _pressTimer->setInterval(kLongPressMs);
    // A long press becomes a text drag only if the press began on text and has not already turned
    // into a swipe. The filter stops the timer on release and as soon as the pointer has moved far
    // enough.
    connect(_pressTimer, &QTimer::timeout, this, [this] {
        if (_gesture == Gesture::Pending && _pressOnText && !_hideWenan) {
            _gesture = Gesture::TextDrag;
            beginTextDrag();
        }
    });
    _animation = new QVariantAnimation(this);
    _animation->setDuration(kPageAnimationMs);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation changes only _offset; _layoutPages() turns that into page positions. What
    // happens at the end of a turn is connected separately for each turn in goToPage().
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toDouble();
        _layoutPages();
    });

    _buildChrome();
    // Tap-to-read: the store reads the tapped word of the page's picture.
    connect(this, &DetailPage::pageTapped, this, [this](const QPoint& at, const QImage& image) {
        // The picture sent along was grabbed from _swiper, so the point is converted to that
        // widget's coordinates to match it.
        const QPoint local = _swiper->mapFrom(this, at);
        platform::fireAndForget(_store->onTapDown(local.x(), local.y(), image), "DetailStore.onTapDown");
    });
    _ensurePages();
    _layoutPages();
    // 10, 11.
    _subscribe();
    _setUpSystemVoice();
}

DetailPage::~DetailPage() {
    // Both voices are stopped, since either may be speaking. The status is reset here because the
    // callbacks given to processTTS() leave it alone once the reader has gone.
    if (platform::TextToSpeech* tts = SystemTtsUtil::fTTS()) tts->stop();
    _clickTextCount = 0;
    if (_tts && _tts->player()) _tts->player()->stop();
    ttsStore()->setTtsStatus(ChatTTsStatus::stop);
}

TTSUtil* DetailPage::_cloudVoice() {
    // Made on the first reading: its player loads the sound libraries, which opening the
    // reader does not wait for.
    if (!_tts) _tts = new TTSUtil(this);
    return _tts;
}

void DetailPage::_buildChrome() {
    // Created first, so the buttons and labels made later as its siblings lie above the pages.
    _swiper = new QWidget(this);
    _swiper->setObjectName(QStringLiteral("detailSwiper"));

    // The page buttons: the AI tools and the page's switches, made again for each work.
    _buttons = new QWidget(this);
    _buttons->setObjectName(QStringLiteral("detailButtons"));
    auto* column = new QVBoxLayout(_buttons);
    column->setContentsMargins(0, 0, 0, 0);

    _sliderHint = new QLabel(this);
    _sliderHint->setObjectName(QStringLiteral("detailSliderHint"));
    _sliderHint->setFixedSize(40, 40);
    _sliderHint->setAlignment(Qt::AlignCenter);
    const QString gif = platform::Assets::path(QStringLiteral("assets/lottie/sliderup.gif"));
    // When the animation file cannot be found, a text arrow takes its place, so the hint does not
    // depend on the asset.
    if (!gif.isEmpty() && QFile::exists(gif)) {
        auto* movie = new QMovie(gif, QByteArray(), _sliderHint);
        movie->setScaledSize(QSize(40, 40));
        _sliderHint->setMovie(movie);
        movie->start();
    } else {
        _sliderHint->setText(QStringLiteral("︽"));
        _sliderHint->setStyleSheet(QStringLiteral("color: white; font-size: 26px;"));
    }
    // Presses go through the hint to the page below, so a swipe can begin on it.
    _sliderHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    platform::observe<bool>(this, _store->bindableShowSliderGif(), [this](const bool& on) { _sliderHint->setVisible(on); });

    _closeButton = new QToolButton(this);
    _closeButton->setObjectName(QStringLiteral("detailClose"));
    _closeButton->setText(QStringLiteral("✕"));
    _closeButton->setCursor(Qt::PointingHandCursor);
    connect(_closeButton, &QToolButton::clicked, this, [this] { _closeReader(); });

    // With the actions hidden this button is not created and the pointer stays null, so its later
    // uses test it. The author button follows the same rule.
    if (!_hideAction) {
        _moreButton = new QToolButton(this);
        _moreButton->setObjectName(QStringLiteral("detailMore"));
        _moreButton->setText(QStringLiteral("⋯"));
        _moreButton->setCursor(Qt::PointingHandCursor);
        _moreButton->setFixedSize(40, 40);
        connect(_moreButton, &QToolButton::clicked, this, [this] { _initActionDialog(); });
    }
    if (_showAuth) {
        _authorButton = new QToolButton(this);
        _authorButton->setObjectName(QStringLiteral("detailAuthor"));
        _authorButton->setCursor(Qt::PointingHandCursor);
        connect(_authorButton, &QToolButton::clicked, this, [this] {
            const AllWork work = _store->currentDetail().value_or(AllWork());
            // The hook may also return null, in which case nothing is opened.
            if (authorPageOpener()) {
                if (QWidget* page = authorPageOpener()(work))
                    if (auto* nav = platform::Navigator::of(this)) nav->open(page);
            } else {
                platform::logLine(QStringLiteral("作者作品页尚未提供"));
            }
        });
    }
    ThemeStore::bind(this, [this] {
        _closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 28px; color: %1; background: transparent; }")
                                        .arg(ThemeColor::colorPrimary.value().name()));
        if (_moreButton)
            _moreButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; padding: 0px; font-size: 24px; font-weight: 700; "
                                                      "color: %1; background: rgba(255, 255, 255, 77); }")
                                           .arg(ThemeColor::colorBaseBlack.value().name()));
        if (_authorButton)
            _authorButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; %1 }")
                                             .arg(ThemeText::body_14.withColor(ThemeColor::colorBaseWhite.value()).css()));
    });
    // The menu and the author's name are both taken from the current work, so each index change
    // renews them. The button is resized because names differ in length.
    platform::observe<int>(this, _store->bindableCurrentIndex(), [this](const int&) {
        _rebuildMenu();
        if (_authorButton) {
            const std::optional<AllWork> w = _store->currentDetail();
            _authorButton->setText(QStringLiteral("@") + (w ? w->userName.value_or(QString()) : QString()));
            _authorButton->adjustSize();
        }
    });
    // This reaches the pages that already exist; a page built later reads the same flag in
    // _buildPage().
    platform::observe<bool>(this, _store->bindableAlertShow(), [this](const bool&) {
        for (auto it = _pages.begin(); it != _pages.end(); ++it)
            if (it.value())
                if (auto* mark = it.value()->findChild<QLabel*>(QStringLiteral("detailWatermark")))
                    mark->setVisible(_store->alertShow());
    });
}

void DetailPage::_subscribe() {
    QPointer<DetailPage> self(this);
    // Only map events are handled, and their "type" entry selects the action. The QPointer covers
    // a call that arrives after the page has been destroyed.
    AppConfig::eventBus()->on(this, [self](const QVariant& event) {
        if (!self || event.typeId() != QMetaType::QVariantMap) return;  // texts are not for the reader
        const QVariantMap map = event.toMap();
        const QString type = map.value(QStringLiteral("type")).toString();
        if (type == QStringLiteral("updateWenAn")) {
            const QVariant work = map.value(QStringLiteral("work"));
            // An event without a usable work is dropped instead of being applied as an empty one,
            // which would clear the texts.
            if (work.canConvert<AllWork>()) self->_applyUpdatedWork(work.value<AllWork>());
        } else if (type == QStringLiteral("audioSaved")) {
            self->_applySavedAudio(map.value(QStringLiteral("fileName")).toString());
        } else if (type == QStringLiteral("resetIndexForPlayOnes")) {
            self->_clickTextCount = 0;
        }
    });
}

void DetailPage::_setUpSystemVoice() {
    platform::TextToSpeech* tts = SystemTtsUtil::fTTS();
    if (!tts) return;
    tts->setRate(SystemTtsUtil::engineRate(0.1));
    // The reader's handlers replace the previous ones and stay after the page has gone.
    followSystemVoice(ttsStore());
}

void DetailPage::_initDateMark() {
    // The solar date is set before the lunar one is worked out. If that throws, both strings are
    // cleared, so the page does not show half a date mark.
    try {
        const QDate today = QDate::currentDate();
        _store->setTimeString(today.toString(QStringLiteral("MM/dd")));
        const LunarCalendar lunar(today);
        const QString label = S::hasCurrent() ? S::current().canlendar() : QStringLiteral("农历");
        _store->setTimeStringLunar(label + lunar.getChinaMonthString() + QStringLiteral("月") +
                                   LunarCalendar::getChinaDayString(lunar.day));
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("日期标记失败: ") + QString::fromUtf8(e.what()));
        _store->setTimeString(QString());
        _store->setTimeStringLunar(QString());
    }
}

// ---- pages -----------------------------------------------------------------------------------

QSizeF DetailPage::_viewSize() const { return QSizeF(width(), height()); }
bool DetailPage::_morningShow() const { return PublishTools::instance()->morningShow(); }
int DetailPage::currentIndex() const { return _store->currentIndex(); }
bool DetailPage::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }
// Null for an index without a page, which is normal for works far from the current one.
QWidget* DetailPage::pageView(int index) const { return _pages.value(index).data(); }

ZoomableImage* DetailPage::backgroundOf(int index) const {
    QWidget* page = pageView(index);
    return page ? page->findChild<ZoomableImage*>(QStringLiteral("detailBackground")) : nullptr;
}

// Null for a markdown work, whose entry _rebuildOverlay() removes because a different widget shows
// it. Callers must test the result.
TextContent* DetailPage::textViewOf(qint64 workId) const { return _textKeys.value(workId).data(); }

int DetailPage::_indexOfWork(qint64 id) const { return _store->indexOfWork(id); }

// Builds the current page and its two neighbours, but keeps pages up to two steps away, so turning
// back and forth does not rebuild them each time. At index 5 the pages 4 to 6 are made if missing,
// 3 to 7 are kept and page 2 is deleted.
void DetailPage::_ensurePages() {
    const int current = _store->currentIndex();
    for (int i = current - 1; i <= current + 1; ++i)
        if (i >= 0 && i < _count && !_pages.value(i)) _pages.insert(i, _buildPage(i));
    for (auto it = _pages.begin(); it != _pages.end();) {
        if (std::abs(it.key() - current) > 2 || !it.value()) {
            if (it.value()) it.value()->deleteLater();
            // erase() returns the next iterator; advancing the erased one would be invalid.
            it = _pages.erase(it);
        } else {
            ++it;
        }
    }
}

QWidget* DetailPage::_buildPage(int index) {
    platform::logLine(QStringLiteral("detail _initRepaintBoundaryContent"));
    const AllWork& work = _store->works.at(index);
    auto* page = new QWidget(_swiper);
    page->setObjectName(QStringLiteral("detailPageView"));
    page->setProperty("index", index);
    const QString photo = photoOf(work);
    // The file name decides the fit: names containing this text fill the page and may be cropped,
    // while other photos are shown whole.
    auto* background = new ZoomableImage(photo, photo.contains(QStringLiteral("chun_se")) ? ImageFit::cover : ImageFit::contain,
                                         std::nullopt, std::nullopt, page);
    background->setObjectName(QStringLiteral("detailBackground"));
    // The page's own gestures come first: the photo zooms by Ctrl+wheel and pinch only.
    background->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (_store->initImging()) {
        auto* ring = new CircularProgress(page);
        ring->setObjectName(QStringLiteral("detailInitRing"));
    }
    auto* mark = new QLabel(QStringLiteral("米澜棠溪"), page);
    mark->setObjectName(QStringLiteral("detailWatermark"));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setStyleSheet(ThemeText::body_14.withColor(QColor(255, 255, 255, 128)).css());
    mark->adjustSize();
    mark->setVisible(_store->alertShow());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    page->show();
    // Must come before _rebuildOverlay(), which finds the page through this map and would
    // otherwise return without making the text.
    _pages.insert(index, page);
    _rebuildOverlay(index);
    // Covers the page and the children made so far. Installing the same filter again on the
    // overlay does not double its calls, because Qt moves an existing filter instead of adding it
    // twice.
    _installGestureFilter(page);
    return page;
}

void DetailPage::_rebuildOverlay(int index) {
    QWidget* page = pageView(index);
    if (!page) return;
    if (QWidget* old = page->findChild<QWidget*>(QStringLiteral("detailOverlay"), Qt::FindDirectChildrenOnly)) {
        // Hidden at once, because deleteLater() leaves the old text in place until control returns
        // to the event loop.
        old->hide();
        old->deleteLater();
    }
    const AllWork& work = _store->works.at(index);
    const qint64 id = work.id.value_or(-1);
    // Without text the page keeps only its photo and marks. The old overlay has already been
    // removed above.
    if (_hideWenan) return;
    const QString text = work.wenAn.value_or(QString());
    QWidget* overlay = nullptr;
    // The source text decides the kind of view, even when the translation side is selected.
    if (isMarkdown(text)) {
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
        auto* holder = new QWidget(scroll);
        holder->setStyleSheet(QStringLiteral("background: white;"));
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(16, 16, 16, 16);
        l->addWidget(ReaderText::markdownView(text, 21, Qt::black, Qt::white, holder));
        l->addStretch(1);
        scroll->setWidget(holder);
        overlay = scroll;
        // _placeText() reads this property to choose the geometry and to know whether the overlay
        // may be cast to TextContent.
        overlay->setProperty("markdown", true);
        _textKeys.remove(id);
    } else {
        auto* content = new TextContent(work, [](const QString&) {}, page);
        // The content is built from the work itself, so on the translation side its text is
        // replaced afterwards.
        if (work.showSourceText == false) content->updateWenan(work.wenAnTran.value_or(QString()));
        _textKeys.insert(id, content);
        overlay = content;
    }
    overlay->setObjectName(QStringLiteral("detailOverlay"));
    overlay->show();
    _placeText(index);
    _installGestureFilter(overlay);
    // A page made ahead has its chips drawn before it comes on screen.
    if (auto* content = qobject_cast<TextContent*>(overlay)) {
        QPointer<TextContent> guard(content);
        QTimer::singleShot(0, content, [guard] {
            if (guard) guard->sentences()->prepare();
        });
    }
}

// Places the parts of one page from the page size and the work's stored position. It must run
// again after a resize, a drag or a change of the work; index must be valid when the page exists.
void DetailPage::_placeText(int index) {
    QWidget* page = pageView(index);
    if (!page) return;
    const QSizeF view = _viewSize();
    const int W = int(view.width()), H = int(view.height());
    if (auto* ring = page->findChild<CircularProgress*>(QStringLiteral("detailInitRing"))) ring->move((W - 30) / 2, (H - 30) / 2);
    if (auto* mark = page->findChild<QLabel*>(QStringLiteral("detailWatermark")))
        mark->move((W - mark->width()) / 2, H - 20 - mark->height());
    if (auto* background = page->findChild<ZoomableImage*>(QStringLiteral("detailBackground"))) background->setGeometry(0, 0, W, H);
    QWidget* overlay = page->findChild<QWidget*>(QStringLiteral("detailOverlay"), Qt::FindDirectChildrenOnly);
    if (!overlay) return;
    const AllWork& work = _store->works.at(index);
    const QPointF at = textPosition(work, view, _morningShow());
    if (overlay->property("markdown").toBool()) {
        // Markdown takes only x from the stored position. In a 400 by 800 view with x = 40 it lies
        // at y = 90 with width 400 - 40 - 15 = 345 and height 800 - 90 - 10 = 700.
        overlay->setGeometry(int(at.x()), 90, std::max(0, W - int(at.x()) - 15), std::max(0, H - 90 - 10));
        return;
    }
    // The cast relies on _rebuildOverlay() having marked the other kind of overlay with the
    // markdown property.
    auto* content = static_cast<TextContent*>(overlay);
    content->setViewSize(view);
    // The text runs from its position to 15 pixels before the right edge and 10 before the bottom.
    // The max() keeps the size from going negative when the position lies near or past an edge.
    content->setGeometry(int(at.x()), int(at.y()), std::max(0, W - int(at.x()) - 15), std::max(0, H - int(at.y()) - 10));
}

void DetailPage::_layoutPages() {
    const int W = width(), H = height();
    _swiper->setGeometry(0, 0, W, H);
    const int current = _store->currentIndex();
    for (auto it = _pages.begin(); it != _pages.end(); ++it) {
        if (!it.value()) continue;
        // Pages are stacked by their distance from the current index and shifted together by
        // _offset. With a height of 800, index 3 current and an offset of -200, page 3 lies at
        // -200 and page 4 at 600.
        it.value()->setGeometry(0, int((it.key() - current) * H + _offset), W, H);
    }
}

void DetailPage::resizeEvent(QResizeEvent*) {
    _layoutPages();
    for (auto it = _pages.begin(); it != _pages.end(); ++it) _placeText(it.key());
    _buttons->adjustSize();
    // The buttons stand 10 pixels from the right and 95 above the bottom, but no higher than 60.
    // At a height of 700 with buttons 400 high, y is 205; at 500 the computed 5 becomes 60.
    _buttons->move(width() - 10 - _buttons->width(), std::max(60, height() - 95 - _buttons->height()));
    _sliderHint->move(width() / 2 - 20, height() - 15 - 40);
    _closeButton->adjustSize();
    _closeButton->move(0, 5);
    if (_moreButton) _moreButton->move(width() - 12 - _moreButton->width(), 15);
    if (_authorButton) {
        _authorButton->adjustSize();
        _authorButton->move(5, height() - 15 - _authorButton->height());
    }
    _checkOrientation();
}

// Taking the focus lets the arrow, page and Escape keys reach keyPressEvent() without a click
// first.
void DetailPage::showEvent(QShowEvent*) { setFocus(Qt::OtherFocusReason); }

void DetailPage::_checkOrientation() {
    platform::logLine(QStringLiteral("横竖变化"));
    const bool landscape = width() > height();
    // Resizing calls this often, but only a change of orientation goes further. A square page
    // counts as portrait.
    if (_landscape == landscape) return;
    _landscape = landscape;
    platform::logLine(QStringLiteral("Orientation changed to: ") + (landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")));
    QPointer<DetailPage> self(this);
    // The snapshot is taken 800 ms later and only if the reader is still visible. _rebuildMenu()
    // passes it on the next time it builds the menu.
    platform::runLater(this, 800, [self] {
        if (self && self->isVisible()) self->_pageImage = self->_swiper->grab().toImage();
    });
}

void DetailPage::goToPage(int index, bool animate) {
    if (_count == 0) return;
    // Out-of-range targets are clamped, so going past the first or last page ends as a request for
    // the current page, which is ignored. Requests during a running turn are ignored too.
    index = std::clamp(index, 0, _count - 1);
    const int current = _store->currentIndex();
    if (index == current || isAnimating()) return;
    // Only a step to a neighbour slides; a longer jump changes the page directly, because the
    // pages in between may not exist.
    if (animate && std::abs(index - current) == 1) {
        _ensurePages();
        _animation->stop();
        // Starting from the present offset lets a released swipe continue from where the pointer
        // left it. Going from index 3 to 4 at a height of 800 ends at (3 - 4) * 800 = -800, which
        // brings the next page to the top.
        _animation->setStartValue(_offset);
        _animation->setEndValue(double((current - index) * height()));
        QPointer<DetailPage> self(this);
        // The handler of the previous turn carries its own index. Left connected, it would run at
        // the end of this turn as well and change to the wrong page.
        disconnect(_animation, &QVariantAnimation::finished, this, nullptr);
        connect(_animation, &QVariantAnimation::finished, this, [this, index] {
            // The offset returns to 0 together with the index change: the target page, until now
            // one height away, becomes the current page at the same spot.
            _offset = 0;
            _onPageChanged(index);
        });
        _animation->start();
        return;
    }
    _offset = 0;
    _onPageChanged(index);
}

void DetailPage::_onPageChanged(int index) {
    // 1.
    _store->setCurrentIndex(index);
    _store->isMyFav();
    // After a slide the target already exists. Only a jump to a page not yet made builds pages
    // before the first paint.
    if (!pageView(index)) _ensurePages();
    _layoutPages();
    // The pages next to the new one are made after it has been painted.
    QPointer<DetailPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->_ensurePages();
        self->_layoutPages();
    });
    // 2.
    _translationToggle = false;
    // 3.
    if (PublishTools::instance()->timeShow()) _initDateMark();
    // 4.
    if (index % 3 == 0) {
        // Indexes divisible by 3 show the banner, so 0, 3 and 6 do while 1, 2, 4 and 5 do not.
        _store->setShowBanner(true);
    } else {
        _store->setShowBanner(false);
        _store->setAdloadSuccess(false);
    }
    // 5.
    if (platform::TextToSpeech* tts = SystemTtsUtil::fTTS()) tts->stop();
    if (ttsStore()->ttsStatus() == ChatTTsStatus::playing) {
        _clickTextCount = 0;
        if (_tts && _tts->player()) _tts->player()->stop();
    }
    // The zoom of the page left behind does not stay.
    for (auto it = _pages.begin(); it != _pages.end(); ++it)
        if (it.key() != index)
            if (ZoomableImage* bg = backgroundOf(it.key()); bg && !bg->transformation().isIdentity()) bg->handleDoubleTap(QPointF());
}

// ---- input -------------------------------------------------------------------------------------

void DetailPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_Down:
    case Qt::Key_Right:
        // Neither end is tested here, because goToPage() clamps the index.
        goToPage(currentIndex() + 1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_Up:
    case Qt::Key_Left:
        goToPage(currentIndex() - 1);
        break;
    case Qt::Key_Escape:
        _closeReader();
        break;
    default:
        // Keys not used here go to the base class, and the early return leaves it to decide
        // whether the event is accepted.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DetailPage::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        if (ZoomableImage* bg = backgroundOf(currentIndex())) {
            // One wheel notch is 120 units and zooms by a factor of 1.1: a delta of 240 gives 1.1
            // squared, or 1.21, and -120 gives about 0.91. The point under the pointer is the
            // centre of the zoom.
            const double steps = event->angleDelta().y() / 120.0;
            if (steps != 0) bg->zoomAbout(bg->mapFrom(this, event->position()), std::pow(1.1, steps));
        }
        event->accept();
        return;
    }
    // Touchpads and fine wheels send small deltas, so they are added up until they make a full
    // notch: three events of -40 turn one page forward. The sum is cleared on each turn and also
    // when a running animation swallows the step.
    _wheelAccumulated += event->angleDelta().y();
    if (std::abs(_wheelAccumulated) >= 120) {
        const int step = _wheelAccumulated < 0 ? 1 : -1;
        _wheelAccumulated = 0;
        if (!isAnimating()) goToPage(currentIndex() + step);
    }
    event->accept();
}

bool DetailPage::event(QEvent* event) {
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (ZoomableImage* bg = backgroundOf(currentIndex())) {
                // Other changes, such as a moved centre, do not zoom. The factor is the change
                // since the last event, so each one is applied on top of the present zoom.
                if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                    bg->zoomAbout(bg->mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
                // The photo returns to its size when the fingers leave it.
                if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) {
                    // The photo can be deleted with its page before the delay ends, hence the
                    // guard. A photo already at its normal size is left alone, since a double tap
                    // could otherwise change it.
                    QPointer<ZoomableImage> guard(bg);
                    QTimer::singleShot(kPageAnimationMs, bg, [guard] {
                        if (guard && !guard->transformation().isIdentity()) guard->handleDoubleTap(QPointF());
                    });
                }
            }
            return true;
        }
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        if (native->gestureType() == Qt::ZoomNativeGesture) {
            // A native zoom event carries a relative change, so 1 is added to make a factor: a
            // value of 0.05 zooms by 1.05.
            if (ZoomableImage* bg = backgroundOf(currentIndex()))
                bg->zoomAbout(bg->mapFrom(this, native->position()), 1.0 + native->value());
            return true;
        }
    }
    return QWidget::event(event);
}

// Only widgets that exist now are covered. Code that adds widgets to a page later has to call this
// again, or gestures starting on them are missed.
void DetailPage::_installGestureFilter(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Keeps one gesture at a time: a press makes it Pending, movement turns it into Vertical or
// Sideways, a long press into TextDrag, and a release ends it. Returning true keeps the event from
// the watched widget, while false lets it react as usual.
bool DetailPage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // An event ignored by a child comes again for its parent: handle it once.
    if (qint64(mouse->timestamp()) == _lastMouseStamp && int(type) == _lastMouseType && type != QEvent::MouseMove)
        return false;
    // Press and release are recognised as repeats by time stamp and type together. Moves are
    // exempt from that test, so consecutive ones with the same stamp are still handled.
    _lastMouseStamp = qint64(mouse->timestamp());
    _lastMouseType = int(type);
    const QPointF global = mouse->globalPosition();

    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton) return false;
        _gesture = Gesture::Pending;
        _pressGlobal = _lastGlobal = global;
        _velocity = 0;
        _moveClock.start();
        // Remembered for the timer, which fires without knowing where the press began.
        _pressOnText = textContentOf(watched) != nullptr;
        if (_pressOnText && !_hideWenan) _pressTimer->start();
        // The press is passed on, so links and text views below still receive it. Only later
        // events of a recognised gesture are kept from them.
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (_gesture == Gesture::None || !(mouse->buttons() & Qt::LeftButton)) return false;
        const QPointF delta = global - _pressGlobal;
        if (_gesture == Gesture::Pending) {
            // Movement under 10 pixels may still be a tap or a long press. A shift of (3, 12) has
            // a length of about 12.4 and becomes Vertical; equal distances also count as vertical.
            if (std::hypot(delta.x(), delta.y()) < 10) return false;
            _pressTimer->stop();
            _gesture = std::abs(delta.y()) >= std::abs(delta.x()) ? Gesture::Vertical : Gesture::Sideways;
        }
        if (_gesture == Gesture::TextDrag) {
            moveTextDrag(mapFromGlobal(global));
            return true;
        }
        // The time since the last move is at least 1 ms, which avoids a division by zero. The
        // speed is in pixels per millisecond and negative when moving up.
        const qint64 ms = std::max<qint64>(1, _moveClock.restart());
        _velocity = (global.y() - _lastGlobal.y()) / double(ms);
        _lastGlobal = global;
        if (_gesture == Gesture::Vertical && !isAnimating()) {
            double offset = delta.y();
            const int current = currentIndex();
            // At the first and last page a drag outwards moves the page by only a quarter of the
            // distance: 200 pixels of pulling show as 50.
            if ((current == 0 && offset > 0) || (current == _count - 1 && offset < 0)) offset /= 4;  // no wrap-around
            _offset = offset;
            _layoutPages();
        } else if (_gesture == Gesture::Sideways) {
            // A sideways drag moves the whole page area, not the single page, so the release
            // handler has to put it back at x = 0.
            _swiper->move(int(delta.x()), 0);
        }
        return true;
    }
    // Release.
    _pressTimer->stop();
    // The state is cleared before the handlers run, so they may close the page or start an
    // animation without leaving a gesture open.
    const Gesture gesture = _gesture;
    _gesture = Gesture::None;
    switch (gesture) {
    case Gesture::Vertical:
        _finishSwipe(_velocity);
        return true;
    case Gesture::Sideways: {
        const double dx = global.x() - _pressGlobal.x();
        _swiper->move(0, 0);
        // More than a quarter of the width in either direction closes the reader; at a width of
        // 400 that is more than 100 pixels.
        if (std::abs(dx) > width() * 0.25) _closeReader();
        return true;
    }
    case Gesture::TextDrag:
        platform::fireAndForget(endTextDrag(), "DetailPage.endTextDrag");
        return true;
    case Gesture::Pending: {
        const std::optional<AllWork> w = _store->currentDetail();
        // Still Pending at release means a tap. It is taken as tap-to-read where the text is
        // hidden or shown as markdown; elsewhere the release is simply passed on to the widget.
        if (_hideWenan || (w && isMarkdown(w->wenAn.value_or(QString())))) _onTapDown(mapFromGlobal(global).toPoint());
        return false;
    }
    default:
        return false;
    }
}

// Decides between turning the page and sliding back. A shift of more than a fifth of the height or
// a speed above 0.8 pixels per millisecond is enough: at a height of 800, an offset of -170 goes
// to the next page, and so does a short upward flick at 1 pixel per millisecond.
void DetailPage::_finishSwipe(double velocity) {
    const int current = currentIndex();
    int target = current;
    if (_offset < -height() * 0.2 || velocity < -0.8) target = current + 1;
    else if (_offset > height() * 0.2 || velocity > 0.8) target = current - 1;
    target = std::clamp(target, 0, std::max(0, _count - 1));
    if (target == current) {
        _animation->stop();
        // A finished handler left from an earlier page turn would change the page at the end of
        // this slide back, so it is removed.
        disconnect(_animation, &QVariantAnimation::finished, this, nullptr);
        _animation->setStartValue(_offset);
        _animation->setEndValue(0.0);
        _animation->start();
        return;
    }
    goToPage(target, true);
}

void DetailPage::_onTapDown(const QPoint& position) {
    platform::logLine(QStringLiteral("_onTapDown"));
    const std::optional<AllWork> w = _store->currentDetail();
    if (!w) return;
    // Some categories refuse tap-to-read, but a markdown work accepts it whatever its category.
    if (WenAnUtil::tapDisabled(w->myWorkCategory.value_or(QString())) && !isMarkdown(w->wenAn.value_or(QString()))) return;
    const QImage image = _swiper->grab().toImage();
    if (image.isNull()) {
        platform::logLine(QStringLiteral("Rendered image is null"));
        return;
    }
    // Kept as well, so that the next menu built by _rebuildMenu() receives the page's latest
    // picture.
    _pageImage = image;
    // Tap-to-read takes it from here.
    Q_EMIT pageTapped(position, image);
}

void DetailPage::_rebuildMenu() {
    if (!_buttons) return;
    if (_menu) {
        // Hidden at once so that the old and new menus are not seen together; the deletion waits
        // because the call may come from one of the old menu's own buttons.
        _menu->hide();
        _menu->deleteLater();
    }
    const AllWork work = _store->currentDetail().value_or(AllWork());
    DetailMenuBtnsV2::Args args;
    // The menu receives a copy of the work as it is now. After a work's text has changed, the menu
    // has to be rebuilt to show it.
    args.work = work;
    args.wenAn = work.wenAn.value_or(QString());
    args.hideWenan = _hideWenan;
    // An unset side also differs from false and so counts as the text side.
    args.textSide = work.showSourceText != false;
    args.hasMarkdown = isMarkdown(args.wenAn);
    if (!_pageImage.isNull()) args.pageImage = _pageImage;
    args.captureKey = _swiper;
    args.readerStore = _store;
    // The callbacks hold a guarded pointer, so one that outlives the reader does nothing.
    QPointer<DetailPage> self(this);
    args.onSwitchSide = [self] { if (self) self->onSwitchSide(); };
    args.onTranslate = [self] { if (self) platform::fireAndForget(self->onTranslate(), "DetailPage.onTranslate"); };
    args.onPlay = [self] { if (self) platform::fireAndForget(self->onPlay(), "DetailPage.onPlay"); };
    args.onStop = [self] { if (self) self->onStop(); };
    args.onShowLines = [self] { if (self) self->onShowLines(); };
    _menu = new DetailMenuBtnsV2(std::move(args), _buttons);
    _buttons->layout()->addWidget(_menu);
    _menu->show();
    _buttons->adjustSize();
    // The same placement as in resizeEvent(), repeated because a new menu can have a different
    // height.
    _buttons->move(width() - 10 - _buttons->width(), std::max(60, height() - 95 - _buttons->height()));
}

void DetailPage::_closeReader() {
    if (platform::Navigator* nav = platform::Navigator::of(this)) {
        nav->popPage(this);
        return;
    }
    // Outside a navigator the reader removes itself. deleteLater() is needed because the call
    // comes from the page's own event handlers, which still have to return.
    hide();
    deleteLater();
}

// ---- moving the text ------------------------------------------------------------------------------

void DetailPage::beginTextDrag() {
    _dragging = true;
    // Cleared at the start, so a long press without movement does not save a position.
    _textMoved = false;
    platform::logLine(QStringLiteral("onLongPressStart"));
}

void DetailPage::moveTextDrag(const QPointF& pagePoint) {
    if (!_dragging || _count == 0) return;
    const int index = currentIndex();
    AllWork& work = _store->works[index];
    // The position is stored as fractions of the page, so it fits other window sizes: (100, 600)
    // on a 400 by 800 page becomes "0.25" and "0.75". Clamping to 1 matters because textPosition()
    // would read a larger value as pixels.
    work.articleX = decimal(std::clamp(pagePoint.x() / std::max(1, width()), 0.0, 1.0));
    work.articleY = decimal(std::clamp(pagePoint.y() / std::max(1, height()), 0.0, 1.0));
    _textMoved = true;
    _placeText(index);
}

QCoro::Task<> DetailPage::endTextDrag() {
    QPointer<DetailPage> self(this);
    _dragging = false;
    if (!_textMoved || _count == 0) co_return;  // nothing moved: nothing to save
    _textMoved = false;
    // A copy is taken before the wait, so the save and the event below use the work that was
    // dragged even if the page is turned or closed meanwhile.
    const AllWork work = _store->works.at(currentIndex());
    Json reply;
    try {
        reply = co_await ArticleRepository::updateArticle(work);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("保存文字位置失败: ") + QString::fromUtf8(e.what()));
        dialogs().toast(QStringLiteral("位置保存失败"));
        co_return;
    }
    if (codeOf(reply) != 0) {
        platform::logLine(QStringLiteral("保存文字位置失败: ") + QString::fromStdString(reply.dump()));
        dialogs().toast(QStringLiteral("位置保存失败"));
        co_return;
    }
    dialogs().toast(QStringLiteral("位置已保存"));
    // Sent only after the save has succeeded. This reader receives the event as well and takes it
    // in through _applyUpdatedWork().
    AppConfig::eventBus()->fire(
        QVariantMap{{QStringLiteral("work"), QVariant::fromValue(work)}, {QStringLiteral("type"), QStringLiteral("updateWenAn")}});
    (void)self;
}

// ---- events from elsewhere ---------------------------------------------------------------------------

void DetailPage::_applyUpdatedWork(const AllWork& changed) {
    // Copies only the two texts and the font settings; the reader's other values for the work,
    // such as its side and position, stay as they are.
    platform::logLine(QStringLiteral("--------------------") + changed.wenAn.value_or(QString()));
    if (!changed.id) return;
    const int index = _indexOfWork(*changed.id);
    if (index < 0) return;  // not one of this reader's works
    AllWork& work = _store->works[index];
    // Read before the text is replaced, because a change between plain and markdown text needs a
    // different kind of view.
    const bool wasMarkdown = isMarkdown(work.wenAn.value_or(QString()));
    work.wenAn = changed.wenAn;
    // Deferred to the next turn of the event loop, by which time the translation and the font
    // settings below have been copied too, so the new menu gets the complete work.
    if (index == currentIndex()) QTimer::singleShot(0, this, [self = QPointer<DetailPage>(this)] { if (self) self->_rebuildMenu(); });
    work.wenAnTran = changed.wenAnTran;
    work.fontColour = changed.fontColour;
    work.fontSize = changed.fontSize;
    // A page not yet built needs no update; it reads the changed work when it is made.
    if (!pageView(index)) return;
    if (wasMarkdown != isMarkdown(work.wenAn.value_or(QString()))) {
        _rebuildOverlay(index);
        return;
    }
    if (TextContent* view = textViewOf(*changed.id)) {
        // When the kind of view stays the same, the existing text view is updated in place and
        // shows whichever side is selected.
        view->setWork(work);
        view->updateWenanForSlider(work.showSourceText == false ? work.wenAnTran.value_or(QString()) : work.wenAn.value_or(QString()));
    } else {
        _rebuildOverlay(index);
    }
    _placeText(index);
}

void DetailPage::_applySavedAudio(const QString& fileName) {
    // The id in the file name comes first. A name without one is credited to the work last sent to
    // reading, not to the page on screen.
    const qint64 id = workIdOfAudioFile(fileName).value_or(_audioWorkId);
    const int index = _indexOfWork(id);
    if (index < 0) return;
    AllWork& work = _store->works[index];
    // The mark in the name decides the field, so later readings of the same work find the
    // recording through audioFileFor().
    if (fileName.contains(QStringLiteral("_zh"))) work.audioZh = fileName;
    else work.audioEn = fileName;
    if (index == currentIndex()) _fileName = fileName;
}

// ---- read aloud ------------------------------------------------------------------------------------

QCoro::Task<> DetailPage::onPlay() {
    QPointer<DetailPage> self(this);
    const std::optional<AllWork> current = _store->currentDetail();
    if (!current) co_return;
    // The id is kept because positions and references may be out of date after the wait below.
    const qint64 id = current->id.value_or(0);
    QString text = shownText(*current, _translationToggle);
    // The translation side is selected but has no text yet, so it is translated first. If the
    // source is empty too, this is skipped and _doPlayText() reports the empty text.
    if (text.isEmpty() && !current->wenAn.value_or(QString()).isEmpty()) {
        const QString result = co_await _store->translate();
        // The reader may have been destroyed during the wait, so self is tested before any member
        // is used.
        if (!self || result.isEmpty()) co_return;
        const int index = _indexOfWork(id);
        if (index < 0) co_return;
        // Stored even if the page has been turned, so the work keeps its translation; only the
        // reading itself is dropped in that case.
        _store->works[index].wenAnTran = result;
        if (TextContent* view = textViewOf(id)) view->setWork(_store->works[index]);
        AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("wenAnTran"), result},
                                                {QStringLiteral("id"), id},
                                                {QStringLiteral("type"), QStringLiteral("wenAnTran")}});
        if (currentIndex() != index) co_return;  // the pupil has moved on
        text = result;
    }
    co_await _doPlayText(text);
}

QCoro::Task<> DetailPage::_doPlayText(QString text) {
    ++_clickTextCount;
    // A further press during playback is only counted and does not start a second voice.
    if (ttsStore()->ttsStatus() == ChatTTsStatus::playing) {
        platform::logLine(QStringLiteral("_clickTextCount") + QString::number(_clickTextCount) + QStringLiteral(" + "));
        co_return;
    }
    text = text.trimmed();
    if (text.isEmpty()) {
        dialogs().toast(QStringLiteral("内容不能为空！"));
        co_return;
    }
    const AllWork work = _store->currentDetail().value_or(AllWork());
    const QString audio = audioFileFor(work, text);
    platform::logLine(QStringLiteral("英文 ") + work.audioEn.value_or(QString()) + QStringLiteral(" 中文") +
                      work.audioZh.value_or(QString()) + QStringLiteral("音频字段"));
    // Kept in members because the speak menu starts the reading later, from its own callbacks. A
    // reading without a recording keeps the empty name.
    _currentText = text;
    _fileName = audio;
    _audioWorkId = work.id.value_or(0);
    if (!audio.isEmpty()) _playText();
    else _showSpeakMenu();
}

void DetailPage::_playText() {
    const AllWork work = _store->currentDetail().value_or(AllWork());
    // Set before the sound is ready, so another press during loading is already refused by
    // _doPlayText().
    ttsStore()->setTtsStatus(ChatTTsStatus::playing);
    dialogs().showLoading();
    const QString fileName = _fileName.value_or(QString());
    // The voice is read back from the recording's file name. Without a match, or without a file,
    // the option stays empty.
    const std::optional<QString> voice = TTSUtil::voiceOfFileName(fileName);
    platform::logLine(voice ? *voice : QStringLiteral("No match found"));
    platform::logLine(QString::number(work.id.value_or(0)) + QStringLiteral(" 音频字段 ") + fileName);
    TTSUtil::Options options;
    options.gptVoice = voice.value_or(QString());
    options.workAudio = fileName;
    options.workId = work.id.value_or(0);
    options.workUserId = work.userId.value_or(0);
    // The three callbacks can arrive after the reader has gone. They dismiss the loading overlay,
    // which does not belong to the page, but change the status only while the reader exists.
    QPointer<DetailPage> self(this);
    platform::fireAndForget(
        _cloudVoice()->processTTS(
            [self] {
                // A voice that could not be made: the overlay does not stay.
                dialogs().dismissLoading();
                if (self) ttsStore()->setTtsStatus(ChatTTsStatus::stop);
            },
            [self](platform::AudioPlayer::State state) {
                // Any state other than Playing, pausing included, frees the status so that a new
                // reading can begin.
                if (self && state != platform::AudioPlayer::State::Playing) ttsStore()->setTtsStatus(ChatTTsStatus::stop);
                dialogs().dismissLoading();
            },
            [self] {
                if (self) dialogs().dismissLoading();
            },
            _currentText, options),
        "DetailPage.processTTS");
}

void DetailPage::_showSpeakMenu() {
    // The menu is placed beside the buttons, so it is not offered while they are hidden.
    if (!_buttons->isVisible()) return;
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("detailSpeakMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border-radius: 12px; padding: 4px; } "
                                       "QMenu::item { min-height: 48px; padding: 0 16px; font-size: 16px; color: %2; }")
                            .arg(ThemeColor::surface1.value().name(), ThemeColor::text1.value().name()));
    QAction* system = menu->addAction(QStringLiteral("📢  机器朗读"));
    QAction* cloud = menu->addAction(QStringLiteral("🎙  人声朗读"));
    QPointer<DetailPage> self(this);
    connect(system, &QAction::triggered, this, [self] {
        if (!self) return;
        const AllWork work = self->_store->currentDetail().value_or(AllWork());
        // The category decides how the system voice reads: works that match go through TtsRepeat,
        // the others are spoken by speakWenan(). The text was stored by _doPlayText() before the
        // menu opened.
        if (WenAnUtil::isDanCiBen(work.myWorkCategory.value_or(QStringLiteral("#")))) {
            auto* repeat = new TtsRepeat(self);
            repeat->speakRepeatedly(self->_currentText);
        } else {
            SystemTtsUtil::speakWenan(self->_currentText, SystemTtsUtil::fTTS());
        }
    });
    connect(cloud, &QAction::triggered, this, [self] {
        if (self) self->_playText();
    });
    const QPoint topLeft = _buttons->mapToGlobal(QPoint(0, -10));
    // Opens to the left of the buttons with a gap of 8 pixels, starting 10 pixels above their top
    // edge.
    menu->popup(QPoint(topLeft.x() - menu->sizeHint().width() - 8, topLeft.y()));
}

void DetailPage::onStop() {
    // Either voice may be speaking and the status does not tell which, so both are stopped.
    if (platform::TextToSpeech* tts = SystemTtsUtil::fTTS()) tts->stop();
    if (_tts && _tts->player()) _tts->player()->stop();
    _clickTextCount = 0;
    ttsStore()->setTtsStatus(ChatTTsStatus::stop);
}

QCoro::Task<> DetailPage::onTranslate() {
    QPointer<DetailPage> self(this);
    const std::optional<AllWork> current = _store->currentDetail();
    if (!current) co_return;
    const qint64 id = current->id.value_or(0);
    // A translation already present is shown without a request; otherwise it is fetched, stored in
    // the work and announced on the event bus.
    if (!current->wenAnTran.value_or(QString()).isEmpty()) {
        if (TextContent* view = textViewOf(id)) view->updateWenanForLocal();
    } else {
        const QString result = co_await _store->translate();
        if (!self) co_return;
        // Looked up again after the wait, by id and not by the current index, since the page may
        // have been turned.
        const int index = _indexOfWork(id);
        if (index < 0) co_return;
        if (result.isEmpty()) {
            dialogs().toast(QStringLiteral("翻译失败~"));
        } else {
            _store->works[index].wenAnTran = result;
            if (TextContent* view = textViewOf(id)) {
                view->setWork(_store->works[index]);
                view->updateWenan(result);
            }
            AppConfig::eventBus()->fire(QVariantMap{{QStringLiteral("wenAnTran"), result},
                                                    {QStringLiteral("id"), id},
                                                    {QStringLiteral("type"), QStringLiteral("wenAnTran")}});
        }
        if (currentIndex() != index) co_return;  // the toggle belongs to the page on screen
    }
    // shownText() uses this flag for reading aloud and for the line list. _onPageChanged() clears
    // it, so it does not carry over to another work.
    _translationToggle = !_translationToggle;
}

void DetailPage::onShowLines() {
    const AllWork work = _store->currentDetail().value_or(AllWork());
    const QString text = shownText(work, _translationToggle);
    if (text.isEmpty()) {
        dialogs().toast(QStringLiteral("未找到文案"));
        return;
    }
    dialogs().open(new ContentSplitList(WenAnUtil().wenAnToList(text), work),
                   platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
}

void DetailPage::onSwitchSide() {
    if (_count == 0) return;
    const int index = currentIndex();
    AllWork& work = _store->works[index];
    // The comparison turns an unset side or true into false, and false into true, so the first
    // press always leads to the translation side for an unset work.
    work.showSourceText = work.showSourceText == false;  // unset counts as the text side
    if (QWidget* page = pageView(index)) {
        // The whole page is rebuilt, because the photo can differ between the sides as well as the
        // text.
        page->deleteLater();
        _pages.remove(index);
    }
    _pages.insert(index, _buildPage(index));
    _layoutPages();
    // The view is given the text of the new side. For a markdown work there is no such view and
    // this does nothing.
    if (TextContent* view = textViewOf(work.id.value_or(-1))) view->updateWenan(shownText(work, false));
}

// ---- the action sheet ----------------------------------------------------------------------------------

void DetailPage::_initActionDialog() {
    // Shows the watermark on the pages through the observer set up in _buildChrome().
    _store->setAlertShow(true);
    QPointer<DetailPage> self(this);
    ActionDialog::Callbacks callbacks;
    callbacks.onQuoteWork = [self] {
        if (self) platform::fireAndForget(self->onQuoteWork(), "DetailPage.onQuoteWork");
    };
    callbacks.onMarked = [self] {
        if (self) self->onMarked();
    };
    callbacks.onQuoteText = [self] {
        if (self) platform::fireAndForget(self->onQuoteText(), "DetailPage.onQuoteText");
    };
    callbacks.onDeleted = [self] {
        if (self) self->onDeleted();
    };
    callbacks.onMove = [self] {
        if (self) self->onMove();
    };
    callbacks.onPrint = [self] {
        if (self) platform::fireAndForget(self->onPrint(), "DetailPage.onPrint");
    };
    dialogs().open(new ActionDialog(_store->currentDetail().value_or(AllWork()), callbacks),
                   platform::DialogOptions().aligned(platform::DialogAlignment::Bottom));
}

// Prints the text shown (the translation on the translation side). No interstitial ad ever
// loads on the desktop, so the print runs at once.
QCoro::Task<> DetailPage::onPrint() {
    // Passes false for the toggle, so the print follows the work's saved side and not a
    // translation shown for the moment.
    const QString text = shownText(_store->currentDetail().value_or(AllWork()), false);
    try {
        // Only PdfExportError becomes a message to the user; any other exception leaves this
        // coroutine.
        co_await PDFExporter::exportAndPrintMarkdown(text);
    } catch (const PdfExportError& e) {
        platform::logLine(e.message());
        dialogs().toast(e.message());
    }
}

QCoro::Task<> DetailPage::onQuoteWork() {
    const AllWork work = _store->currentDetail().value_or(AllWork());
    // The new path is the copy's; the work on screen keeps its own.
    const QString path = quotePath(work.myWorkCategory.value_or(QString()));
    // A copy needs a work the server knows, so a missing, zero or negative id stops here.
    if (!work.id || *work.id <= 0) {
        dialogs().toast(QStringLiteral("作品Id为0，不能复制"));
        co_return;
    }
    CopyWork copy;
    copy.workId = *work.id;
    copy.myWorkCategory = path;
    co_await _store->copyToWork(copy);
}

void DetailPage::onMarked() { _closeAfterChange(QStringLiteral("标记成功")); }
void DetailPage::onDeleted() { _closeAfterChange(QStringLiteral("删除成功")); }

void DetailPage::_closeAfterChange(const QString& message) {
    // This event is plain text, so the handler in _subscribe() ignores it; it is meant for
    // listeners outside the reader.
    AppConfig::eventBus()->fire(QStringLiteral("publishSuccess"));
    dialogs().toast(message);
    QPointer<DetailPage> self(this);
    // The reader closes 200 ms later, unless it has been closed by then.
    platform::runLater(this, 200, [self] {
        if (self) self->_closeReader();
    });
}

void DetailPage::onMove() {
    QPointer<DetailPage> self(this);
    auto save = [self](QString path) {
        if (!self) return;
        // The coroutine takes its values as parameters and not as captures. Parameters are copied
        // into its frame, while captures would be lost with the temporary lambda as soon as it
        // first suspends.
        platform::fireAndForget(
            [](QPointer<DetailStore> store, QString to, QPointer<QWidget> reader) -> QCoro::Task<> {
                if (store) co_await store->changeCate(to, reader);
            }(self->_store, path, QPointer<QWidget>(self.data())),
            "DetailPage.changeCate");
    };
    // A registered sheet receives the same save function as the typed box below and calls it with
    // the chosen path.
    if (categorySheetOpener()) {
        categorySheetOpener()(this, save);
        return;
    }
    // Until the category sheet is part of the program: the path typed as "年级,科目,分类".
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("detailMoveBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#detailMoveBox { background: %1; border-radius: 12px; }").arg(ThemeColor::surface1.value().name()));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(QStringLiteral("设置作品类别（年级,科目,分类）"), box);
    column->addWidget(title);
    auto* field = new QLineEdit(_store->currentDetail().value_or(AllWork()).myWorkCategory.value_or(QString()), box);
    field->setObjectName(QStringLiteral("detailMovePath"));
    field->setMinimumWidth(360);
    column->addWidget(field);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(S::hasCurrent() ? S::current().common_cancel() : QStringLiteral("取消"), box);
    auto* sure = new QPushButton(S::hasCurrent() ? S::current().common_sure() : QStringLiteral("确定"), box);
    sure->setObjectName(QStringLiteral("detailMoveSure"));
    row->addWidget(cancel);
    row->addWidget(sure);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, box, [box] { dialogs().dismissContent(box); });
    connect(sure, &QPushButton::clicked, box, [box, field, save] {
        const QString path = field->text().trimmed();
        // Exactly three parts are required and none may be empty: "a,b" and "a,,c" are both
        // refused, and the box stays open for correction.
        if (path.split(u',').size() != 3 || path.split(u',').contains(QString())) {
            dialogs().toast(QStringLiteral("请按 年级,科目,分类 填写"));
            return;
        }
        dialogs().dismissContent(box);
        save(path);
    });
    dialogs().open(box);
}

QCoro::Task<> DetailPage::onQuoteText() {
    QPointer<DetailPage> self(this);
    // The work is copied at the start, so picture and text belong together even if the page is
    // turned while the picture loads.
    const AllWork work = _store->currentDetail().value_or(AllWork());
    dialogs().showLoading();
    QString base64;
    std::optional<QString> file;
    const PlainHttpReply reply = co_await PlainHttpClient::get(QUrl(VeskConfig::getImg(photoOf(work))));
    // self is part of the test because the scratch file below takes the reader as its parent.
    if (reply.ok() && !reply.body.isEmpty() && self) {
        base64 = QString::fromLatin1(reply.body.toBase64());
        // A scratch picture of its own in the private cache, removed with the reader.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(folder);
        // The X characters are replaced by a unique part, so two pictures do not share a file.
        // QTemporaryFile removes its file when it is destroyed.
        auto* scratch = new QTemporaryFile(folder + QStringLiteral("/quote_XXXXXX.png"), self);
        // The picture counts as saved only if all bytes were written and flushed; otherwise file
        // stays empty and the user gets the error message.
        if (scratch->open() && scratch->write(reply.body) == reply.body.size() && scratch->flush()) {
            file = scratch->fileName();
            // Closing keeps the file on disk, so the page opened below can read it by name.
            scratch->close();
        } else {
            platform::logLine(QStringLiteral("引用文案图片保存失败: ") + scratch->errorString());
            delete scratch;
        }
    } else {
        platform::logLine(QStringLiteral("引用文案图片获取失败: ") + reply.error);
    }
    // Comes before the test of self, so the overlay goes away even if the reader was closed during
    // the download.
    dialogs().dismissLoading();
    if (!self) co_return;
    if (!file) {
        dialogs().toast(QStringLiteral("图片获取失败，请稍后再试"));
        co_return;
    }
    const QString text = shownText(work, false);
    if (quoteTextOpener()) {
        if (QWidget* page = quoteTextOpener()(base64, file, text))
            if (auto* nav = platform::Navigator::of(this)) nav->open(page);
        co_return;
    }
    dialogs().toast(QStringLiteral("引用文案暂不可用"));
}
