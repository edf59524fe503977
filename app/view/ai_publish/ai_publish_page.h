#pragma once
// The AI publish page: a picture drawn from the pupil's description fills the screen with the
// description over it as a text the pupil can drag; it is saved as a picture or published into
// the category of the work list it was opened from, after which the page closes itself.
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/api_publish_work_body.h"
#include "models/text_model.h"
#include "store/ai_publish/ai_img.h"

namespace ai_publish {
class TextContent;
}

class APP_EXPORT AiPublishPage : public QWidget {
    Q_OBJECT
public:
    explicit AiPublishPage(QStringList categoryPath, QWidget* parent = nullptr);
    ~AiPublishPage() override;

    // The work's form: the text's edges as fractions of `screen` (the edges themselves when the
    // screen has no size), the description with carriage returns made blanks and trimmed.
    static ApiPublishWorkBody publishBody(const TextModel& content, const QStringList& categoryPath, QSize screen);

    TextModel currentContent() const { return _content; }
    QString wenan() const { return _wenan; }
    bool hasPicture() const { return _photo != nullptr; }
    // The text overlay as last built (a new one after every change).
    ai_publish::TextContent* overlay() const { return _overlay; }

    // The dialog's image callback.
    void newPicture(AiImgStore::Picture picture, const QString& description);
    // Drag end at `position` (the overlay's new top-left corner in the page).
    void dropText(const QPointF& position);
    // The text, size and colour confirmed in the text settings sheet.
    void restyleText(const TextModel& edited);
    QCoro::Task<> publish();
    // Saves the picture with its text as a PNG under the pictures folder; its path, or "".
    QCoro::Task<QString> save();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _placeText();
    void _layoutOverlay();
    void _openDialog(bool dismissible);

    QStringList _categoryPath;
    TextModel _content;
    QString _wenan;
    std::shared_ptr<QTemporaryFile> _photo;
    QWidget* _pictureArea = nullptr;
    ai_publish::TextContent* _overlay = nullptr;
    bool _busy = false;
};
