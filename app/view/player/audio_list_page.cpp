/*
 * Fetches the works for a set of category keys, lists them as tappable cards and opens the player
 * at the tapped one. The constructor builds the bar, the empty view and a hidden list, then starts
 * _load(), which fills _works and calls _rebuild(). A card knows its work only by index, so the
 * cards and _works have to change together. loaded() is emitted after a failed load as well as a
 * good one, provided the page still exists.
 */
#include "view/player/audio_list_page.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "network/home_repository.h"
#include "platform/async/async.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "view/player/full_player_page.h"
#include "widget/svg_icon_button.h"

namespace {

using Json = nlohmann::ordered_json;

// One work: a rounded card that reports a tap.
class AudioRow : public QWidget {
public:
    AudioRow(const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("audioRow"));
        // A QWidget subclass needs this attribute to paint a background set by a style sheet.
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 10, 16, 10);
        column->setSpacing(4);
        titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("audioRowTitle"));
        // One line: a longer text is cut at the card's edge rather than widening the list.
        titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        titleLabel->setToolTip(title);
        auto* sub = new QLabel(subtitle, this);
        sub->setObjectName(QStringLiteral("audioRowSubtitle"));
        column->addWidget(titleLabel);
        column->addWidget(sub);
        ThemeStore::bind(this, [this, sub] {
            setStyleSheet(QStringLiteral("#audioRow { background: %1; border-radius: 10px; }")
                              .arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
            titleLabel->setStyleSheet(ThemeText::body_16.withColor(ThemeColor::text1.value()).css());
            sub->setStyleSheet(ThemeText::body_12.withColor(ThemeColor::text3.value()).css());
        });
    }
    QLabel* titleLabel;

protected:
    // Qt keeps sending mouse events to the pressed widget even when the pointer has left it. The
    // rectangle test lets the user cancel a tap by moving off the card before letting go.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (_onTap && rect().contains(e->position().toPoint())) _onTap();
    }

private:
    std::function<void()> _onTap;
};

}  // namespace

// Index 0 with the text "a", newline, "b" gives "1.ab": line breaks are dropped, not replaced by
// spaces.
QString AudioListPage::rowTitle(int index, const AllWork& work) {
    QString text = work.wenAn.value_or(QString());
    if (text.isEmpty()) text = QStringLiteral("--");
    return QString::number(index + 1) + QLatin1Char('.') + text.remove(QLatin1Char('\n'));
}

AudioListPage::AudioListPage(QString keys, QWidget* parent) : QWidget(parent), categoryKeys(std::move(keys)) {
    setObjectName(QStringLiteral("audioListPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("audioListBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(52);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    auto* back = new SvgIconButton(QStringLiteral("assets/images/icons/arrow_back.svg"), 24, Qt::white, bar);
    back->setObjectName(QStringLiteral("audioListBack"));
    auto* title = new QLabel(QStringLiteral("音频列表"), bar);
    title->setAlignment(Qt::AlignCenter);
    auto* balance = new QWidget(bar);
    // As wide as the back button, this blank widget on the other side keeps the centred title in
    // the middle of the bar.
    balance->setFixedSize(back->sizeHint());
    barRow->addWidget(back);
    barRow->addWidget(title, 1);
    barRow->addWidget(balance);
    column->addWidget(bar);

    // The empty view and the list take the same place in the column, and one of them is hidden at
    // a time. The empty view is the one seen while the first load runs.
    _empty = AppConfig::initEmpty();
    _empty->setParent(this);
    column->addWidget(_empty, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("audioListScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _listBody = scroll;
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("audioListBody"));
    _rows = new QVBoxLayout(body);
    _rows->setContentsMargins(12, 12, 12, 12);
    _rows->setSpacing(8);
    // Holds a short list at the top. _rebuild() counts on this stretch staying the last item of
    // the layout.
    _rows->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    scroll->hide();

    connect(back, &QToolButton::clicked, this, [this] {
        if (platform::Navigator* navigator = platform::Navigator::of(this)) navigator->popPage(this);
    });
    ThemeStore::bind(this, [this, bar, title, body] {
        const QString bg = ThemeColor::surfaceBg.value().name(QColor::HexArgb);
        setStyleSheet(QStringLiteral("#audioListPage, #audioListScroll, #audioListBody { background: %1; }").arg(bg));
        bar->setStyleSheet(QStringLiteral("#audioListBar { background: %1; }").arg(ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
        title->setStyleSheet(ThemeText::headline_18.withColor(Qt::white).css());
        (void)body;
    });
    // Comes last because _load() ends up in _rebuild(), which uses the widgets made above.
    platform::fireAndForget(_load(), "audio list");
}

QCoro::Task<> AudioListPage::_load() {
    // The page can be closed while the request is running, so members are touched after the wait
    // only once this pointer has been checked.
    QPointer<AudioListPage> self(this);
    SharedAnswer answer;
    try {
        answer = co_await HomeRepository::audiosList(categoryKeys);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("音频列表加载失败: ") + QString::fromUtf8(e.what()));
        if (self) Q_EMIT loaded();
        co_return;
    }
    if (!self) co_return;
    try {
        // Read in place: the answer may be the response store's shared one.
        const Json& reply = *answer;
        const Json* list = nullptr;
        // value() throws on anything but an object, hence the type test first. A reply without a
        // code yields null, which is not equal to 0 and counts as a failure.
        if (reply.is_object() && reply.value("code", Json()) == 0) {
            const auto data = reply.find("data");
            if (data != reply.end() && data->is_object()) {
                const auto found = data->find("works");
                if (found != data->end() && found->is_array()) list = &*found;
            }
        }
        if (list) {
            // Parsed into a local list first: if one item throws, _works and the cards on screen
            // stay as they were.
            QList<AllWork> works;
            for (const Json& item : *list) works.append(AllWork::from(item));
            _works = std::move(works);
            _rebuild();
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("音频列表格式错误: ") + QString::fromUtf8(e.what()));
    }
    Q_EMIT loaded();
}

void AudioListPage::_rebuild() {
    // Stops at one item, the trailing stretch. takeAt() hands over the layout item, so it is
    // deleted here, while its widget is left to the event loop in case it is still handling an
    // event.
    while (_rows->count() > 1) {
        QLayoutItem* item = _rows->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (int i = 0; i < _works.size(); ++i) {
        const AllWork& work = _works.at(i);
        auto* row = new AudioRow(rowTitle(i, work), work.updateTime.value_or(QStringLiteral("--")), [this, i] { _openPlayer(i); },
                                 _rows->parentWidget());
        // Inserting at i puts the card after the earlier ones and before the stretch.
        _rows->insertWidget(i, row);
    }
    // A valid reply with no works brings the empty view back; a rejected reply never gets here and
    // leaves the view unchanged.
    _empty->setVisible(_works.isEmpty());
    _listBody->setVisible(!_works.isEmpty());
}

void AudioListPage::_openPlayer(int index) {
    if (index < 0 || index >= _works.size()) return;
    platform::Navigator* navigator = platform::Navigator::of(this);
    // Falls back to the application's navigator when the page is not inside one; with neither, the
    // tap does nothing.
    if (!navigator) navigator = AppConfig::navigatorKey();
    if (!navigator) return;
    // Slides up over the list, which stays drawn behind it, with the standard cubic (0.4, 0, 0.2, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    // The player gets its own copy of the whole list, so its previous and next buttons can move
    // through all the works from this index.
    navigator->open(new FullPlayerPage(_works, index),
                    platform::RouteOptions().withTransition(platform::RouteTransition::SlideUp).withCurve(curve).seeThrough());
}
