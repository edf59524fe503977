/*
 * Lets the user choose subjects for one grade and add or delete subjects of their own. The
 * constructor fills _list with the subjects and derives _chosen from the ids saved for the grade,
 * and _rebuild draws both as three sections of chips. Choosing or unchoosing changes _chosen,
 * saves the ids, calls the change callback and redraws, in that order. Adding and deleting first
 * await the page's own store and change the lists only after it reports success, checking that the
 * page still exists.
 */
#include "view/home/subject_mgr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "platform/widgets/flow_layout.h"
#include "store/home/home.h"
#include "tools/user_tools.h"
#include "view/home/home_links.h"
#include "view/home/widget/subject_add.h"
#include "view/onboarding/choice_tile.h"
#include "widget/dialog.h"

namespace {

// The badge decides what a corner tap means: minus takes the subject out of the chosen ones, plus
// adds it, and with none the whole chip reports to the chip callback.
enum class Badge { none, minus, plus };

// One subject chip: its name, optionally a delete mark after it, optionally a small round
// badge at its top right corner. The badge and the chip report taps separately.
class SubjectChip : public QWidget {
public:
    SubjectChip(const QString& name, bool greyed, bool deleteMark, Badge badge, std::function<void()> onChip,
                std::function<void()> onBadge, QWidget* parent)
        : QWidget(parent), _onChip(std::move(onChip)), _onBadge(std::move(onBadge)) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 8, 0);  // room for the badge
        auto* body = new QLabel(this);
        body->setObjectName(QStringLiteral("chipBody"));
        body->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The label renders rich text for the coloured mark, so an unescaped name such as a<b
        // would be read as markup.
        QString text = name.toHtmlEscaped();
        if (deleteMark) text += QStringLiteral(" <span style='color:%1'>\u2716</span>").arg(ThemeColor::colorRed.value().name());
        body->setTextFormat(Qt::RichText);
        body->setText(text);
        body->setStyleSheet(QStringLiteral("QLabel { %1 background: %2; border-radius: 16px; padding: 6px 16px; }")
                                .arg(ThemeText::body_14.withColor(greyed ? ThemeColor::text3.value() : ThemeColor::text1.value()).css(),
                                     (greyed ? ThemeColor::surfaceDisable : ThemeColor::surface3).value().name(QColor::HexArgb)));
        row->addWidget(body);
        if (badge != Badge::none) {
            _badge = new QLabel(badge == Badge::minus ? QStringLiteral("\u2212") : QStringLiteral("+"), this);
            _badge->setObjectName(badge == Badge::minus ? QStringLiteral("minusBadge") : QStringLiteral("plusBadge"));
            _badge->setAlignment(Qt::AlignCenter);
            _badge->setFixedSize(18, 18);
            _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            _badge->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; background: %1; border-radius: 9px; }")
                                      .arg(badge == Badge::minus ? ThemeColor::colorRed.value().name() : ThemeColor::colorBlue.value().name()));
        }
    }
    QLabel* badge() const { return _badge; }
    void tapBadge() {
        if (_onBadge) _onBadge();
    }
    void tapChip() {
        if (_onChip) _onChip();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (_badge) _badge->move(width() - _badge->width(), 0);
    }
    // Accepting the press makes this chip receive the matching release; QWidget's default would
    // pass the press on to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QPoint pos = event->position().toPoint();
        if (!rect().contains(pos)) return;
        // The 18 pixel badge can be hit up to 6 pixels around it. On a chip 100 wide it starts at
        // x 82, so taps from x 76 and down to y 23 go to the badge.
        if (_badge && _badge->geometry().adjusted(-6, -6, 6, 6).contains(pos)) {
            tapBadge();
        } else {
            tapChip();
        }
    }

private:
    std::function<void()> _onChip;
    std::function<void()> _onBadge;
    QLabel* _badge = nullptr;
};

// Gives the msg text, or an empty string if there is none to show. The order of the checks
// matters: reading an absent key of a const object is undefined, and get would throw on a value
// that is no string.
QString replyMessage(const nlohmann::ordered_json& reply) {
    if (reply.is_object() && reply.contains("msg") && reply["msg"].is_string())
        return QString::fromStdString(reply["msg"].get<std::string>());
    return QString();
}

}  // namespace

