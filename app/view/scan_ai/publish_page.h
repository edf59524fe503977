#pragma once
// The publish-confirm page: the last look at what the photo choose page made of a photo, either
// the AI's answer (edited here) or the photo with an image translation. "下一步" fills the work,
// asks for its category (and voice) in the category sheet, publishes it, has the server make the
// voice when one was chosen and opens the category's work list.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"
#include "config/app_config.h"
#include "models/api_publish_work_body.h"
#include "models/chat_channel.h"
#include "models/text_model.h"
#include "models/you_dao_model.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QHBoxLayout;
class QTemporaryFile;

enum class PublishPageMode { textEditor, imageTranslation };
APP_EXPORT QString publishPageModeToString(PublishPageMode mode);

class APP_EXPORT PublishSurePage : public QWidget {
    Q_OBJECT
public:
    // The hint the keep-the-photo option starts the editor with.
    static const QString kDescriptionHint;

    PublishSurePage(QString imageBase64, QString photo, QString text, PublishPageMode mode, QString categoryName,
                    QString optionType, ChatChannel channel, QWidget* parent = nullptr);
    ~PublishSurePage() override;

    // The text a work goes out with: the untouched hint becomes "文案为空".
    static QString workText(const QString& edited);
    // WenAn and WenAnTran from the translation's regions (each joined by "\n", "\r" made blanks, trimmed).
    static void applyTranslation(ApiPublishWorkBody& body, const YouDaoModel& translation);

    QString text() const { return _textModel.title.value_or(QString()); }
    void setText(const QString& text);
    int selectedCard() const { return _selectedCard; }
    void selectCard(int index);
    bool isBusy() const { return _isBusy; }
    bool hasTranslation() const { return _translation.has_value(); }
    // True while the editor shows the rendered text (a formula) rather than the field.
    bool showsRendered() const;
    QPlainTextEdit* editor() const { return _editor; }
    // How long the main content takes to fade from one view to the other.
    static constexpr int kCrossFadeMs = 300;
    // The fading picture of the view that was shown before, while it fades (else null).
    QWidget* fadingContent() const { return _fade; }

    // "翻译".
    QCoro::Task<> startTransTarget();
    // "下一步": fills the work and opens the category sheet; false when it did not get that far.
    QCoro::Task<bool> saveWork();
    // Publishes `body` into `categoryPath`, makes the voice when one was chosen, opens the work list.
    QCoro::Task<bool> sure(ApiPublishWorkBody body, QString categoryPath, QString detailName, std::optional<VoiceEntry> voice);

private:
    void _rebuild();
    void _back();
    void _crossFade();

    QString _imageBase64;
    QString _photo;
    PublishPageMode _mode;
    QString _categoryName;
    QString _optionType;
    ChatChannel _channel;

    bool _isBusy = false;
    std::optional<YouDaoModel> _translation;
    int _selectedCard = 0;
    TextModel _textModel;
    QTimer _debounceTimer;
    std::unique_ptr<QTemporaryFile> _tranImage;  // the translated picture as sent, removed with the page

    QStackedWidget* _main = nullptr;
    QLabel* _image = nullptr;
    QWidget* _editorPanel = nullptr;
    QPlainTextEdit* _editor = nullptr;
    QWidget* _rendered = nullptr;
    QWidget* _bottom = nullptr;
    QWidget* _busyOverlay = nullptr;
    int _shownContent = -1;  // 0 photo, 1 editor, 2 translated picture
    QPointer<QWidget> _fade;
};
