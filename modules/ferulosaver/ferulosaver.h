#pragma once

#include "app/sensordef.h"
#include "app/varnmodule.h"
#include "modules/ferulosaver/ferulodayfile.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <QWaitCondition>

#include <functional>

// Scheduled daily export for the LOM FERU system: at each time of day listed
// for the configuration version it appends one block to the day's report
// file <directory>/yyyy/MM/yyyy.MM.dd.txt, one tab-separated line per listed
// sensor with its latest value and a status code ("00" valid, "04" not
// valid, "08" missing or too old).
//
// What a day file holds is read back from the file before each block goes
// in (FeruloDayFile), so a restart neither writes a block twice nor glues a
// record onto a line that a kill cut. A block counts as written, or as
// already in the file, only once this run has written it and synced it to
// the disk: a run's first append to a day file writes every byte the file
// holds again, in place, and its sync also syncs the file's folder, since an
// earlier run may have left those bytes or the file's entry in the page
// cache only. A day file that is new to the run after it appended to that
// path (deleted by hand and made anew, or replaced) is met the same way.
//
// Threads: mainLoop occupies the module's own thread until abort(), so every
// other slot is called directly (GUI thread; pushData in the thread that
// emits the acquisition's results). SQL runs only in the GUI thread, on the
// default connection, from setVersion and onStartAcquisition.
class FeruloSaver : public VarnModule
{
    Q_OBJECT

public:
    // Local date and time; tests set their own. Empty: the system's.
    using Clock = std::function<QDateTime()>;

    // How far back from now the worker finds a due entry, and how long it
    // sleeps between passes when nothing wakes it.
    static constexpr qint64 writingWindowMs = 60000;
    static constexpr unsigned long passIntervalMs = 500;

    // The module's group in AppSettings and its delay key, shared with the
    // settings dialog; the key is spelled as the stored files have it.
    static inline const QString settingsGroup = QStringLiteral("FeruloSaver");
    static inline const QString delayKey = QStringLiteral("acceplable_delay_sec");

    explicit FeruloSaver(QObject *parent = nullptr);
    ~FeruloSaver() override;

    void setClock(Clock clock);
    // How each block is made durable before it counts as written; tests put
    // their own in. Empty: the day file's sync to the disk. Set before the
    // worker runs.
    void setDaySync(FeruloDayFile::Sync sync);
    // The same for the folder of a new day file. Empty: the folder's sync.
    void setDayFolderSync(FeruloDayFile::FolderSync sync);

    MODULE_STATUS status() override;

    // The id of the first entry, in ascending id, whose time lies on the
    // 24-hour circle from now + beforeMs to now + afterMs, both ends
    // included; -1 when none does.
    static int nearestScheduledTime(const QMap<int, QTime> &schedule, QTime now, qint64 afterMs,
                                    qint64 beforeMs);
    // The keeping window's reach for a delay in seconds: at most one day
    // less a millisecond, so that any delay keeps the arithmetic in range.
    static qint64 keepingWindowMs(int delaySec);

    // One pass of the worker at `now`: writes the due block if it is not
    // written yet. Returns true when an abort is pending. Worker thread (or
    // a test driving the module without one).
    bool runPass(const QDateTime &now);

    QTime timeFromScheduleId(int id);

public slots:
    void restoreSettings() override;
    void restoreData() override { }
    void saveSettings() override;
    void saveData() override { }

    void setWorking(bool on);
    void abort();
    void setVersion(int version);
    void onStartAcquisition();
    void onStopAcquisition();
    void pushData(const SensorDefVector &data);
    void mainLoop();

signals:
    void finished();

private:
    // Reloads the delay, the schedule and the export list of `version`;
    // the caller holds moduleMutex. Problems are returned, to be reported
    // once the mutex is released.
    QStringList updateSettings();
    // Applies `change` and reloads, under the mutex; reports afterwards.
    void reloadAfter(const std::function<void()> &change);
    void reportProblems(const QStringList &problems);
    // The whole block for date-time `due`, one record per listed sensor in
    // list order; the caller holds moduleMutex.
    QVector<FeruloDayFile::Line> composeBlock(const QDateTime &due) const;
    // Appends to the day's file the block's records it does not hold yet;
    // false after a reported failure, with no record written.
    bool appendBlock(const QString &root, const QDateTime &due,
                     const QVector<FeruloDayFile::Line> &block);
    // Once per run of the worker: drops a line that a kill cut at the end
    // of the day files of `now` and of the day before, which no later block
    // of this run may touch.
    void dropCutLinesOnce(const QDateTime &now);
    void reportFailure(const QString &format, const QString &path, const QString &reason);
    // Tells the fate of the block the disk refused, if any, and forgets it:
    // written at last, or no longer due and so lost.
    void tellRefusedBlock(bool written);

    MODULE_STATUS moduleStatus = MODULE_STOPPED;
    bool abortRequested = false;
    QString directory = QStringLiteral("./");
    int version = -1;
    bool acquisitionRunning = false;
    int acceptableDelaySec = 300;
    QMap<int, QTime> schedule; // entry id -> time of day, walked in ascending id
    QHash<int, QString> sensorNames; // sensor id -> configuration name, export list only
    QVector<int> exportSensors; // sensor ids, in the order they were listed
    QHash<int, SensorDef> latestValues; // sensor id -> last value kept; never cleared
    Clock clock;
    // Guards every field above. Held while AppSettings takes its own
    // mutex, never the other way round.
    QMutex moduleMutex;
    QWaitCondition wakeCondition; // wakes the worker early (abort)

    // Worker thread only: the due entry last written in this run (or given
    // up, its records told lost: not tried again), whether this run has
    // looked for cut lines, and the day files' sync.
    QDateTime lastWritten;
    bool cutLinesChecked = false;
    FeruloDayFile::Sync daySync;
    FeruloDayFile::FolderSync dayFolderSync;
    // The day file this run appended to last, the file its path named then
    // and the offset from which its bytes may lie in the page cache only
    // (-1: this run has written and synced them all): its next append
    // writes those bytes again, as the file holds them, before it syncs.
    // Any other file is unsynced from its first byte, its folder too: one
    // at another path, or found at this path empty or as another file
    // (deleted by hand and made anew, or replaced, during the run). Blocks
    // go to the files of ever later days, so one file is enough; a clock
    // set back costs one more rewrite.
    QString dayFileInUse;
    FeruloDayFile::FileId dayFileId;
    qint64 dayFileUnsyncedFrom = 0;
    // The due block that failed to go in and is tried again at each pass
    // while it is due: its time, its records, the passes that failed and
    // the last reason. Null once told.
    QDateTime refusedDue;
    int refusedRecords = 0;
    int refusedPasses = 0;
    QString refusedReason;
};
