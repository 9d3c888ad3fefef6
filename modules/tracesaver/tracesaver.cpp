/*
 * Writes each recorded acquisition to its own trace file. pushData, guarded by `mutex`, thins the
 * acquisitions by skipRate. It copies the current format, directory and settings into a
 * TraceQuantum and appends it to a queue of at most queueLimit items, dropping the oldest when the
 * queue is full. mainLoop waits on queueCondition, swaps the queue for its empty batch, and writes
 * each item through write and one of three writers. Failed writes are counted and reported when
 * writing succeeds again or when recording stops. abort ends mainLoop after the remaining items
 * are written.
 */
#include "modules/tracesaver/tracesaver.h"

#include "app/appsettings.h"
#include "views/tracefiles.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <charconv>

Q_LOGGING_CATEGORY(logTraceSaver, "TraceSaver")

namespace {

// The count of spectra lost in a spell of refusals that lasts until the
// recording stops (or the program ends): %1 the count, %2 the last reason.
constexpr char lostSpectraAtStop[]
        = QT_TRANSLATE_NOOP("TraceSaver",
                            "Trace recording stopped while the trace files "
                            "could not be written: %1 spectra were lost (%2)");

// Acquisition time in file names, to the millisecond.
const QString traceFileTimeFormat = QStringLiteral("yyyy-MM-dd_hh-mm-ss.zzz");

// Appends the acquisition time as traceFileTimeFormat gives it, without
// parsing the format for every acquisition; nothing for an invalid time.
void appendFileTime(QString &out, const QDateTime &time)
{
    // An invalid time adds nothing, which leaves a name such as "<dir>/spectrum_.csv".
    if (!time.isValid())
        return;
    const QDate date = time.date();
    // A year outside 1 to 9999 does not fit four digits, so Qt's own formatting writes it.
    if (date.year() < 1 || date.year() > 9999) {
        out += time.toString(traceFileTimeFormat);
        return;
    }
    const QTime clock = time.time();
    char text[] = "yyyy-MM-dd_hh-mm-ss.zzz";
    // Writes `value` right to left into `width` places. The quotient runs down to zero, which pads
    // with '0'. For example, put(5, 3, 2) writes "03" into the month places.
    auto put = [&text](int at, int value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, date.year(), 4);
    put(5, date.month(), 2);
    put(8, date.day(), 2);
    put(11, clock.hour(), 2);
    put(14, clock.minute(), 2);
    put(17, clock.second(), 2);
    put(20, clock.msec(), 3);
    // The size less one leaves out the terminating zero, giving 23 characters.
    out += QLatin1String(text, int(sizeof text) - 1);
}

// General notation with `digits` significant digits, as QString::number(x,
// 'g', digits) writes it.
void appendGeneral(QByteArray &out, double value, int digits)
{
    // Handled before to_chars, so a NaN is written as "nan" whatever its sign bit.
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    char text[64];
    const std::to_chars_result result
            = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    out.append(text, int(result.ptr - text));
}

} // namespace

QVariant TraceSaverKeys::value(const char *key, const QVariant &defaultValue)
{
    return AppSettings::instance().value(QLatin1String(group), QLatin1String(key), defaultValue);
}

SettingsFileSave TraceSaverKeys::setValue(const char *key, const QVariant &value)
{
    return AppSettings::instance().setValue(QLatin1String(group), QLatin1String(key), value);
}

TraceSaver::TraceSaver(QObject *parent)
    : VarnModule(parent)
{
    // Never grown by a push: the worker hands its emptied batch back.
    queue.reserve(queueLimit);
    // When home is the root, the application's folder is used instead. restoreSettings replaces
    // this with the stored directory.
    directory = QDir::homePath();
    if (QDir(directory).isRoot())
        directory = QCoreApplication::applicationDirPath();
}

TraceSaver::~TraceSaver() = default;

MODULE_STATUS TraceSaver::status()
{
    QMutexLocker lock(&mutex);
    return moduleStatus;
}

void TraceSaver::setMode(Mode newMode)
{
    QMutexLocker lock(&mutex);
    mode = newMode;
}

void TraceSaver::setChannelsNames(const QStringList &names)
{
    QMutexLocker lock(&mutex);
    settings.channelsNames = names;
}

void TraceSaver::setIndices(const QVector<int> &indices)
{
    QMutexLocker lock(&mutex);
    settings.indices = indices;
}

void TraceSaver::selectAllIndices(bool all)
{
    QMutexLocker lock(&mutex);
    settings.allIndices = all;
}

