#pragma once
// The interstitial ad place. This build loads no ads: the slot stays empty, `isAdLoaded` is
// always false and `show` hands over to the delegate's fallback at once, so an action
// guarded by an ad simply runs.
#include "app_export.h"

// Implemented by a page that guards an action with an interstitial ad.
class APP_EXPORT InterAdsDelegate {
public:
    virtual ~InterAdsDelegate() = default;
    // No ad could be shown: the guarded action runs now.
    virtual void onInterAdsFail() {}
};

class APP_EXPORT InterstitialAdTools {
public:
    static InterstitialAdTools& getInstance();

    // True only while an ad is loaded and not yet shown.
    bool isAdLoaded() const { return _loaded; }
    bool isLoaded() const { return isAdLoaded(); }
    // Remembers the delegate; shows the loaded ad once, or (with none loaded) calls the
    // delegate's fallback before returning.
    void show(InterAdsDelegate* delegate);
    InterAdsDelegate* delegate() const { return _delegate; }

private:
    InterstitialAdTools() = default;
    InterAdsDelegate* _delegate = nullptr;
    bool _loaded = false;  // nothing fills the slot in this build
};
