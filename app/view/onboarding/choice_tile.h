#pragma once
// A tile of the onboarding pages: one or more lines of text, chosen or not, with a fixed
// ratio of width to height. Taps report through `onTap`.
#include <QStringList>
#include <QWidget>
#include <functional>

#include "app_export.h"

class QLabel;
class QLayout;

// Empties `layout` (and the layouts inside it): its widgets are hidden at once and deleted
// later (one of them may be the one whose tap started the rebuild).
APP_EXPORT void clearLayout(QLayout* layout);

class APP_EXPORT ChoiceTile : public QWidget {
    Q_OBJECT
public:
    enum class Look { goal, subject, grade };
    ChoiceTile(Look look, QStringList lines, bool chosen, double ratio, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isChosen() const { return _chosen; }
    QString firstLine() const { return _lines.value(0); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return qRound(width / _ratio); }
    QSize sizeHint() const override { return QSize(160, heightForWidth(160)); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Look _look;
    QStringList _lines;
    bool _chosen;
    double _ratio;
    std::function<void()> _onTap;
};
