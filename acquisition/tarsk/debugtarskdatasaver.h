#pragma once

#include "acquisition/tarsk/tarskpackets.h"
#include "app/messagethrottle.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QWaitCondition>

// Writes the raw packet sets of the binary 5 Hz interrogators to CSV files
// for diagnosis: one file per spectrum set, one per wavelength-scale set and
// one growing file of time-mark rows, all in `directory`.
//
// Each set goes to its file whole or not at all: a spectrum or scale file the
// disk cut is removed, and a time-marks row the disk cut is cut back off, so
// the next row starts on a line of its own. Only sets the file took are
// logged as written; the others are counted and told with the system's
// reason, throttled per kind. A later set is written as soon as there is
// room again.
//
// A queue between threads: push() and abort() are called directly from any
// thread; mainLoop() occupies the recorder's own thread until it has seen
// abort (or the destructor), so nothing may be queued to this object.
class DebugTarskDataSaver : public QObject
{
    Q_OBJECT

public:
    // Sets of one kind written per pass of the loop; older ones are dropped.
    static constexpr int maxQueue = 10;
    // Sets refused for want of room come at 5 Hz per kind: one line per kind
    // and interval, the repeats counted.
    static constexpr qint64 failureReportIntervalMs = 10000;

    explicit DebugTarskDataSaver(const QString &directory = QStringLiteral("."),
                                 QObject *parent = nullptr);
    // Asks the loop to end; the owner must wait for the loop's thread first.
    ~DebugTarskDataSaver() override;

    // The clock of the failure reports' throttling; a test steps its own.
    // Set before the loop runs.
    void setMessageClock(const MessageThrottle::Clock &clockMs);

public slots:
    void abort();
    void push(QDateTime time, QList<SpectrumPacket> spectrumPackets,
              QList<ScaleXPacket> scaleXPackets, QList<TimeMarksPacket> timeMarksPackets);
    // Writes what is queued until abort has been seen, then emits finished().
    void mainLoop();

signals:
    void finished();

private:
    template<typename Packet>
    using Queue = QList<QPair<QDateTime, QList<Packet>>>;

    // Sets of one kind that were not written, counted since construction.
    struct Refusals
    {
        const char *kind; // as the log names it
        qint64 count = 0;
    };

    void writeSpectrum(const QDateTime &time, const QList<SpectrumPacket> &packets);
    void writeScaleX(const QDateTime &time, const QList<ScaleXPacket> &packets);
    void writeTimeMarks(const QDateTime &time, const QList<TimeMarksPacket> &packets);
    // Writes `bytes` as the whole of a new file at `path`; a file the disk
    // cut is removed.
    void writeSetFile(const QString &path, const QByteArray &bytes, const QDateTime &time,
                      Refusals &refusals);
    QString filePath(const QString &pattern, const QDateTime &time) const;
    void refuse(Refusals &refusals, const QDateTime &time, const QString &path,
                const QString &reason);
    void reportOwedCounts(bool all);

    bool stopRequested = false;
    const QString separator = QStringLiteral(";"); // of the time-marks file
    QString directory;
    // Loop thread only from here to the queues.
    QFile timeMarksFile; // opened at the first time-marks set, kept open
    bool timeMarksHeaderPending = false; // the header goes with the file's first row
    Refusals spectrumRefusals{"spectrum"};
    Refusals scaleXRefusals{"scale X"};
    Refusals timeMarksRefusals{"time marks"};
    MessageThrottle failures{failureReportIntervalMs};
    Queue<SpectrumPacket> spectrumQueue;
    Queue<ScaleXPacket> scaleXQueue;
    Queue<TimeMarksPacket> timeMarksQueue;
    QMutex mutex; // guards stopRequested and the three queues
    QWaitCondition wake; // signalled by push and abort
};
