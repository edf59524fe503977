#pragma once
// The banner place under the tutor's empty chat greeting. No ad loads in this build: the
// view is an empty box of no size; it only remembers the window's orientation.
#include <QWidget>

#include "app_export.h"

class APP_EXPORT InlineAdaptiveExample : public QWidget {
    Q_OBJECT
public:
    explicit InlineAdaptiveExample(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }
    bool landscape() const { return _landscape; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _checkOrientation();
    bool _landscape = false;
};
