/*
 * Exports this library's symbols when it is being built, imports them otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(FERROLUX_PLATFORM_BUILD)
#define FERROLUX_PLATFORM_EXPORT Q_DECL_EXPORT
#else
#define FERROLUX_PLATFORM_EXPORT Q_DECL_IMPORT
#endif
