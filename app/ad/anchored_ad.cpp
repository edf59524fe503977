/*
 * Takes over the callback by move and pins the widget at zero size.
 */
#include "ad/anchored_ad.h"

AnchoredAdaptiveExample::AnchoredAdaptiveExample(std::function<void(bool)> callback, QWidget* parent)
    : QWidget(parent), _callback(std::move(callback)) {
    setObjectName(QStringLiteral("anchoredAd"));
    setFixedSize(0, 0);
}
