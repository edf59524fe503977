#pragma once
// The drop-down panel of the study home: one chip per grade (or subject tab), wrapping onto
// further lines below an empty space of `topOffset`. A tapped chip closes the panel, then
// reports its index.
#include <QList>
#include <QWidget>
#include <functional>

#include "app_export.h"
#include "models/id_name.h"

class APP_EXPORT GradeExpand : public QWidget {
    Q_OBJECT
public:
    GradeExpand(QList<IdNameModel> items, int selectedIndex, int topOffset, std::function<void(int)> onSelected,
                QWidget* parent = nullptr);

    // The chip of entry `index` (for tests), or null.
    QWidget* chip(int index) const { return _chips.value(index); }
    int chipCount() const { return static_cast<int>(_chips.size()); }

protected:
    // A tap on the empty space above the panel closes it, like a tap on the mask.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QList<QWidget*> _chips;
    QWidget* _panel = nullptr;
};
