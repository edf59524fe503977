/*
 * Collects typed or spoken words and at most one picture, and hands both to the _onSend callback.
 * The voice row and the text row share one stack, which setVoiceMode switches; _sendMessage and
 * the record sheet's callback are the two ways out. A chosen file passes through _pickImage and
 * scalePicture, which writes a smaller JPEG on a worker thread, and setPickedImage then shows it.
 * _scratch lists the copies the bar still owns: sending takes a picture off the list, while
 * replacing it, removing it or destroying the bar deletes the file.
 */
#include "view/translate_ai/ai_chat_bottom.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/engine/services.h"
#include "platform/log/log.h"
#include "platform/plugins/file_selector.h"
#include "view/translate_ai/chat_views.h"
#include "view/translate_ai/record_widget.h"

namespace {

// An empty path means failure, and error then holds the reason; scalePicture tests the path only.
struct Scaled {
    QString path;
    QString error;
};

// Runs off the GUI thread, so it works with QImage and files and touches no widget or QPixmap.
Scaled scaleOnWorker(const QString& source, const QString& folder) {
    QImageReader reader(source);
    // Turns the pixels upright while reading. The JPEG written below carries no orientation mark,
    // so a sideways photo would otherwise stay sideways.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return {{}, reader.errorString()};
    // Only shrinks: 4000 × 3000 becomes 1024 × 768, while 800 × 600 keeps its size.
    if (std::max(image.width(), image.height()) > AiChatBottom::kLongestSide)
        image = image.scaled(AiChatBottom::kLongestSide, AiChatBottom::kLongestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: transparent parts become white, not black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The temporary painter ends with this statement, so painting on flat is finished before
        // the image is assigned.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    if (!QDir().mkpath(folder)) return {{}, QStringLiteral("cannot make ") + folder};
    // The X's are replaced by a unique part, so a new pick cannot overwrite a picture that was
    // already sent.
    QTemporaryFile file(folder + QStringLiteral("/picked_XXXXXX.jpg"));
    // The file has to outlive this object, as only its path is returned. That is why a failed
    // write removes it by hand.
    file.setAutoRemove(false);
    if (!file.open()) return {{}, file.errorString()};
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(AiChatBottom::kJpegQuality);
    if (!writer.write(image)) {
        const QString why = writer.errorString();
        file.remove();
        return {{}, why};
    }
    file.close();
    return {file.fileName(), {}};
}

}  // namespace

// A picture passed in here is shown and sent like a picked one but does not enter _scratch, so the
// bar never deletes it. The member is set before build, whose last step draws the thumbnail.
AiChatBottom::AiChatBottom(Send onSend, std::optional<QString> initialImage, QWidget* parent)
    : QWidget(parent), _onSend(std::move(onSend)), _pickedImage(std::move(initialImage)) {
    setObjectName(QStringLiteral("aiChatBottom"));
    setAttribute(Qt::WA_StyledBackground);
    build();
    ThemeStore::bind(this, [this] { _applyTheme(); });
}

void AiChatBottom::_applyTheme() {
    setStyleSheet(QStringLiteral("#aiChatBottom { background: %1; border-top: 1px solid %2; }")
                      .arg(ThemeColor::surface1.value().name(QColor::HexArgb), ThemeColor::line.value().name(QColor::HexArgb)));
    tintIconButton(_pick, QStringLiteral("assets/images/chat/image.svg"), 26, ThemeColor::text2.value());
    tintIconButton(_keyboard, ThemeStore::loadIcon(QStringLiteral("chat_input.svg")), 40, QColor());
    tintIconButton(_speak, ThemeStore::loadIcon(QStringLiteral("chat_record.svg")), 22, QColor());
    stylePrimaryButton(_speak);
    tintIconButton(_mic, ThemeStore::loadIcon(QStringLiteral("chat_voice_input.svg")), 24, QColor());
    tintIconButton(_send, QStringLiteral("assets/images/chat/send.svg"), 26, ThemeColor::colorPrimary.value());
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; "
                                         "padding: 4px 8px; font-size: 16px; }")
                              .arg(ThemeColor::surface2.value().name(), ThemeColor::text1.value().name(),
                                   ThemeColor::surface3.value().name()));
}

// Deletes the copies that were never handed over; sent ones have already left the list and belong
// to the receiver.
AiChatBottom::~AiChatBottom() {
    for (const QString& path : _scratch) QFile::remove(path);
}

// The QPointer turns null when the sheet is destroyed, so callers get no stale pointer.
RecordWidget* AiChatBottom::recordSheet() const { return _record.data(); }

QString AiChatBottom::pictureFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/chat_pictures");
}

