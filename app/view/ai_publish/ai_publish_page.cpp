/*
 * Shows one picture with a movable text over it and lets the result be saved or published. A
 * finished picture enters through newPicture(), which stores its file and words; _placeText() then
 * computes a start position and _layoutOverlay() builds the text widget. Later drags and edits
 * come back through callbacks that change _content and build the overlay anew, so _content is the
 * one source for what is shown and sent. publish() and save() are coroutines that start from
 * _photo and do nothing but show a toast without it. Work that is put off or awaited holds a
 * QPointer, because the page may close in the meantime.
 */
#include "view/ai_publish/ai_publish_page.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "config/theme_store.h"
#include "generated/l10n.h"
#include "platform/async/async.h"
#include "platform/dialog/dialog_service.h"
#include "platform/log/log.h"
#include "platform/navigator/navigator.h"
#include "tools/publish_helper.h"
#include "utils/utils.h"
#include "view/ai_publish/ai_image_dialog.h"
#include "view/ai_publish/text_content.h"
#include "widget/svg_icon_button.h"

namespace {

const QString kNoPicture = QStringLiteral("图片不能为空");

// Falls back when the text is absent or does not parse: "12.5" gives 12.5, while "abc" or no value
// gives the fallback. With no value `ok` simply stays false.
double number(const std::optional<QString>& text, double fallback) {
    bool ok = false;
    const double v = text ? text->toDouble(&ok) : 0;
    return ok ? v : fallback;
}

// The picture scaled to cover the whole area.
class CoverPicture : public QWidget {
public:
    using QWidget::QWidget;
    void setPicture(const QImage& image) {
        _image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Without a picture nothing is painted and the black of the page shows.
        if (_image.isNull()) return;
        // A 1000x1000 picture in a 400x800 area is scaled to 800x800 and drawn at x = (400 - 800)
        // / 2 = -200, so both sides lose the same amount.
        const QSize s = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), _image);
    }

private:
    QImage _image;
};

}  // namespace

// Builds the widgets that stay for the life of the page. The text overlay is not among them:
// resizeEvent() creates the first one and also gives the picture area and the menu their places.
AiPublishPage::AiPublishPage(QStringList categoryPath, QWidget* parent) : QWidget(parent), _categoryPath(std::move(categoryPath)) {
    setObjectName(QStringLiteral("aiPublishPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#aiPublishPage { background: black; }"));
    _content.color = QStringLiteral("#ffffff");
    _content.fontSize = 28;

    // Created before the close button and the menu, so those lie above it in the stacking order.
    _pictureArea = new CoverPicture(this);

    auto* close = new SvgIconButton(QStringLiteral("assets/images/icons/close.svg"), 28, Qt::white, this);
    close->setObjectName(QStringLiteral("aiPublishClose"));
    close->move(12, 5);
    connect(close, &QToolButton::clicked, this, [this] {
        if (auto* nav = platform::Navigator::of(this)) nav->popPage(this);
    });

    const QColor primary = ThemeColor::colorPrimary.value();
    auto* menu = new QWidget(this);
    menu->setObjectName(QStringLiteral("aiPublishMenu"));
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Captures by reference, which holds only because it is called inside this constructor.
    auto round = [&](const QString& label, const QString& name) {
        auto* b = new QPushButton(label, menu);
        b->setObjectName(name);
        b->setFixedSize(44, 44);
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,230); color: %1; border: none; border-radius: 22px;"
                                        " font-weight: bold; }").arg(primary.name()));
        column->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    QPushButton* ai = round(QStringLiteral("AI"), QStringLiteral("aiPublishAi"));
    QPushButton* saveButton = round(QStringLiteral("保存"), QStringLiteral("aiPublishSave"));
    column->addSpacing(4);
    auto* publishButton = new QPushButton(S::hasCurrent() ? S::current().publish_fabu() : QStringLiteral("发布"), menu);
    publishButton->setObjectName(QStringLiteral("aiPublishPublish"));
    publishButton->setFixedSize(80, 44);
    publishButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 22px; font-size: 18px; }")
                                     .arg(ThemeColor::colorSecondary.value().name()));
    column->addWidget(publishButton);
    connect(ai, &QPushButton::clicked, this, [this] { _openDialog(true); });
    // The page travels as a parameter, not a capture: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda as soon as save() first suspends.
    connect(saveButton, &QPushButton::clicked, this, [this] { platform::fireAndForget([](QPointer<AiPublishPage> self) -> QCoro::Task<> {
        if (self) co_await self->save();
    }(this), "AI picture save"); });
    connect(publishButton, &QPushButton::clicked, this, [this] { platform::fireAndForget(publish(), "AI publish"); });
    menu->adjustSize();

    // The first dialog opens once the page is up; without a picture its Cancel leaves the page.
    QPointer<AiPublishPage> self(this);
    platform::runLater(this, 0, [self] {
        if (self) self->_openDialog(false);
    });
}

