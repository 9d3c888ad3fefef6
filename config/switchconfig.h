#pragma once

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

    QSerialPortInfo port; // the serial port named by `switches.comport`
    int kind = KindUnknown;
    int baudRate = 0;
    QString address; // `switches.comport` as "IP:PORT", for KindTcp only

    // The configuration of a switch of type `typeName` (exact, case-sensitive)
    // whose `comport` column holds `comport`.
    static SwitchConfig fromType(const QString &typeName, const QString &comport);
};
