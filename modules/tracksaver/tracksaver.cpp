#include "modules/tracksaver/tracksaver.h"

#include "app/appsettings.h"

#include <QDebug>

// Off below warnings: the per-row note would otherwise flood the log at the
// acquisition's rate. QT_LOGGING_RULES="TrackSaver.info=true" shows it.
Q_LOGGING_CATEGORY(logTrackSaver, "TrackSaver", QtWarningMsg)

namespace {

// The count of rows lost in a spell of refusals that lasts until the
// recording stops (or the program ends): %1 the count, %2 the last reason.
constexpr char lostRowsAtStop[] = QT_TRANSLATE_NOOP("TrackSaver",
                                                    "Track recording stopped while the track files "
                                                    "could not be written: %1 rows were lost (%2)");

} // namespace

QVariant TrackSaverKeys::value(const char *key, const QVariant &defaultValue)
{
    return AppSettings::instance().value(QLatin1String(group), QLatin1String(key), defaultValue);
}

SettingsFileSave TrackSaverKeys::setValue(const char *key, const QVariant &value)
{
    return AppSettings::instance().setValue(QLatin1String(group), QLatin1String(key), value);
}

TrackSaver::TrackSaver(QObject *parent)
    : VarnModule(parent)
{ }

TrackSaver::~TrackSaver()
{
    QMutexLocker lock(&mutex);
    abortRequested = true;
    queueCondition.wakeAll();
}

MODULE_STATUS TrackSaver::status()
{
    QMutexLocker lock(&mutex);
    return moduleStatus;
}

int TrackSaver::queuedCount()
{
    QMutexLocker lock(&mutex);
    return int(queue.size());
}

void TrackSaver::restoreSettings()
{
    using namespace TrackSaverKeys;
    QMutexLocker lock(&mutex);
    const QString defaultSuffix = QStringLiteral("track_from_");
    settings.directory = value(directory, QStringLiteral("./")).toString();
    // An empty text would put the files at the file-system root.
    if (settings.directory.isEmpty())
        settings.directory = QStringLiteral(".");
    settings.suffix = value(suffix, defaultSuffix).toString();
    // A hand-edited file may hold what the dialog refuses: "../x" would
    // write one folder up, a NUL would cut the name.
    QString refusedSuffix;
    if (!TrackSettings::isPlainNamePart(settings.suffix)) {
        refusedSuffix = settings.suffix;
        settings.suffix = defaultSuffix;
    }
    settings.delimiter = value(delimiter, QStringLiteral(";")).toString();
    settings.saveWavelength = value(saveWavelength, true).toBool();
    settings.savePower = value(savePower, true).toBool();
    settings.saveAdditional = value(saveAdditional, false).toBool();
    settings.saveValue = value(saveValue, true).toBool();
    skipRate = value(TrackSaverKeys::skipRate, 1).toInt();
    settings.timeIntervalMs = value(timeInterval, qint64(3600000)).toLongLong();
    settings.useTimeInterval = value(useTimeInterval, false).toBool();
    keptSettings = std::make_shared<const TrackSettings>(settings);
    lock.unlock();
    // Outside the lock: a receiver may ask for status().
    if (!refusedSuffix.isNull()) {
        QString shown; // quoted, control characters escaped
        QDebug(&shown) << refusedSuffix;
        qCCritical(logTrackSaver).noquote()
                << "The stored file prefix" << shown.trimmed()
                << "is not a plain file name; the default prefix" << defaultSuffix << "is used";
        emit userLogMessage(tr("The stored track file prefix is not a plain file name (it holds "
                               "a path separator or a control character, or is \".\" or "
                               "\"..\"); the default prefix \"%1\" is used.")
                                    .arg(defaultSuffix),
                            USR_LOG_ERROR);
    }
}

void TrackSaver::saveSettings()
{
    using namespace TrackSaverKeys;
    const auto key = [](const char *name) { return QLatin1String(name); };
    QMutexLocker lock(&mutex);
    // One save, all or none; a failure is logged with its cause.
    AppSettings::instance().setValues(key(group),
                                      {{key(directory), settings.directory},
                                       {key(suffix), settings.suffix},
                                       {key(delimiter), settings.delimiter},
                                       {key(saveWavelength), settings.saveWavelength},
                                       {key(savePower), settings.savePower},
                                       {key(saveValue), settings.saveValue},
                                       {key(saveAdditional), settings.saveAdditional},
                                       {key(TrackSaverKeys::skipRate), skipRate},
                                       {key(timeInterval), settings.timeIntervalMs},
                                       {key(useTimeInterval), settings.useTimeInterval}});
}

void TrackSaver::restoreData() { }

void TrackSaver::saveData() { }

bool TrackSaver::setStatus(MODULE_STATUS newStatus)
{
    {
        QMutexLocker lock(&mutex);
        if (moduleStatus == newStatus)
            return false;
        moduleStatus = newStatus;
        if (newStatus == MODULE_WORKING) {
            recordedSinceStart = false;
        } else {
            // The file closes after what was kept before the stop.
            Item mark;
            mark.closeMark = true;
            queue.push_back(std::move(mark));
        }
        // Either way the worker changes how it waits.
        queueCondition.wakeAll();
    }
    // Outside the lock: a receiver may ask for status().
    emit statusChanged(newStatus);
    return true;
}

