#pragma once

#include "app/apppaths.h"
#include "app/sensordef.h"
#include "app/varnmodule.h"
#include "modules/tracksaver/trackfile.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QVariant>
#include <QWaitCondition>

#include <deque>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(logTrackSaver)

// Keys of the recorder's group in AppSettings, shared with its dialog.
namespace TrackSaverKeys {
constexpr char group[] = "TrackSaver";
constexpr char directory[] = "directory"; // string
constexpr char suffix[] = "suffix"; // string, default "track_from_"
constexpr char delimiter[] = "delimiter"; // string, default ";"
constexpr char saveWavelength[] = "save_wavelen"; // bool, default true
constexpr char savePower[] = "save_power"; // bool, default true
constexpr char saveValue[] = "save_value"; // bool, default true
constexpr char saveAdditional[] = "save_additional"; // bool, default false
constexpr char skipRate[] = "skip_rate"; // int, default 1
constexpr char timeInterval[] = "time_interval"; // 64-bit ms, default 3600000
constexpr char useTimeInterval[] = "use_time_interval"; // bool, default false

QVariant value(const char *key, const QVariant &defaultValue);
// Stores `value` under `key` in one save of the file.
SettingsFileSave setValue(const char *key, const QVariant &value);
} // namespace TrackSaverKeys

// The sensor track recorder: while switched on, writes every skipRate-th
// acquisition's results as one row of a delimited text file. A new file
// starts at the first vector after each start, after a change of the file
// settings or of the sensor set, and past the chosen time span.
//
// Threads: setWorking, restoreSettings and abort run in the GUI thread;
// pushData in the thread that emits the results (direct connection), where
// it only queues; mainLoop and the file in the module's own thread, which
// the loop occupies until abort(). Shared fields are guarded by `mutex`.
class TrackSaver : public VarnModule
{
    Q_OBJECT

public:
    // The longest a kept vector waits in the queue before the worker takes
    // it; pushData does not wake the worker.
    static constexpr unsigned long writeIntervalMs = 20;

    explicit TrackSaver(QObject *parent = nullptr);
    // Wakes the worker to end; vectors not yet written are dropped. The
    // owner stops the thread first.
    ~TrackSaver() override;

    MODULE_STATUS status() override;
    // Vectors and stop marks waiting for the worker.
    int queuedCount();

public slots:
    void restoreSettings() override;
    void restoreData() override;
    void saveSettings() override;
    void saveData() override;
    void abort();
    void setWorking(bool working);
    void pushData(const SensorDefVector &data);
    // The worker; returns once an abort has been noted and what was queued
    // before it is written.
    void mainLoop();

signals:
    void finished();

private:
    // One entry of the queue: a kept vector with the settings it was kept
    // under, or the mark of a stop, where the worker closes its file.
    struct Item
    {
        SensorDefVector data;
        std::shared_ptr<const TrackSettings> settings; // null on a stop mark
        bool closeMark = false;
    };

    void write(TrackFile &file, const Item &item);
    void reportFailure(const char *text, const QString &path, const QString &reason);
    // A row the files did not take: counted until one goes in again or the
    // recording stops, when tellLostRows says how many.
    void countLostRow(const QString &reason);
    // Tells the rows lost since the files last took one, with `text`'s %1
    // the count and %2 the last reason, at `level`; nothing when none.
    void tellLostRows(const char *text, USR_LOG_LEVEL level);
    bool setStatus(MODULE_STATUS status);

    QMutex mutex; // guards every field below
    QWaitCondition queueCondition; // with `mutex`; the worker sleeps on it
    MODULE_STATUS moduleStatus = MODULE_STOPPED;
    TrackSettings settings;
    // A copy of `settings` that kept vectors share, made new at each restore.
    std::shared_ptr<const TrackSettings> keptSettings;
    int skipRate = 1;
    int skipCounter = 0; // vectors pushed since the last kept one
    bool recordedSinceStart = false;
    bool abortRequested = false;
    std::deque<Item> queue; // oldest first; no allocation per vector

    // Worker's own: rows lost since the files last took one, and why the
    // last of them was refused.
    qint64 lostRows = 0;
    QString lostReason;
};
