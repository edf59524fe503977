/*
 * Shows a photo with its text or translation for a last check, then publishes it. Handlers change
 * the fields (selected card, translation, busy flag, text) and call _rebuild(), which draws the
 * whole page from them. Publishing takes two steps: saveWork() prepares the body and the
 * translated picture and opens the category sheet, and the sheet's save callback runs sure(),
 * which uploads the work, requests a voice if one was picked and opens the work list. The body
 * travels by copy through that callback, while the scratch picture stays with the page. Code that
 * resumes after a wait checks that the page still exists before using it.
 */
#include "view/scan_ai/publish_page.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "network/ai_repository.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "tools/publish_helper.h"
#include "utils/image_trans_util.h"
#include "utils/math_util.h"
#include "utils/utils.h"
#include "utils/wenanutil.h"
#include "view/publish/cate_widget.h"
#include "widget/dialog.h"
#include "widgets/markdown_renderer.h"

// Placed in the editor as real text, not as a placeholder, so workText() has to filter it out
// before publishing.
const QString PublishSurePage::kDescriptionHint = QStringLiteral("请给此图片一个简单描述（可选）");

QString publishPageModeToString(PublishPageMode mode) {
    return QStringLiteral("PublishPageMode.") +
           (mode == PublishPageMode::textEditor ? QStringLiteral("textEditor") : QStringLiteral("imageTranslation"));
}

