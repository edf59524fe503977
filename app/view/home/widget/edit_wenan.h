#pragma once
// The panel in which the pupil edits a work's text, font size and text colour. It edits a
// copy of the given settings and hands the copy to the save callback on "确定"; the caller
// saves the work and closes the panel on success.
#include <QString>
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "models/text_model.h"

class QCheckBox;
class QPlainTextEdit;
class QSlider;
class QPushButton;
namespace platform {
class ColorPicker;
}

class APP_EXPORT EditWenan : public QWidget {
    Q_OBJECT
public:
    using OnSave = std::function<void(TextModel)>;

    static constexpr int kMinFontSize = 18;
    static constexpr int kMaxFontSize = 60;

    EditWenan(const TextModel& model, bool isAudioBook, OnSave onSave, QWidget* parent = nullptr);
    void setOnSave(OnSave onSave) { _onSave = std::move(onSave); }

    const TextModel& editedModel() const { return _model; }
    // "Color(0x" + eight lower-case hexadecimal digits + ")".
    static QString colorText(const QColor& color);

    QPlainTextEdit* textField() const { return _field; }
    QCheckBox* skipAudioBox() const { return _skipBox; }
    QSlider* slider() const { return _slider; }
    platform::ColorPicker* colorPicker() const { return _picker; }
    QPushButton* sureButton() const { return _sure; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* clearButton() const { return _clear; }

    void sure();
    void cancel();
    void clearText();

private:
    TextModel _model;
    OnSave _onSave;
    bool _skipAudioUpdate = true;
    QPlainTextEdit* _field = nullptr;
    QCheckBox* _skipBox = nullptr;
    QSlider* _slider = nullptr;
    platform::ColorPicker* _picker = nullptr;
    QPushButton* _sure = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _clear = nullptr;
};