void TrackSaver::setWorking(bool working)
{
    setStatus(working ? MODULE_WORKING : MODULE_STOPPED);
}

void TrackSaver::abort()
{
    QMutexLocker lock(&mutex);
    abortRequested = true;
    queueCondition.wakeAll();
}

void TrackSaver::pushData(const SensorDefVector &data)
{
    QMutexLocker lock(&mutex);
    // Counted also while stopped; the first vector after a start is kept.
    ++skipCounter;
    if (skipCounter < skipRate && recordedSinceStart)
        return;
    skipCounter = 0;
    recordedSinceStart = true;
    if (moduleStatus != MODULE_WORKING)
        return;
    // Shares the caller's vector: no deep copy under the lock. No wake
    // either: waking a sleeping thread costs the caller a system call and
    // often its processor; the worker looks at the queue on its own.
    queue.push_back(Item{data, keptSettings, false});
}

void TrackSaver::mainLoop()
{
    TrackFile file;
    bool aborting = false;
    while (!aborting) {
        std::deque<Item> batch;
        {
            QMutexLocker lock(&mutex);
            // While recording, the worker looks at the queue every
            // writeIntervalMs; stopped, it sleeps until woken.
            if (queue.empty() && !abortRequested) {
                if (moduleStatus == MODULE_WORKING)
                    queueCondition.wait(&mutex, writeIntervalMs);
                else
                    queueCondition.wait(&mutex);
            }
            aborting = abortRequested;
            batch.swap(queue);
        }
        // One at a time, so each vector is released once written.
        for (; !batch.empty(); batch.pop_front())
            write(file, batch.front());
    }

    bool wasWorking = false;
    std::deque<Item> last;
    {
        QMutexLocker lock(&mutex);
        wasWorking = moduleStatus == MODULE_WORKING;
        moduleStatus = MODULE_STOPPED;
        // Kept by pushes after the last batch was taken; stopped, the
        // recorder keeps no more.
        last.swap(queue);
    }
    for (; !last.empty(); last.pop_front())
        write(file, last.front());
    file.close();
    tellLostRows(lostRowsAtStop, USR_LOG_ERROR);
    if (wasWorking)
        emit statusChanged(MODULE_STOPPED);
    emit finished();
}

void TrackSaver::write(TrackFile &file, const Item &item)
{
    if (item.closeMark) {
        file.close();
        tellLostRows(lostRowsAtStop, USR_LOG_ERROR);
        return;
    }
    if (item.data.isEmpty()) {
        qCWarning(logTrackSaver) << "Empty SensorDefVector";
        return;
    }
    if (file.isOpen() && file.needsNewFile(item.data, *item.settings))
        file.close();
    QString reason;
    if (!file.isOpen()) {
        QString path;
        if (!file.open(item.data, *item.settings, &path, &reason)) {
            countLostRow(reason);
            reportFailure(QT_TR_NOOP("Can not open file \"%1\" to save track: %2"), path, reason);
            return;
        }
    }
    if (!file.writeRow(item.data, &reason)) {
        // Closed, so that the next kept vector starts a file of its own; a
        // file its first row did not go into is removed with it, before the
        // failure is told, so the folder is as the message leaves it.
        const QString path = file.path();
        QString removeReason;
        const bool closed = file.close(&removeReason);
        countLostRow(reason);
        reportFailure(QT_TR_NOOP("Can not write file \"%1\" to save track: %2"), path, reason);
        if (!closed)
            reportFailure(QT_TR_NOOP("Can not remove the empty track file \"%1\": %2"), path,
                          removeReason);
        return;
    }
    tellLostRows(QT_TR_NOOP("Track recording resumed: %1 rows were lost while the track files "
                            "could not be written (%2)"),
                 USR_LOG_WARNING);
    qCInfo(logTrackSaver) << "SensorDefVector with timestamp = "
                          << TrackText::rowTime(item.data.constFirst().measureTime)
                          << " has been written";
}

void TrackSaver::reportFailure(const char *text, const QString &path, const QString &reason)
{
    qCCritical(logTrackSaver).noquote() << QString::fromLatin1(text).arg(path, reason);
    emit userLogMessage(tr(text).arg(path, reason), USR_LOG_ERROR);
}

void TrackSaver::countLostRow(const QString &reason)
{
    ++lostRows;
    lostReason = reason;
}

void TrackSaver::tellLostRows(const char *text, USR_LOG_LEVEL level)
{
    if (lostRows == 0)
        return;
    const QString count = QString::number(lostRows);
    // In the log as well: at exit the message pane may take no more lines.
    qCWarning(logTrackSaver).noquote() << QString::fromLatin1(text).arg(count, lostReason);
    emit userLogMessage(tr(text).arg(count, lostReason), level);
    lostRows = 0;
    lostReason.clear();
}
