/*
 * Maps a switch type name to a driver kind and baud rate through a fixed table, and finds a listed
 * serial port by name. fromType leaves `port` for the caller to fill with portNamed.
 */
#include "config/switchconfig.h"

namespace {

struct KindRow
{
    const char *typeName;
    int kind;
    int baudRate;
};

const KindRow kindRows[] = {
        {"Classic", SwitchConfig::KindClassic, 19200},
        {"Sercalo", SwitchConfig::KindSercalo, 9600},
        {"Leoni", SwitchConfig::KindLeoni, 57600},
        {"TCP", SwitchConfig::KindTcp, 57600},
};

constexpr int unknownKindBaudRate = 1200;

} // namespace

QSerialPortInfo SwitchConfig::portNamed(const QString &name,
                                        const QList<QSerialPortInfo> &availablePorts)
{
    for (const QSerialPortInfo &port : availablePorts) {
        if (port.portName() == name)
            return port;
    }
    // With no match, a default-constructed QSerialPortInfo, which isNull() reports as such.
    return QSerialPortInfo();
}

SwitchConfig SwitchConfig::fromType(const QString &typeName, const QString &comport)
{
    SwitchConfig config;
    config.kind = KindUnknown;
    config.baudRate = unknownKindBaudRate;
    // Exact match against the table, and the first matching row wins: "Sercalo" gives KindSercalo
    // at 9600, while "sercalo" keeps KindUnknown, 1200 and an empty address.
    for (const KindRow &row : kindRows) {
        if (typeName == QLatin1String(row.typeName)) {
            config.kind = row.kind;
            config.baudRate = row.baudRate;
            break;
        }
    }
    // A switch of no known kind gets no driver, so nothing opens its port.
    if (config.kind != KindUnknown)
        config.address = comport;
    return config;
}
