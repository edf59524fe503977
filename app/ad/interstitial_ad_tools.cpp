/*
 * Passes each show request straight to the delegate's failure hook; null is ignored.
 */
#include "ad/interstitial_ad_tools.h"

InterstitialAdTools& InterstitialAdTools::getInstance() {
    static InterstitialAdTools tools;
    return tools;
}

void InterstitialAdTools::show(InterAdsDelegate* delegate) {
    if (delegate) delegate->onInterAdsFail();
}
