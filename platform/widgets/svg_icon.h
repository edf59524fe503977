#pragma once
// An SVG picture drawn at the widget's size, optionally tinted with one colour (for
// monochrome icons whose colour follows the theme).
#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>

#include "platform/export.h"

class QSvgRenderer;

namespace platform {

class FERROLUX_PLATFORM_EXPORT SvgIcon : public QWidget {
    Q_OBJECT
public:
    explicit SvgIcon(QWidget* parent = nullptr);
    SvgIcon(const QString& filePath, int size, QWidget* parent = nullptr);
    ~SvgIcon() override;

    bool load(const QString& filePath);
    bool isLoaded() const;
    QString filePath() const { return _path; }
    // An invalid colour draws the picture's own colours.
    void setColor(const QColor& color);
    QColor color() const { return _color; }
    void setIconSize(int size);

    // The picture at `size` pixels, tinted like the widget would draw it.
    static QPixmap render(const QString& filePath, const QSize& size, const QColor& color = QColor(), qreal ratio = 1.0);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QSvgRenderer> _renderer;
    QString _path;
    QColor _color;
    int _size = 24;
};

}  // namespace platform
