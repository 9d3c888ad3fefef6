#pragma once

#include "tests/peers/peerprocess.h"
#include "tests/peers/ptypair.h"

#include <QByteArray>
#include <QString>

// An optical switch of one command set on a pseudo-terminal line
// (tests/peers/switchemu.py on the peer end of a PtyPair). The code under test
// opens devicePort(); the emulator keeps its position, records what it receives
// and misbehaves on request. Control calls block until the emulator answered.
class SwitchEmulator
{
public:
    // `kind`: "classic", "leoni" or "sercalo".
    explicit SwitchEmulator(const QString &kind, int channels = 16);

    SwitchEmulator(const SwitchEmulator &) = delete;
    SwitchEmulator &operator=(const SwitchEmulator &) = delete;

    bool start();
    QString devicePort() const { return pty.devicePort(); }
    QString errorString() const { return error; }

    // none, silent, garbage, overlong, unterminated, lfonly, wrongecho, err,
    // wrongchan (a position query names the next channel), pause
    // (`pauseMs` inside every reply).
    bool setFault(const QString &mode, int pauseMs = 300);
    // The bytes received since the last call.
    QByteArray received();
    // The emulator's position, counted from 0; -1 when it does not answer.
    int position();

    static QString scriptPath();

private:
    PtyPair pty;
    PeerProcess peer;
    QString kind;
    int channels;
    QString error;
};
