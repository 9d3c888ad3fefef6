#pragma once

#include <QByteArray>

// What the "WebSocket" interrogators share beyond one reader: the frame of a
// binary request and the port of the device's URL.

// Bytes of every request a program sends to the interrogator.
constexpr int webSocketRequestBytes = 32;

// A request: the int32 length (little-endian), the request code at byte 4,
// zero everywhere else; the caller fills the code's own fields.
QByteArray webSocketRequest(char code);

// The port of "/auxiliary/websocket_interrogator_port" in the settings file;
// -1 when unset or not a port (the URL then keeps its own, or the scheme's 80).
int webSocketUrlPort();
