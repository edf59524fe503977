#pragma once
// Small views shared by the tutor's screens: the one place an answer text becomes a view,
// a small spinner and a tinted icon button.
#include <QColor>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "app_export.h"
#include "generated/l10n.h"

// The localised text of `accessor`, or `chinese` before any texts were loaded.
APP_EXPORT QString chatText(QString (S::*accessor)() const, const QString& chinese);

// An answer (or question) text drawn as the chat bubbles and the ask-AI dialog show it: the
// text in `fontSize` pixels and `textColor` on `background`, wrapped, selectable.
APP_EXPORT QWidget* buildAnswerView(const QString& text, double fontSize, const QColor& background, const QColor& textColor,
                                    QWidget* parent = nullptr);

// A small turning arc.
class APP_EXPORT SmallSpinner : public QWidget {
    Q_OBJECT
public:
    SmallSpinner(int size, const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    QTimer _timer;
    int _angle = 0;
};

// A flat button showing an SVG icon of `iconSize` pixels, tinted with `color` (an invalid
// colour keeps the picture's own colours).
APP_EXPORT QPushButton* makeIconButton(const QString& assetPath, int iconSize, const QColor& color,
                                       const QString& objectName, QWidget* parent = nullptr);
// The wide, 44 high button in the primary colour with white text.
APP_EXPORT void stylePrimaryButton(QPushButton* button);
// A flat button showing the playing-sound animation, `animationSize` pixels square.
APP_EXPORT QPushButton* makeSoundButton(int animationSize, const QString& objectName, QWidget* parent = nullptr);
// Re-tints an icon button made by makeIconButton.
APP_EXPORT void tintIconButton(QPushButton* button, const QString& assetPath, int iconSize, const QColor& color);
