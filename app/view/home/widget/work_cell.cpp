#include "view/home/widget/work_cell.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/assets/assets.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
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
    UserTools* user = UserTools::instance();
    return user ? user->role() : -1;
}

double number(const std::optional<QString>& text) {
    bool ok = false;
    const double v = text.value_or(QString()).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QString text(const char* zh, QString (S::*key)() const) {
    return S::hasCurrent() ? (S::current().*key)() : QString::fromUtf8(zh);
}

QFont chosenFont(const QFont& style) {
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

WorkCell::WorkCell(int index, QList<AllWork> list, AllWork work, std::function<void()> like, std::function<void()> hide,
                   Flags flags, QWidget* parent)
    : QWidget(parent),
      _index(index),
      _list(std::move(list)),
      _work(std::move(work)),
      _like(std::move(like)),
      _hide(std::move(hide)),
      _flags(flags) {
    setObjectName(QStringLiteral("workCell%1").arg(_work.id.value_or(-1)));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 4px; }").arg(objectName()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _stack = new QWidget(this);
    _stack->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    column->addWidget(_stack, 1);
    auto* picture = new MyImageCommon(_work.photoFileName, std::nullopt, std::nullopt, _stack);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The photo's tag, shared with the reader's photo of the same work.
    picture->setProperty("heroTag", QStringLiteral("viewimgtag%1").arg(_work.id.value_or(-1)));
    _picture = picture;

    auto* date = passLabel(_stack);
    date->setObjectName(QStringLiteral("dateBadge"));
    date->setText(dateText(_work));
    date->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 11px; background: rgba(0,0,0,178); padding: 1px 4px;"));
    date->adjustSize();
    _date = date;

    if (!_flags.hideWenan.value_or(false)) _initWenan(_stack);

    if (_work.status.value_or(-1) == 9) {
        auto* learnt = passLabel(_stack);
        learnt->setObjectName(QStringLiteral("learntLabel"));
        learnt->setText(text("已学会", &S::learnt));
        learnt->setAlignment(Qt::AlignCenter);
        QFont font;
        font.setPixelSize(AppConfig::tabletMode ? 50 : 30);
        font.setBold(true);
        learnt->setFont(chosenFont(font));
        QPalette palette = learnt->palette();
        palette.setColor(QPalette::WindowText, ThemeColor::colorBlue.value());
        learnt->setPalette(palette);
        _learnt = learnt;
    }
    if (userRole() == 1) _initJuBao(_stack);

    if (!_flags.hiddenBottom.value_or(false)) {
        _bottom = _initBottom();
        column->addWidget(_bottom);
    }
}

QSize WorkCell::screenSize() {
    if (platform::Navigator* navigator = AppConfig::navigatorKey()) {
        if (navigator->width() > 0) return navigator->size();
    }
    if (QWidget* host = platform::DialogService::instance().host()) return host->size();
    return QSize(1280, 720);
}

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

WorkCell::TextPlace WorkCell::textPlace(const AllWork& work, QSizeF screen) {
    const double W = screen.width();
    const double H = screen.height() > 0 ? screen.height() : 1;
    const double x = number(work.articleX);
    const double y = number(work.articleY);
    TextPlace place;
    place.left = x > 1 ? x * 0.5 : x * (W - 36) * 0.5;
    place.top = y > 1 ? y / H * (W * 0.5 / 0.6) : y * (W - 36) * 0.5 / 0.63;
    if (!work.wenAn.value_or(QString()).isEmpty()) {
        place.maxWidth = x > 1 ? (W - 36) * 0.5 - 12 : std::max(0.0, (W - 36) * 0.5 * (1 - x) - 10);
    }
    place.fontSize = static_cast<double>(work.fontSize.value_or(20)) * 0.4;
    return place;
}

void WorkCell::_initWenan(QWidget* stack) {
    auto* label = passLabel(stack);
    label->setObjectName(QStringLiteral("wenAnOverlay"));
    label->setText(_work.wenAn.value_or(QString()));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    QFont font;
    font.setPixelSize(std::max(1, qRound(textPlace(_work, screenSize()).fontSize)));
    label->setFont(chosenFont(font));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Utils::fromColorString(_work.fontColour));
    label->setPalette(palette);
    _text = label;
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
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setProperty("fullText", userName);
    row->addWidget(name, 1);
    _nice = _initNice(bar);
    row->addWidget(_nice);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    return bar;
}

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
    const bool mine = publish && publish->isMyPublish(_work.id.value_or(0));
    if (!mine || userRole() == 1) {
        if (_like) _like();
    } else {
        platform::DialogService::instance().toast(text("不能给自己点赞", &S::alert_bunengdianzzan));
    }
}

void WorkCell::_layoutStack() {
    const QRect area = _stack->rect();
    _picture->setGeometry(area);
    _date->adjustSize();
    _date->move(area.width() - _date->width() - 10, 10);
    if (_text) {
        const TextPlace place = textPlace(_work, screenSize());
        auto* label = static_cast<QLabel*>(_text);
        const int left = qRound(place.left);
        const int maxWidth = place.maxWidth ? qRound(*place.maxWidth) : std::max(1, area.width() - left);
        const int width = std::max(0, std::min(maxWidth, label->sizeHint().width()));
        label->setFixedWidth(std::max(1, width));
        label->adjustSize();
        label->move(left, qRound(place.top));
        label->setVisible(width > 0);
    }
    if (_learnt) _learnt->setGeometry(area);
    if (_hideControl) _hideControl->move(area.width() - _hideControl->width(), 0);
    // Order from the bottom up: picture, date, text, learnt mark, hide control.
    _date->raise();
    if (_text) _text->raise();
    if (_learnt) _learnt->raise();
    if (_hideControl) _hideControl->raise();
}

void WorkCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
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
    return part && part->isVisible() && QRect(part->mapTo(this, QPoint(0, 0)), part->size()).contains(pos);
}

void WorkCell::mousePressEvent(QMouseEvent* event) { event->accept(); }

void WorkCell::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !rect().contains(pos)) return;
    if (_hits(_nice, pos)) {
        _onLike();
    } else if (_hits(_hideControl, pos)) {
        auto hide = _hide;
        showConfirmDialog([hide] {
            if (hide) hide();
        }, this, text("确定不在广场展示该作品？", &S::alert_buzhanshi));
    } else if (_hits(_bottom, pos)) {
        HomeLinks::openAuthorWorks(_work);
    } else {
        HomeLinks::openDetail(_list, _index, _flags.showAuth, _flags.hideWenan, _flags.hideAction);
    }
}