SubjectManagerPage::SubjectManagerPage(QList<IdNameModel> subjects, IdNameModel grade, std::function<void()> onChanged,
                                       QWidget* parent)
    : QWidget(parent), _grade(std::move(grade)), _onChanged(std::move(onChanged)), _store(new HomeStore(this)) {
    setObjectName(QStringLiteral("subjectManagerPage"));
    setAttribute(Qt::WA_StyledBackground);
    // A private copy through the JSON form: the home page's records stay untouched.
    for (const IdNameModel& s : subjects) _list.append(IdNameModel::from(s.toJson()));
    UserTools* user = UserTools::instance();
    QString stored;
    // A failed read counts as no saved selection, so the page still opens with nothing chosen.
    try {
        stored = user ? user->getSelectSubjectIdList(_gradeKey()) : QString();
    } catch (const std::exception&) {
        stored.clear();
    }
    if (!stored.isEmpty()) {
        QList<qint64> ids;
        for (const QString& piece : stored.split(QLatin1Char(','))) {
            bool ok = false;
            const qint64 id = piece.trimmed().toLongLong(&ok);
            if (ok) ids.append(id);
        }
        // Walking _list instead of the ids gives _chosen the list's order and drops ids that are
        // not in it. With 3 listed before 7, a saved "7,x,3" becomes 3, 7. Dropped ids leave the
        // storage at the next save.
        for (const IdNameModel& s : _list)
            if (s.id && ids.contains(*s.id)) _chosen.append(s);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("\u2190"));
    back->setAutoRaise(true);
    back->setFixedWidth(40);
    auto* title = new QLabel(QStringLiteral("科目管理"), bar);
    title->setAlignment(Qt::AlignCenter);
    barRow->addWidget(back);
    barRow->addWidget(title, 1);
    barRow->addSpacing(40);
    column->addWidget(bar);
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto* navigator = platform::Navigator::of(this)) navigator->popPage(this);
    });
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    _content = new QWidget();
    _content->setObjectName(QStringLiteral("subjectSections"));
    _sections = new QVBoxLayout(_content);
    _sections->setContentsMargins(16, 8, 16, 16);
    _sections->setSpacing(16);
    scroll->setWidget(_content);
    column->addWidget(scroll, 1);
    // Chips write the theme colours into their style sheets when built, so restyling has to
    // rebuild them. _sections must exist by now.
    ThemeStore::bind(this, [this, title, back, scroll] {
        setStyleSheet(QStringLiteral("#subjectManagerPage { background: %1; }").arg(ThemeColor::surface2.value().name(QColor::HexArgb)));
        title->setStyleSheet(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css());
        back->setStyleSheet(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css() + QStringLiteral(" border: none;"));
        scroll->setStyleSheet(QStringLiteral("QScrollArea, #subjectSections { background: transparent; }"));
        _rebuild();
    });
}

QString SubjectManagerPage::_gradeKey() const { return QString::number(_grade.id.value_or(0)); }

// Matches by id and not by name, so an own subject and a built-in one with the same name stay
// distinct.
bool SubjectManagerPage::_isChosen(const IdNameModel& subject) const {
    for (const IdNameModel& c : _chosen)
        if (c.id == subject.id) return true;
    return false;
}