void TraceSaver::setShowMsec(bool show)
{
    QMutexLocker lock(&mutex);
    settings.showMsec = show;
}

void TraceSaver::setSkipRate(int rate)
{
    QMutexLocker lock(&mutex);
    skipRate = rate;
}

bool TraceSaver::setStatus(MODULE_STATUS newStatus)
{
    {
        QMutexLocker lock(&mutex);
        if (moduleStatus == newStatus)
            return false;
        moduleStatus = newStatus;
    }
    emit statusChanged(newStatus);
    return true;
}

int TraceSaver::droppedCount()
{
    QMutexLocker lock(&mutex);
    return dropped;
}

void TraceSaver::restoreSettings()
{
    bool emptyDelimiter = false;
    {
        QMutexLocker lock(&mutex);
        directory
                = TraceSaverKeys::value(TraceSaverKeys::directory, QStringLiteral(".")).toString();
        // An empty stored text would put the files at the file-system root.
        if (directory.isEmpty())
            directory = QStringLiteral(".");
        skipRate = TraceSaverKeys::value(TraceSaverKeys::skipRate, 1).toInt();
        settings.quoted = TraceSaverKeys::value(TraceSaverKeys::quoted, false).toBool();
        settings.addTitle = TraceSaverKeys::value(TraceSaverKeys::addTitle, true).toBool();
        const QString defaultDelimiter = QLatin1String(TraceSaverKeys::defaultDelimiter);
        settings.delimiter
                = TraceSaverKeys::value(TraceSaverKeys::delimiter, defaultDelimiter).toString();
        // A hand-edited or older settings file may hold what the dialog
        // refuses: the CSV cells would run together. The stored text stays
        // for the operator to correct in the dialog.
        if (settings.delimiter.isEmpty()) {
            settings.delimiter = defaultDelimiter;
            emptyDelimiter = true;
        }
        binFormat = TraceSaverKeys::value(TraceSaverKeys::binFormat, false).toBool();
    }
    // Emitted after the lock is released, as in the other emitters.
    if (emptyDelimiter) {
        emit userLogMessage(tr("The stored trace delimiter is empty; the files use \"%1\" "
                               "until another is set")
                                    .arg(QLatin1String(TraceSaverKeys::defaultDelimiter)),
                            USR_LOG_WARNING);
    }
}

void TraceSaver::saveSettings()
{
    const auto key = [](const char *name) { return QLatin1String(name); };
    QMutexLocker lock(&mutex);
    // One save, all or none; a failure is logged with its cause.
    AppSettings::instance().setValues(key(TraceSaverKeys::group),
                                      {{key(TraceSaverKeys::directory), directory},
                                       {key(TraceSaverKeys::skipRate), skipRate},
                                       {key(TraceSaverKeys::quoted), settings.quoted},
                                       {key(TraceSaverKeys::addTitle), settings.addTitle},
                                       {key(TraceSaverKeys::delimiter), settings.delimiter},
                                       {key(TraceSaverKeys::binFormat), binFormat}});
}

void TraceSaver::restoreData() { }

void TraceSaver::saveData() { }

void TraceSaver::setWorking(bool working)
{
    QString droppedMessage;
    {
        QMutexLocker lock(&mutex);
        const MODULE_STATUS wanted = working ? MODULE_WORKING : MODULE_STOPPED;
        if (moduleStatus == wanted)
            return;
        moduleStatus = wanted;
        if (working) {
            // A fresh start always records its first push, whatever skipCounter holds, and it
            // clears the drop counts and the one-time drop announcement.
            recordedSinceStart = false;
            dropped = 0;
            droppedReported = 0;
            dropsAnnounced = false;
        } else {
            // Empty when no drops were added since the last report, so a stop reports them at most
            // once.
            droppedMessage = droppedTotalMessage();
        }
        // Either way the worker changes how it waits: looking at the queue
        // on its own while recording, asleep until woken otherwise.
        queueCondition.wakeAll();
    }
    emit statusChanged(working ? MODULE_WORKING : MODULE_STOPPED);
    if (!droppedMessage.isEmpty())
        emit userLogMessage(droppedMessage, USR_LOG_WARNING);
}

void TraceSaver::abort()
{
    QMutexLocker lock(&mutex);
    abortRequested = true;
    queueCondition.wakeAll();
}

