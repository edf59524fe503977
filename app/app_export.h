/*
 * Exports marked symbols while the library is built, imports them elsewhere.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(FERROLUX_APP_BUILD)
#define APP_EXPORT Q_DECL_EXPORT
#else
#define APP_EXPORT Q_DECL_IMPORT
#endif
