/*
 * Builds the widgets the account pages are assembled from and holds a few actions they share. The
 * builders put their style sheets in callbacks given to ThemeStore::bind, so theme colours are
 * read when a callback runs rather than fixed at construction. Several sheets select by object
 * name, which is why a widget is named before it is styled. Tile clicks go through guarded, which
 * turns exceptions into log lines. likeWork edits a list that its caller owns and reports back
 * through a callback, and the URL functions join fixed paths to one server root.
 */
#include "view/mine/mine_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

#include "config/app_config.h"
#include "config/deploy_settings.h"
#include "config/theme_store.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "platform/refresh/refresh_list.h"
#include "store/global_store.h"

namespace mine {

QWidget* appBar(QWidget* page, const QString& title, const QString& name, QWidget* trailing) {
    auto* bar = new QWidget(page);
    bar->setObjectName(name + QStringLiteral("Bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto* back = new QPushButton(QStringLiteral("‹"), bar);
    back->setObjectName(name + QStringLiteral("Back"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedSize(40, 40);
    // The page is the context object, so the connection ends with it. The navigator is looked up
    // at click time, and without one the arrow does nothing.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (auto* nav = platform::Navigator::of(page)) nav->popPage(page);
    });
    auto* label = new QLabel(title, bar);
    label->setObjectName(name + QStringLiteral("Title"));
    label->setAlignment(Qt::AlignCenter);
    // An empty 40 wide widget stands in for a missing trailing one. It matches the back button's
    // width, which keeps the stretched title centred in the bar; a trailing widget of another
    // width shifts the title.
    auto* right = trailing ? trailing : new QWidget(bar);
    right->setParent(bar);
    if (!trailing) right->setFixedSize(40, 40);
    row->addWidget(back);
    row->addWidget(label, 1);
    row->addWidget(right);
    ThemeStore::bind(bar, [bar, back, label] {
        bar->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }").arg(bar->objectName(), ThemeColor::colorPrimary.value().name()));
        back->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 28px; border: none; background: transparent; }"));
        label->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::headline_18.withColor(Qt::white).css()));
    });
    return bar;
}

// The button is created without a parent, so the caller has to place it; card does this by
// reparenting its rows. The labels inside are laid over the button and let mouse events through,
// so that a press on the text still reaches the button.
QPushButton* tile(const QString& icon, const QColor& color, const QString& title, const QString& name,
                  std::function<void()> onTap, QWidget* trailing) {
    auto* button = new QPushButton();
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setMinimumHeight(52);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    auto* glyph = new QLabel(icon, button);
    glyph->setFixedWidth(24);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QLabel(title, button);
    label->setObjectName(name + QStringLiteral("Title"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget* end = trailing;
    if (!end) {
        auto* arrow = new QLabel(QStringLiteral("›"), button);
        end = arrow;
    }
    end->setParent(button);
    // This applies to a caller's trailing widget too, so it can show a value but can't take clicks
    // of its own.
    end->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(glyph);
    row->addWidget(label, 1);
    row->addWidget(end);
    ThemeStore::bind(button, [=] {
        glyph->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 20px; }").arg(color.name()));
        label->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::body_16.withColor(ThemeColor::text1.value()).css()));
        // The rule matches QLabel, so a trailing label gets the same muted text style as the
        // default arrow.
        end->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(ThemeText::body_14.withColor(ThemeColor::text3.value()).css()));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; }"
                                             "QPushButton:hover { background: %1; }")
                                  .arg(ThemeColor::surface2.value().name(QColor::HexArgb)));
    });
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap) guarded("tile", onTap);
    });
    return button;
}

// Null rows are skipped, so a caller can leave out an entry by passing null. The divider goes in
// before a row once an earlier row was placed: for a, null, b the card shows a, line, b, with no
// line at the top or bottom.
QWidget* card(const QList<QWidget*>& rows) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("mineCard"));
    box->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    bool first = true;
    for (QWidget* row : rows) {
        if (!row) continue;
        if (!first) {
            auto* line = new QWidget(box);
            line->setObjectName(QStringLiteral("mineCardLine"));
            line->setAttribute(Qt::WA_StyledBackground);
            line->setFixedHeight(1);
            column->addWidget(line);
        }
        first = false;
        row->setParent(box);
        column->addWidget(row);
    }
    ThemeStore::bind(box, [box] {
        box->setStyleSheet(QStringLiteral("QWidget#mineCard { background: %1; border-radius: 12px; }"
                                          "QWidget#mineCardLine { background: %2; margin: 0 16px; }")
                               .arg(ThemeColor::surface1.value().name(QColor::HexArgb), ThemeColor::line.value().name(QColor::HexArgb)));
    });
    return box;
}

