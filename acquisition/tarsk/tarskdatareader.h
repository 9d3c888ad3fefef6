#pragma once

#include "acquisition/datareader.h"
#include "acquisition/tarsk/tarskpackets.h"
#include "app/messagethrottle.h"
#include "config/devicetype.h"
#include "device/qcmudpstreamreader.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QVector>

class DebugTarskDataSaver;
class QThread;

Q_DECLARE_LOGGING_CATEGORY(logTarskDataReader)

// The reader of the binary 5 Hz interrogators ("EMU_5Hz", "EMU_5Hz_LOG").
// restart() sends the start command from the auxiliary port to the main
// port and then receives the UDP packet stream on the auxiliary port in a
// thread of its own; every complete measurement (56 scale packets, one
// time-marks packet, 28 spectrum packets per active channel) becomes one
// sweep of the configured channels. stop() ends the stream thread before
// the stop command binds the same port. It watches the lock of the light
// source and reports late sweeps. A measurement whose scale packet 0
// announces more points than its packets back is dropped and counted.
//
// Faults found per packet or per measurement are reported at most once per
// messageIntervalMs for each kind, with the count of the repeats held back;
// the information trace of each measurement passes up to
// traceLinesPerInterval lines per kind and interval. Counts still owed are
// reported with the first datagram after the interval, or at stop().
//
// Lives in the GUI thread; datagrams come back queued. It also runs the
// debug recorder's thread from construction to destruction and, while
// "/auxiliary/tarsk_debug_record" is true, hands it every emitted
// measurement's packets.
class TarskDataReader : public DataReader
{
    Q_OBJECT

public:
    // Flat channels: 1510 nm to 1590 nm over 14336 points.
    static constexpr double flatFirstNm = 1510.0;
    static constexpr double flatStepNm = 0.0055807464248343215;
    static constexpr double flatPower = -65.535; // linear; 0 for logarithmic spectra
    // More than this between two sweeps is reported as late, in ms.
    static constexpr qint64 lateSweepMs = 300;
    // A measurement carries 14334 scale points (56 packets of 256 values
    // less the two-value head) and 14336 samples per channel. A calibration
    // may announce a few points more, or drop a few leading samples, and the
    // points the packets lack are padded with zeros; more padding than one
    // spectrum packet's worth can only come from a corrupt scale packet 0,
    // and such a measurement is dropped before anything is allocated by it.
    static constexpr int maxPaddedPoints = TarskPacket::spectrumSamples; // 512
    static constexpr int scaleCarriedPoints
            = TarskPacket::scalePackets * TarskPacket::scaleValues - 2; // 14334
    static constexpr int maxScalePoints = scaleCarriedPoints + maxPaddedPoints; // 14846
    // Leading samples a channel can give up: all it has.
    static constexpr int maxDroppedSamples = TarskPacket::sweepPoints; // 14336
    // A fault of one kind is reported at most once per interval, in ms.
    static constexpr qint64 messageIntervalMs = 1000;
    // How often the stream's system drop count is looked at: reading it
    // costs a walk through the system's socket table.
    static constexpr qint64 dropCheckIntervalMs = 1000;
    // Trace lines of one kind per interval: twice the measurement rate, so
    // the trace of a healthy stream is never cut.
    static constexpr int traceLinesPerInterval = 10;

    // `channelIds`: the configured interrogator channels in channel-number
    // order (position k is device channel k). `activeChannels`: the device
    // channels in the order the device sends them.
    TarskDataReader(QHostAddress host, quint16 commandPort, quint16 dataPort, DeviceType deviceType,
                    const QVector<int> &channelIds, const QVector<int> &activeChannels,
                    bool logSpectrum, QObject *parent = nullptr);
    // Ends the stream and waits for the recorder's thread; sends no command.
    ~TarskDataReader() override;

    static bool spectrumConsistent(const QList<SpectrumPacket> &packets,
                                   const QVector<int> &activeChannels);
    static bool spectrumFull(const QList<SpectrumPacket> &packets,
                             const QVector<int> &activeChannels);
    static bool scaleXConsistent(const QList<ScaleXPacket> &packets);
    static bool scaleXFull(const QList<ScaleXPacket> &packets);
    static bool timeMarksConsistent(const QList<TimeMarksPacket> &packets);
    static bool timeMarksFull(const QList<TimeMarksPacket> &packets);

