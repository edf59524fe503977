#pragma once
// The text settings sheet: edits a working copy of a text's words, font size and colour; the
// caller's model is never touched, and only Confirm hands the copy back.
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "models/text_model.h"

class QPlainTextEdit;
class QSlider;
class QPushButton;
namespace platform {
class ColorPicker;
}

// The two looks of the text overlay and its sheet: over an AI picture, and over a camera photo
// (dragged only after a hold, height limited, a plainer field).
namespace ai_publish {

enum class TextVariant { AiImage, Camera };

class APP_EXPORT SettingText : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const TextModel&)>;

    SettingText(const TextModel& model, Changed onChanged, TextVariant variant = TextVariant::AiImage, QWidget* parent = nullptr);

    // Shows a new sheet for `model` at the bottom of the screen; returns it (the dialog service owns it).
    static SettingText* open(const TextModel& model, Changed onChanged, TextVariant variant = TextVariant::AiImage);

    TextModel working() const { return _working; }
    QPlainTextEdit* field() const { return _field; }
    QSlider* fontSlider() const { return _slider; }
    platform::ColorPicker* picker() const { return _picker; }
    QWidget* keyboardBar() const { return _keyboardBar; }

    void confirm();
    void cancel();
    // Empties the text ("清空文案").
    void clearText();
    // A font size from the slider; real numbers are truncated.
    void setFontSize(double size);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _close();

    Changed _onChanged;
    TextModel _working;
    QPlainTextEdit* _field = nullptr;
    QSlider* _slider = nullptr;
    platform::ColorPicker* _picker = nullptr;
    QWidget* _keyboardBar = nullptr;
};

}  // namespace ai_publish
