#pragma once

#include "tests/peers/peerprocess.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// A binary 5 Hz interrogator on loopback UDP ports (tests/peers/tarskemu.py):
// it listens on port(), obeys commands only from `auxPort`, streams
// measurements to `auxPort` after the start command and misbehaves on
// request. Control calls block until the emulator has answered.
class TarskEmulator
{
public:
    explicit TarskEmulator(quint16 auxPort);

    TarskEmulator(const TarskEmulator &) = delete;
    TarskEmulator &operator=(const TarskEmulator &) = delete;

    bool start();
    QHostAddress address() const { return QHostAddress(QHostAddress::LocalHost); }
    quint16 port() const { return mainPort; }
    QString errorString() const { return error; }

    struct Datagram
    {
        QByteArray bytes;
        quint16 sourcePort;
    };
    // The datagrams received since the last call, in order.
    QList<Datagram> received();
    // One control line of the script ("gain short", "fault drop", ...);
    // true when the emulator accepted it.
    bool control(const QByteArray &line);
    // Datagrams and measurements sent since the emulator started.
    qint64 datagramsSent();
    qint64 measurementsSent();

    static QString scriptPath();
    // A free UDP port on 127.0.0.1 in the dynamic range, for the reader's
    // auxiliary port.
    static quint16 freeUdpPort();

private:
    QList<qint64> stats();

    PeerProcess peer;
    quint16 auxPort;
    quint16 mainPort = 0;
    QString error;
};