namespace {

// Each carriage return becomes a space, so "a\r\nb" turns into "a \nb". Empty parts in the middle
// stay as blank lines; those at the ends are trimmed away.
QString joined(const std::vector<QString>& parts) {
    QString text = QStringList(parts.begin(), parts.end()).join(QLatin1Char('\n'));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

// Data that cannot be decoded gives a null pixmap, which the callers test before scaling.
QPixmap fromBase64(const QString& base64) {
    QPixmap pixmap;
    pixmap.loadFromData(QByteArray::fromBase64(base64.toLatin1()));
    return pixmap;
}

}  // namespace

// Only the untouched hint is replaced. With one character changed it counts as the pupil's own
// text, and an emptied editor stays empty.
QString PublishSurePage::workText(const QString& edited) {
    return edited == kDescriptionHint ? QStringLiteral("文案为空") : edited;
}

// Without regions the body keeps the texts it had. An empty list of regions is different: it sets
// both texts to empty strings.
void PublishSurePage::applyTranslation(ApiPublishWorkBody& body, const YouDaoModel& translation) {
    if (!translation.resRegions) return;
    std::vector<QString> source, target;
    for (const ResRegions& r : *translation.resRegions) {
        // A region that lacks one half still adds an empty entry, so both lists keep the same
        // length.
        source.push_back(r.context.value_or(QString()));
        target.push_back(r.tranContent.value_or(QString()));
    }
    body.wenAn = joined(source);
    body.wenAnTran = joined(target);
}

PublishSurePage::PublishSurePage(QString imageBase64, QString photo, QString text, PublishPageMode mode, QString categoryName,
                                 QString optionType, ChatChannel channel, QWidget* parent)
    : QWidget(parent), _imageBase64(std::move(imageBase64)), _photo(std::move(photo)), _mode(mode),
      _categoryName(std::move(categoryName)), _optionType(std::move(optionType)), _channel(channel) {
    setObjectName(QStringLiteral("publishSurePage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#publishSurePage { background: black; }"));
    const QColor primary = ThemeColor::colorPrimary.value();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Navigation bar: back, and the AI model chip.
    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(8, 6, 8, 6);
    auto* back = new QPushButton(QStringLiteral("‹"), this);
    back->setObjectName(QStringLiteral("publishSureBack"));
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; font-size: 30px; }"));
    connect(back, &QPushButton::clicked, this, [this] { _back(); });
    nav->addWidget(back);
    nav->addStretch(1);
    auto* chip = new QLabel(QStringLiteral("● AI模型: ") + chatChannelDisplayName(_channel), this);
    chip->setObjectName(QStringLiteral("publishSureModel"));
    chip->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255,255,255,40); border-radius: 14px; padding: 4px 12px; }"));
    nav->addWidget(chip);
    nav->addStretch(1);
    // As wide as the back button on the left, which keeps the chip in the middle of the bar.
    nav->addSpacing(40);
    column->addLayout(nav);

    // Main content: the picture, or the editor.
    _main = new QStackedWidget(this);
    auto* imageScroll = new QScrollArea(_main);
    imageScroll->setFrameShape(QFrame::NoFrame);
    imageScroll->setAlignment(Qt::AlignCenter);
    imageScroll->setStyleSheet(QStringLiteral("background: black;"));
    _image = new QLabel(imageScroll);
    _image->setAlignment(Qt::AlignCenter);
    imageScroll->setWidget(_image);
    imageScroll->setWidgetResizable(true);
    // The picture becomes index 0 and the editor panel, added later, index 1. _rebuild() switches
    // by these numbers, so the order of the two calls matters.
    _main->addWidget(imageScroll);

    _editorPanel = new QWidget(_main);
    _editorPanel->setObjectName(QStringLiteral("publishSureEditor"));
    _editorPanel->setAttribute(Qt::WA_StyledBackground, true);
    _editorPanel->setStyleSheet(QStringLiteral("#publishSureEditor { background: white; border-radius: 12px; }"));
    auto* panel = new QVBoxLayout(_editorPanel);
    panel->setContentsMargins(14, 8, 14, 14);
    auto* grip = new QFrame(_editorPanel);
    grip->setFixedSize(40, 4);
    grip->setStyleSheet(QStringLiteral("background: #ccc; border-radius: 2px;"));
    panel->addWidget(grip, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(QStringLiteral("✎ 预览内容"), _editorPanel);
    ThemeText::headline_18.withColor(ThemeColor::colorBaseBlack.value()).applyTo(heading);
    panel->addWidget(heading);
    auto* sub = new QLabel(QStringLiteral("您可以编辑AI生成的内容"), _editorPanel);
    sub->setStyleSheet(QStringLiteral("color: #888;"));
    panel->addWidget(sub);
    _editor = new QPlainTextEdit(_editorPanel);
    _editor->setObjectName(QStringLiteral("publishSureField"));
    _editor->setPlaceholderText(QStringLiteral("在此编辑您的内容..."));
    _editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; color: black; background: white; font-size: 17px; }"));
    panel->addWidget(_editor, 1);
    _main->addWidget(_editorPanel);
    column->addWidget(_main, 1);

    // Each change restarts the 500 ms: keystrokes at 0, 300 and 600 ms lead to a single rebuild at
    // 1100 ms.
    _debounceTimer.setSingleShot(true);
    _debounceTimer.setInterval(500);
    connect(&_debounceTimer, &QTimer::timeout, this, [this] { _rebuild(); });
    connect(_editor, &QPlainTextEdit::textChanged, this, [this] {
        // The model takes the new text at once; only the drawing is delayed.
        _textModel.title = _editor->toPlainText();
        _debounceTimer.start();  // the rebuild (and its formula check) waits for a pause
    });

    _bottom = new QWidget(this);
    _bottom->setObjectName(QStringLiteral("publishSureBottom"));
    _bottom->setFixedHeight(96);
    column->addWidget(_bottom);

    // In no layout, so that it can lie over the whole page; _rebuild() gives it its size.
    _busyOverlay = new QLabel(QStringLiteral("处理中..."), this);
    _busyOverlay->setObjectName(QStringLiteral("publishSureBusy"));
    static_cast<QLabel*>(_busyOverlay)->setAlignment(Qt::AlignCenter);
    _busyOverlay->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,178); color: white; font-size: 18px; }"));
    _busyOverlay->hide();
    Q_UNUSED(primary);

    _textModel.title = text;
    _rebuild();
    // A moment later the answer comes in (the photo shows until then).
    QPointer<PublishSurePage> self(this);
    // The card is set directly rather than through selectCard(), because setText() rebuilds anyway
    // and one pass is enough. In translation mode card 0, the photo, stays selected.
    platform::runLater(this, 50, [self, text] {
        if (!self) return;
        self->_selectedCard = self->_mode == PublishPageMode::textEditor ? 1 : 0;
        self->setText(text);
    });
}

