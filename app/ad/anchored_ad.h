#pragma once
// The banner place at the bottom of the translation page. No ad loads in this build: the
// view is an empty box of no size and never calls its callback.
#include <QWidget>
#include <functional>

#include "app_export.h"

class APP_EXPORT AnchoredAdaptiveExample : public QWidget {
    Q_OBJECT
public:
    explicit AnchoredAdaptiveExample(std::function<void(bool)> callback = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }

private:
    std::function<void(bool)> _callback;
};
