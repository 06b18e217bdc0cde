/*
 * Exports the widget classes when building the library, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(QUORVEL_WIDGETS_BUILD)
#define QUORVEL_WIDGETS_EXPORT Q_DECL_EXPORT
#else
#define QUORVEL_WIDGETS_EXPORT Q_DECL_IMPORT
#endif
