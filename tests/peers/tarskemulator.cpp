/*
 * Runs the UDP emulator script with the auxiliary port as its argument and learns the emulator's
 * main port from its first line. Control queries are then answered in text, which the methods here
 * parse into datagrams and counters.
 */
#include "tests/peers/tarskemulator.h"

#include <QUdpSocket>

TarskEmulator::TarskEmulator(quint16 auxPort)
    : auxPort(auxPort)
{ }

QString TarskEmulator::scriptPath()
{
    return QStringLiteral(VARNEX_TARSKEMU_SCRIPT);
}

quint16 TarskEmulator::freeUdpPort()
{
    QUdpSocket probe;
    // Binding port 0 lets the system choose a port; the probe closes as it goes out of scope,
    // which frees the port for the caller.
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.localPort();
}

bool TarskEmulator::start()
{
    if (!peer.start(scriptPath(), {QString::number(auxPort)}, &error))
        return false;
    const QByteArray line = peer.ask(QByteArray());
    if (!line.startsWith("port ")) {
        error = QStringLiteral("the emulator does not come up");
        return false;
    }
    // "port 5000" gives 5000; a non-numeric value gives 0, and start() then fails.
    mainPort = static_cast<quint16>(line.mid(5).toUInt());
    return mainPort != 0;
}

bool TarskEmulator::control(const QByteArray &line)
{
    return peer.ask(line) == "ok";
}

QList<TarskEmulator::Datagram> TarskEmulator::received()
{
    QList<Datagram> datagrams;
    const QByteArray answer = peer.ask("received");
    // "-" is the answer for nothing received.
    if (answer == "-")
        return datagrams;
    for (const QByteArray &word : answer.split(' ')) {
        const int at = word.indexOf('@');
        // Each word is hex bytes, '@', then the source port: "a1b2@4000" gives the bytes a1 b2
        // from port 4000.
        datagrams.append({QByteArray::fromHex(word.left(at)),
                          static_cast<quint16>(word.mid(at + 1).toUInt())});
    }
    return datagrams;
}

QList<qint64> TarskEmulator::stats()
{
    QList<qint64> values;
    const QList<QByteArray> words = peer.ask("stats").split(' ');
    // Word 0 is skipped: an answer "w 12 60" yields 12 and 60, the datagrams and then the
    // measurements.
    for (int i = 1; i < words.size(); ++i)
        values.append(words[i].toLongLong());
    return values;
}

qint64 TarskEmulator::datagramsSent()
{
    const QList<qint64> values = stats();
    // -1 when the answer carried no numbers.
    return values.isEmpty() ? -1 : values[0];
}

qint64 TarskEmulator::measurementsSent()
{
    const QList<qint64> values = stats();
    return values.size() < 2 ? -1 : values[1];
}
