/*
 * Draws one work as a cell of the square: its photo, an overlay painted on top and an optional
 * author bar below. The children are transparent to the mouse, so a click lands on the cell, which
 * works out from the position whether it means like, hide, the author's works or the reader. The
 * static helpers place the text by the screen's size, not the cell's. Stacked parts are positioned
 * by hand in _layoutStack at each resize.
 */
#include "view/home/widget/work_cell.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "platform/widgets/lottie_view.h"
#include "tools/font_tools.h"
#include "tools/publish_tools.h"
#include "tools/user_tools.h"
#include "utils/utils.h"
#include "utils/utils2.h"
#include "view/home/home_links.h"
#include "widget/dialog.h"
#include "widget/my_image_common.h"

namespace {

qint64 userRole() {
    // Without user tools the role is -1, so the checks for role 1 fail.
    UserTools* user = UserTools::instance();
    return user ? user->role() : -1;
}

double number(const std::optional<QString>& text) {
    bool ok = false;
    const double v = text.value_or(QString()).trimmed().toDouble(&ok);
    // Absent, unreadable, infinite and NaN values all become 0, so they cannot spread through the
    // layout sums.
    return ok && std::isfinite(v) ? v : 0.0;
}

QString loc(const char* zh, QString (S::*key)() const) {
    // The text given as zh is used only while no localisation is loaded.
    return S::hasCurrent() ? (S::current().*key)() : QString::fromUtf8(zh);
}

QFont chosenFont(const QFont& style) {
    // The given style itself is the fallback, both when there are no font tools and when they
    // offer no font.
    if (FontTools* tools = FontTools::instance())
        if (auto font = tools->getTextFont(QString(), style)) return *font;
    return style;
}

// A label that lets taps through to the cell.
QLabel* passLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// The date badge, the text and the learnt mark, drawn over the picture in one pass.
class WorkCell::Overlay : public QWidget {
public:
    // Reads the cell's _stack and _work, so the cell must have set both before it creates the
    // overlay.
    explicit Overlay(WorkCell* cell) : QWidget(cell->_stack), _cell(cell) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The fonts are looked up once, not at every paint.
        _small.setPixelSize(11);
        _small.setBold(true);
        QFont textFont;
        // The size is kept at 1 or more because Qt does not accept a pixel size of zero or less.
        // It is fixed here, so a later change of screen size does not alter the font.
        textFont.setPixelSize(std::max(1, qRound(WorkCell::textPlace(cell->_work, WorkCell::screenSize()).fontSize)));
        _text = chosenFont(textFont);
        QFont big;
        big.setPixelSize(AppConfig::tabletMode ? 50 : 30);
        big.setBold(true);
        _big = chosenFont(big);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const AllWork& work = _cell->_work;
        // Date badge, 10 pixels from the top and the right.
        p.setFont(_small);
        const QString date = WorkCell::dateText(work);
        const QFontMetrics fm(_small);
        // With a cell 200 wide and a date 60 wide, the badge starts at 200 - 10 - 60 - 8 = 122 and
        // is 68 wide, ending 10 pixels before the edge.
        const QRect badge(width() - 10 - fm.horizontalAdvance(date) - 8, 10, fm.horizontalAdvance(date) + 8, fm.height() + 2);
        p.fillRect(badge, QColor(0, 0, 0, 178));
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, date);
        if (_cell->showsText()) {
            const TextPlace place = WorkCell::textPlace(work, WorkCell::screenSize());
            p.setFont(_text);
            p.setPen(Utils::fromColorString(work.fontColour));
            const QString text = work.wenAn.value_or(QString());
            const double left = place.left;
            const double maxWidth = place.maxWidth ? *place.maxWidth : std::max(1.0, width() - left);
            // On a narrow screen, or with the text far to the right, no width may be left; the
            // text is then not drawn at all.
            if (maxWidth > 0) {
                const QRectF box(left, place.top, maxWidth, std::max(0.0, height() - place.top));
                p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
            }
        }
        if (_cell->showsLearnt()) {
            p.setFont(_big);
            p.setPen(ThemeColor::colorBlue.value());
            p.drawText(rect(), Qt::AlignCenter, loc("已学会", &S::learnt));
        }
    }

private:
    WorkCell* _cell;
    QFont _small, _text, _big;
};

