#pragma once

#include "plugins/serialbridge/serialbridgeimpl.h"

#include <QByteArray>

// Reads from an open port against one deadline, `timeoutMs` from the call:
// count > 0 gathers until `count` bytes came or the deadline passed (a partial
// answer is returned); count < 0 gathers everything that arrives until the
// deadline; count 0 answers empty at once. This is the byte reader the switch
// devices and the "io" channel stand on.
QByteArray deadlineRead(SerialBridgeImpl &port, DevDes_t dev, qint64 count, int timeoutMs);