void AiChatBottom::build() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignBottom);

    _thumbnail = new QWidget(this);
    _thumbnail->setObjectName(QStringLiteral("pickedThumbnail"));
    _thumbnail->setFixedSize(58, 58);
    _thumbnailPicture = new QLabel(_thumbnail);
    _thumbnailPicture->setGeometry(0, 8, 50, 50);
    auto* badge = makeIconButton(QStringLiteral("assets/images/chat/close.svg"), 10, Qt::white, QStringLiteral("removePicture"),
                                 _thumbnail);
    badge->setFixedSize(18, 18);
    badge->move(40, 0);
    badge->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 9px; }")
                             .arg(ThemeColor::colorRed.value().name()));
    // Goes through setPickedImage rather than resetting the member, so that a copy written by this
    // bar is deleted too.
    connect(badge, &QPushButton::clicked, this, [this] { setPickedImage(std::nullopt); });
    row->addWidget(_thumbnail, 0, Qt::AlignBottom);

    _pick = makeIconButton(QStringLiteral("assets/images/chat/image.svg"), 26, ThemeColor::text2.value(),
                           QStringLiteral("pickPicture"), this);
    connect(_pick, &QPushButton::clicked, this, [this] { platform::fireAndForget(_pickImage(), "pick picture"); });
    row->addWidget(_pick, 0, Qt::AlignBottom);

    _rows = new QStackedWidget(this);
    _voiceRow = initvoiceInputWidget();
    _textRow = inittextInputWidget();
    _rows->addWidget(_voiceRow);
    _rows->addWidget(_textRow);
    row->addWidget(_rows, 1, Qt::AlignBottom);
    // Has to agree with the initial value of _voiceMode: setVoiceMode returns early when the mode
    // is unchanged and would not correct a mismatch.
    _rows->setCurrentWidget(_voiceRow);
    _showThumbnail();
}

QWidget* AiChatBottom::initvoiceInputWidget() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("voiceRow"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _keyboard = makeIconButton(ThemeStore::loadIcon(QStringLiteral("chat_input.svg")), 40, QColor(),
                               QStringLiteral("toTextRow"), box);
    _keyboard->setFixedSize(44, 44);
    connect(_keyboard, &QPushButton::clicked, this, [this] { setVoiceMode(false); });
    _speak = new QPushButton(chatText(&S::chat_clickSpeak, QStringLiteral("点击说话")), box);
    _speak->setObjectName(QStringLiteral("speakButton"));
    connect(_speak, &QPushButton::clicked, this, [this] { showRecordDialog(); });
    row->addWidget(_keyboard);
    row->addWidget(_speak, 1);
    return box;
}

QWidget* AiChatBottom::inittextInputWidget() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("textRow"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _mic = makeIconButton(ThemeStore::loadIcon(QStringLiteral("chat_voice_input.svg")), 24, QColor(),
                          QStringLiteral("toVoiceRow"), box);
    connect(_mic, &QPushButton::clicked, this, [this] { setVoiceMode(true); });
    _field = new QPlainTextEdit(box);
    _field->setObjectName(QStringLiteral("chatField"));
    _field->setPlaceholderText(QStringLiteral("Message"));
    _field->setTabChangesFocus(true);
    _field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text edit handles Return itself and would insert a line break, so the key must be caught
    // before it gets there.
    _field->installEventFilter(this);
    connect(_field->document(), &QTextDocument::contentsChanged, this, [this] { _fitField(); });
    _send = makeIconButton(QStringLiteral("assets/images/chat/send.svg"), 26, ThemeColor::colorPrimary.value(),
                           QStringLiteral("sendButton"), box);
    connect(_send, &QPushButton::clicked, this, [this] { _sendMessage(); });
    row->addWidget(_mic, 0, Qt::AlignBottom);
    row->addWidget(_field, 1);
    row->addWidget(_send, 0, Qt::AlignBottom);
    _fitField();
    return box;
}

