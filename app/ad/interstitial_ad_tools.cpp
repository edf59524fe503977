#include "ad/interstitial_ad_tools.h"

InterstitialAdTools& InterstitialAdTools::getInstance() {
    static InterstitialAdTools tools;
    return tools;
}

void InterstitialAdTools::show(InterAdsDelegate* delegate) {
    _delegate = delegate;
    if (_loaded) {
        _loaded = false;  // one ad is shown once
        return;
    }
    if (delegate) delegate->onInterAdsFail();
}
