#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A network peer written in Python (Debian's /usr/bin/python3), run by the
// test: it binds 127.0.0.1 (port 0 unless told), prints "port N" and then
// answers every control line on stdin with one line on stdout. Control calls
// block the caller's event loop until the peer answered; the peer serves its
// clients meanwhile. The peer is told "quit" (then killed) on destruction.
class ScriptedPeer
{
public:
    // `script`: one of the peers' file names, e.g. "modbusinterrogator.py".
    explicit ScriptedPeer(const QString &script);
    ~ScriptedPeer();

    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    // `port` 0 lets the system choose. False (see errorString) when the peer
    // does not come up.
    bool start(quint16 port = 0, const QStringList &arguments = {});
    quint16 port() const { return boundPort; }
    QString errorString() const { return error; }

    // One control line and its answer (trimmed); empty when none came.
    QByteArray ask(const QByteArray &command);
    // Ends the peer at once, as a crash does: its sockets close.
    void kill();

private:
    QByteArray readLine();

    QString script;
    QProcess process;
    quint16 boundPort = 0;
    QString error;
};