void TraceSaver::pushData(const ChannelsVector &channels)
{
    // This check is the reason fileNameFor may read constFirst().
    if (channels.isEmpty())
        return;
    TraceQuantum item;
    // Released after the lock, should it hold the last reference to its
    // points.
    TraceQuantum discarded;
    bool wake = false;
    {
        QMutexLocker lock(&mutex);
        // Tested before the status, so every push logs this error while the names are missing,
        // even when recording is stopped.
        if (settings.channelsNames.isEmpty()) {
            lock.unlock();
            emit userLogMessage(
                    tr("... Unable to restart. Data titles are not found. [Trace Saver]"),
                    USR_LOG_ERROR);
            return;
        }
        if (moduleStatus != MODULE_WORKING)
            return;
        ++skipCounter;
        // For example, with skipRate 3, after a recorded push the counter reaches 1 and 2 and
        // those pushes are skipped, then 3 records, so every third push is written. A rate of 1 or
        // less records every push.
        if (skipCounter < skipRate && recordedSinceStart)
            return;
        skipCounter = 0;
        recordedSinceStart = true;

        if (mode == WaveMode)
            item.format = TraceQuantum::Format::WaveCsv;
        else if (binFormat)
            item.format = TraceQuantum::Format::SpectrumBin;
        else
            item.format = TraceQuantum::Format::SpectrumCsv;
        item.directory = directory;
        item.channels = channels;
        item.settings = settings;
        // The oldest item is moved out, and its points are freed after unlocking. `dropped` counts
        // since the start, and droppedSinceTaken counts for the worker's next take.
        if (queue.size() == queueLimit) {
            discarded = std::move(queue.first());
            queue.removeFirst();
            ++dropped;
            ++droppedSinceTaken;
        }
        queue.append(std::move(item));
        // Below wakeThreshold, a sleeping worker finds the items at its next idleLookMs timeout.
        wake = workerAsleep && queue.size() >= wakeThreshold;
    }
    // Woken after unlocking, so it does not wait for this thread's lock;
    // a busy worker is not woken at all.
    if (wake)
        queueCondition.wakeAll();
}

void TraceSaver::mainLoop()
{
    // Swapped with the queue, so neither grows past queueLimit.
    QVector<TraceQuantum> batch;
    batch.reserve(queueLimit);
    QString startFolder;
    {
        QMutexLocker lock(&mutex);
        startFolder = directory;
    }
    // Clears the start folder once. Later items clear their own folders, and removeStalePartials
    // skips the folder it cleared last.
    removeStalePartials(startFolder);
    const auto writeBatch = [this, &batch] {
        for (TraceQuantum &item : batch) {
            removeStalePartials(item.directory);
            item.fileName = fileNameFor(item);
            write(item);
            item = TraceQuantum(); // its points released once written
        }
        batch.clear();
    };
    for (;;) {
        bool aborting = false;
        bool stopped = false; // switched off before the take: nothing more comes
        int droppedBefore = 0; // by the pushes since the last take
        bool announce = false;
        {
            QMutexLocker lock(&mutex);
            aborting = abortRequested;
            // While recording, the wait is timed, so a queue below wakeThreshold is still written.
            // Otherwise only setWorking, abort or a large enough push wakes it. A wake with
            // nothing queued gives an empty batch and the loop runs again.
            if (queue.isEmpty() && !aborting) {
                workerAsleep = true;
                if (moduleStatus == MODULE_WORKING)
                    queueCondition.wait(&mutex, idleLookMs);
                else
                    queueCondition.wait(&mutex);
                workerAsleep = false;
                aborting = abortRequested;
            }
            // The queue gets the emptied, reserved batch, so pushes after the swap do not
            // reallocate.
            batch.swap(queue);
            stopped = moduleStatus != MODULE_WORKING;
            droppedBefore = droppedSinceTaken;
            droppedSinceTaken = 0;
            // Only the first drop after a start reaches the operator. Later drops go only to the
            // log.
            announce = droppedBefore > 0 && !dropsAnnounced;
            dropsAnnounced = dropsAnnounced || announce;
        }

        if (droppedBefore > 0) {
            // As large as the batch would have been, had the pushes kept the oldest.
            qCWarning(logTraceSaver)
                    << "TraceSaverWorker: too long queue, size =" << batch.size() + droppedBefore;
            if (announce) {
                emit userLogMessage(tr("Trace saver cannot keep up with the acquisition: %1 "
                                       "spectra dropped unwritten")
                                            .arg(droppedBefore),
                                    USR_LOG_WARNING);
            }
        }
        writeBatch();

        if (aborting) {
            QString droppedMessage;
            bool wasWorking = false;
            {
                // Setting the status to stopped under the lock makes later pushes return, so the
                // swap below takes the last items.
                QMutexLocker lock(&mutex);
                wasWorking = moduleStatus == MODULE_WORKING;
                moduleStatus = MODULE_STOPPED;
                // Queued by pushes after the last take; stopped, the
                // recorder queues no more.
                batch.swap(queue);
                droppedSinceTaken = 0;
                droppedMessage = droppedTotalMessage();
            }
            writeBatch();
            tellLostSpectra(lostSpectraAtStop, USR_LOG_ERROR);
            // Emitted only when the status was still working, so a stop already announced by
            // setWorking is not announced again.
            if (wasWorking)
                emit statusChanged(MODULE_STOPPED);
            if (!droppedMessage.isEmpty())
                emit userLogMessage(droppedMessage, USR_LOG_WARNING);
            emit finished();
            return;
        }
        if (stopped)
            tellLostSpectra(lostSpectraAtStop, USR_LOG_ERROR);
    }
}

