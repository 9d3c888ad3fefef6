#pragma once

#include <QtGlobal>

// Marks what the framework library exports to its host program and to the
// module plug-ins that link it; the library itself builds with
// ZO_CORE_LIBRARY defined.
#if defined(ZO_CORE_LIBRARY)
#define ZO_CORE_EXPORT Q_DECL_EXPORT
#else
#define ZO_CORE_EXPORT Q_DECL_IMPORT
#endif
