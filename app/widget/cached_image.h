#pragma once
// A network image through the application's image cache, scaled to cover its box; on a
// failed load it tries the address on another server, then shows the fallback asset.
#include <optional>

#include <qcoro/qcorotask.h>

#include "widget/network_image_view.h"

class APP_EXPORT CachedImage : public NetworkImageView {
    Q_OBJECT
public:
    // `url`: a full address or a stored image name (VeskConfig::getImg makes the address).
    explicit CachedImage(const std::optional<QString>& url = std::nullopt, std::optional<double> width = std::nullopt,
                         std::optional<double> height = std::nullopt, QWidget* parent = nullptr,
                         ImageDecode decode = ImageDecode::full);

    // The address the view loads first.
    QString address() const { return _address; }

    QSize sizeHint() const override;

private:
    QCoro::Task<> _load();
    QString _address;
    std::optional<double> _width, _height;
};
