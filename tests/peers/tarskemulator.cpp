#include "tests/peers/tarskemulator.h"

#include <QUdpSocket>

TarskEmulator::TarskEmulator(quint16 auxPort)
    : auxPort(auxPort)
{ }

TarskEmulator::~TarskEmulator()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString TarskEmulator::scriptPath()
{
    return QStringLiteral(VARNEX_TARSKEMU_SCRIPT);
}

quint16 TarskEmulator::freeUdpPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

bool TarskEmulator::start()
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("python3"), {scriptPath(), QString::number(auxPort)});
    if (!process.waitForStarted(10000)) {
        error = QStringLiteral("python3 does not start: ") + process.errorString();
        return false;
    }
    const QByteArray line = ask(QByteArray());
    if (!line.startsWith("port ")) {
        error = QStringLiteral("the emulator does not come up");
        return false;
    }
    mainPort = static_cast<quint16>(line.mid(5).toUInt());
    return mainPort != 0;
}

QByteArray TarskEmulator::ask(const QByteArray &line)
{
    if (!line.isEmpty())
        process.write(line + '\n');
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return QByteArray();
    }
    return process.readLine().trimmed();
}

bool TarskEmulator::control(const QByteArray &line)
{
    return ask(line) == "ok";
}

QList<TarskEmulator::Datagram> TarskEmulator::received()
{
    QList<Datagram> datagrams;
    const QByteArray answer = ask("received");
    if (answer == "-")
        return datagrams;
    for (const QByteArray &word : answer.split(' ')) {
        const int at = word.indexOf('@');
        datagrams.append({QByteArray::fromHex(word.left(at)),
                          static_cast<quint16>(word.mid(at + 1).toUInt())});
    }
    return datagrams;
}

QList<qint64> TarskEmulator::stats()
{
    QList<qint64> values;
    const QList<QByteArray> words = ask("stats").split(' ');
    for (int i = 1; i < words.size(); ++i)
        values.append(words[i].toLongLong());
    return values;
}

qint64 TarskEmulator::datagramsSent()
{
    const QList<qint64> values = stats();
    return values.isEmpty() ? -1 : values[0];
}

qint64 TarskEmulator::measurementsSent()
{
    const QList<qint64> values = stats();
    return values.size() < 2 ? -1 : values[1];
}