// The corner radius of 23 is half the minimum height of 46, which gives fully round ends; changing
// one calls for changing the other.
QPushButton* roundButton(const QString& text, const QString& name, QColor background) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(46);
    ThemeStore::bind(button, [button, background] {
        // Resolved inside the callback, so a button without its own colour picks up the primary
        // colour current at that moment.
        const QColor bg = background.isValid() ? background : ThemeColor::colorPrimary.value();
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 23px; %2 padding: 0 24px; }"
                                             "QPushButton:disabled { background: %3; color: %4; }")
                                  .arg(bg.name(), ThemeText::body_16.withColor(Qt::white).css(),
                                       ThemeColor::surfaceDisable.value().name(QColor::HexArgb), ThemeColor::text3.value().name(QColor::HexArgb)));
    });
    return button;
}

// Set the page's object name before calling this, since the selector is built from it.
// QColor::name() without a format leaves out the alpha channel, which makes the fill opaque.
void paintBackground(QWidget* page) {
    page->setAttribute(Qt::WA_StyledBackground);
    ThemeStore::bind(page, [page] {
        // The page and the viewports of its scrolling areas: nothing below shows through.
        page->setStyleSheet(QStringLiteral("QWidget#%1, QAbstractScrollArea, QAbstractScrollArea > QWidget#qt_scrollarea_viewport { background: %2; }")
                                .arg(page->objectName(), ThemeColor::surfaceBg.value().name()));
    });
}

// The id selector limits the fill to the area itself, so child widgets don't inherit the
// background. A name already given is kept, because other code may look it up.
void paintFilled(QWidget* area) {
    // Filled through a style sheet: the page's own sheet would override a palette.
    if (area->objectName().isEmpty()) area->setObjectName(QStringLiteral("filledArea"));
    area->setAttribute(Qt::WA_StyledBackground);
    ThemeStore::bind(area, [area] {
        area->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }").arg(area->objectName(), ThemeColor::surfaceBg.value().name()));
    });
}

// The grid is handed back through `grid`, which must not be null, and callers fill it later. It
// lays out `content`, the widget placed inside the list.
platform::RefreshList* gridList(QWidget* page, QGridLayout** grid) {
    auto* list = new platform::RefreshList(page);
    auto* content = new QWidget();
    *grid = new QGridLayout(content);
    (*grid)->setContentsMargins(12, 12, 12, 12);
    (*grid)->setSpacing(12);
    // The content fills the list's height: the list draws no background of its own.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    list->setContent(content);
    paintFilled(content);
    return list;
}

// `works` is a raw pointer into the owner, so both callbacks test the guard before touching it.
// They search by id on each run instead of keeping a reference to an element, which a reload would
// invalidate.
void likeWork(QObject* owner, qint64 workId, QList<AllWork>* works, std::function<void()> changed) {
    QPointer<QObject> guard(owner);
    // The like animation plays on the work's cell until the like has gone out.
    auto showNice = [guard, workId, works, changed](bool on) {
        if (!guard) return;
        for (AllWork& w : *works)
            if (w.id && *w.id == workId) w.showNice = on;
        if (changed) changed();
    };
    // Set before the request starts, so that a callback clearing the flag can't be overtaken by
    // the one setting it.
    showNice(true);
    // A missing count is taken as 0: with a count of 1, an unset value becomes 1 and 4 becomes 5.
    GlobalStore::getInstance().thumbupsAction(workId, std::nullopt, [guard, workId, works, changed](int count) {
        if (!guard) return;
        for (AllWork& w : *works)
            if (w.id && *w.id == workId) w.thumbUpCount = w.thumbUpCount.value_or(0) + count;
        if (changed) changed();
    }, [showNice] { showNice(false); });
}

// Items are taken from the front, so the ones kept are the last: with 5 items and `keep` 2, the
// first 3 go. Nested layouts are emptied first, because deleting a layout doesn't delete the
// widgets it arranges. Widgets are deleted at once, so pointers to them must not be used
// afterwards.
void clearLayout(QLayout* layout, int keep) {
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(0);
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item->widget();
        delete item;
    }
}

QString text(const char* zh, QString (S::*key)() const) { return S::hasCurrent() ? (S::current().*key)() : QString::fromUtf8(zh); }

// Qt doesn't support exceptions that leave a slot, hence the catch-all branch for types not
// derived from std::exception. The action runs synchronously, so what a coroutine or timer it
// starts throws later isn't caught here.
void guarded(const char* what, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        platform::logLine(QString::fromUtf8(what) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        platform::logLine(QString::fromUtf8(what) + QStringLiteral(" failed"));
    }
}

namespace {
// Trailing slashes are cut because the paths appended below begin with one: "host//" becomes
// "host".
QString webServer() {
    QString host = DeploySettings::text(QStringLiteral("webServerHost"));
    if (host.isEmpty()) host = AppConfig::currentServer();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    return host;
}
}  // namespace

QString privacyUrl() { return webServer() + QStringLiteral("/tarnwickapp/norvask_yinsi.html"); }
QString instructionsUrl() { return webServer() + QStringLiteral("/tarnwickapp/norvask_use.html"); }
// A configured site address is returned as it stands, without the slash trimming; the server root
// is used just when the setting is empty.
QString siteUrl() {
    const QString site = DeploySettings::text(QStringLiteral("siteUrl"));
    return site.isEmpty() ? webServer() + QStringLiteral("/tarnwickapp/index.html") : site;
}

}  // namespace mine
