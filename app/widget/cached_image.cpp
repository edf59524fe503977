/*
 * The constructor settles the address and the box, then starts one detached coroutine that tries
 * the sources in order: the picture in memory, the cached or downloaded file, the backup server,
 * the fallback asset. The first one that works ends the run. The view can be destroyed during a
 * wait, so the coroutine checks for that after each one.
 */
#include "widget/cached_image.h"

#include <QPointer>

#include "config/app_config.h"
#include "config/vesk_config.h"
#include "platform/async/async.h"
#include "platform/log/log.h"
#include "services/image_cache_service.h"

CachedImage::CachedImage(const std::optional<QString>& url, std::optional<double> width, std::optional<double> height,
                         QWidget* parent, ImageDecode decode)
    : NetworkImageView(parent), _width(width), _height(height) {
    _decode = decode;
    _address = VeskConfig::getImg(url.value_or(QString()));
    setObjectName(_address);  // the view's identity is its address
    if (width) setFixedWidth(qRound(*width));
    if (height) setFixedHeight(qRound(*height));
    setFit(ImageFit::cover);
    startProgress();
    // _load copies _address as soon as it starts, so the address has to be set before this call.
    platform::fireAndForget(_load(), "CachedImage");
}

QSize CachedImage::sizeHint() const {
    // A side that was not given counts as 100: a width of 40.6 alone gives 41 by 100.
    return QSize(_width ? qRound(*_width) : 100, _height ? qRound(*_height) : 100);
}

QCoro::Task<> CachedImage::_load() {
    QPointer<CachedImage> self(this);
    const QString address = _address;
    // A picture still held in memory from an earlier view needs neither the disk nor the network.
    if (showRemembered(address)) co_return;
    auto progress = [self](qint64 received, qint64 total) {
        if (self) self->progressIndicator()->setProgress(received, total);
    };

    // Without a manager in the service, the default one does the first load.
    ImageCacheManager* cache = ImageCacheService::instance().cacheManager();
    if (!cache) cache = ImageCacheManager::defaultManager();
    auto file = co_await cache->getSingleFile(address, progress);
    if (!self) co_return;
    if (file) {
        self->showFile(*file, address);
        co_return;
    }

    // Addresses containing "OHR." skip the backup server and go straight to the fallback asset.
    if (address.contains(QStringLiteral("OHR."))) {
        self->showAsset(fallbackAsset());
        co_return;
    }
    const QString backup = backupAddress(address, AppConfig::avaliableServers());
    if (backup.isEmpty()) {
        // No other server to ask.
        self->showAsset(fallbackAsset());
        co_return;
    }
    self->_source = backup;
    auto retried = co_await ImageCacheManager::defaultManager()->getSingleFile(backup, progress);
    if (!self) co_return;
    if (retried) {
        self->showFile(*retried, backup);
    } else {
        self->showAsset(fallbackAsset());
    }
}
