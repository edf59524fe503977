/*
 * Asks for a description, has a picture generated from it and hands both to the caller's callback.
 * The constructor builds the form and wires the two buttons; open() sizes it and passes it to the
 * dialog service. Generating sets a busy flag, starts the store's request and ends in one of two
 * callbacks: success closes the dialog and then delivers, failure leaves it open for another try.
 * Cancelling may also close the page that opened the dialog.
 */
#include "view/ai_publish/ai_image_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/dialog/dialog_service.h"
#include "platform/navigator/navigator.h"
#include "tools/publish_tools.h"

namespace {
// Counted in UTF-16 units, as QString::size() does, so a character outside the basic plane takes
// two.
constexpr int kMaxChars = 200;

// Takes a pointer to the translation accessor, so it is called only when a localisation is
// current; otherwise the Chinese text is used.
QString text(QString (S::*accessor)() const, const char* zh) {
    return S::hasCurrent() ? (S::current().*accessor)() : QString::fromUtf8(zh);
}
}  // namespace

// The constructor picks one of these at random as the starting text, so the list must not become
// empty. Entries should stay within kMaxChars, because the starting text is set before the length
// check is connected.
const QStringList& AiImageDialog::samples() {
    static const QStringList list{
        QStringLiteral("The cold wind is blowing, the snow is falling, the road is long, and we are walking singing"),
        QStringLiteral("一个小女孩，在雪地里哭泣"), QStringLiteral("一个美女的素描"), QStringLiteral("秋天的大路上，一只小狗在散步")};
    return list;
}

AiImageDialog::AiImageDialog(ImageCallback callback, bool hasPicture, QWidget* opener, QWidget* parent)
    : QWidget(parent), _callback(std::move(callback)), _hasPicture(hasPicture), _opener(opener), _store(new AiImgStore(this)) {
    setObjectName(QStringLiteral("aiImageDialog"));
    setAttribute(Qt::WA_StyledBackground, true);
    const QColor primary = ThemeColor::colorPrimary.value();
    setStyleSheet(QStringLiteral("#aiImageDialog { background: %1; border-radius: 20px; }").arg(ThemeColor::surfaceBg.value().name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    _progress = new QWidget(this);
    auto* progressRow = new QVBoxLayout(_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(_progress);
    // An empty range puts the bar into its busy animation, as no percentage is known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #eeeeee; border-radius: 3px; }"
                                      "QProgressBar::chunk { background: %1; border-radius: 3px; }").arg(primary.name()));
    progressRow->addWidget(bar);
    auto* waiting = new QLabel(text(&S::ai_shengchengzhong, "生成中，需要30~60秒，请耐心等待一会~"), _progress);
    waiting->setAlignment(Qt::AlignCenter);
    waiting->setWordWrap(true);
    waiting->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(ThemeColor::text1.value().name()));
    progressRow->addWidget(waiting);
    _progress->setVisible(false);
    column->addWidget(_progress);

    auto* title = new QLabel(text(&S::ai_shurumiaoshu, "输入描述"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(ThemeColor::text1.value().name()));
    column->addWidget(title);
    auto* label = new QLabel(text(&S::ai_bangwoshengcheng, "帮我生成"), this);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(ThemeColor::text1.value().name()));
    column->addWidget(label);

    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("aiImageField"));
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #f2f2f2; color: black; font-size: 16px; border: none;"
                                         " border-radius: 8px; padding: 6px; }"));
    _field->setFixedHeight(QFontMetrics(QFont(font().family(), 16)).lineSpacing() * 2 + 24);
    _field->setPlainText(samples().at(QRandomGenerator::global()->bounded(int(samples().size()))));
    // Enforces the limit after each change by keeping the first kMaxChars units: pasting 250 into
    // an empty field leaves 200.
    connect(_field, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = _field->toPlainText();
        if (t.size() > kMaxChars) {
            // Without the blocker, setPlainText would emit textChanged and run this handler again
            // from within itself.
            QSignalBlocker block(_field);
            _field->setPlainText(t.left(kMaxChars));
            // Replacing the whole text resets the cursor, so it is put back at the end.
            _field->moveCursor(QTextCursor::End);
        }
    });
    column->addWidget(_field);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* cancel = new QPushButton(text(&S::common_cancel, "取消"), this);
    cancel->setObjectName(QStringLiteral("aiImageCancel"));
    cancel->setFixedHeight(50);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: #eeeeee; color: #424242; border: none; border-radius: 25px; font-size: 16px; }"));
    auto* generate = new QPushButton(text(&S::ai_kaishishengcheng, "开始生成"), this);
    generate->setObjectName(QStringLiteral("aiImageGenerate"));
    generate->setFixedHeight(50);
    generate->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 25px; font-size: 16px; }")
                                .arg(primary.name()));
    connect(cancel, &QPushButton::clicked, this, &AiImageDialog::_cancel);
    connect(generate, &QPushButton::clicked, this, &AiImageDialog::_generate);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(generate, 1);
    column->addLayout(buttons);
}

