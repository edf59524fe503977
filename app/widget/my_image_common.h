#pragma once
// A thin wrapper: exactly a CachedImage of the same values.
#include "widget/cached_image.h"

class APP_EXPORT MyImageCommon : public CachedImage {
    Q_OBJECT
public:
    explicit MyImageCommon(const std::optional<QString>& url = std::nullopt, std::optional<double> width = std::nullopt,
                           std::optional<double> height = std::nullopt, QWidget* parent = nullptr,
                           ImageDecode decode = ImageDecode::full)
        : CachedImage(url, width, height, parent, decode) {}
};
