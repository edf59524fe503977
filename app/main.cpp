// The application's entry point, run by the engine once the host has registered its
// plug-ins. The command-line arguments are accepted and not used.
#include <QWidget>

#include "app_export.h"
#include "platform/engine/engine.h"

extern "C" APP_EXPORT QWidget* ferrolux_app_entry(platform::Engine* /*engine*/, int /*argc*/,
                                                  const char* const* /*argv*/) {
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("appRoot"));
    return root;
}
