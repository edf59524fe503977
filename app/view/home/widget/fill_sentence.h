#pragma once
// The lines of a work's text as rounded chips over the photo. Each non-empty line is one
// chip (at most 100), centred, wrapped to the width; a tap on a chip reports the line and
// its index among all lines (empty lines count). The chips, their text and the text's
// soft shadow are painted once into a cached picture, made again only when the text, the
// style or the width changes.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "models/all_work.h"

class APP_EXPORT FillSentence : public QWidget {
    Q_OBJECT
public:
    using LineTap = std::function<void(const QString& line, int index)>;

    static constexpr int kMaxLines = 100;
    static constexpr int kDefaultFontSize = 28;

    struct Chip {
        int index = 0;  // among all lines of the text
        QString line;
        QRectF box;     // the chip, in widget coordinates
    };

    FillSentence(const QString& text, LineTap onLineTap, const AllWork& work, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }
    void setWork(const AllWork& work);

    // The chips of the text: non-empty lines with their index, the first 100 only.
    static QList<QPair<int, QString>> chipLines(const QString& text);
    // The chip colour of a work: black at 44 %, the word-book blue at 80 %, or none on a
    // stock background.
    static QColor chipColor(const AllWork& work);
    QFont textFont() const { return _font; }
    QColor textColor() const { return _color; }

    const QList<Chip>& chips() const { return _chips; }
    // Draws the cached picture now (for a view about to be shown).
    void prepare();
    // How often the cached picture was made (for tests of the caching rule).
    int renderCount() const { return _renderCount; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QList<Chip> _layout(int width) const;
    void _relayout();
    void _render();
    void _applyStyle();

    QString _text;
    LineTap _onLineTap;
    AllWork _work;
    QFont _font;
    QColor _color;
    QColor _chipColor;
    QList<Chip> _chips;
    int _layoutWidth = -1;
    QPixmap _cache;
    bool _cacheValid = false;
    int _renderCount = 0;
};