AiPublishPage::~AiPublishPage() = default;

// The dialog may deliver its picture after the page is gone, so the callback checks a QPointer
// first. hasPicture() is read at opening time and decides whether Cancel also closes the page.
void AiPublishPage::_openDialog(bool dismissible) {
    QPointer<AiPublishPage> self(this);
    AiImageDialog::open(
        [self](AiImgStore::Picture picture, const QString& description) {
            if (self) self->newPicture(std::move(picture), description);
        },
        hasPicture(), this, dismissible);
}

void AiPublishPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _pictureArea->setGeometry(rect());
    // The menu is looked up by its object name because the page keeps no pointer to it. Renaming
    // it in the constructor alone would leave it unplaced. On a page 400 wide the 80 wide menu
    // goes to x = 400 - 80 - 10 = 310.
    if (auto* menu = findChild<QWidget*>(QStringLiteral("aiPublishMenu"))) {
        menu->adjustSize();
        menu->move(width() - menu->width() - 10, height() - menu->height() - 10);
        menu->raise();
    }
    // The overlay limits its width by the window's size, so a new size needs a new overlay.
    _layoutOverlay();
}

// Replaces picture and words together. The words are copied into _content before the placing is
// put off, so the later call does not depend on the `description` reference.
void AiPublishPage::newPicture(AiImgStore::Picture picture, const QString& description) {
    _wenan = description;
    _content.title = description;
    _photo = std::move(picture.file);  // the previous scratch picture goes with its handle
    // The pixels are loaded into memory here; the file itself is kept for publish(). Without a
    // file the null image empties the area.
    static_cast<CoverPicture*>(_pictureArea)->setPicture(QImage(_photo ? _photo->fileName() : QString()));
    QPointer<AiPublishPage> self(this);
    platform::runLater(this, 0, [self] {
        if (self) self->_placeText();
    });
}

// Centres the text across the page and sets it 210 above the bottom, but never higher than 150. On
// a page 800 high, a text of 100 goes to 490; one of 500 would go to 90 and is put at 150. This
// overwrites a position the pupil had dragged to.
void AiPublishPage::_placeText() {
    const QString text = _content.title.value_or(QString());
    const double fontSize = double(_content.fontSize.value_or(28));
    const QSizeF size = Utils::getContentSize(Utils::fromColorString(_content.color), text, fontSize, width() - 24);
    double top = height() - size.height() - 210;
    if (top < 150) top = 150;
    const double left = (width() - size.width()) / 2;
    _content.x = QString::number(left);
    _content.y = QString::number(top);
    _layoutOverlay();
}

void AiPublishPage::_layoutOverlay() {
    // The overlay keeps nothing: a new one from the current model each time. The old one may be
    // the one reporting right now, so it goes once control is back in the event loop.
    if (_overlay) {
        // Hidden at once because deletion waits for the event loop; otherwise the old and the new
        // text would show together for a moment.
        _overlay->hide();
        _overlay->deleteLater();
    }
    TextModel shown = _content;
    // Only the copy loses its words, which makes the overlay empty and invisible; _content keeps
    // them.
    if (!hasPicture()) shown.title.reset();
    QPointer<AiPublishPage> self(this);
    // The parent is the picture area, so the text is part of what save() grabs and stays below the
    // buttons. The callbacks can outlive the page and check for it.
    _overlay = new ai_publish::TextContent(
        number(_content.x, 12), number(_content.y, 400), shown,
        [self](const QPointF& global) {
            if (self) self->dropText(self->_pictureArea->mapFromGlobal(global));
        },
        [self](const TextModel& edited) {
            if (self) self->restyleText(edited);
        },
        ai_publish::TextVariant::AiImage, _pictureArea);
    _overlay->setObjectName(QStringLiteral("aiPublishText"));
    // A child added to a parent already on screen stays hidden until it is shown explicitly.
    _overlay->setVisible(!_overlay->isEmpty());
    _overlay->raise();
}