WorkCell::WorkCell(int index, QList<AllWork> list, AllWork work, std::function<void()> like, std::function<void()> hide,
                   Flags flags, QWidget* parent)
    : QWidget(parent),
      _index(index),
      _list(std::move(list)),
      _work(std::move(work)),
      _like(std::move(like)),
      _hide(std::move(hide)),
      _flags(flags) {
    // The parameter was moved into _work above, so the constructor's body has to read the member
    // from here on.
    setObjectName(QStringLiteral("workCell%1").arg(_work.id.value_or(-1)));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _stack = new QWidget(this);
    column->addWidget(_stack, 1);
    // Only ever shown at the cell's size: decoded to it off the UI thread.
    auto* picture = new MyImageCommon(_work.photoFileName, std::nullopt, std::nullopt, _stack, ImageDecode::toSize);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The photo's tag, shared with the reader's photo of the same work.
    picture->setProperty("heroTag", QStringLiteral("viewimgtag%1").arg(_work.id.value_or(-1)));
    _picture = picture;
    // Created after _stack, which becomes its parent.
    _overlay = new Overlay(this);
    if (_work.showNice) {
        // A like is on its way: the thumbs-up animation in the bottom left corner.
        auto* nice = new platform::LottieView(_stack);
        nice->setObjectName(QStringLiteral("likeAnimation"));
        nice->setAttribute(Qt::WA_TransparentForMouseEvents);
        nice->setFixedSize(80, 80);
        nice->load(platform::Assets::path(QStringLiteral("assets/lottie/nice2.json")));
        _niceAnimation = nice;
    }
    // The hide control exists for role 1 alone. For others _hideControl stays null, and both the
    // layout and the hit test allow for that.
    if (userRole() == 1) _initJuBao(_stack);

    // An unset flag means that the bar is shown. When it is hidden, _bottom and _nice both stay
    // null, so the cell has no author area and no like area.
    if (!_flags.hiddenBottom.value_or(false)) {
        _bottom = _initBottom();
        column->addWidget(_bottom);
    }
}

void WorkCell::paintEvent(QPaintEvent*) {
    // A white box with slightly rounded corners.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

// Tries the navigator, then the dialog host, then a fixed size, so the callers get a size to
// calculate with even when neither exists.
QSize WorkCell::screenSize() {
    if (platform::Navigator* navigator = AppConfig::navigatorKey()) {
        // A navigator without any width is passed over, since its size would be of no use for
        // placing text.
        if (navigator->width() > 0) return navigator->size();
    }
    if (QWidget* host = platform::DialogService::instance().host()) return host->size();
    return QSize(1280, 720);
}

// Odd cells are 60 taller, which staggers the rows: at a screen width of 699 the base is 663 /
// 6.63 = 100, so index 0 gets 100 and index 1 gets 160.
double WorkCell::cellHeight(int index, double screenWidth) {
    const double base = (screenWidth - 36) / 6.63;
    return index % 2 == 0 ? base : base + 60;
}

QString WorkCell::dateText(const AllWork& work) {
    if (!work.createTime) return QStringLiteral("2000-10-10");
    try {
        return Utils2().convertToDateString(*work.createTime);
    } catch (const std::exception&) {
        // Not a date: its first ten characters, as the server wrote them.
        return work.createTime->left(10);
    }
}

// Scales a position on the full screen down to the cell. Values above 1 are pixels, others
// fractions: with W 436, x 100 and x 0.25 both give a left of 50, and y 0.315 gives 0.315 * 400 *
// 0.5 / 0.63 = 100. The width limit is then 188 for the pixel x and 140 for the fraction. A font
// size of 30 becomes 12.
WorkCell::TextPlace WorkCell::textPlace(const AllWork& work, QSizeF screen) {
    const double W = screen.width();
    // A height of zero or less is replaced by 1, because the pixel branch for y divides by it.
    const double H = screen.height() > 0 ? screen.height() : 1;
    const double x = number(work.articleX);
    const double y = number(work.articleY);
    TextPlace place;
    place.left = x > 1 ? x * 0.5 : x * (W - 36) * 0.5;
    place.top = y > 1 ? y / H * (W * 0.5 / 0.6) : y * (W - 36) * 0.5 / 0.63;
    // maxWidth stays unset for an empty text, and the overlay then uses the rest of the cell's
    // width.
    if (!work.wenAn.value_or(QString()).isEmpty()) {
        place.maxWidth = x > 1 ? (W - 36) * 0.5 - 12 : std::max(0.0, (W - 36) * 0.5 * (1 - x) - 10);
    }
    place.fontSize = static_cast<double>(work.fontSize.value_or(20)) * 0.4;
    return place;
}

void WorkCell::_initJuBao(QWidget* stack) {
    auto* corner = new QLabel(stack);
    corner->setObjectName(QStringLiteral("hideControl"));
    corner->setText(QStringLiteral("\u26A0"));
    corner->setAlignment(Qt::AlignCenter);
    corner->setFixedSize(36, 36);
    corner->setStyleSheet(QStringLiteral("color: red; font-size: 22px; background: transparent;"));
    // Drawn fully transparent: invisible, and still taking taps.
    auto* effect = new QGraphicsOpacityEffect(corner);
    // Zero opacity is used instead of hide() because _hits accepts visible widgets only; a hidden
    // control could not be tapped.
    effect->setOpacity(0.0);
    corner->setGraphicsEffect(effect);
    corner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _hideControl = corner;
}

QWidget* WorkCell::_initBottom() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("authorBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(34);
    bar->setStyleSheet(QStringLiteral("#authorBar { background: %1; }").arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    auto* avatar = passLabel(bar);
    const QPixmap face(platform::Assets::path(QStringLiteral("assets/avatar/icon-test_1.png")));
    avatar->setPixmap(face.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    avatar->setFixedSize(26, 26);
    row->addWidget(avatar);
    auto* name = passLabel(bar);
    name->setObjectName(QStringLiteral("authorName"));
    const QString userName = _work.userName.value_or(QString());
    name->setText(userName);
    name->setStyleSheet(ThemeText::body_12.withColor(ThemeColor::text1.value()).css());
    name->setMinimumWidth(0);
    // The Ignored policy keeps a long name from widening the bar; the name takes whatever the
    // avatar and the like control leave.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The whole name is kept beside the label's text because resizeEvent shortens it. Shortening
    // the already shortened text would never bring the lost letters back when the cell grows.
    name->setProperty("fullText", userName);
    row->addWidget(name, 1);
    _nice = _initNice(bar);
    row->addWidget(_nice);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    return bar;
}

// Shows the count the work had when the cell was built, or 0 if it had none. Taps on it are
// handled in mouseReleaseEvent.
QWidget* WorkCell::_initNice(QWidget* parent) {
    auto* nice = new QLabel(parent);
    nice->setObjectName(QStringLiteral("likeControl"));
    nice->setText(QStringLiteral("\U0001F44D %1").arg(_work.thumbUpCount.value_or(0)));
    nice->setStyleSheet(ThemeText::body_12.withColor(ThemeColor::text2.value()).css());
    nice->setAttribute(Qt::WA_TransparentForMouseEvents);
    return nice;
}

void WorkCell::_onLike() {
    PublishTools* publish = PublishTools::instance();
    // Without publish tools the work counts as somebody else's, and the like goes through.
    const bool mine = publish && publish->isMyPublish(_work.id.value_or(0));
    // Role 1 may like its own works too; any other user gets a toast for them and the callback is
    // not run.
    if (!mine || userRole() == 1) {
        if (_like) _like();
    } else {
        platform::DialogService::instance().toast(loc("不能给自己点赞", &S::alert_bunengdianzzan));
    }
}

// The raise() calls fix the stacking: the picture lies lowest, then the overlay, the like
// animation and the hide control on top.
void WorkCell::_layoutStack() {
    const QRect area = _stack->rect();
    _picture->setGeometry(area);
    _overlay->setGeometry(area);
    _overlay->raise();
    if (_niceAnimation) {
        // Sits on the bottom edge, but in a stack lower than the animation it stays at the top
        // instead of moving to a negative position.
        _niceAnimation->move(0, std::max(0, area.height() - _niceAnimation->height()));
        _niceAnimation->raise();
    }
    if (_hideControl) {
        _hideControl->move(area.width() - _hideControl->width(), 0);
        _hideControl->raise();
    }
}

void WorkCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The column layout has already handled this resize, so _stack has its new size when its parts
    // are placed.
    _layoutStack();
    if (_bottom) {
        auto* name = _bottom->findChild<QLabel*>(QStringLiteral("authorName"));
        if (name) {
            const QString full = name->property("fullText").toString();
            name->setText(name->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, name->width())));
        }
    }
}

