#pragma once
// The input bar of an AI conversation: an optional picture (thumbnail with a remove badge),
// the picture button, and either the voice row (keyboard switch and "点击说话") or the text
// row (microphone switch, a field of one to three lines, send). It hands the question to
// its owner through the send callback and sends nothing itself.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_export.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class RecordWidget;

class APP_EXPORT AiChatBottom : public QWidget {
    Q_OBJECT
public:
    using Send = std::function<void(const QString& text, const std::optional<QString>& image)>;

    explicit AiChatBottom(Send onSend, std::optional<QString> initialImage = std::nullopt, QWidget* parent = nullptr);
    ~AiChatBottom() override;

    static constexpr int kSwitchMs = 300;
    static constexpr int kLongestSide = 1024;
    static constexpr int kJpegQuality = 80;

    bool voiceMode() const { return _voiceMode; }
    void setVoiceMode(bool voice);
    std::optional<QString> pickedImage() const { return _pickedImage; }
    void setPickedImage(std::optional<QString> image);
    QPlainTextEdit* field() const { return _field; }
    // The voice sheet while it is open.
    RecordWidget* recordSheet() const;

    void _sendMessage();
    QCoro::Task<> _pickImage();
    void showRecordDialog();

    // `path` read with its orientation applied, scaled so that its longest side is at most
    // 1024 pixels, written as a JPEG (quality 80) under a new name in `folder`. Runs on a
    // worker thread. None (and the reason logged) when the picture cannot be read or written.
    static QCoro::Task<std::optional<QString>> scalePicture(QString path, QString folder);
    // The private folder picked pictures are kept in while the bar lives.
    static QString pictureFolder();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* inittextInputWidget();
    QWidget* initvoiceInputWidget();
    void _fitField();
    void _applyTheme();
    void _showThumbnail();
    void _forget(const QString& path);

    Send _onSend;
    bool _voiceMode = true;
    std::optional<QString> _pickedImage;
    QStringList _scratch;  // pictures this bar wrote; removed with it

    QWidget* _thumbnail = nullptr;
    QLabel* _thumbnailPicture = nullptr;
    QStackedWidget* _rows = nullptr;
    QWidget* _voiceRow = nullptr;
    QWidget* _textRow = nullptr;
    QPlainTextEdit* _field = nullptr;
    QPushButton* _pick = nullptr;
    QPushButton* _keyboard = nullptr;
    QPushButton* _speak = nullptr;
    QPushButton* _mic = nullptr;
    QPushButton* _send = nullptr;
    QPointer<RecordWidget> _record;
};
