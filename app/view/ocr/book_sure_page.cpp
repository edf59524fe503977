/*
 * Shows a page picture above a bar of views and actions, and publishes it as a work. _kind sets
 * the course: 0 works on the picture itself, by translation or by recognition on saving, while
 * other kinds lay an editable text over the page. Changes to the view, the translation, the text
 * model or the loading state end in _rebuild(), which renews picture, bar and overlay. Saving runs
 * through saveWork(), prepareWork(), the category chooser and sure(); prepareWork() leaves _file
 * and _tranImage behind for sure(). The page may close during any wait, so coroutines and delayed
 * calls hold a QPointer to it.
 */
#include "view/ocr/book_sure_page.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "config/app_config.h"
#include "config/theme_store.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "tools/publish_helper.h"
#include "utils/image_trans_util.h"
#include "utils/utils.h"
#include "view/ai_publish/setting_text.h"
#include "view/ai_publish/text_content.h"
#include "view/publish/cate_widget.h"
#include "view/scan_ai/publish_page.h"
#include "widget/svg_icon_button.h"

// Sent as the photo's name, in place of a file, when kind 1 is saved in the text view.
const QString BookSurePage::kPlainBackgroundFile = QStringLiteral("chun_se15.jpg");

namespace {

constexpr int kNavHeight = 64;

// " 12.5 " gives 12.5; a missing, empty or non-numeric text gives the fallback.
double number(const std::optional<QString>& text, double fallback) {
    bool ok = false;
    const double v = text ? text->trimmed().toDouble(&ok) : 0;
    return ok ? v : fallback;
}

// Empty or undecodable input gives a null pixmap, which the callers test for with isNull().
QPixmap fromBase64(const QString& base64) {
    QPixmap pixmap;
    if (!base64.isEmpty()) pixmap.loadFromData(QByteArray::fromBase64(base64.toLatin1()));
    return pixmap;
}

// A 30 × 30 circle turning in the theme's primary colour.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("bookSureLoading"));
        setFixedSize(30, 30);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        _timer.setInterval(30);
        connect(&_timer, &QTimer::timeout, this, [this] {
            // 12 degrees every 30 ms make a full turn in 30 ticks, about 0.9 seconds.
            _angle = (_angle + 12) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is visible, so a hidden one costs no repaints.
    void showEvent(QShowEvent*) override { _timer.start(); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(ThemeColor::colorPrimary.value(), 3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // drawArc() counts in sixteenths of a degree, counter-clockwise, so the negated angle
        // turns the arc clockwise; 270 * 16 is three quarters of a circle. The 3-pixel inset keeps
        // the thick pen inside the widget.
        p.drawArc(rect().adjusted(3, 3, -3, -3), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

}  // namespace

QImage BookSurePage::plainBackground() {
    // Filled once, on first use; later calls return the same implicitly shared image.
    static const QImage picture = [] {
        QImage image(720, 1280, QImage::Format_RGB32);
        image.fill(QColor(244, 244, 244));
        return image;
    }();
    return picture;
}

void BookSurePage::applyOverlay(ApiPublishWorkBody& body, const TextModel& model, int kind) {
    const QString title = model.title.value_or(QString());
    // Kind 2 publishes the text alone, so colour, size and position stay as commonBody() set them.
    // For the others the line breaks stay in the text, and an unreadable position falls back to 12
    // and 90.
    if (kind == 2) {
        body.wenAn = Utils::process(title.split(QLatin1Char('\n')));
        return;
    }
    body.wenAn = title;
    body.fontColour = model.color;
    body.fontSize = model.fontSize;
    body.articleX = number(model.x, 12);
    body.articleY = number(model.y, 90);
}

BookSurePage::BookSurePage(QString imageBase64, std::optional<QString> photo, QString from, QString to, QString text, int kind,
                           QWidget* parent)
    : QWidget(parent), _imageBase64(std::move(imageBase64)), _photo(std::move(photo)), _fromArgument(std::move(from)),
      _toArgument(std::move(to)), _text(std::move(text)), _kind(kind) {
    setObjectName(QStringLiteral("bookSurePage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#bookSurePage { background: black; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_initNav());

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("bookSureCentre"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: black; }"));
    _picture = new QLabel(scroll);
    _picture->setObjectName(QStringLiteral("bookSurePicture"));
    _picture->setAlignment(Qt::AlignCenter);
    scroll->setWidget(_picture);
    _centre = scroll;
    column->addWidget(scroll, 1);

    _bottom = new QWidget(this);
    _bottom->setObjectName(QStringLiteral("bookSureBottom"));
    column->addWidget(_bottom);

    _spinner = new Spinner(this);
    _spinner->hide();

    // _rebuild() uses the centre, the picture, the bar and the spinner, so it can run only after
    // all four exist. The text model is still empty at this point; _start() fills it.
    _rebuild();
    _start();
}

BookSurePage::~BookSurePage() = default;

// Two delayed steps whose order matters: after 50 ms the model gets its text and default look, and
// after 300 ms the editor opens on that model. Opened first, the editor would start with an empty
// text. Kind 0 has no text to edit and stops after the first step.
void BookSurePage::_start() {
    QPointer<BookSurePage> self(this);
    platform::runLater(this, 50, [self] {
        if (!self) return;
        self->_textModel.title = self->_text;
        self->_textModel.fontSize = 28;
        self->_textModel.color = QStringLiteral("Color(0xff000000)");
        self->_textModel.x = QStringLiteral("12");
        self->_textModel.y = QString::number(self->topInset() + 84);
        self->_from = self->_fromArgument;
        self->_to = self->_toArgument;
        // Kind 0 starts on the original picture, the other kinds on the text view.
        self->_view = self->_kind == 0 ? 0 : 1;
        self->_rebuild();
    });
    if (_kind == 0) return;
    platform::runLater(this, 300, [self] {
        if (!self) return;
        ai_publish::SettingText::open(self->_textModel, [self](const TextModel& edited) {
            if (self) self->restyleText(edited);
        }, ai_publish::TextVariant::Camera);
    });
}

QWidget* BookSurePage::_initNav() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bookSureNav"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#bookSureNav { background: rgba(0, 0, 0, 120); }"));
    // With a top inset of 24 the bar is 24 + 64 - 12 = 76 high, and the row's top margin keeps the
    // button below the inset.
    bar->setFixedHeight(topInset() + kNavHeight - 12);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, topInset(), 8, 0);
    auto* back = new SvgIconButton(QStringLiteral("assets/images/icons/arrow_back.svg"), 24, Qt::white, bar);
    back->setObjectName(QStringLiteral("bookSureBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });
    row->addWidget(back);
    row->addStretch(1);
    return bar;
}

// View 0 is the original picture for every kind. View 1 is the translated picture for kind 0, null
// while there is none, and the plain background otherwise.
QPixmap BookSurePage::_shownPicture() const {
    if (_view == 0) return fromBase64(_imageBase64);
    if (_kind == 0) return _translation && _translation->renderImage ? fromBase64(*_translation->renderImage) : QPixmap();
    return QPixmap::fromImage(plainBackground());
}

void BookSurePage::setView(int view) {
    _view = view == 1 ? 1 : 0;
    _rebuild();
}

void BookSurePage::_rebuild() {
    const QPixmap shown = _shownPicture();
    // Before the first layout the centre may have next to no size; the minimum of 100 keeps the
    // scaling sensible until resizeEvent() rebuilds with the real one.
    const QSize area(std::max(100, _centre->width()), std::max(100, _centre->height()));
    _picture->setPixmap(shown.isNull() ? QPixmap() : shown.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The bottom bar, made anew.
    // The button being tapped may be the one reporting right now: the old ones go later.
    delete _bottom->layout();
    // Deleting the layout left its widgets alive as children of the bar, so they are collected
    // here.
    for (QWidget* old : _bottom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        // The old widgets live on until the event loop runs; without their names, a lookup by
        // object name finds the new button and not the dying one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    auto* row = new QHBoxLayout(_bottom);
    row->setContentsMargins(12, 20, 12, 20);
    const QColor primary = ThemeColor::colorPrimary.value();
    auto thumb = [&](int view, const QString& name, const QString& label, const QPixmap& picture, bool white) {
        auto* b = new QPushButton(_bottom);
        b->setObjectName(name);
        b->setFixedSize(56, 76);
        b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        auto* l = new QVBoxLayout(b);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        auto* box = new QLabel(b);
        box->setFixedSize(56, 56);
        box->setAlignment(Qt::AlignCenter);
        box->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        const bool selected = _view == view;
        box->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 5px; border: 3px solid %2; color: black; }")
                               .arg(white ? QStringLiteral("white") : QStringLiteral("#222"),
                                    selected ? primary.name() : QStringLiteral("transparent")));
        if (!picture.isNull()) {
            // 50 × 50 inside the 3-point frame, corners rounded.
            QPixmap rounded(50, 50);
            rounded.fill(Qt::transparent);
            QPainter p(&rounded);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, 50, 50), 5, 5);
            p.setClipPath(clip);
            // The picture covers the square and the excess is cut at the right or bottom: 100 ×
            // 200 becomes 50 × 100, of which the upper half shows.
            p.drawPixmap(0, 0, picture.scaled(50, 50, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            p.end();
            box->setPixmap(rounded);
        } else if (white) {
            box->setText(label);
        }
        auto* caption = new QLabel(white ? QString() : label, b);
        caption->setAlignment(Qt::AlignCenter);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        caption->setStyleSheet(QStringLiteral("color: white; font-size: 12px; background: transparent;"));
        l->addWidget(box, 0, Qt::AlignHCenter);
        l->addWidget(caption);
        connect(b, &QPushButton::clicked, this, [this, view] { setView(view); });
        row->addWidget(b);
    };
    auto round = [&](const QString& label, const QString& name, int side, const QColor& color) {
        auto* b = new QPushButton(label, _bottom);
        b->setObjectName(name);
        b->setFixedSize(side, side);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px; font-size: %3px; }")
                             .arg(color.name())
                             .arg(side / 2)
                             .arg(side > 60 ? 18 : 14));
        return b;
    };
    row->addStretch(1);
    thumb(0, QStringLiteral("bookSureOriginal"), QStringLiteral("原图"), fromBase64(_imageBase64), false);
    if (_kind != 0) {
        row->addStretch(1);
        thumb(1, QStringLiteral("bookSureText"), QStringLiteral("文本"), QPixmap(), true);
    } else if (_translation) {
        row->addStretch(1);
        thumb(1, QStringLiteral("bookSureTranslated"), QStringLiteral("译图"),
              fromBase64(_translation->renderImage.value_or(QString())), false);
    }
    // A failed translation leaves _translation empty, so the button comes back for another try; a
    // successful one puts the translated thumbnail in its place.
    if (_kind == 0 && !_translation) {
        row->addStretch(1);
        QPushButton* translate = round(QStringLiteral("翻译"), QStringLiteral("bookSureTranslate"), 49, QColor(0x44, 0x44, 0x44));
        connect(translate, &QPushButton::clicked, this, [this] {
            if (!_loading) platform::fireAndForget(startTransTarget(), "book translation");
        });
        row->addWidget(translate);
    }
    row->addStretch(1);
    QPushButton* save = round(QStringLiteral("保存"), QStringLiteral("bookSureSave"), 70, primary);
    connect(save, &QPushButton::clicked, this, [this] {
        if (_loading) return;
        // The page goes in as a parameter because a coroutine copies its parameters into its
        // frame, while captures would die with the temporary lambda. The wrapper also drops the
        // bool of saveWork().
        platform::fireAndForget([](QPointer<BookSurePage> self) -> QCoro::Task<> {
            if (self) co_await self->saveWork();
        }(this), "book save");
    });
    row->addWidget(save);
    row->addStretch(1);

    _spinner->setVisible(_loading);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _spinner->raise();
    _layoutOverlay();
}

void BookSurePage::_layoutOverlay() {
    // The overlay keeps nothing of its own: a new one from the model after each change. The old
    // one may be the one reporting right now, so it goes once control is back in the event loop.
    if (_overlay) {
        _overlay->hide();
        _overlay->deleteLater();
        _overlay = nullptr;
    }
    if (_kind == 0) return;
    QPointer<BookSurePage> self(this);
    // Built from the strings in the model, so a position stored by dropText() is where the new
    // overlay appears.
    _overlay = new ai_publish::TextContent(
        number(_textModel.x, 12), number(_textModel.y, topInset() + 84), _textModel,
        [self](const QPointF& global) {
            if (self) self->dropText(self->mapFromGlobal(global));
        },
        [self](const TextModel& edited) {
            if (self) self->restyleText(edited);
        },
        ai_publish::TextVariant::Camera, this);
    _overlay->setObjectName(QStringLiteral("bookSureOverlay"));
    _overlay->setVisible(!_overlay->isEmpty());
    _overlay->raise();
}

void BookSurePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _rebuild();
}

void BookSurePage::dropText(const QPointF& position) {
    _textModel.x = QString::number(position.x());
    // The text cannot be dropped under the navigation bar: with a top inset of 24, a drop at y =
    // 10 is stored as 88.
    _textModel.y = QString::number(std::max(position.y(), double(topInset() + 64)));
    _rebuild();
}

void BookSurePage::restyleText(const TextModel& edited) {
    _textModel = edited;
    _rebuild();
}

QCoro::Task<> BookSurePage::startTransTarget() {
    if (_loading || _kind != 0) co_return;
    QPointer<BookSurePage> self(this);
    // Set before the first await, so a second call returns at the guard above; the rebuild then
    // shows the spinner.
    _loading = true;
    _rebuild();
    std::optional<YouDaoModel> result;
    try {
        result = co_await ImageTransUtil::startTran(_imageBase64);
    } catch (const std::exception& e) {
        platform::logLine(QStringLiteral("Translation failed: ") + QString::fromUtf8(e.what()));
    }
    // A thrown error and an empty result both arrive here without a value and share the toast
    // below.
    if (!self) co_return;
    _loading = false;
    if (result) {
        _translation = std::move(result);
        _view = 1;
    } else {
        platform::DialogService::instance().toast(QStringLiteral("翻译失败"));
    }
    _rebuild();
}

// Builds the body for sure() and settles which files go with it. Kind 2 takes the edited text and
// the photo, kind 1 the text over either the plain background or the photo, and kind 0 the
// translation or, without one, freshly recognised text. Returns nullopt when the page has gone or
// nothing was recognised; _file and _tranImage are then left untouched.
QCoro::Task<std::optional<ApiPublishWorkBody>> BookSurePage::prepareWork() {
    QPointer<BookSurePage> self(this);
    auto& dialogs = platform::DialogService::instance();
    ApiPublishWorkBody body = PublishHelper::commonBody();
    // The photo is optional: it counts only if it can be opened now, and otherwise `file` stays
    // empty.
    const bool readable = _photo && !_photo->isEmpty() && QFile(*_photo).open(QIODevice::ReadOnly);
    QString file;
    if (_kind == 2) {
        // What the pupil confirmed in the overlay, not what came in.
        applyOverlay(body, _textModel, 2);
        if (readable) file = *_photo;
    } else if (_kind == 1) {
        // The view on screen decides: in the text view just the background's name is sent and no
        // file.
        if (_view == 1) body.photoFileName = kPlainBackgroundFile;
        else if (readable) file = *_photo;
        applyOverlay(body, _textModel, 1);
    } else {
        if (!_translation) {
            dialogs.showLoading();
            const std::optional<QString> lines = co_await ImageTransUtil::ocrTran(_imageBase64);
            // Comes before the test of `self`, so the loading sign goes away even if the page has
            // closed.
            dialogs.dismissLoading();
            if (!self) co_return std::nullopt;
            const QString text = lines ? Utils::process(lines->split(QLatin1Char('\n'))) : QString();
            if (text.trimmed().isEmpty()) {
                // A failed recognition is no page text to publish: the page stays.
                dialogs.toast(QStringLiteral("识别失败，请重试"));
                co_return std::nullopt;
            }
            body.wenAn = text;
        } else {
            PublishSurePage::applyTranslation(body, *_translation);
        }
        if (readable) file = *_photo;
        else platform::logLine(QStringLiteral("Failed to load file: ") + _photo.value_or(QString()));
    }
    // The translated picture goes as a private scratch file, removed with the page.
    _tranImage.reset();
    if (_kind == 0 && _translation && _translation->renderImage) {
        const QByteArray bytes = QByteArray::fromBase64(_translation->renderImage->toLatin1());
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(cache);
        auto scratch = std::make_unique<QTemporaryFile>(cache + QStringLiteral("/book-tran-XXXXXX.png"));
        // A partly written picture must not be published, so the file is kept only when every byte
        // was written and flushed. On failure the scratch object removes its file and _tranImage
        // stays null.
        if (!bytes.isEmpty() && scratch->open() && scratch->write(bytes) == bytes.size() && scratch->flush()) {
            // close() leaves the file on disk under its name; it is deleted with the
            // QTemporaryFile object, which _tranImage therefore has to hold.
            scratch->close();
            _tranImage = std::move(scratch);
        } else {
            platform::logLine(QStringLiteral("The translated picture could not be written"));
        }
    }
    _file = file;
    co_return body;
}

// Prepares the work and opens the category chooser; true means that the chooser was opened, not
// that anything was published. That happens in sure(), once a category has been picked.
QCoro::Task<bool> BookSurePage::saveWork() {
    if (_loading || _busy) co_return false;
    QPointer<BookSurePage> self(this);
    _busy = true;
    const std::optional<ApiPublishWorkBody> body = co_await prepareWork();
    if (!self) co_return false;
    // Released before the result is looked at, so the user can save again after a failed
    // recognition, and because sure() refuses to run while it is set.
    _busy = false;
    if (!body) co_return false;
    CateWidget::Options options;  // no voice, no text, no preselected category
    CateWidget::open(options,
                     [self, work = *body](const QString& categoryPath, const QString& detailName, std::optional<VoiceEntry>) {
                         if (!self) return;
                         platform::fireAndForget([](QPointer<BookSurePage> page, ApiPublishWorkBody b, QString path,
                                                    QString name) -> QCoro::Task<> {
                             if (page) co_await page->sure(std::move(b), path, name);
                         }(self, work, categoryPath, detailName), "book publish");
                     },
                     true);
    co_return true;
}

// Publishes the prepared body under the chosen category and returns whether that succeeded, even
// if the page closed in the meantime.
QCoro::Task<bool> BookSurePage::sure(ApiPublishWorkBody body, QString categoryPath, QString detailName) {
    if (_busy) co_return false;
    QPointer<BookSurePage> self(this);
    auto& dialogs = platform::DialogService::instance();
    body.myWorkCategory = categoryPath;
    // Both paths are copied before the await, so publishing does not read members of a page that
    // may be gone.
    const QString file = _file;
    const QString tranImage = _tranImage ? _tranImage->fileName() : QString();
    _busy = true;
    dialogs.showLoading();
    const PublishHelper::Result result = co_await PublishHelper::publish(body, file, tranImage);
    if (self) {
        _busy = false;
        // The work list opens only from a page that still exists; after a failure the page stays
        // and can be saved again.
        if (result.ok()) PublishHelper::openWorkList(detailName, categoryPath);
    }
    // Outside the test of `self`, because the loading sign belongs to the dialog service and would
    // outlast a closed page.
    dialogs.dismissLoading();
    co_return result.ok();
}
