#pragma once
// A layout that places its items left to right and wraps onto a new line when the next
// item does not fit (chips, tags). Its height follows its width.
#include <QLayout>
#include <QList>

#include "platform/export.h"

namespace platform {

class FERROLUX_PLATFORM_EXPORT FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    int horizontalSpacing() const { return _hSpace; }
    int verticalSpacing() const { return _vSpace; }

private:
    int _place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> _items;
    int _hSpace;
    int _vSpace;
};

}  // namespace platform
