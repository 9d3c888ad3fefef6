#pragma once

// The former conversion of a WebSocket spectrum message, kept only to check
// the faster one against it bit for bit. Test-only: never linked into the
// program.

#include "app/channelsensors.h"

#include <QByteArray>
#include <QVector>

namespace reference {

// A full-length spectrum per channel id, the message's samples on position
// `channel`, 0.0 on the others; a message shorter than 80 008 bytes leaves
// every channel flat.
ChannelsVector decodeWebSocketSpectrum(const QByteArray &message, const QVector<int> &channelIds,
                                       int channel);

} // namespace reference
