#pragma once
// The one TranslateAIStore above the whole application, made on first read.
#include "app_export.h"

class TranslateAIStore;

APP_EXPORT TranslateAIStore* translateAIStore();