// A drop above the top edge is brought back to 80: y = -5 is stored as "80", while 0 stays "0".
void AiPublishPage::dropText(const QPointF& position) {
    _content.x = QString::number(position.x());
    _content.y = QString::number(position.y() < 0 ? 80 : position.y());
    _layoutOverlay();
}

// Takes over words, size and colour only, so the text keeps its position; _wenan also keeps the
// description first submitted.
void AiPublishPage::restyleText(const TextModel& edited) {
    _content.title = edited.title;
    _content.fontSize = edited.fontSize;
    _content.color = edited.color;
    _layoutOverlay();
}

ApiPublishWorkBody AiPublishPage::publishBody(const TextModel& content, const QStringList& categoryPath, QSize screen) {
    ApiPublishWorkBody body = PublishHelper::commonBody();
    QString text = content.title.value_or(QString());
    // Done before trimming, so a carriage return at either end disappears altogether.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    body.wenAn = text.trimmed();
    const double x = number(content.x, 30), y = number(content.y, 80);
    const bool measured = screen.width() > 0 && screen.height() > 0;
    // A corner at 100, 400 on a 400x800 screen becomes 0.25 and 0.5.
    body.articleX = measured ? x / screen.width() : x;
    body.articleY = measured ? y / screen.height() : y;
    body.fontSize = content.fontSize;
    body.fontColour = content.color;
    PublishHelper::setCategory(body, categoryPath);
    return body;
}

QCoro::Task<> AiPublishPage::publish() {
    QPointer<AiPublishPage> self(this);
    auto& dialogs = platform::DialogService::instance();
    if (_busy) co_return;
    if (!_photo) {
        dialogs.toast(kNoPicture);
        co_return;
    }
    platform::Navigator* nav = platform::Navigator::of(this);
    const QSize screen = nav ? nav->size() : size();
    // Position, words and style are fixed here; edits made while the form is being sent do not
    // reach it.
    const ApiPublishWorkBody body = publishBody(_content, _categoryPath, screen);
    const std::shared_ptr<QTemporaryFile> photo = _photo;  // kept until the form is sent
    _busy = true;
    dialogs.showLoading();
    const PublishHelper::Result result = co_await PublishHelper::publish(body, photo->fileName());
    // Comes before the check on the page, so the loading display goes away even if the page has
    // closed meanwhile.
    dialogs.dismissLoading();
    if (!self) co_return;
    _busy = false;
    // After a failure the page stays with its picture, and as _busy is already cleared publish()
    // can run again.
    if (!result.ok()) co_return;
    platform::runLater(this, 500, [self] {
        if (!self) return;
        if (auto* n = platform::Navigator::of(self)) n->popPage(self, QStringLiteral("1"));
    });
}

QCoro::Task<QString> AiPublishPage::save() {
    QPointer<AiPublishPage> self(this);
    auto& dialogs = platform::DialogService::instance();
    if (!_photo) {
        dialogs.toast(kNoPicture);
        co_return QString();
    }
    // The picture with its text as the pupil sees it; encoding and writing run on a worker.
    const QImage shot = _pictureArea->grab().toImage();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The worker gets its own copies of image and folder and touches no widget, so the page may
    // close while it writes. An empty string reports failure at each step.
    QFuture<QString> written = QtConcurrent::run([shot, folder]() -> QString {
        if (!QDir().mkpath(folder)) return QString();
        QTemporaryFile file(folder + QStringLiteral("/ferrolux-ai-%1-XXXXXX.png").arg(QDateTime::currentMSecsSinceEpoch()));
        // Without this the finished picture would be deleted when `file` goes out of scope.
        file.setAutoRemove(false);
        if (!file.open()) return QString();
        if (!shot.save(&file, "PNG")) {
            // With automatic removal off, a partly written file has to be removed by hand.
            file.remove();
            return QString();
        }
        // Temporary files are created readable by their owner only; this lets other programs read
        // the picture.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        return file.fileName();
    });
    const QString path = co_await written;
    // The file exists even if the page does not, so the path is still returned, just without a
    // toast.
    if (!self) co_return path;
    dialogs.toast(path.isEmpty() ? QStringLiteral("保存失败") : QStringLiteral("已保存到相册"));
    co_return path;
}
