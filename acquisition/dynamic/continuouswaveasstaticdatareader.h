#pragma once

#include "acquisition/datareader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QVector>

class QcmAsciiCommand;
class StreamReaderThread;

Q_DECLARE_LOGGING_CATEGORY(logContinuousWaveAsStaticDataReader)

// The reader of a "WaveDynamic" interrogator read as a static one. Each line
// of its data stream, "<ignored>:<amplitude codes>:<wavelengths>", carries one
// list of peak wavelengths (nm, comma-separated) and the amplitudes of the
// selected channel (three hexadecimal digits per peak); every channel gets
// the wavelengths, the selected one with the amplitudes, the others with the
// fixed power. Output: one getRawSensors() per line, peaks as points.
//
// Start and stop are single plain commands on the command port. The stream
// thread starts when the start command is acknowledged and ends only with the
// reader (stop() leaves it running). GUI thread; lines arrive queued.
class ContinuousWaveAsStaticDataReader : public DataReader
{
    Q_OBJECT

public:
    // `selectedChannel`: the place in `channelIds` of the channel whose
    // amplitudes the lines carry; outside the list, every channel gets
    // `fixedPower` (truncated toward zero).
    ContinuousWaveAsStaticDataReader(QHostAddress host, quint16 port, quint16 auxPort,
                                     const QVector<int> &channelIds, const QByteArray &startCommand,
                                     const QByteArray &stopCommand, double fixedPower,
                                     int selectedChannel, QObject *parent = nullptr);
    // Ends the stream; blocks at most twice the stream reader's latency.
    ~ContinuousWaveAsStaticDataReader() override;

    QByteArray startCommand() const { return startCmd; }
    int selectedChannel() const { return selected; }

public slots:
    void restart() override;
    void stop() override;
    // One line of the stream, without its CR LF.
    void onNewData(const QByteArray &chunk);

private:
    // The start or stop command, not yet run; null, with the error said, when
    // none can be made.
    QcmAsciiCommand *plainCommand(bool start);

    QHostAddress host;
    quint16 port;
    quint16 auxPort;
    QVector<int> channelIds;
    QByteArray startCmd;
    QByteArray stopCmd;
    int fixedPower;
    int selected;
    StreamReaderThread *stream; // child
};
