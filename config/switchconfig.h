#pragma once

#include <QList>
#include <QSerialPortInfo>
#include <QString>

// How the switch multiplexer reaches one optical switch.
struct SwitchConfig
{
    // Driver family, chosen by the `switchtypes.name` of the switch.
    enum Kind {
        KindUnknown = 0,
        KindClassic = 1, // "Classic", serial
        KindSercalo = 2, // "Sercalo", serial
        KindLeoni = 3, // "Leoni", serial
        KindTcp = 4, // "TCP", reached at "IP:PORT"
    };

    // The listed serial port named by `switches.comport`; null when the
    // system lists none by that name (ptys, adapters plugged in late).
    QSerialPortInfo port;
    int kind = KindUnknown;
    int baudRate = 0;
    // `switches.comport` as written: "IP:PORT" for KindTcp, the port name for
    // the serial kinds (opened as such when `port` is null, as for ptys and
    // adapters plugged in after the load); empty for KindUnknown.
    QString address;

    // True for the kinds driven over a serial line, which need `port`.
    bool isSerial() const { return kind >= KindClassic && kind <= KindLeoni; }

    // The configuration of a switch of type `typeName` (exact, case-sensitive)
    // whose `comport` column holds `comport`, without `port`.
    static SwitchConfig fromType(const QString &typeName, const QString &comport);
    // The entry of `availablePorts` named `name`, or empty information. The
    // caller lists the ports once per load: listing reads the device tree.
    static QSerialPortInfo portNamed(const QString &name,
                                     const QList<QSerialPortInfo> &availablePorts);
};