void SubjectManagerPage::_rebuild() {
    clearLayout(_sections);
    auto section = [this](const QString& heading, const QString& name, QWidget* action) {
        auto* panel = new QWidget(_content);
        panel->setObjectName(name);
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }").arg(name, ThemeColor::surface1.value().name(QColor::HexArgb)));
        auto* col = new QVBoxLayout(panel);
        col->setContentsMargins(16, 12, 16, 16);
        auto* head = new QHBoxLayout();
        auto* label = new QLabel(heading, panel);
        label->setObjectName(QStringLiteral("sectionHeading"));
        label->setStyleSheet(ThemeText::body_bold_16.withColor(ThemeColor::text1.value()).css());
        head->addWidget(label, 1);
        if (action) {
            action->setParent(panel);
            head->addWidget(action);
        }
        col->addLayout(head);
        auto* chips = new QWidget(panel);
        chips->setObjectName(name + QStringLiteral("Chips"));
        new platform::FlowLayout(chips, 12, 10);
        col->addWidget(chips);
        _sections->addWidget(panel);
        return static_cast<platform::FlowLayout*>(chips->layout());
    };
    QPointer<SubjectManagerPage> self(this);

    platform::FlowLayout* chosen = section(QStringLiteral("已选(%1)").arg(_chosen.size()), QStringLiteral("chosenSection"), nullptr);
    for (const IdNameModel& s : _chosen) {
        // The callback holds a copy of the subject, because unchoose removes the entry from
        // _chosen while still comparing ids with its argument.
        chosen->addWidget(new SubjectChip(s.name.value_or(QString()), true, false, Badge::minus, {}, [self, s] {
            if (self) self->unchoose(s);
        }, chosen->parentWidget()));
    }

    auto* add = new QPushButton(QStringLiteral("新增"));
    add->setObjectName(QStringLiteral("addButton"));
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton { %1 background: transparent; border: none; }")
                           .arg(ThemeText::body_16.withColor(ThemeColor::colorPrimary.value()).css()));
    connect(add, &QPushButton::clicked, this, [this] { _addCustom(); });
    platform::FlowLayout* own = section(QStringLiteral("自定义科目"), QStringLiteral("ownSection"), add);
    QStringList ownNames;
    for (const IdNameModel& s : _list) {
        // A positive userID marks an own subject; zero, negative or missing means built-in. The
        // loop further down tests the opposite, so a subject lands in just one of the two
        // sections.
        if (s.userID.value_or(0) <= 0) continue;
        ownNames << s.name.value_or(QString());
        const bool isChosen = _isChosen(s);
        // An unchosen own subject has a plus badge, and only a tap there chooses it. Once chosen
        // it shows the delete mark instead, and a tap anywhere on the chip asks to delete it;
        // unchoosing is done in the section above.
        own->addWidget(new SubjectChip(
            s.name.value_or(QString()), false, isChosen, isChosen ? Badge::none : Badge::plus,
            [self, s, isChosen] {
                if (self && isChosen) self->_deleteSubject(s);
            },
            [self, s] {
                if (self) self->choose(s);
            },
            own->parentWidget()));
    }

    platform::FlowLayout* system = section(QStringLiteral("系统内置科目"), QStringLiteral("systemSection"), nullptr);
    for (const IdNameModel& s : _list) {
        if (s.userID.value_or(0) > 0) continue;
        const QString name = s.name.value_or(QString());
        // An own subject takes precedence over a built-in one of the same name: with an own "Art",
        // the built-in "Art" has no badge and is not greyed, even if chosen. ownNames must
        // therefore be filled before this loop.
        const bool shadowed = ownNames.contains(name);
        const bool isChosen = _isChosen(s);
        const Badge badge = shadowed || isChosen ? Badge::none : Badge::plus;
        system->addWidget(new SubjectChip(name, isChosen && !shadowed, false, badge, {}, [self, s, badge] {
            if (self && badge == Badge::plus) self->choose(s);
        }, system->parentWidget()));
    }
    _sections->addStretch(1);
}

// Skips a subject already chosen, so its id is not saved twice. A new one goes to the end; when
// the page is next opened, the list's order applies again.
void SubjectManagerPage::choose(const IdNameModel& subject) {
    if (_isChosen(subject)) return;
    _chosen.append(subject);
    _updateLocalCategory();
    _rebuild();
}

void SubjectManagerPage::unchoose(const IdNameModel& subject) {
    _chosen.removeIf([&](const IdNameModel& c) { return c.id == subject.id; });
    _updateLocalCategory();
    _rebuild();
}

// Saves the whole selection as ids joined by commas, such as "3,8", and only then calls the
// callback, so a listener that reads the selection back finds the new one. The callback runs even
// if there is no UserTools instance to save to.
void SubjectManagerPage::_updateLocalCategory() {
    QStringList ids;
    for (const IdNameModel& s : _chosen) ids << QString::number(s.id.value_or(0));
    if (UserTools* user = UserTools::instance()) user->setSelectSubjectIdList(ids.join(QLatin1Char(',')), _gradeKey());
    if (_onChanged) _onChanged();
}