// Where a point of the cell falls: the like control, the hide control, the author bar or
// the rest (the reader). The parts themselves let every tap through to the cell.
bool WorkCell::_hits(const QWidget* part, const QPoint& pos) const {
    // mapTo is needed because a part may sit deeper than one level, as the like control does
    // inside the author bar. A null part is never hit.
    return part && part->isVisible() && QRect(part->mapTo(this, QPoint(0, 0)), part->size()).contains(pos);
}

// Accepting the press makes Qt send the matching release to this cell; an ignored press would pass
// on to the parent.
void WorkCell::mousePressEvent(QMouseEvent* event) { event->accept(); }

void WorkCell::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Letting go outside the cell cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(pos)) return;
    // The like control lies inside the author bar, so it has to be tested before the bar, or its
    // taps would open the author's works.
    if (_hits(_nice, pos)) {
        _onLike();
    } else if (_hits(_hideControl, pos)) {
        // The dialog's callback holds its own copy of the function and not the cell, which may be
        // gone by the time the user confirms.
        auto hide = _hide;
        showConfirmDialog([hide] {
            if (hide) hide();
        }, this, loc("确定不在广场展示该作品？", &S::alert_buzhanshi));
    } else if (_hits(_bottom, pos)) {
        HomeLinks::openAuthorWorks(_work);
    } else {
        // The reader gets the whole list and this cell's index, not just the one work.
        HomeLinks::openDetail(_list, _index, _flags.showAuth, _flags.hideWenan, _flags.hideAction);
    }
}
