#pragma once

#include "acquisition/tarsk/tarskpackets.h"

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
// A queue between threads: push() and abort() are called directly from any
// thread; mainLoop() occupies the recorder's own thread until it has seen
// abort (or the destructor), so nothing may be queued to this object.
class DebugTarskDataSaver : public QObject
{
    Q_OBJECT

public:
    // Sets of one kind written per pass of the loop; older ones are dropped.
    static constexpr int maxQueue = 10;

    explicit DebugTarskDataSaver(const QString &directory = QStringLiteral("."),
                                 QObject *parent = nullptr);
    // Asks the loop to end; the owner must wait for the loop's thread first.
    ~DebugTarskDataSaver() override;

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

    void writeSpectrum(const QDateTime &time, const QList<SpectrumPacket> &packets);
    void writeScaleX(const QDateTime &time, const QList<ScaleXPacket> &packets);
    void writeTimeMarks(const QDateTime &time, const QList<TimeMarksPacket> &packets);
    QString filePath(const QString &pattern, const QDateTime &time) const;

    bool stopRequested = false;
    const QString separator = QStringLiteral(";"); // of the time-marks file
    QString directory;
    QFile timeMarksFile; // opened at the first time-marks set, kept open
    Queue<SpectrumPacket> spectrumQueue;
    Queue<ScaleXPacket> scaleXQueue;
    Queue<TimeMarksPacket> timeMarksQueue;
    QMutex mutex; // guards stopRequested and the three queues
    QWaitCondition wake; // signalled by push and abort
};
