/*
 * Starts a PtyPair, runs the emulator script on its peer end through PeerProcess, and turns the
 * script's control lines into typed calls.
 */
#include "tests/peers/switchemulator.h"

SwitchEmulator::SwitchEmulator(const QString &kind, int channels)
    : kind(kind)
    , channels(channels)
{ }

QString SwitchEmulator::scriptPath()
{
    return QStringLiteral(VARNEX_SWITCHEMU_SCRIPT);
}

bool SwitchEmulator::start()
{
    if (!pty.start()) {
        error = pty.errorString();
        return false;
    }
    if (!peer.start(scriptPath(),
                    {pty.peerPort(), kind, QStringLiteral("--channels"), QString::number(channels)},
                    &error))
        return false;
    // An empty ask sends nothing and only reads the script's first line, which must be "ready".
    if (peer.ask(QByteArray()) != "ready") {
        error = QStringLiteral("the emulator does not come up");
        return false;
    }
    return true;
}

bool SwitchEmulator::setFault(const QString &mode, int pauseMs)
{
    return peer.ask("fault " + mode.toLatin1() + ' ' + QByteArray::number(pauseMs)) == "ok";
}

QByteArray SwitchEmulator::received()
{
    // The answer is hex text; fromHex gives back the raw bytes the emulator got.
    return QByteArray::fromHex(peer.ask("received"));
}

int SwitchEmulator::position()
{
    bool ok = false;
    const int p = peer.ask("position").toInt(&ok);
    // An empty or non-numeric answer gives -1.
    return ok ? p : -1;
}
