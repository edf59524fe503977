/*
 * Collects a category name or a category pick from the user and hands it to a callback given by
 * the caller. CateAddDialog passes every edit through limited() and reports the text on the button
 * or on Return. ChooseCateWidget starts loading its rows from the constructor: the reply fills
 * _list, _render() turns that list into check boxes, and a click goes through tick(), which
 * changes the list and renders again. The list, not the boxes, holds the selection, and confirm()
 * reads it from there.
 */
#include "view/mine/widget/cate_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "network/category_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "view/mine/mine_widgets.h"

using Json = nlohmann::ordered_json;

namespace {
// The empty 50-pixel spacer on the left balances the fixed width of the button on the right, so
// the title sits in the true centre of the row. Without closeVisible the button loses its ✕ but
// keeps its width, so the title does not shift.
QWidget* titleRow(QWidget* dialog, const QString& title, bool closeVisible) {
    auto* row = new QWidget(dialog);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spacer = new QWidget(row);
    spacer->setFixedWidth(50);
    auto* label = new QLabel(title, row);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { font-size: 20px; font-weight: bold; }"));
    auto* close = new QPushButton(closeVisible ? QStringLiteral("✕") : QString(), row);
    close->setObjectName(QStringLiteral("cateDialogClose"));
    close->setFlat(true);
    close->setFixedWidth(50);
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { platform::DialogService::instance().dismissContent(dialog); });
    layout->addWidget(spacer);
    layout->addWidget(label, 1);
    layout->addWidget(close);
    return row;
}
// The style picks the panel by its object name, so both constructors set the name before calling
// this. A QWidget subclass needs WA_StyledBackground to paint a stylesheet background at all.
void panelStyle(QWidget* panel, int radius) {
    panel->setAttribute(Qt::WA_StyledBackground);
    ThemeStore::bind(panel, [panel, radius] {
        panel->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: %3px; } QLabel, QCheckBox { color: %4; }")
                                 .arg(panel->objectName(), ThemeColor::surface1.value().name())
                                 .arg(radius)
                                 .arg(ThemeColor::text1.value().name()));
    });
}
QString sure() { return S::hasCurrent() ? S::current().common_sure() : QStringLiteral("确定"); }
}  // namespace

// toUcs4() joins surrogate pairs, so an emoji stored as two UTF-16 units counts as one here.
int CateAddDialog::characters(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

QString CateAddDialog::limited(const QString& text, int max) {
    // Cutting by code points cannot split a surrogate pair: with max 10, nine letters and two such
    // emoji keep the letters and the first emoji, which is 11 UTF-16 units.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= max) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), max);
}

CateAddDialog::CateAddDialog(std::function<void(const QString&)> sureAction, QWidget* parent)
    : QWidget(parent), _sureAction(std::move(sureAction)) {
    setObjectName(QStringLiteral("cateAddDialog"));
    setFixedWidth(360);
    panelStyle(this, 20);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->addWidget(titleRow(this, QStringLiteral("新增作品分类"), true));
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("cateAddName"));
    ThemeStore::bind(_field, [this] {
        _field->setStyleSheet(QStringLiteral("QLineEdit { font-size: 16px; padding: 10px; border: none; border-radius: 8px; background: %1; color: %2; }")
                                  .arg(ThemeColor::surface3.value().name(), ThemeColor::text1.value().name()));
    });
    column->addWidget(_field);
    _counter = new QLabel(QStringLiteral("0/%1").arg(kMaxLength), this);
    _counter->setAlignment(Qt::AlignRight);
    column->addWidget(_counter);
    // At most ten characters: a longer text (typed or pasted) is cut back.
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString cut = limited(text, kMaxLength);
        // setText() emits textChanged again, now with a text that fits, so the nested call stops
        // here and the recursion ends. The counter reads the field anew to count the cut text:
        // pasting 14 characters shows 10/10.
        if (cut != text) _field->setText(cut);
        _counter->setText(QStringLiteral("%1/%2").arg(characters(_field->text())).arg(kMaxLength));
    });
    auto* ok = mine::roundButton(sure(), QStringLiteral("cateAddSure"));
    ok->setParent(this);
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    connect(_field, &QLineEdit::returnPressed, this, [this] { confirm(); });
    column->addSpacing(10);
    column->addWidget(ok);
}

