#pragma once

#include <QString>

// The module id that the number of a connection line's reference gives (the
// text after "id_", or after "actid_" up to the ","). Text that is no whole
// number names module 0; a whole number too large for an int names no
// module and gives -1, which lies outside every module table.
int zoModuleIdOf(const QString &number);
