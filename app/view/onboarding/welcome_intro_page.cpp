/*
 * Presents the demo items as a swipeable introduction and then hands over to LearningGoalsPage.
 * `_loadIntroItems` fetches the demos, turns them into items and sets `_loading`, `_error`,
 * `_items` and `_currentPage`; `_rebuild` chooses from these what the central area shows.
 * `_refreshChrome` handles what surrounds it: counter, segments and the two buttons. Page changes
 * come back through the page view's signal, which updates `_currentPage` and only the
 * surroundings. State must therefore be set before `_rebuild` is called.
 */
#include "view/onboarding/welcome_intro_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "platform/assets/assets.h"
#include "platform/async/async.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/widgets/page_view.h"
#include "view/home/home_links.h"
#include "view/onboarding/learning_goals_page.h"

namespace {

// The round icon of an intro page: an asset picture clipped to the circle, or a glyph.
class IntroIcon : public QWidget {
public:
    IntroIcon(const IntroItem& item, QWidget* parent) : QWidget(parent) {
        setFixedSize(120, 120);
        // A picture that is not wanted, has no path or cannot be loaded stays a null pixmap, and
        // this is what the other methods test to choose the glyph instead.
        if (item.iconType == IntroIconType::asset && !item.iconValue.isEmpty())
            _picture = QPixmap(platform::Assets::path(item.iconValue));
        // Worked out for asset items too: they pass an empty name and get the default glyph, so
        // there is something to paint when the picture fails to load.
        _glyph = WelcomeIntroPage::materialGlyph(item.iconType == IntroIconType::material ? item.iconValue : QString());
        setObjectName(_picture.isNull() ? QStringLiteral("introGlyph") : QStringLiteral("introPicture"));
    }
    // Empty when a picture is painted, so a caller can tell the two forms apart.
    QString glyph() const { return _picture.isNull() ? _glyph : QString(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ring = ThemeColor::colorPrimary.value();
        ring.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        // The faint disc is drawn in both cases and shows through the transparent parts of a
        // picture.
        p.drawEllipse(rect());
        if (!_picture.isNull()) {
            QPainterPath clip;
            // The radius is half of the fixed 120 pixel side set in the constructor; the two must
            // change together.
            clip.addEllipse(QRectF(rect()).center(), 60, 60);
            p.setClipPath(clip);
            const QSizeF img = _picture.deviceIndependentSize();
            // The larger ratio makes the picture cover the whole square, with the excess cropped
            // equally on both sides. A 300 by 200 picture gives 0.4 and 0.6, so the scale is 0.6,
            // the visible part is 200 by 200 and it starts 50 from the left and 0 from the top.
            // The smaller ratio would leave gaps.
            const double scale = std::max(width() / img.width(), height() / img.height());
            const QSizeF shown(width() / scale, height() / scale);
            p.drawPixmap(QRectF(rect()), _picture,
                         QRectF(QPointF((img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2), shown));
            return;
        }
        QFont font = this->font();
        font.setPixelSize(64);
        p.setFont(font);
        p.setPen(ThemeColor::colorPrimary.value());
        p.drawText(rect(), Qt::AlignCenter, _glyph);
    }

private:
    QPixmap _picture;
    QString _glyph;
};

}  // namespace

QString introIconTypeToString(IntroIconType type) {
    return type == IntroIconType::asset ? QStringLiteral("IntroIconType.asset") : QStringLiteral("IntroIconType.material");
}

// Only the exact text "asset" selects a picture; any other icon type is treated as a glyph name.
// The short title of the demo stands in when it has no intro title. The whole demo is kept, since
// the page's demo button needs it later.
IntroItem IntroItem::fromDemo(const DemoVideo& demo) {
    IntroItem item;
    item.demo = demo;
    item.iconType = demo.iconType == QStringLiteral("asset") ? IntroIconType::asset : IntroIconType::material;
    item.iconValue = demo.iconValue;
    item.title = demo.introTitle.isEmpty() ? demo.title : demo.introTitle;
    item.description = demo.description;
    return item;
}

// Unknown and empty names both end at the last line, so the result is never empty; IntroIcon
// relies on this for its fallback.
QString WelcomeIntroPage::materialGlyph(const QString& name) {
    if (name == QStringLiteral("translate")) return QStringLiteral("\U0001F310");
    if (name == QStringLiteral("camera_alt")) return QStringLiteral("\U0001F4F7");
    if (name == QStringLiteral("library_books")) return QStringLiteral("\U0001F4DA");
    if (name == QStringLiteral("chat")) return QStringLiteral("\U0001F4AC");
    return QStringLiteral("\u25B6");  // the play-circle outline
}

WelcomeIntroPage::WelcomeIntroPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeIntroPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);

