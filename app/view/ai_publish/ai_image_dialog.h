#pragma once
// The AI image dialog: the pupil describes a picture, the text-to-image service draws it, and
// the dialog hands the finished picture with the description that was submitted to its opener.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "store/ai_publish/ai_img.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class APP_EXPORT AiImageDialog : public QWidget {
    Q_OBJECT
public:
    using ImageCallback = std::function<void(AiImgStore::Picture picture, const QString& description)>;
    static const QStringList& samples();

    // `opener`: the page that opened the dialog; Cancel closes it too while it has no picture.
    AiImageDialog(ImageCallback callback, bool hasPicture, QWidget* opener, QWidget* parent = nullptr);

    // Shows the dialog in the middle of the screen; `dismissible` lets a tap outside close it.
    static AiImageDialog* open(ImageCallback callback, bool hasPicture, QWidget* opener, bool dismissible);

    AiImgStore* store() const { return _store; }
    QPlainTextEdit* field() const { return _field; }
    bool generating() const { return _generating; }
    void _generate();
    void _cancel();

private:
    void _setGenerating(bool on);

    ImageCallback _callback;
    bool _hasPicture;
    QPointer<QWidget> _opener;
    AiImgStore* _store;
    QPlainTextEdit* _field = nullptr;
    QWidget* _progress = nullptr;
    bool _generating = false;
    QString _submitted;
};