PublishSurePage::~PublishSurePage() { _debounceTimer.stop(); }

// Puts text in from code with exactly one rebuild. The blocked signal keeps the editor from
// starting the timer, and stopping the timer drops a rebuild still pending from earlier typing.
void PublishSurePage::setText(const QString& text) {
    _textModel.title = text;
    {
        const QSignalBlocker block(_editor);
        _editor->setPlainText(text);
    }
    _debounceTimer.stop();
    _rebuild();
}

// Card 0 is the photo, card 1 the text or the translated picture. Any other index shows the photo
// with no card highlighted.
void PublishSurePage::selectCard(int index) {
    _selectedCard = index;
    _rebuild();
}

// Asks about visibility relative to the panel, so the result holds even while the stack shows the
// picture or the window is hidden.
bool PublishSurePage::showsRendered() const { return _rendered && _rendered->isVisibleTo(_editorPanel); }

// Safe to repeat: what it adds, it first removes. It needs the stack, editor, bottom bar and
// overlay, so the constructor calls it only after making them all.
void PublishSurePage::_rebuild() {
    const QColor primary = ThemeColor::colorPrimary.value();
    const bool editorShown = _mode == PublishPageMode::textEditor && _selectedCard == 1;
    // A translation that came without a picture falls back to the photo, even with card 1
    // selected.
    const bool translatedShown = !editorShown && _selectedCard == 1 && _translation && _translation->renderImage;
    // 0 is the photo, 1 the editor and 2 the translated picture. Photo and translation share one
    // stack page, so the stack's index alone could not tell that the content changed.
    const int content = editorShown ? 1 : translatedShown ? 2 : 0;
    if (content != _shownContent) {
        // Must run before the stack switches and the image label gets its new pixmap, because it
        // takes a snapshot of what is on screen. The first build and a hidden page do not fade.
        if (_shownContent >= 0 && isVisible()) _crossFade();
        _shownContent = content;
    }
    _main->setCurrentIndex(editorShown ? 1 : 0);
    const QPixmap shown = translatedShown ? fromBase64(*_translation->renderImage) : fromBase64(_imageBase64);
    // A page of 390 x 844 leaves a box of 390 x 684, into which a photo of 1000 x 2000 is fitted
    // as 342 x 684. The floor of 100 keeps the box usable before the page has a real size.
    const int w = std::max(100, width()), h = std::max(100, height() - 160);
    _image->setPixmap(shown.isNull() ? QPixmap() : shown.scaled(QSize(w, h), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // A formula: the text rendered and not editable.
    const bool formula = MathUtil::containsMathFormula(text());
    // The renderer gets its text on construction, so every rebuild makes a new one. It is hidden
    // first because deleteLater() acts only later, and until then the old one would show beside
    // the new.
    if (_rendered) {
        _rendered->hide();
        _rendered->deleteLater();
        _rendered = nullptr;
    }
    // The editor is hidden, not cleared, so its text survives. A formula typed by hand takes
    // effect at the rebuild after the pause.
    _editor->setVisible(!formula);
    if (formula) {
        _rendered = new MarkdownRenderer(text(), 21, Qt::white, Qt::black, _editorPanel);
        _editorPanel->layout()->addWidget(_rendered);
    }

    // The bottom bar, made anew.
    qDeleteAll(_bottom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // A widget accepts one layout only, so the old one has to go before the new one is attached.
    delete _bottom->layout();
    auto* row = new QHBoxLayout(_bottom);
    row->setContentsMargins(12, 8, 12, 12);
    // Captures by reference, which is fine because it is called only within this rebuild. The
    // click handler, which lives on, copies the index instead. A null thumb shows the letter T.
    auto card = [&](int index, const QString& label, const QPixmap& thumb) {
        auto* b = new QPushButton(_bottom);
        b->setObjectName(QStringLiteral("publishSureCard%1").arg(index));
        b->setFixedSize(64, 76);
        auto* l = new QVBoxLayout(b);
        l->setContentsMargins(4, 4, 4, 4);
        auto* picture = new QLabel(b);
        picture->setFixedSize(48, 48);
        picture->setAlignment(Qt::AlignCenter);
        if (!thumb.isNull()) picture->setPixmap(thumb.scaled(48, 48, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        else picture->setText(QStringLiteral("T"));
        picture->setStyleSheet(QStringLiteral("color: white; font-size: 22px;"));
        auto* name = new QLabel(label, b);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
        l->addWidget(picture, 0, Qt::AlignHCenter);
        l->addWidget(name);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 8px; border: %2; }")
                             .arg(_selectedCard == index ? primary.name() : QStringLiteral("#333"),
                                  _selectedCard == index ? QStringLiteral("2px solid white") : QStringLiteral("none")));
        connect(b, &QPushButton::clicked, this, [this, index] { selectCard(index); });
        row->addWidget(b);
    };
    card(0, QStringLiteral("原图"), fromBase64(_imageBase64));
    // In translation mode the second card appears only once a result exists; if that result has no
    // picture, the card shows the letter.
    if (_mode == PublishPageMode::textEditor) card(1, QStringLiteral("文本"), QPixmap());
    else if (_translation) card(1, QStringLiteral("译图"), fromBase64(_translation->renderImage.value_or(QString())));
    row->addStretch(1);
    auto button = [&](const QString& label, const QString& name, const QColor& color) {
        auto* b = new QPushButton(label, _bottom);
        b->setObjectName(name);
        b->setFixedHeight(44);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; padding: 0 18px; font-size: 16px; }")
                             .arg(color.name()));
        row->addWidget(b);
        return b;
    };
    // Offered until a translation has arrived; after a failure it is still there for another try.
    if (_mode == PublishPageMode::imageTranslation && !_translation) {
        QPushButton* translate = button(QStringLiteral("翻译"), QStringLiteral("publishSureTranslate"), QColor(0x44, 0x44, 0x44));
        connect(translate, &QPushButton::clicked, this, [this] {
            if (!_isBusy) platform::fireAndForget(startTransTarget(), "image translation");
        });
    }
    QPushButton* next = button(QStringLiteral("下一步 →"), QStringLiteral("publishSureNext"), primary);
    connect(next, &QPushButton::clicked, this, [this] {
        // Taps during a running translation are dropped here, and saveWork() repeats the test for
        // callers that do not come through this button.
        if (!_isBusy) platform::fireAndForget([](QPointer<PublishSurePage> self) -> QCoro::Task<> {
            if (self) co_await self->saveWork();
        }(this), "publish confirm");
    });

    // Sized by hand and raised on every rebuild, so while busy it covers the cards and buttons as
    // well.
    _busyOverlay->setGeometry(rect());
    _busyOverlay->setVisible(_isBusy);
    _busyOverlay->raise();
}

void PublishSurePage::_crossFade() {
    // The content as it was, laid over the new one and faded out.
    if (_fade) _fade->deleteLater();
    // A child of the stack but not one of its pages, so it stays visible when the stack switches
    // beneath it.
    auto* old = new QLabel(_main);
    old->setObjectName(QStringLiteral("publishSureFade"));
    old->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    old->setPixmap(_main->currentWidget()->grab());
    old->setGeometry(_main->currentWidget()->geometry());
    auto* opacity = new QGraphicsOpacityEffect(old);
    old->setGraphicsEffect(opacity);
    old->show();
    old->raise();
    // The animation belongs to the label it fades. When it finishes, the label is deleted and
    // takes the effect and the animation along.
    auto* fade = new QPropertyAnimation(opacity, "opacity", old);
    fade->setDuration(kCrossFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, old, &QObject::deleteLater);
    fade->start();
    _fade = old;
}

void PublishSurePage::_back() {
    QPointer<PublishSurePage> self(this);
    // The page is popped only after the pupil confirms. By then it may already be gone, so the
    // callback holds a guarded pointer. Without loaded translations a fixed text is shown.
    showConfirmDialog(
        [self] {
            if (!self) return;
            if (auto* nav = platform::Navigator::of(self)) nav->popPage(self);
        },
        this, S::hasCurrent() ? S::current().publish_exit_confirm_message() : QStringLiteral("还有一步流程未完成，确认退出？"));
}

// Fetches the translated picture and selects it. An exception and an empty result both end in a
// message, the exception's with its text added, and leave the page as it was.
QCoro::Task<> PublishSurePage::startTransTarget() {
    if (_isBusy) co_return;
    QPointer<PublishSurePage> self(this);
    // Set before the first wait, so a second call returns at once. The rebuild that follows shows
    // the overlay.
    _isBusy = true;
    _rebuild();
    QString error;
    std::optional<YouDaoModel> result;
    try {
        result = co_await ImageTransUtil::startTran(_imageBase64);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Comes before the busy flag is cleared, since that flag is a member of the page.
    if (!self) co_return;
    _isBusy = false;
    if (result) {
        _translation = std::move(result);
        // Switches to the translated picture, so the result is seen without another tap.
        _selectedCard = 1;
    } else {
        platform::DialogService::instance().toast(error.isEmpty() ? QStringLiteral("翻译失败") : QStringLiteral("翻译失败: ") + error);
    }
    _rebuild();
}

// True means that the category sheet was opened, not that the work was published. The text comes
// from the editor, from a recognition run now, or from the translation already on the page,
// depending on mode and state.
QCoro::Task<bool> PublishSurePage::saveWork() {
    if (_isBusy) co_return false;
    QPointer<PublishSurePage> self(this);
    auto& dialogs = platform::DialogService::instance();
    AppConfig::hideKeyboard();
    ApiPublishWorkBody body = PublishHelper::commonBody();
    if (_mode == PublishPageMode::textEditor) {
        body.wenAn = workText(text());
    } else if (!_translation) {
        dialogs.showLoading();
        const std::optional<QString> lines = co_await ImageTransUtil::ocrTran(_imageBase64);
        // The loading dialog belongs to the service and not to the page, so it is closed before
        // the check for a vanished page.
        dialogs.dismissLoading();
        if (!self) co_return false;
        if (!lines) {
            // A failed recognition is no text to publish: the page stays.
            dialogs.toast(QStringLiteral("识别失败，请重试"));
            co_return false;
        }
        body.wenAn = Utils::process(lines.value_or(QString()).split(QLatin1Char('\n')));
    } else {
        applyTranslation(body, *_translation);
    }
    // Only tests that the photo can be read. The temporary QFile closes it again at the end of the
    // condition, before the upload needs it.
    if (!QFile(_photo).open(QIODevice::ReadOnly)) {
        platform::logLine(QStringLiteral("Failed to load file: ") + _photo);
        if (_mode == PublishPageMode::imageTranslation) dialogs.toast(QStringLiteral("文件加载失败，请重试"));
        co_return false;
    }
    // The translated picture goes as a private scratch file, removed with the page.
    _tranImage.reset();
    // The reset above removed the file of an earlier attempt, so pressing the button again leaves
    // no second scratch picture behind.
    if (_translation && _translation->renderImage) {
        const QByteArray bytes = QByteArray::fromBase64(_translation->renderImage->toLatin1());
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // The temporary file does not create missing folders, and the cache folder may not exist
        // yet.
        QDir().mkpath(cache);
        // The six X are replaced by random characters, so two pages never write to the same file.
        auto file = std::make_unique<QTemporaryFile>(cache + QStringLiteral("/tran-XXXXXX.png"));
        // Kept only when every byte has reached the file. Otherwise the pointer stays null and
        // sure() passes an empty path. Closing does not delete the file; destroying the object
        // does.
        if (!bytes.isEmpty() && file->open() && file->write(bytes) == bytes.size() && file->flush()) {
            file->close();
            _tranImage = std::move(file);
        }
    }
    CateWidget::Options options;
    options.showVoice = true;
    options.detailName = _categoryName;
    options.wenAn = body.wenAn;
    options.type = _optionType;
    // The callback runs after saveWork() has returned, so it holds its own copy of the body. If
    // the page is gone by then, nothing is published.
    CateWidget::open(options,
                     [self, body](const QString& categoryPath, const QString& detailName, std::optional<VoiceEntry> voice) {
                         if (!self) return;
                         platform::fireAndForget([](QPointer<PublishSurePage> page, ApiPublishWorkBody b, QString path, QString name,
                                                    std::optional<VoiceEntry> v) -> QCoro::Task<> {
                             if (page) co_await page->sure(std::move(b), path, name, v);
                         }(self, body, categoryPath, detailName, voice), "publish");
                     },
                     true);
    co_return true;
}

// Uploads first, because the voice request needs the ids from the upload's reply. Only a failed
// upload gives false; a failed voice still gives true, since the work is already online.
QCoro::Task<bool> PublishSurePage::sure(ApiPublishWorkBody body, QString categoryPath, QString detailName,
                                        std::optional<VoiceEntry> voice) {
    QPointer<PublishSurePage> self(this);
    auto& dialogs = platform::DialogService::instance();
    body.myWorkCategory = categoryPath;
    // Both paths are read before the first wait. After it the code uses locals only, until it
    // tests the page at the end.
    const QString photo = _photo;
    const QString tranImage = _tranImage ? _tranImage->fileName() : QString();
    dialogs.showLoading();
    const PublishHelper::Result result = co_await PublishHelper::publish(body, photo, tranImage);
    if (!result.ok()) {
        dialogs.dismissLoading();
        co_return false;
    }
    if (voice) {
        dialogs.showLoading(QStringLiteral("正在生成AI语音，请稍等"));
        // A reply without "data" becomes an empty object, so the ids below read as 0 instead of
        // failing.
        const auto data = result.reply.contains("data") ? result.reply["data"] : PublishHelper::Json::object();
        // Markdown is removed before the language is judged, so the test sees the same words that
        // will be spoken.
        const QString speech = Utils::cleanMarkdownForTTS(body.wenAn.value_or(QString()));
        const QString lang = Utils::isChinese(speech) ? QStringLiteral("zh") : QStringLiteral("en");
        VoiceAiModel model;
        model.Voice = voice->value(QStringLiteral("voice"));
        model.Source = voice->value(QStringLiteral("source"));
        model.WenAn = WenAnUtil::wenAnMathToListAddBack(lang, speech);
        model.Lang = lang;
        // Accepts an id as a number or as text: 42 and "42" both give 42. A missing key, null, 4.5
        // or "abc" gives 0.
        const auto integer = [&](const char* key) -> qint64 {
            if (!data.is_object() || !data.contains(key)) return 0;
            const auto& v = data[key];
            if (v.is_number_integer()) return v.get<qint64>();
            if (v.is_string()) return QString::fromStdString(v.get<std::string>()).toLongLong();
            return 0;
        };
        model.UserId = integer("userId");
        model.WorkId = integer("id");
        bool ok = true;
        try {
            const PublishHelper::Json reply = co_await AiRepository::aliSpeech(model);
            // A missing code reads as -1 and so as a failure; only 0 passes. The object test comes
            // first because value() throws on other kinds of JSON.
            ok = reply.is_object() && reply.value("code", -1) == 0;
        } catch (const std::exception& e) {
            platform::logLine(QStringLiteral("Voice generation failed: ") + QString::fromUtf8(e.what()));
            ok = false;
        }
        // Pairs with the voice step's showLoading(); the one shown for the upload is dismissed at
        // the end.
        dialogs.dismissLoading();
        if (!ok) dialogs.toast(QStringLiteral("语音生成失败，但内容已发布成功"));
    }
    // The list opens only if the page still exists, but the result is true either way, because the
    // upload has succeeded.
    if (self) PublishHelper::openWorkList(detailName, categoryPath);
    dialogs.dismissLoading();
    co_return true;
}