    auto* head = new QHBoxLayout();
    auto* welcome = new QLabel(QStringLiteral("欢迎使用米澜棠溪"), this);
    welcome->setObjectName(QStringLiteral("welcomeTitle"));
    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("pageCounter"));
    head->addWidget(welcome, 1);
    head->addWidget(_counter);
    column->addLayout(head);

    _segmentRow = new QHBoxLayout();
    _segmentRow->setSpacing(8);
    column->addLayout(_segmentRow);

    _area = new QStackedWidget(this);
    column->addWidget(_area, 1);

    _next = new QPushButton(this);
    _next->setObjectName(QStringLiteral("nextButton"));
    _next->setFixedHeight(50);
    _next->setCursor(Qt::PointingHandCursor);
    column->addWidget(_next);
    _skip = new QPushButton(QStringLiteral("跳过介绍"), this);
    _skip->setObjectName(QStringLiteral("skipButton"));
    _skip->setFlat(true);
    _skip->setCursor(Qt::PointingHandCursor);
    column->addWidget(_skip, 0, Qt::AlignHCenter);
    // With three items, pages 0 and 1 animate onwards and page 2 leaves the introduction. While
    // loading, after an error or with no items there is no page view, so the button leaves at once
    // and the pupil is never held up by missing demos.
    connect(_next, &QPushButton::clicked, this, [this] {
        const bool more = !_items.isEmpty() && _currentPage < _items.size() - 1;
        if (more && _pageView) {
            // `_currentPage` is not changed here; the page view's `currentChanged` signal does
            // that, so swiping and the button share one path.
            _pageView->animateToPage(_currentPage + 1, 300, QEasingCurve::InOutCubic);
        } else {
            _navigateToNext();
        }
    });
    connect(_skip, &QPushButton::clicked, this, [this] { _navigateToNext(); });

    ThemeStore::bind(this, [this, welcome] {
        setStyleSheet(QStringLiteral("#welcomeIntroPage { background: %1; }").arg(ThemeColor::surfaceBg.value().name(QColor::HexArgb)));
        welcome->setStyleSheet(ThemeText::headline_20.withColor(ThemeColor::text1.value()).css());
        _counter->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
        _next->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 12px; }")
                                 .arg(ThemeText::body_bold_16.withColor(Qt::white).css(), ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
        _skip->setStyleSheet(QStringLiteral("QPushButton { %1 background: transparent; border: none; }")
                                 .arg(ThemeText::body_14.withColor(ThemeColor::text2.value()).css()));
        // The lit segments use the theme's primary colour, so they have to be redrawn along with
        // the styles above.
        _refreshChrome();
    });
    // Gives the area its first content, so the page is not blank while the demos are being
    // fetched.
    _rebuild();
    platform::fireAndForget(_loadIntroItems(), "WelcomeIntroPage load");
}

