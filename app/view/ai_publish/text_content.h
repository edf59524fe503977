#pragma once
// The text overlay over a photo: draws a TextModel's words in the pupil's font, reports where
// it was dragged to and, on a tap, opens the text settings sheet. It keeps no state of its own:
// the page owns the model and the position and builds a new overlay after each report.
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "models/text_model.h"
#include "view/ai_publish/setting_text.h"

class FontText;
class QLabel;
class QMouseEvent;

namespace ai_publish {

class APP_EXPORT TextContent : public QWidget {
    Q_OBJECT
public:
    // `onDragEnd` gets the global position of the text's top-left corner at release.
    using DragEnd = std::function<void(const QPointF&)>;

    TextContent(double left, double top, const TextModel& model, DragEnd onDragEnd, SettingText::Changed onChanged,
                TextVariant variant = TextVariant::AiImage, QWidget* parent = nullptr);
    ~TextContent() override;

    // The shadow under a text of `color`: black unless the colour is darker than a tenth of full luminance.
    static QColor shadowColor(const QColor& color);
    // Relative luminance (0 black … 1 white) of `color`.
    static double luminance(const QColor& color);

    bool isEmpty() const { return _empty; }
    FontText* text() const { return _text; }
    // The copy that follows the pointer while dragging (null when not dragging).
    QWidget* dragCopy() const { return _copy; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _startDrag();
    void _moveCopy(const QPointF& global);

    TextModel _model;
    DragEnd _onDragEnd;
    SettingText::Changed _onChanged;
    TextVariant _variant;
    bool _empty = true;
    FontText* _text = nullptr;
    QPointer<QWidget> _copy;
    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressGlobal;
    QPointF _grab;  // the grabbed point inside the overlay
    QElapsedTimer _held;
};

}  // namespace ai_publish
