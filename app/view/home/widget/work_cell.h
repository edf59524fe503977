#pragma once
// The grid cell of one work: its picture with the work's text laid over it about where the
// reader places it, the creation date, a learnt mark, an author bar with the like control
// and, for role 1, an invisible control in the top right corner that takes the work off
// the plaza. A tap elsewhere opens the reader on the work within its list.
#include <QList>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include "app_export.h"
#include "models/all_work.h"

class APP_EXPORT WorkCell : public QWidget {
    Q_OBJECT
public:
    struct Flags {
        Flags() {}
        std::optional<bool> hideWenan;
        std::optional<bool> hiddenBottom;
        std::optional<bool> showAuth;
        std::optional<bool> hideAction;
    };

    WorkCell(int index, QList<AllWork> list, AllWork work, std::function<void()> like, std::function<void()> hide,
             Flags flags = Flags(), QWidget* parent = nullptr);

    // The screen size the cell measures itself by (the application view's size).
    static QSize screenSize();
    // The cell's height at a screen width: odd positions are 60 pixels taller.
    static double cellHeight(int index, double screenWidth);

    // Where the text overlay goes and how wide it may be, for a screen of `screen`.
    struct TextPlace {
        double left = 0;
        double top = 0;
        std::optional<double> maxWidth;  // none: no limit
        double fontSize = 8;
    };
    static TextPlace textPlace(const AllWork& work, QSizeF screen);

    const AllWork& work() const { return _work; }
    int index() const { return _index; }
    // What the cell shows over its picture, and its controls (null when it has none).
    bool showsText() const { return !_flags.hideWenan.value_or(false); }
    bool showsLearnt() const { return _work.status.value_or(-1) == 9; }
    QWidget* hideControl() const { return _hideControl; }
    QWidget* authorBar() const { return _bottom; }
    QWidget* likeControl() const { return _nice; }
    // The like animation, shown while the work's like is on its way (null otherwise).
    QWidget* likeAnimation() const { return _niceAnimation; }

    // The date badge's text: "yyyy-MM-dd" of createTime, "2000-10-10" when it is unset.
    static QString dateText(const AllWork& work);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    QWidget* _initBottom();
    QWidget* _initNice(QWidget* parent);
    void _initJuBao(QWidget* stack);
    void _onLike();
    void _layoutStack();
    bool _hits(const QWidget* part, const QPoint& pos) const;

    int _index;
    QList<AllWork> _list;
    AllWork _work;
    std::function<void()> _like;
    std::function<void()> _hide;
    Flags _flags;
    QWidget* _stack = nullptr;
    QWidget* _picture = nullptr;
    QWidget* _overlay = nullptr;
    QWidget* _hideControl = nullptr;
    QWidget* _bottom = nullptr;
    QWidget* _nice = nullptr;
    QWidget* _niceAnimation = nullptr;
};