// Called with `mutex` held.
QString TraceSaver::droppedTotalMessage()
{
    if (dropped == droppedReported)
        return QString();
    droppedReported = dropped;
    return tr("Trace saver dropped %1 spectra unwritten since it was switched on").arg(dropped);
}

QString TraceSaver::fileNameFor(const TraceQuantum &item)
{
    // The default is spectrum CSV. Wave files change the prefix, and BIN files change the suffix,
    // giving "<dir>/spectrum_<time>.bin".
    QLatin1String prefix("/spectrum_");
    QLatin1String suffix(".csv");
    if (item.format == TraceQuantum::Format::WaveCsv)
        prefix = QLatin1String("/wave_");
    else if (item.format == TraceQuantum::Format::SpectrumBin)
        suffix = QLatin1String(".bin");
    // Put together in one piece, so a "%" in the directory stays as it is.
    QString name;
    name.reserve(item.directory.size() + prefix.size() + traceFileTimeFormat.size()
                 + suffix.size());
    name += item.directory;
    name += prefix;
    appendFileTime(name, item.channels.constFirst().time);
    name += suffix;
    return QDir::toNativeSeparators(name);
}

void TraceSaver::removeStalePartials(const QString &folder)
{
    // Only the last cleared folder is remembered, so going from A to B and back to A clears A
    // again.
    if (folder == clearedFolder)
        return;
    clearedFolder = folder;
    // The names fileNameFor gives, with the writer's partial suffix: other
    // programs' partial files in the same folder stay.
    const QString suffix = QLatin1String(SpectrumFiles::partialSuffix);
    const QStringList patterns{QStringLiteral("spectrum_*.csv") + suffix,
                               QStringLiteral("spectrum_*.bin") + suffix,
                               QStringLiteral("wave_*.csv") + suffix};
    const QDir dir(folder);
    int removed = 0;
    int kept = 0;
    // Case-sensitive, so a name that differs from the patterns only in case stays.
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::CaseSensitive)) {
        if (QFile::remove(dir.filePath(name)))
            ++removed;
        else
            ++kept;
    }
    const QString where = QDir::toNativeSeparators(folder);
    if (kept > 0) {
        qCWarning(logTraceSaver).noquote()
                << QStringLiteral("Removed %1 stale partial files of killed writes from %2; "
                                  "%3 could not be removed")
                           .arg(QString::number(removed), where, QString::number(kept));
    } else if (removed > 0) {
        qCInfo(logTraceSaver).noquote()
                << QStringLiteral("Removed %1 stale partial files of killed writes from %2")
                           .arg(QString::number(removed), where);
    }
}

bool TraceSaver::write(const TraceQuantum &item)
{
    bool written = false;
    switch (item.format) {
    case TraceQuantum::Format::SpectrumBin:
        written = writeTraceQuantumBin(item);
        break;
    case TraceQuantum::Format::WaveCsv:
        written = writeWaveTraceQuantum(item);
        break;
    case TraceQuantum::Format::SpectrumCsv:
        written = writeTraceQuantum(item);
        break;
    }
    if (written) {
        // A success after failures reports how many were lost and the last reason, then resets the
        // count.
        tellLostSpectra(QT_TR_NOOP("Trace recording resumed: %1 spectra were lost while the "
                                   "trace files could not be written (%2)"),
                        USR_LOG_WARNING);
    }
    return written;
}

