#pragma once
// The book-confirm page, the last step of the camera road (and the reader's way to publish a
// quoted work again): a photographed page with the text read from it. Kind 0 (audio textbook)
// shows the photo or its translated picture; kinds 1 (text over picture) and 2 (solved) lay the
// text, which the pupil may move and restyle, over the photo or a plain background. "保存"
// files the work under a category and publishes it; the work list of that category follows.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "models/api_publish_work_body.h"
#include "models/text_model.h"
#include "models/you_dao_model.h"
#include "view/ai_publish/text_content.h"

class QLabel;
class QTemporaryFile;

class APP_EXPORT BookSurePage : public QWidget {
    Q_OBJECT
public:
    // The server's own plain background, named instead of uploading ours.
    static const QString kPlainBackgroundFile;

    // `photo`: the picture as a file for the upload (none when the opener has no picture).
    BookSurePage(QString imageBase64, std::optional<QString> photo, QString from, QString to, QString text, int kind,
                 QWidget* parent = nullptr);
    ~BookSurePage() override;

    // The plain background shown as the second view of kinds 1 and 2: 720 × 1280, one very light grey.
    static QImage plainBackground();
    // The first form fields from the overlay of kinds 1 and 2: kind 1 its text, colour, size and
    // position; kind 2 only its text, each line passed through the same clean-up as recognised text.
    static void applyOverlay(ApiPublishWorkBody& body, const TextModel& model, int kind);

    int kind() const { return _kind; }
    int view() const { return _view; }
    void setView(int view);
    bool isLoading() const { return _loading; }
    bool hasTranslation() const { return _translation.has_value(); }
    QString text() const { return _text; }
    TextModel textModel() const { return _textModel; }
    // The height of the screen's top inset (none on a desktop window).
    int topInset() const { return 0; }
    ai_publish::TextContent* overlay() const { return _overlay; }

    // The overlay was dropped with its top-left corner at `position` (page coordinates).
    void dropText(const QPointF& position);
    // The text, size and colour the pupil confirmed in the text settings sheet.
    void restyleText(const TextModel& edited);

    // "翻译" (kind 0).
    QCoro::Task<> startTransTarget();
    // The work as "保存" sends it, with its upload files kept by the page; none when there is
    // nothing to publish (a failed recognition says so and the page stays).
    QCoro::Task<std::optional<ApiPublishWorkBody>> prepareWork();
    // "保存": prepares the work and opens the category sheet; false when it did not get that far.
    QCoro::Task<bool> saveWork();
    // Publishes `body` into `categoryPath` and opens that category's work list; false when the
    // work was not published (the page stays as it was).
    QCoro::Task<bool> sure(ApiPublishWorkBody body, QString categoryPath, QString detailName);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _start();
    void _rebuild();
    void _layoutOverlay();
    QWidget* _initNav();
    QWidget* _initBottom();
    QPixmap _shownPicture() const;

    QString _imageBase64;
    std::optional<QString> _photo;
    QString _from = QStringLiteral("zh-CHS");
    QString _to = QStringLiteral("en");
    QString _fromArgument;
    QString _toArgument;
    QString _text;
    int _kind;

    bool _loading = false;
    std::optional<YouDaoModel> _translation;
    int _view = 0;
    TextModel _textModel;
    bool _busy = false;  // a save or publish is under way

    QString _file;                                // File of the prepared work ("" for none)
    std::unique_ptr<QTemporaryFile> _tranImage;   // FileTran, removed with the page

    QLabel* _picture = nullptr;
    QWidget* _centre = nullptr;
    QWidget* _bottom = nullptr;
    QWidget* _spinner = nullptr;
    QPointer<ai_publish::TextContent> _overlay;
};