// Counts laid-out lines, so one wrapped paragraph counts several times. Two paragraphs of 1 and 3
// lines make 4: the scroll bar is allowed and the height is held at 3 lines, which with a line
// spacing of 20 gives 3 × 20 + 24 = 84 pixels. An empty field still counts as one line.
void AiChatBottom::_fitField() {
    // One to three lines tall.
    const int lineHeight = _field->fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock b = _field->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    // Longer texts scroll inside the field.
    _field->setVerticalScrollBarPolicy(lines > 3 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lines = std::clamp(lines, 1, 3);
    _field->setFixedHeight(lines * lineHeight + 24);
}

bool AiChatBottom::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter sends; Shift+Enter breaks the line.
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            _sendMessage();
            // Reports the key as handled; otherwise the field would add a line break after the
            // message was sent.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Asking for the current mode does nothing, so the fade does not start again and the focus is not
// moved.
void AiChatBottom::setVoiceMode(bool voice) {
    if (voice == _voiceMode) return;
    _voiceMode = voice;
    QWidget* shown = voice ? _voiceRow : _textRow;
    _rows->setCurrentWidget(shown);
    auto* fade = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", shown);
    animation->setDuration(kSwitchMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Clearing the effect deletes it, and the row is painted directly again instead of through an
    // effect at full opacity.
    connect(animation, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    if (!voice) _field->setFocus();
}

// The comparison matters when the same path is set again: without it the file about to be shown
// would be deleted first.
void AiChatBottom::setPickedImage(std::optional<QString> image) {
    if (_pickedImage && _pickedImage != image) _forget(*_pickedImage);
    _pickedImage = std::move(image);
    _showThumbnail();
}

void AiChatBottom::_forget(const QString& path) {
    // A picture this bar wrote and nobody received is removed at once.
    if (_scratch.removeAll(path) > 0) QFile::remove(path);
}

// Shows the picked picture or hides the whole thumbnail. A file that cannot be read leaves an
// empty square but stays picked.
void AiChatBottom::_showThumbnail() {
    _thumbnail->setVisible(_pickedImage.has_value());
    if (!_pickedImage) return;
    QImageReader reader(*_pickedImage);
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so that the reader can scale while it loads. A 200 ×
    // 100 picture is read as 100 × 50 and drawn at x = (50 - 100) / 2 = -25, which cuts 25 pixels
    // from each side.
    const QSize size = reader.size();
    if (size.isValid()) {
        // Cropped to fill the 50 × 50 square.
        const QSize target = size.scaled(50, 50, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(target);
    }
    const QImage image = reader.read();
    // Cropped to the middle, with rounded corners and a thin grey border.
    QPixmap square(50, 50);
    // A new QPixmap has undefined content, and the corners outside the rounded path are never
    // painted.
    square.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter p(&square);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        // The half-pixel inset puts the 1-pixel border on whole pixels and inside the square.
        rounded.addRoundedRect(QRectF(0.5, 0.5, 49, 49), 6, 6);
        p.setClipPath(rounded);
        p.drawImage(QPoint((50 - image.width()) / 2, (50 - image.height()) / 2), image);
        // The border runs along the clip path, so with clipping on its outer half would be cut
        // away.
        p.setClipping(false);
        p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1));
        p.drawPath(rounded);
    }
    _thumbnailPicture->setPixmap(square);
}

// Spaces alone count as no text, but a picture without text may be sent. The callback comes last,
// when the bar is already empty, so whatever the owner sets from it is not wiped.
void AiChatBottom::_sendMessage() {
    const QString text = _field->toPlainText().trimmed();
    if (text.isEmpty() && !_pickedImage) return;
    const std::optional<QString> image = _pickedImage;
    // The picture now belongs to the question: it is no longer this bar's to remove.
    if (image) _scratch.removeAll(*image);
    _pickedImage.reset();
    _field->clear();
    _showThumbnail();
    _field->clearFocus();
    if (_onSend) _onSend(text, image);
}

// The bar can be destroyed during either wait, so self is tested before a member is touched again.
// A cancelled choice comes back as an empty path.
QCoro::Task<> AiChatBottom::_pickImage() {
    QPointer<AiChatBottom> self(this);
    auto selector = platform::Services::get<platform::FileSelector>();
    if (!selector) {
        platform::logLine(QStringLiteral("选择图片出错: no file selector"));
        co_return;
    }
    platform::FileSelectOptions options;
    options.initialDirectory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    options.filters.push_back(platform::FileTypeFilter{QStringLiteral("Images"),
                                                       {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                                        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("gif")}});
    QString chosen;
    try {
        chosen = co_await selector->openFile(options);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("选择图片出错: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || chosen.isEmpty()) co_return;
    const std::optional<QString> scaled = co_await scalePicture(chosen, pictureFolder());
    if (!scaled) co_return;
    if (!self) {
        // The copy was finished after the bar had gone, so no destructor is left to remove it.
        QFile::remove(*scaled);
        co_return;
    }
    // Entered as the bar's own file, so that a later removal or replacement also deletes it from
    // disk.
    _scratch.append(*scaled);
    setPickedImage(*scaled);
}

// The strings are taken by value because the coroutine is suspended while the worker runs, when a
// caller's references could already be invalid. It is static and needs no living bar.
QCoro::Task<std::optional<QString>> AiChatBottom::scalePicture(QString path, QString folder) {
    QFuture<Scaled> work = QtConcurrent::run(scaleOnWorker, path, folder);
    const Scaled result = co_await work;
    if (result.path.isEmpty()) {
        platform::logLine(QStringLiteral("选择图片出错: ") + result.error);
        co_return std::nullopt;
    }
    co_return result.path;
}

// The spoken words take the picked picture along as _sendMessage does, giving up ownership before
// the callback. Text typed in the field is left alone.
void AiChatBottom::showRecordDialog() {
    QPointer<AiChatBottom> self(this);
    auto* sheet = new RecordWidget([self](const QString& words) {
        if (!self) return;
        const std::optional<QString> image = self->_pickedImage;
        if (image) self->_scratch.removeAll(*image);
        self->_pickedImage.reset();
        self->_showThumbnail();
        if (self->_onSend) self->_onSend(words, image);
        if (RecordWidget* record = self->_record.data()) platform::DialogService::instance().dismissContent(record);
    });
    _record = sheet;
    // The sheet is a parameter and not a capture: the lambda object is gone once this statement
    // ends, while parameters live in the coroutine's own frame.
    platform::fireAndForget(
        [](RecordWidget* content) -> QCoro::Task<> {
            co_await platform::DialogService::instance().showBottomSheet(content);
        }(sheet),
        "voice sheet");
}
