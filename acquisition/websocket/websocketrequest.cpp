/*
 * Builds the fixed 32-byte binary requests and reads the device URL's port from the settings file;
 * neither helper keeps any state between calls.
 */
#include "acquisition/websocket/websocketrequest.h"

#include "app/settingsfile.h"

#include <QtEndian>

QByteArray webSocketRequest(char code)
{
    QByteArray bytes(webSocketRequestBytes, '\0');
    // For 32 bytes the length field is 20 00 00 00.
    qToLittleEndian<qint32>(webSocketRequestBytes, bytes.data());
    bytes[4] = code;
    return bytes;
}

int webSocketUrlPort()
{
    const SettingsFile settings;
    bool set = false;
    const uint port
            = settings.value(QStringLiteral("/auxiliary/websocket_interrogator_port")).toUInt(&set);
    // "8080" gives 8080, while "70000" and non-numeric text give -1.
    return set && port <= 0xffff ? int(port) : -1;
}