    quint32 acceptedPackets() const { return packetsReceived; }
    // Measurements dropped since construction because their scale packet 0
    // announced points the packets do not back.
    quint32 droppedSweeps() const { return unbackedSweeps; }
    // Datagrams of the stream the system dropped because they came faster
    // than the stream's thread took them, since the stream opened; checked
    // now while it is open. -1 when the system does not tell.
    qint64 systemDroppedDatagrams();
    // The clock of the message throttling; a test steps its own.
    void setMessageClock(const MessageThrottle::Clock &clockMs);

public slots:
    void restart() override;
    void stop() override;
    void onNewData(const QByteArray &datagram);
    void onDeviceIdGet(const QByteArray &data, const QByteArray &attach);
    void onCalibTableGet();
    void onDeviceStarted();

signals:
    void newDebugData(QDateTime time, QList<SpectrumPacket> spectrumPackets,
                      QList<ScaleXPacket> scaleXPackets, QList<TimeMarksPacket> timeMarksPackets);

private:
    void handleScaleX(const ScaleXPacket &packet);
    void handleTimeMarks(const TimeMarksPacket &packet);
    void handlePeaks(const PeaksPacket &packet);
    void handleSpectrum(const SpectrumPacket &packet);
    // The scale length and the leading samples to drop, from scale packet 0;
    // false, the measurement counted and reported, when its packets do not
    // back them.
    bool backedScaleHead(int &length, qint64 &drop);
    ChannelsVector assembleSweep(const QDateTime &now, int length, qint64 drop);
    // Logs `text` as a warning and, unless `kind` is kept to the log, shows
    // it; both at most once per interval for the kind.
    void report(const QString &kind, const QString &text);
    void deliverReport(const QString &kind, const QString &line);
    // Logs `text` at information level, throttled by kind.
    void trace(const QString &kind, const QString &text);
    // Writes the counts owed for floods that stopped; all of them at a stop.
    void reportOwedCounts(bool all);
    void clearPackets();
    void endStream();
    // Reports datagrams the system dropped since the last check.
    void checkSystemDrops();
    void startDebugRecorder();
    // Sends one acquisition command from the data port; `onSent` follows
    // when it is out, `failure` is logged and shown when it cannot go, and
    // stopped(true) ends the acquisition.
    void sendCommand(const QByteArray &command, const char *failure,
                     void (TarskDataReader::*onSent)());
    void onStopSent();

    QHostAddress host;
    quint16 commandPort;
    quint16 dataPort; // local: the stream is received and commands are sent here
    quint32 packetsReceived = 0;
    quint32 measurementNumber = 0;
    DeviceType deviceType;
    QVector<int> channelIds;
    QVector<int> activeChannels;
    bool logSpectrum;
    QByteArray startCommand;
    QByteArray stopCommand;
    QcmUdpStreamReader *streamReader = nullptr; // lives in streamThread, deleted as it ends
    QThread *streamThread = nullptr; // child; exists while the stream is open
    quint64 streamInode = 0; // the stream socket's, 0 while no stream is open
    qint64 systemDrops = -1; // see systemDroppedDatagrams()
    QElapsedTimer dropCheck; // since the last look at the system's count
    QElapsedTimer measurementTimer; // restarted at every scale packet 0
    quint16 spectrumPacketCount = 0;
    DebugTarskDataSaver *debugSaver = nullptr; // owned; lives in debugThread
    QThread *debugThread = nullptr; // child
    bool debugRecord = false; // "/auxiliary/tarsk_debug_record", read at construction
    // "/auxiliary/tarsk_receive_buffer_kb", read at construction: what the
    // stream's socket asks of the system.
    int receiveBufferBytes = QcmUdpStreamReader::defaultReceiveBufferBytes;
    QList<SpectrumPacket> spectrumPackets;
    QList<ScaleXPacket> scaleXPackets;
    QList<TimeMarksPacket> timeMarksPackets;
    QDateTime lastSweepTime;
    bool lockStatus = false;
    bool warnedUnreachable = false; // the note on active entries above 3 is given once
    quint32 unbackedSweeps = 0;
    MessageThrottle reports{messageIntervalMs};
    MessageThrottle traces{messageIntervalMs, traceLinesPerInterval};
};