// Fetches the demos and rebuilds the page from the outcome. It does not switch to the waiting view
// itself; a caller that wants it sets `_loading` and rebuilds first, as the retry button does.
QCoro::Task<> WelcomeIntroPage::_loadIntroItems() {
    QPointer<WelcomeIntroPage> self(this);
    QList<DemoVideo> demos;
    bool failed = false;
    try {
        demos = co_await HomeLinks::loadIntroDemos();
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("loadIntroDemos: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    // One check serves both outcomes: the page may have been destroyed during the await, and
    // everything below uses its members.
    if (!self) co_return;
    if (failed) {
        _loading = false;
        _error = QStringLiteral("演示数据加载失败");
        _rebuild();
        co_return;
    }
    _items.clear();
    for (const DemoVideo& demo : demos) _items.append(IntroItem::fromDemo(demo));
    // Reset before the rebuild, so that a reload starts at the first page and the index cannot lie
    // beyond a shorter list.
    _currentPage = 0;
    _loading = false;
    _error.reset();
    _rebuild();
}

void WelcomeIntroPage::_rebuild() {
    while (_area->count() > 0) {
        QWidget* w = _area->widget(0);
        // `removeWidget` neither deletes nor hides the widget. Deletion is deferred because the
        // retry button calls this method from its own click, so its box must survive until the
        // signal has been handled.
        _area->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    // The old page view was one of the widgets just scheduled for deletion; clearing the pointer
    // keeps the next button from using it.
    _pageView = nullptr;
    // Builds the shared layout of the waiting, error and empty views. An empty icon or button text
    // leaves that part out, which is why the waiting view can pass an empty action: without a
    // button it is never connected.
    auto centred = [this](const QString& icon, const QString& text, const QString& buttonText, const QString& name,
                          std::function<void()> action) {
        auto* box = new QWidget();
        box->setObjectName(name);
        auto* col = new QVBoxLayout(box);
        col->addStretch(1);
        if (!icon.isEmpty()) {
            auto* glyph = new QLabel(icon, box);
            glyph->setAlignment(Qt::AlignCenter);
            glyph->setStyleSheet(QStringLiteral("font-size: 56px; color: %1;").arg(ThemeColor::text3.value().name()));
            col->addWidget(glyph);
        }
        auto* label = new QLabel(text, box);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
        col->addWidget(label);
        if (!buttonText.isEmpty()) {
            auto* button = new QPushButton(buttonText, box);
            button->setObjectName(QStringLiteral("retryButton"));
            button->setCursor(Qt::PointingHandCursor);
            button->setFlat(true);
            button->setStyleSheet(QStringLiteral("QPushButton { %1 background: transparent; border: none; padding: 6px 16px; }")
                                      .arg(ThemeText::body_16.withColor(ThemeColor::colorPrimary.value()).css()));
            connect(button, &QPushButton::clicked, box, action);
            col->addWidget(button, 0, Qt::AlignHCenter);
        }
        col->addStretch(1);
        return box;
    };
    QPointer<WelcomeIntroPage> self(this);
    // The order decides: waiting hides an earlier error, and an error hides items that may still
    // be there from an earlier load.
    if (_loading) {
        _area->addWidget(centred(QStringLiteral("\u231B"), QString(), QString(), QStringLiteral("loadingState"), {}));
    } else if (_error) {
        _area->addWidget(centred(QStringLiteral("\u26A0"), *_error, QStringLiteral("重新加载"), QStringLiteral("errorState"), [self] {
            if (!self) return;
            // State first, then the rebuild, then the request: the waiting view replaces the error
            // before the load begins.
            self->_loading = true;
            self->_error.reset();
            self->_rebuild();
            platform::fireAndForget(self->_loadIntroItems(), "WelcomeIntroPage reload");
        }));
    } else if (_items.isEmpty()) {
        _area->addWidget(centred(QStringLiteral("\u25B6"), QStringLiteral("暂无演示数据"), QStringLiteral("刷新"), QStringLiteral("emptyState"), [self] {
            // Unlike the retry above, this leaves the empty view in place until the load has
            // finished.
            if (self) platform::fireAndForget(self->_loadIntroItems(), "WelcomeIntroPage refresh");
        }));
    } else {
        _pageView = new platform::PageView();
        _pageView->setObjectName(QStringLiteral("introPages"));
        QList<QWidget*> pages;
        for (const IntroItem& item : _items) pages.append(_buildPage(item));
        _pageView->setPages(pages);
        // Connected after `setPages`, so a change signalled while the pages are being put in does
        // not reach this handler. It refreshes only the surroundings; a full rebuild here would
        // discard the page view in the middle of its own signal.
        connect(_pageView, &platform::PageView::currentChanged, this, [this](int index) {
            _currentPage = index;
            _refreshChrome();
        });
        _area->addWidget(_pageView);
    }
    _refreshChrome();
}

QWidget* WelcomeIntroPage::_buildPage(const IntroItem& item) {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("introPage"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addSpacing(40);
    col->addWidget(new IntroIcon(item, page), 0, Qt::AlignHCenter);
    col->addSpacing(40);
    auto* title = new QLabel(item.title, page);
    title->setObjectName(QStringLiteral("introTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(ThemeText::headline_24.withColor(ThemeColor::text1.value()).css());
    col->addWidget(title);
    col->addSpacing(32);
    auto* description = new QLabel(item.description, page);
    description->setObjectName(QStringLiteral("introDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text2.value()).css());
    col->addWidget(description);
    col->addStretch(1);
    // Items without a video get no demo button, and the description page simply ends in free
    // space.
    if (item.demo.videoFileName) {
        auto* demo = new QPushButton(QStringLiteral("\u25B6  ") + item.title, page);
        demo->setObjectName(QStringLiteral("demoButton"));
        demo->setFixedHeight(44);
        demo->setCursor(Qt::PointingHandCursor);
        demo->setStyleSheet(QStringLiteral("QPushButton { %1 background: transparent; border: 1px solid %2; border-radius: 10px; }")
                                .arg(ThemeText::body_16.withColor(ThemeColor::colorPrimary.value()).css(),
                                     ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
        // The handler keeps its own copy, as `item` refers to an element of `_items`, which the
        // next load clears.
        const DemoVideo shown = item.demo;
        connect(demo, &QPushButton::clicked, this, [this, shown] { _showDemo(shown); });
        col->addWidget(demo);
    }
    col->addSpacing(40);
    return page;
}

// Brings counter, segments and buttons into line with `_items` and `_currentPage`. Page 1 of four
// items, counted from zero, reads "2/4" with the first two segments lit.
void WelcomeIntroPage::_refreshChrome() {
    const int n = static_cast<int>(_items.size());
    _counter->setText(n == 0 ? QStringLiteral("0/0") : QStringLiteral("%1/%2").arg(_currentPage + 1).arg(n));
    // Segments are created anew only when the number of items changes; a page change just
    // recolours them. Deleting a widget also takes it out of its layout, so the row needs no
    // separate clean-up.
    if (_segments.size() != n) {
        qDeleteAll(_segments);
        _segments.clear();
        for (int i = 0; i < n; ++i) {
            auto* segment = new QWidget(this);
            segment->setObjectName(QStringLiteral("segment%1").arg(i));
            segment->setFixedHeight(4);
            segment->setAttribute(Qt::WA_StyledBackground);
            _segmentRow->addWidget(segment, 1);
            _segments.append(segment);
        }
    }
    for (int i = 0; i < n; ++i) {
        const QColor colour = i <= _currentPage ? ThemeColor::colorPrimary.value() : QColor(Qt::lightGray);
        // Records the state as a property as well, so it can be read without interpreting the
        // colour.
        _segments[i]->setProperty("lit", i <= _currentPage);
        _segments[i]->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(colour.name(QColor::HexArgb)));
    }
    // The same condition as in the next button's handler, so the label matches what a click does.
    // On the last page, or without items, it reads "开始使用" and the skip button disappears, as both
    // would lead to the same place.
    const bool more = n > 0 && _currentPage < n - 1;
    _next->setText(more ? QStringLiteral("下一步") : QStringLiteral("开始使用"));
    _skip->setVisible(more);
}

void WelcomeIntroPage::_showDemo(const DemoVideo& demo) {
    if (demo.videoFileName) HomeLinks::openDemoVideo(demo);
}

void WelcomeIntroPage::_navigateToNext() {
    platform::Navigator* navigator = platform::Navigator::of(this);
    // Without a navigator there is nowhere to go, and no new page is created.
    if (!navigator) return;
    QPointer<WelcomeIntroPage> self(this);
    // In place of this page: going back from the goals returns to the shell.
    platform::fireAndForget([](platform::Navigator* navigator, QPointer<WelcomeIntroPage> self) -> QCoro::Task<> {
        // Named first: a temporary inside the awaited call would be destroyed twice (g++ 12).
        std::function<bool(QWidget*)> keep = [self](QWidget* page) { return page != self.data(); };
        co_await navigator->pushAndRemoveUntil(new LearningGoalsPage(), keep);
    }(navigator, self), "to learning goals");
}