void CateAddDialog::confirm() {
    const QString name = _field->text();
    // An empty name is ignored without a message.
    if (name.isEmpty()) return;
    _field->clearFocus();
    if (_sureAction) _sureAction(name);  // as typed, not trimmed; the dialog stays open
}

ChooseCateWidget::ChooseCateWidget(std::function<void(const CateModel&)> chooseAction, QWidget* parent)
    : QWidget(parent), _chooseAction(std::move(chooseAction)) {
    setObjectName(QStringLiteral("chooseCateWidget"));
    setFixedSize(420, 480);
    panelStyle(this, 12);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->addWidget(titleRow(this, QStringLiteral("选择分类"), false));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rows = new QWidget(scroll);
    _rows = new QVBoxLayout(rows);
    // The stretch must stay the last item: it pushes a short list to the top, and _render()
    // inserts its rows in front of it.
    _rows->addStretch();
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
    auto* ok = mine::roundButton(sure(), QStringLiteral("chooseCateSure"));
    ok->setParent(this);
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    auto* cancel = mine::roundButton(S::hasCurrent() ? S::current().common_cancel() : QStringLiteral("取消"), QStringLiteral("chooseCateCancel"),
                                     QColor(0xEEEEEE));
    cancel->setParent(this);
    cancel->setStyleSheet(cancel->styleSheet() + QStringLiteral("QPushButton { color: #F44336; }"));
    connect(cancel, &QPushButton::clicked, this, [this] { platform::DialogService::instance().dismissContent(this); });
    column->addWidget(ok);
    column->addWidget(cancel);
    // A constructor cannot await, so the request runs detached and the panel has no rows until the
    // reply arrives.
    platform::fireAndForget(getAllCate(), "all categories");
}

QCoro::Task<> ChooseCateWidget::getAllCate() {
    // The panel may be destroyed while the request is pending, so this is tested right after the
    // await, before any member is touched.
    QPointer<ChooseCateWidget> self(this);
    try {
        const Json reply = co_await CategoryRepository::allCat();
        if (!self) co_return;
        // A missing code counts as -1, so it is treated like a failure: the list stays as it was.
        if (reply.is_object() && reply.value("code", -1) == 0 && reply["data"].is_array()) {
            QList<CateModel> list;
            for (const Json& c : reply["data"])
                if (c.is_object()) list.append(CateModel::from(c));
            _list = list;
            _render();
        }
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("allCat 失败: ") + QString::fromUtf8(e.what()));
    }
}

// Clears every mark before setting one, so at most one category is selected. tick(2, true) moves
// the mark to row 2, tick(2, false) leaves none, and an index outside the list also leaves none.
void ChooseCateWidget::tick(int index, bool value) {
    for (CateModel& c : _list) c.selected = false;
    if (index >= 0 && index < _list.size()) _list[index].selected = value;
    _render();
}

void ChooseCateWidget::confirm() {
    for (const CateModel& c : _list)
        if (c.selected.value_or(false)) {
            // A category without an id cannot be reported, and the search ends at the selected one
            // either way.
            if (c.id && _chooseAction) _chooseAction(c);
            return;
        }
}

void ChooseCateWidget::_render() {
    mine::clearLayout(_rows, 1);
    for (int i = 0; i < _list.size(); ++i) {
        auto* box = new QCheckBox(_list[i].name.value_or(QString()));
        box->setObjectName(QStringLiteral("chooseCate_%1").arg(i));
        box->setChecked(_list[i].selected.value_or(false));
        box->setStyleSheet(QStringLiteral("QCheckBox { font-size: 16px; padding: 6px; }"));
        // clicked comes from the user only, not from setChecked() above, so rendering never calls
        // tick(). The list may be replaced before the queued call runs, which is why tick() checks
        // the range of i.
        connect(box, &QCheckBox::clicked, this, [this, i](bool checked) {
            // Run after the click has finished: the row is rebuilt.
            QMetaObject::invokeMethod(this, [this, i, checked] { tick(i, checked); }, Qt::QueuedConnection);
        });
        // With just the stretch present count() is 1, so the first box goes to index 0 and the
        // next to 1: the rows keep the order of _list.
        _rows->insertWidget(_rows->count() - 1, box);
    }
}
