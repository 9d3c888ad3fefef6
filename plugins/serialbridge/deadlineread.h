#pragma once

#include "plugins/serialbridge/serialbridgeimpl.h"

#include <QByteArray>

// Reads from an open port against one deadline, `timeoutMs` from the call:
// count > 0 gathers until `count` bytes came or the deadline passed (a partial
// answer is returned); count < 0 gathers everything that arrives until the
// deadline; count 0 answers empty at once. A lost line (SerialBridgeImpl::lineLost)
// ends the read at once with what came before. This is the byte reader the
// switch devices and the "io" channel stand on.
QByteArray deadlineRead(SerialBridgeImpl &port, DevDes_t dev, qint64 count, int timeoutMs);

// What gatherRead met on its way; the caller reports it.
struct GatherOutcome
{
    bool timedOut = false; // the deadline ended the read (count >= 0), or nothing came (count < 0)
    bool overflow = false; // a chunk would have taken the answer past 2^31 - 1 bytes
    // The line went away (SerialBridgeImpl::lineLost): the read ended at once with
    // what came before, and the caller closes the port.
    bool lost = false;
};

// The "io" channel's read loop, in chunks of at most gatherChunk bytes from one
// buffer on the stack. count >= 0: reads until `count` bytes came; the deadline
// is tested before the size, so bytes that complete the answer after the
// deadline still count as a time-out. count < 0: always spends the whole
// `timeoutMs`, each port read given half of what is left. With `single` and
// count < 0, one port read with time-out 0 instead (the bytes waiting). A lost
// line ends every mode at once.
QByteArray gatherRead(SerialBridgeImpl &port, DevDes_t dev, qint64 count, int timeoutMs,
                      bool single, GatherOutcome *outcome);

constexpr int gatherChunk = 102400;
