/*
 * Builds the small form that asks for a subject's name and passes a non-empty one to the callback
 * given at construction. The form does not store the name or judge it beyond that, and only its
 * close icon dismisses it from here.
 */
#include "view/home/widget/subject_add.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"

SubjectAddDialog::SubjectAddDialog(std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QWidget(parent), _onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("subjectAddDialog"));
    // A QWidget subclass does not paint a style sheet background without this attribute, and the
    // rounded panel set below would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);
    auto* head = new QHBoxLayout();
    // This gap is as wide as the 28-pixel close button on the other side, which keeps the title
    // centred in the dialog.
    head->addSpacing(28);
    auto* title = new QLabel(QStringLiteral("新增科目"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(ThemeText::headline_18.withColor(ThemeColor::text1.value()).css());
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setFixedSize(28, 28);
    head->addWidget(title, 1);
    head->addWidget(close);
    column->addLayout(head);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("subjectName"));
    _field->setPlaceholderText(QStringLiteral("请输入科目名称"));
    _field->setMaxLength(6);
    // HexArgb keeps the colour's alpha, which a plain name() would drop.
    _field->setStyleSheet(QStringLiteral("QLineEdit { color: black; font-size: 16px; padding: 8px; border: 1px solid %1; border-radius: 8px; background: white; }")
                              .arg(ThemeColor::line.value().name(QColor::HexArgb)));
    column->addWidget(_field);
    _sure = new QPushButton(S::hasCurrent() ? S::current().common_sure() : QStringLiteral("确定"), this);
    _sure->setObjectName(QStringLiteral("sureButton"));
    _sure->setFixedHeight(44);
    _sure->setCursor(Qt::PointingHandCursor);
    // The radius of 22 is half the fixed height of 44, giving fully round ends; change the two
    // together.
    _sure->setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: none; border-radius: 22px; }")
                             .arg(ThemeText::body_16.withColor(Qt::white).css(), ThemeColor::colorPrimary.value().name(QColor::HexArgb)));
    column->addWidget(_sure);
    // The id selector limits this style to the dialog itself, so the children keep their own.
    setStyleSheet(QStringLiteral("#subjectAddDialog { background: %1; border-radius: 16px; }").arg(ThemeColor::surface1.value().name(QColor::HexArgb)));
    connect(close, &QToolButton::clicked, this, [this] { platform::DialogService::instance().dismissContent(this); });
    connect(_sure, &QPushButton::clicked, this, [this] {
        const QString name = _field->text();
        // An empty field makes the press do nothing, and the dialog stays as it is.
        if (name.isEmpty()) return;
        _field->clearFocus();
        // The callback comes last, so nothing here touches the dialog after the caller has closed
        // it.
        if (_onSubmit) _onSubmit(name);
    });
}
