#pragma once
// The interstitial ad service. This desktop build loads no ads: `isLoaded` is always false
// and `show` hands over to the delegate's fallback at once, so an action guarded by an ad
// simply runs.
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
    bool isLoaded() const { return false; }
    // Shows the loaded ad, or (with none loaded) calls the delegate's fallback at once.
    void show(InterAdsDelegate* delegate);

private:
    InterstitialAdTools() = default;
};