AiImageDialog* AiImageDialog::open(ImageCallback callback, bool hasPicture, QWidget* opener, bool dismissible) {
    auto& dialogs = platform::DialogService::instance();
    auto* dialog = new AiImageDialog(std::move(callback), hasPicture, opener);
    // Leaves 60 pixels of the host's width free but never goes below 280: a host of 360 gives 300,
    // one of 320 gives 280. Without a host the width is left to the layout.
    if (QWidget* host = dialogs.host()) dialog->setFixedWidth(std::max(280, host->width() - 60));
    dialogs.open(dialog, platform::DialogOptions().maskDismiss(dismissible));
    return dialog;
}

// The flag and the progress area change together here, so the guard in _generate matches what the
// user sees.
void AiImageDialog::_setGenerating(bool on) {
    _generating = on;
    _progress->setVisible(on);
}

void AiImageDialog::_generate() {
    auto& dialogs = platform::DialogService::instance();
    const QString description = _field->toPlainText();
    if (description.isEmpty()) {
        dialogs.toast(text(&S::ai_shuruwenan, "输入文案"));
        return;
    }
    // Allows one request at a time; a second click shows a toast and leaves the running request
    // alone.
    if (_generating) {
        dialogs.toast(text(&S::ai_weiwancheng, "未完成"));
        return;
    }
    _field->clearFocus();
    // Set before the request starts, so that a callback arriving at once could not have its reset
    // overwritten.
    _setGenerating(true);
    // The description that goes to the service is the one handed over with its picture.
    _submitted = description;
    // The answer can arrive after the dialog is gone. Both callbacks test this pointer first and
    // then do nothing, so a late picture is dropped.
    QPointer<AiImageDialog> self(this);
    _store->workCommit(
        description,
        [self](AiImgStore::Picture picture) {
            if (!self) return;
            self->_setGenerating(false);
            // Callback and description are copied out before the dismissal, which may destroy the
            // dialog and its members.
            const ImageCallback callback = self->_callback;
            const QString submitted = self->_submitted;
            platform::DialogService::instance().dismissContent(self);
            // Runs after the dialog is dismissed, so the caller may open something else from it.
            if (callback) callback(std::move(picture), submitted);
            if (PublishTools* tools = AppConfig::publishTools()) tools->setUseAi();
        },
        [self] {
            // The dialog stays open with its text, and clearing the flag lets the user generate
            // again.
            if (!self) return;
            self->_setGenerating(false);
            platform::DialogService::instance().toast(QStringLiteral("生成图片失败，换个描述试试吧~"));
        });
}

void AiImageDialog::_cancel() {
    // Both values are read before the dismissal, as the members may not outlive it. The QPointer
    // turns null if the opener is destroyed meanwhile.
    const QPointer<QWidget> opener = _opener;
    const bool closeOpener = !_hasPicture;
    platform::DialogService::instance().dismissContent(this);
    // The opener's page is popped only when the dialog was opened without a picture; otherwise
    // just the dialog closes. An opener without a navigator is left as it is.
    if (closeOpener && opener)
        if (auto* nav = platform::Navigator::of(opener)) nav->popPage(opener);
}
