#pragma once

#include "app/channelsensors.h"
#include "app/messagethrottle.h"
#include "config/intchanneldef.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWeakPointer>

class ConfigProvider;
class QCPGraphData;
class QTimer;
template<class T>
class QCPDataContainer;

Q_DECLARE_LOGGING_CATEGORY(logTestSpectrumDataPusher)

// The worker of the spectrum-replay emulator: lists the replay directory
// once, then reads one recorded spectrum file per tick and emits it as one
// ChannelsVector, records in the order of the channel scheme. Text files
// (".csv") hold a title line and one line per wavelength; binary files
// (".bin") hold a channel count, the wavelengths and one block of powers per
// channel, little-endian single precision. Lives in the restorer's worker
// thread after construction: every slot and every tick runs there.
//
// A fault found in a file is reported at most once per reportIntervalMs for
// each kind, with the count of those held back meanwhile; a count still
// owed is reported with the first tick after the interval, or at stop().
class TestSpectrumDataPusher : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 reportIntervalMs = 1000;
    // The largest file replayed, in bytes; a larger one is skipped, not read
    // whole into memory. Well above anything the trace recorder writes (its
    // largest files are about 21 MB as BIN and 46 MB as CSV).
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    TestSpectrumDataPusher(const ConfigProvider *provider, const QString &directory, bool cyclic,
                           double periodMs, QObject *parent = nullptr);

    // The names of the files a replay directory offers.
    static QStringList replayFilePatterns();

    // The acquisition time written in a replay file's name, or a null time.
    static QDateTime timeFromName(const QString &fileName);

signals:
    void getRawSensors(ChannelsVector _channels);
    void logMessage(QString message);
    void errorMessage(QString message);

public slots:
    // Sets the running flag; the first tick follows at once.
    void start();
    // Clears the running flag and cancels a pending tick.
    void stop();
    // Replays the file at the current position and schedules the next tick.
    void onRawDataGenerate();

private:
    // The channel position a CSV column title ends with, quoted or not;
    // noChannel when it ends with no digit, and INT_MAX for a number too
    // long for any channel scheme.
    static constexpr int noChannel = -1;
    static int channelOfTitle(const QString &title);
    // False when the file gave no acquisition.
    bool readText(const QString &path, const QDateTime &time, ChannelsVector &records);
    bool readBinary(const QString &path, const QDateTime &time, ChannelsVector &records);
    void reportSkipped(const QString &name, const QString &why);
    // Logs and shows `text`, also as an error for a missing channel;
    // throttled by `kind`.
    void report(const QString &kind, const QString &text);
    void deliverReport(const QString &kind, const QString &line);
    void reportOwedCounts();
    void advanceAndSchedule();
    void schedule(int delayMs);

    bool cyclic;
    double periodMs;
    bool running = false;
    ChannelsDefinition scheme;
    QStringList files; // names without directory, fixed at construction
    QDir dir;
    int position = 0; // index into `files`; files.size() once past the end
    QString delimiter = QStringLiteral(";");
    int step = 1;
    QTimer *tick; // child; single shot
    // The first point container of the latest acquisitions still held by a
    // receiver. At a short period the chain falls behind the files; no more
    // than `maxInFlight` acquisitions are let out before one is done with,
    // so a replay at full speed runs at the chain's pace in constant memory.
    static constexpr int maxInFlight = 8;
    QVector<QWeakPointer<QCPDataContainer<QCPGraphData>>> inFlight;
    MessageThrottle reports{reportIntervalMs};
};