QStringList TraceSaver::titlesFor(const TraceQuantum &item)
{
    const QStringList &names = item.settings.channelsNames;
    const int count = item.channels.size();
    // Warns once for each distinct pair of counts, not once for each file.
    if (names.size() != count && loggedMismatch != qMakePair(names.size(), count)) {
        loggedMismatch = qMakePair(names.size(), count);
        qCWarning(logTraceSaver).nospace()
                << names.size() << " channel names for " << count
                << " channels: surplus names are left out, a missing one is the channel's index";
    }
    // For example, the names {"a","b","c"} for 2 channels give {"a","b"}, and {"a"} for 3 channels
    // gives {"a","1","2"}.
    QStringList titles = names.mid(0, count);
    for (int i = titles.size(); i < count; ++i)
        titles.append(QString::number(i));
    return titles;
}

void TraceSaver::reportFailure(const QString &fileName, const QString &reason)
{
    // Each failed item counts as one lost spectrum, and only the latest reason is kept for the
    // summary.
    ++lostSpectra;
    lostReason = reason;
    emit userLogMessage(tr("Unable to write into file \"%1\"").arg(fileName) + QStringLiteral(": ")
                                + reason,
                        USR_LOG_ERROR);
}

void TraceSaver::tellLostSpectra(const char *text, USR_LOG_LEVEL level)
{
    if (lostSpectra == 0)
        return;
    const QString count = QString::number(lostSpectra);
    // In the log as well: at exit the message pane may take no more lines.
    qCWarning(logTraceSaver).noquote() << QString::fromLatin1(text).arg(count, lostReason);
    emit userLogMessage(tr(text).arg(count, lostReason), level);
    lostSpectra = 0;
    lostReason.clear();
}

bool TraceSaver::writeTraceQuantum(const TraceQuantum &item)
{
    SpectrumFiles::CsvOptions options;
    options.title = item.settings.addTitle;
    options.quoted = item.settings.quoted;
    options.delimiter = item.settings.delimiter;
    options.keyPrecision = numberPrecision;
    // The key column comes first, titled "Wavelength", followed by one title for each channel.
    const QStringList titles = QStringList(QStringLiteral("Wavelength")) + titlesFor(item);
    QString reason;
    if (!SpectrumFiles::writeWholeUnsynced(item.fileName, true,
                                           SpectrumFiles::csvBytes(item.channels, titles, options),
                                           &reason)) {
        reportFailure(item.fileName, reason);
        return false;
    }
    return true;
}

bool TraceSaver::writeTraceQuantumBin(const TraceQuantum &item)
{
    // Refused before anything is written, and counted as a lost spectrum like a failed write.
    if (item.channels.size() > SpectrumFiles::maxBinChannels) {
        reportFailure(item.fileName,
                      tr("%1 channels, a BIN file holds at most %2")
                              .arg(item.channels.size())
                              .arg(SpectrumFiles::maxBinChannels));
        return false;
    }
    QString reason;
    if (!SpectrumFiles::writeWholeUnsynced(
                item.fileName, false, SpectrumFiles::binSpectraBytes(item.channels), &reason)) {
        reportFailure(item.fileName, reason);
        return false;
    }
    return true;
}

bool TraceSaver::writeWaveTraceQuantum(const TraceQuantum &item)
{
    // For example, a channel titled "ch1" becomes "ch1 Wavelength", or "\"ch1 Wavelength\"" when
    // quoting is on.
    const QString pattern = item.settings.quoted ? QStringLiteral("\"%1 Wavelength\"")
                                                 : QStringLiteral("%1 Wavelength");
    QStringList titles = titlesFor(item);
    for (QString &title : titles)
        title = pattern.arg(title);

    const QByteArray delimiter = item.settings.delimiter.toUtf8();
    // The rows run to the longest channel. A shorter or point-less channel leaves an empty cell,
    // so channels of 3 and 2 points with ";" end with a row of "x;".
    int rows = 0;
    for (const ChannelSensors &channel : item.channels)
        rows = std::max(rows, channel.points ? channel.points->size() : 0);

    QByteArray out;
    if (item.settings.addTitle)
        out.append(titles.join(item.settings.delimiter).toUtf8()).append('\n');
    // Only a size hint of about 8 bytes and one delimiter per cell. The array grows past it when
    // needed.
    out.reserve(out.size() + rows * item.channels.size() * (8 + delimiter.size()));
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < item.channels.size(); ++c) {
            if (c > 0)
                out.append(delimiter);
            const ChannelSensors &channel = item.channels.at(c);
            if (channel.points && i < channel.points->size())
                appendGeneral(out, channel.points->at(i)->key, numberPrecision);
        }
        out.append('\n');
    }

    QString reason;
    if (!SpectrumFiles::writeWholeUnsynced(item.fileName, true, out, &reason)) {
        reportFailure(item.fileName, reason);
        return false;
    }
    return true;
}