// Returns the message to show, or an empty string for a usable name. The caller must trim first,
// or a name of blanks alone would pass. Commas and semicolons are refused in both ASCII and
// full-width form.
QString SubjectManagerPage::nameProblem(const QString& trimmedName) {
    if (trimmedName.isEmpty()) return QStringLiteral("请输入科目名称");
    if (trimmedName.contains(QLatin1Char(',')) || trimmedName.contains(QLatin1Char(';')) ||
        trimmedName.contains(QChar(0xFF0C)) || trimmedName.contains(QChar(0xFF1B)))
        return QStringLiteral("科目名称不能包含逗号或分号");
    return QString();
}

void SubjectManagerPage::_addCustom() {
    UserTools* user = UserTools::instance();
    // Adding needs a signed-in user: without UserTools, or with the user id "0", the login opens
    // instead of the dialog.
    if (!user || user->userId() == QStringLiteral("0")) {
        HomeLinks::openLogin();
        return;
    }
    QPointer<SubjectManagerPage> self(this);
    auto* dialog = new SubjectAddDialog([self](const QString& name) {
        if (self) platform::fireAndForget(self->_submitName(name), "add subject");
    });
    _dialog = dialog;
    platform::DialogService::instance().open(dialog);
}

// Takes the text by value, since the coroutine can outlive the string that the dialog's callback
// was given.
QCoro::Task<> SubjectManagerPage::_submitName(QString typed) {
    QPointer<SubjectManagerPage> self(this);
    // Spaces around a name are never meant; "," and ";" would split a category path.
    const QString name = typed.trimmed();
    const QString problem = nameProblem(name);
    auto& dialogs = platform::DialogService::instance();
    if (!problem.isEmpty()) {
        dialogs.toast(problem);
        co_return;
    }
    // Compares with own and built-in subjects alike, exactly and by case, so "art" is accepted
    // beside an existing "Art".
    for (const IdNameModel& s : _list) {
        if (s.name.value_or(QString()) == name) {
            dialogs.toast(S::hasCurrent() ? S::current().tips_kemucunzai() : QStringLiteral("该科目已存在，换个名称吧"));
            co_return;
        }
    }
    const std::optional<bool> added = co_await _store->addSubject(_grade.id.value_or(0), name);
    if (!self) co_return;
    if (added && *added) {
        // The store's list replaces the page's copy. _chosen is not touched, so adding a subject
        // does not also choose it.
        _list = _store->allSubjectList();
        _rebuild();
        if (_dialog) dialogs.dismissContent(_dialog);
    }
}

// Only asks the question; the removal is left to _confirmedDelete. The callback copies the subject
// because it may run after this method has returned.
void SubjectManagerPage::_deleteSubject(const IdNameModel& subject) {
    QPointer<SubjectManagerPage> self(this);
    const QString message = QStringLiteral("确定删除`") + subject.name.value_or(QString()) + QStringLiteral("`科目");
    showConfirmDialog([self, subject] {
        if (self) platform::fireAndForget(self->_confirmedDelete(subject), "delete subject");
    }, this, message);
}

QCoro::Task<> SubjectManagerPage::_confirmedDelete(IdNameModel subject) {
    QPointer<SubjectManagerPage> self(this);
    const std::optional<bool> done = co_await _store->deleteSubject(subject.id.value_or(0));
    if (!self || !done || !*done) co_return;
    // A refusal keeps the subject and says why.
    const auto reply = _store->lastReply();
    // A true result alone is not enough: the reply must be an object with code 0. A missing code
    // reads as -1 and counts as a refusal. The object test comes first because value() throws on
    // other types.
    if (!reply.is_object() || reply.value("code", -1) != 0) {
        const QString message = replyMessage(reply);
        platform::DialogService::instance().toast(message.isEmpty() ? QStringLiteral("删除失败") : message);
        co_return;
    }
    // The subject must leave _chosen before the save, or its id would be written back. With 3, 5
    // and 8 chosen, deleting 5 saves "3,8".
    _list.removeIf([&](const IdNameModel& s) { return s.id == subject.id; });
    _chosen.removeIf([&](const IdNameModel& s) { return s.id == subject.id; });
    _updateLocalCategory();
    _rebuild();
}
