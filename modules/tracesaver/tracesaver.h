#pragma once

#include "app/apppaths.h"
#include "app/varnmodule.h"
#include "modules/tracesaver/tracequantum.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWaitCondition>

Q_DECLARE_LOGGING_CATEGORY(logTraceSaver)

// Keys of the recorder's group in AppSettings, shared with its dialog.
namespace TraceSaverKeys {
constexpr char group[] = "TraceSaver";
constexpr char directory[] = "directory"; // string, default "."
constexpr char skipRate[] = "skip_rate"; // int, default 1
constexpr char quoted[] = "quoted"; // bool, default false
constexpr char addTitle[] = "add_title"; // bool, default true
constexpr char delimiter[] = "delimiter"; // string, not empty, default defaultDelimiter
constexpr char defaultDelimiter[] = ";";
constexpr char binFormat[] = "bin_format"; // bool, default false

// The stored value of `key` in the group, or `defaultValue`.
QVariant value(const char *key, const QVariant &defaultValue);
// Stores `value` under `key` in one save of the file.
SettingsFileSave setValue(const char *key, const QVariant &value);
} // namespace TraceSaverKeys

// The spectrum trace recorder: while switched on, writes every skipRate-th
// acquisition into one file of its directory, off the acquisition thread.
//
// Threads: the setters, setWorking, restoreSettings and abort run in the GUI
// thread; pushData in the thread that emits the acquisitions (direct
// connection); mainLoop and the writers in the module's own thread, which
// the loop occupies until abort(). Every field shared between them is
// guarded by `mutex`.
class TraceSaver : public VarnModule
{
    Q_OBJECT

public:
    enum Mode {
        SpectrumMode = 0, // curve view: spectrum CSV or BIN files
        WaveMode = 1, // bar view: wave CSV files
    };
    Q_ENUM(Mode)

    // Digits of the text formats: after the point in the spectrum CSV file,
    // significant in the wave file.
    static constexpr int numberPrecision = 4;
    // The most items written from one batch, and the most the queue holds:
    // a push that finds it full drops the oldest, which the worker would
    // not write anyway, so a stalled disk holds at most this many
    // acquisitions' points in memory.
    static constexpr int queueLimit = 10;
    // While recording, the idle worker looks at the queue every idleLookMs
    // on its own, and a push wakes it only once wakeThreshold items wait:
    // waking a sleeping thread is a system call that costs the acquisition
    // thread more than the rest of a push. Below 1,600 acquisitions a second
    // (more than the disk takes) a look finds fewer than wakeThreshold.
    static constexpr unsigned long idleLookMs = 5;
    static constexpr int wakeThreshold = queueLimit - 2;

    explicit TraceSaver(QObject *parent = nullptr);
    ~TraceSaver() override;

    MODULE_STATUS status() override;

    void setMode(Mode mode);
    void setChannelsNames(const QStringList &names);
    void selectAllIndices(bool all);
    void setShowMsec(bool show);
    void setSkipRate(int rate);
    // Stores the status and emits statusChanged when it differs; true then.
    bool setStatus(MODULE_STATUS status);
    // Items dropped unwritten since the recorder was last switched on.
    int droppedCount();

    // The writers, run by the worker on items taken out of the queue; each
    // reports a failure through userLogMessage and returns false.
    bool writeTraceQuantum(const TraceQuantum &item);
    bool writeTraceQuantumBin(const TraceQuantum &item);
    bool writeWaveTraceQuantum(const TraceQuantum &item);

public slots:
    void mainLoop();
    void abort();
    void setWorking(bool working);
    void pushData(const ChannelsVector &channels);
    void setIndices(const QVector<int> &indices);
    void restoreSettings() override;
    void restoreData() override;
    void saveSettings() override;
    void saveData() override;

signals:
    void finished();

private:
    // The item's full path: its directory, the format's prefix, its first
    // channel's time and the format's suffix.
    static QString fileNameFor(const TraceQuantum &item);
    bool write(const TraceQuantum &item);
    // The item's names fitted to its channels (one each).
    QStringList titlesFor(const TraceQuantum &item);
    // Tells a spectrum the files did not take; counted until one goes in
    // again or the recording stops, when tellLostSpectra says how many.
    void reportFailure(const QString &fileName, const QString &reason);
    // Worker's own: tells the spectra lost since the files last took one,
    // with `text`'s %1 the count and %2 the last reason, at `level`;
    // nothing when none.
    void tellLostSpectra(const char *text, USR_LOG_LEVEL level);
    // Worker's own: removes what killed writes left in `folder` (the
    // partial files of the recorder's names) at the worker's start and when
    // the folder changes, and logs how many.
    void removeStalePartials(const QString &folder);
    // The total of drops, at switch-off or abort, when not yet reported.
    QString droppedTotalMessage();

    QMutex mutex; // guards every field below but the worker's own
    QWaitCondition queueCondition; // with `mutex`; the worker sleeps on it
    MODULE_STATUS moduleStatus = MODULE_STOPPED;
    TraceQuantum::Settings settings;
    QString directory;
    Mode mode = SpectrumMode;
    int skipRate = 1;
    int skipCounter = 0;
    bool recordedSinceStart = false;
    bool abortRequested = false;
    bool binFormat = false;
    QVector<TraceQuantum> queue; // oldest first, at most queueLimit items
    // The worker waits on queueCondition, at most idleLookMs while recording.
    bool workerAsleep = false;
    int dropped = 0;
    int droppedSinceTaken = 0; // dropped by pushes since the worker's last take
    bool dropsAnnounced = false; // the first drop since switching on was reported
    int droppedReported = 0; // the total last reported at switch-off
    // Worker's own: the last (names, channels) mismatch logged, so each
    // mismatch is logged once.
    QPair<int, int> loggedMismatch{-1, -1};
    // Worker's own: the folder last cleared of stale partial files.
    QString clearedFolder;
    // Worker's own: spectra lost since the files last took one, and why
    // the last of them was refused.
    qint64 lostSpectra = 0;
    QString lostReason;
};
