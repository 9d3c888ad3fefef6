/*
 * Runs the scheduled export. pushData keeps each sensor's latest reading while a schedule entry
 * lies at most the acceptable delay ahead of now. The worker's mainLoop calls runPass about every
 * passIntervalMs. Each pass looks for an entry whose time fell within the last writingWindowMs,
 * composes one record per listed sensor, and hands the block to FeruloDayFile for that day's file.
 * setVersion and onStartAcquisition reload the delay, schedule and sensor list from SQL under
 * moduleMutex and report problems only after releasing it. A block the disk refuses is tried again
 * at each pass while it stays due, and tellRefusedBlock then reports it as written or lost.
 */
#include "modules/ferulosaver/ferulosaver.h"

#include "app/appsettings.h"

#include <QDir>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

Q_LOGGING_CATEGORY(logFeruloSaver, "FeruloSaver")

namespace {

// 86,400,000 ms. Every wrap onto the 24-hour circle and the keeping window's upper bound use it.
constexpr qint64 dayMs = 24 * 60 * 60 * 1000;
// Separates the four fields of a record: name, stamp, value and status.
const char separator = '\t';

// The local time of day. QDateTime's local-time conversion costs several
// microseconds a call, too much for every acquisition's pushData.
QTime systemTimeOfDay()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the second, taken from the same time point as `seconds` so the two
    // agree.
    const auto ms
            = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
            % 1000;
    // Zero-initialised and filled by the reentrant conversion, so concurrent callers never share
    // the C library's static buffer.
    std::tm local{};
#ifdef Q_OS_WIN
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // A leap second counts as the last second of its minute.
    return QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(ms));
}

// The value field holds fixed-point text with three decimals. Below this
// magnitude the field stays at most 16 characters (sign, 12 digits, point,
// three decimals) and a double still carries those three decimals; past it,
// and for NaN and infinities, there is no value to report.
constexpr double maxReportedMagnitude = 1e11;

bool reportable(double value)
{
    // NaN and the infinities fail isfinite. For example, 99999999999.9 passes, while 1e11 and
    // anything larger in magnitude fail.
    return std::isfinite(value) && std::fabs(value) < maxReportedMagnitude;
}

// A name is one field of one line: a TAB would add a field and a line
// break (LF, CR, the Unicode line and paragraph separators) a line. Each
// control or separator character becomes a blank, so the name stays
// readable and the record keeps its four fields.
QByteArray nameField(const QString &name)
{
    QString field = name;
    for (QChar &c : field) {
        // Other_Control covers TAB, LF and CR, so a name like "Pump<TAB>A" becomes "Pump A".
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    // The UTF-8 bytes serve both as the record's first field and as line.name.
    return field.toUtf8();
}

// <root>/yyyy/MM: the folder of a day's report file.
QString feruloDayFolder(const QString &root, const QDate &date)
{
    const QChar sep = QDir::separator();
    // Gives <root>/<four-digit year>/<two-digit month>, so every day of a month shares one folder.
    return root + sep + date.toString(QStringLiteral("yyyy")) + sep
            + date.toString(QStringLiteral("MM"));
}

QString feruloDayFilePath(const QString &folder, const QDate &date)
{
    // The day file inside that folder, named year.month.day.txt.
    return folder + QDir::separator() + date.toString(QStringLiteral("yyyy.MM.dd"))
            + QStringLiteral(".txt");
}

qint64 wrapDay(qint64 ms)
{
    const qint64 wrapped = ms % dayMs;
    // C++ % keeps the dividend's sign, so -1000 % dayMs is -1000, which is lifted to 86,399,000.
    // The result always lies in [0, dayMs).
    return wrapped < 0 ? wrapped + dayMs : wrapped;
}

} // namespace

FeruloSaver::FeruloSaver(QObject *parent)
    : VarnModule(parent)
{
    // The configuration version, read the same way as the settings dialog reads it. A missing key
    // gives "0", and so version 0.
    version = AppSettings::instance()
                      .value(QStringLiteral("core"), QStringLiteral("configuration_number"),
                             QStringLiteral("0"))
                      .toInt();
}

FeruloSaver::~FeruloSaver()
{
    QMutexLocker locker(&moduleMutex);
    abortRequested = true;
}

void FeruloSaver::setClock(Clock newClock)
{
    QMutexLocker locker(&moduleMutex);
    // Under the mutex because pushData and mainLoop read `clock` while holding it.
    clock = std::move(newClock);
}

void FeruloSaver::setDaySync(FeruloDayFile::Sync sync)
{
    // Not guarded by moduleMutex. Only the worker reads daySync (in appendBlock), so it must be
    // set before mainLoop starts.
    daySync = std::move(sync);
}

void FeruloSaver::setDayFolderSync(FeruloDayFile::FolderSync sync)
{
    dayFolderSync = std::move(sync);
}

MODULE_STATUS FeruloSaver::status()
{
    QMutexLocker locker(&moduleMutex);
    return moduleStatus;
}

void FeruloSaver::restoreSettings()
{
    QMutexLocker locker(&moduleMutex);
    AppSettings &settings = AppSettings::instance();
    directory = settings.value(settingsGroup, QStringLiteral("directory"), QStringLiteral("./"))
                        .toString();
    // Defaults of "./" and 300 s apply when the settings hold no value.
    acceptableDelaySec = settings.value(settingsGroup, delayKey, 300).toInt();
}

void FeruloSaver::saveSettings()
{
    QMutexLocker locker(&moduleMutex);
    // One save, all or none; a failure is logged with its cause.
    AppSettings::instance().setValues(
            settingsGroup,
            {{QStringLiteral("directory"), directory}, {delayKey, acceptableDelaySec}});
}

void FeruloSaver::setWorking(bool on)
{
    QMutexLocker locker(&moduleMutex);
    const MODULE_STATUS wanted = on ? MODULE_WORKING : MODULE_STOPPED;
    // No signal when the status does not change, so receivers see only real transitions.
    if (moduleStatus == wanted)
        return;
    moduleStatus = wanted;
    // Receivers may call back into the module.
    locker.unlock();
    emit statusChanged(wanted);
}

void FeruloSaver::abort()
{
    QMutexLocker locker(&moduleMutex);
    abortRequested = true;
    // Wakes the worker out of its wait so it sees the flag at once instead of after up to
    // passIntervalMs.
    wakeCondition.wakeAll();
}

void FeruloSaver::setVersion(int newVersion)
{
    // Changing the version and reloading happen in one locked step, so no pass or pushData sees
    // the new version with the old schedule.
    reloadAfter([this, newVersion] { version = newVersion; });
}

void FeruloSaver::onStartAcquisition()
{
    // Reloading at each start picks up schedule and sensor changes made in the settings dialog
    // since the last reload.
    reloadAfter([this] { acquisitionRunning = true; });
}

void FeruloSaver::reloadAfter(const std::function<void()> &change)
{
    QMutexLocker locker(&moduleMutex);
    change();
    const QStringList problems = updateSettings();
    locker.unlock();
    // Reported after unlocking, because userLogMessage receivers may call back into the module.
    reportProblems(problems);
}

void FeruloSaver::onStopAcquisition()
{
    QMutexLocker locker(&moduleMutex);
    // No reload here. latestValues stays as it is and is reused at the next start.
    acquisitionRunning = false;
}

QTime FeruloSaver::timeFromScheduleId(int id)
{
    QMutexLocker locker(&moduleMutex);
    // An unknown id gives a null QTime.
    return schedule.value(id);
}

QStringList FeruloSaver::updateSettings()
{
    QStringList problems;
    acceptableDelaySec
            = AppSettings::instance().value(settingsGroup, delayKey, QStringLiteral("300")).toInt();

    // Taken per reload, so that no handle outlives the connection.
    const QSqlDatabase db = QSqlDatabase::database();
    QMap<int, QTime> newSchedule;
    QSqlQuery query(db);
    // Prepares the statement and binds `version` as its only parameter. The same query object
    // serves both statements, one after the other.
    const auto run = [&query, this](const QString &sql) {
        if (!query.prepare(sql))
            return false;
        query.addBindValue(version);
        return query.exec();
    };
    if (run(QStringLiteral("SELECT idferuloschedule, scheduletime FROM feruloschedule "
                           "WHERE fk_version = ?"))) {
        while (query.next()) {
            const int id = query.value(0).toInt();
            const QTime time = query.value(1).toTime();
            // A stored value that is not a time of day is skipped and reported.
            if (time.isValid()) {
                newSchedule.insert(id, time);
            } else {
                problems << tr("The export time \"%1\" (entry %2) is not a time of day; "
                               "the entry is skipped")
                                    .arg(query.value(1).toString())
                                    .arg(id);
            }
        }
    } else {
        problems << tr("Can not read the export schedule of version %1: %2")
                            .arg(version)
                            .arg(query.lastError().text());
    }
    // Replaced even when the read failed, leaving an empty schedule: no block is then due, and
    // pushData keeps nothing.
    schedule = newSchedule;

    QHash<int, QString> newNames;
    QVector<int> newList;
    if (run(QStringLiteral("SELECT a.fk_sensor, b.name FROM ferulosensors a, sensors b "
                           "WHERE a.fk_version = ? AND b.idsensor = a.fk_sensor "
                           "ORDER BY a.idferulosensors"))) {
        while (query.next()) {
            const int id = query.value(0).toInt();
            // A sensor listed twice keeps its first position and takes the name of its last row.
            // For example, rows (7,A), (3,B), (7,C) give the list [7,3], with sensor 7 named C.
            if (!newNames.contains(id))
                newList.append(id);
            newNames.insert(id, query.value(1).toString());
        }
    } else {
        problems << tr("Can not read the export sensors of version %1: %2")
                            .arg(version)
                            .arg(query.lastError().text());
    }
    sensorNames = newNames;
    // Like the schedule, replaced by the empty list when the read failed, so blocks then hold no
    // records.
    exportSensors = newList;
    return problems;
}

void FeruloSaver::reportProblems(const QStringList &problems)
{
    for (const QString &problem : problems) {
        qCCritical(logFeruloSaver).noquote() << problem;
        emit userLogMessage(problem, USR_LOG_ERROR);
    }
}

qint64 FeruloSaver::keepingWindowMs(int delaySec)
{
    // The multiplication is done in qint64, so a large int cannot overflow. For example, 300 gives
    // 300,000, a negative delay gives 0, and anything of a day or more gives 86,399,999.
    return std::clamp<qint64>(qint64(delaySec) * 1000, 0, dayMs - 1);
}

int FeruloSaver::nearestScheduledTime(const QMap<int, QTime> &schedule, QTime now, qint64 afterMs,
                                      qint64 beforeMs)
{
    const qint64 nowMs = now.msecsSinceStartOfDay();
    // Both offsets are wrapped first, so a negative beforeMs such as -60,000 becomes a forward
    // offset on the circle.
    const qint64 startMs = wrapDay(nowMs + wrapDay(beforeMs));
    // Length of the window measured from its start. For example, with now at 23:59:30 and before
    // -60 s, start is 23:58:30 and this length is 60,000.
    const qint64 shiftedEnd = wrapDay(nowMs + wrapDay(afterMs) - startMs);
    for (auto it = schedule.cbegin(); it != schedule.cend(); ++it) {
        // The entry's offset from the window start must not exceed the window length. With start
        // 23:58:30 and length 60,000, 23:59:00 (offset 30,000) matches, while 00:00:10 (offset
        // 100,000) does not. The first match in ascending id wins, not the nearest in time.
        if (wrapDay(it.value().msecsSinceStartOfDay() - startMs) <= shiftedEnd)
            return it.key();
    }
    return -1;
}

void FeruloSaver::pushData(const SensorDefVector &data)
{
    QMutexLocker locker(&moduleMutex);
    if (moduleStatus != MODULE_WORKING)
        return;
    // The test clock when one is set; otherwise the cheap local time of day.
    const QTime now = clock ? clock().time() : systemTimeOfDay();
    // Keeps readings only when an entry lies within [now, now + delay]. For example, at 23:58:00
    // with a 300 s delay, an entry at 00:01:00 (offset 180,000 ≤ 300,000) qualifies.
    if (nearestScheduledTime(schedule, now, keepingWindowMs(acceptableDelaySec), 0) < 0)
        return;
    // A later reading of the same sensor replaces the earlier one.
    for (const SensorDef &sensor : data)
        latestValues.insert(sensor.sensorId, sensor);
}

void FeruloSaver::mainLoop()
{
    lastWritten = QDateTime();
    cutLinesChecked = false;
    // A new run treats each day file as unsynced from its first byte, so its first append rewrites
    // and syncs everything the file holds.
    dayFileInUse.clear();
    dayFileId = FeruloDayFile::FileId();
    QMutexLocker locker(&moduleMutex);
    while (!abortRequested) {
        // Taken under the mutex because `clock` is guarded by it.
        const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
        locker.unlock();
        // Called without the mutex, because runPass and dropCutLinesOnce take it themselves.
        runPass(now);
        locker.relock();
        // Checked under the mutex before waiting. An abort that arrived during the pass woke no
        // one, and waiting here would delay the exit by up to passIntervalMs.
        if (!abortRequested)
            wakeCondition.wait(&moduleMutex, passIntervalMs);
    }
    const bool wasWorking = moduleStatus != MODULE_STOPPED;
    moduleStatus = MODULE_STOPPED;
    locker.unlock();
    // A block still refused at exit is reported as lost.
    tellRefusedBlock(false);
    if (wasWorking)
        emit statusChanged(MODULE_STOPPED);
    emit finished();
}

bool FeruloSaver::runPass(const QDateTime &now)
{
    dropCutLinesOnce(now);
    QMutexLocker locker(&moduleMutex);
    if (abortRequested)
        return true;
    QDateTime due; // the block this pass writes; none when null
    QVector<FeruloDayFile::Line> block;
    QString root;
    const int id = moduleStatus == MODULE_WORKING && acquisitionRunning
            ? nearestScheduledTime(schedule, now.time(), 0, -writingWindowMs)
            : -1;
    if (id >= 0) {
        // The latest past occurrence: an entry before midnight found just
        // after it belongs to the day that ended.
        due = QDateTime(now.date(), schedule.value(id));
        if (due > now)
            due = due.addDays(-1);
        // Every pass within the entry's minute finds the same occurrence, roughly 120 at 500 ms
        // each. lastWritten keeps it to one write.
        if (due == lastWritten) {
            due = QDateTime();
        } else {
            block = composeBlock(due);
            // An empty directory setting means the working directory.
            root = directory.isEmpty() ? QStringLiteral(".") : directory;
        }
    }
    locker.unlock();

    // A refused block that is no longer due (its minute is over, or the
    // module was switched off) is not tried again.
    if (refusedDue.isValid() && refusedDue != due)
        tellRefusedBlock(false);
    if (!due.isValid())
        return false;
    if (appendBlock(root, due, block)) {
        // Also set for AlreadyHeld, so a block found in the file is not tried again.
        lastWritten = due;
        tellRefusedBlock(true);
    } else {
        // A new due block restarts the failed-pass count. The old one was already told lost above,
        // which cleared refusedDue.
        if (refusedDue != due)
            refusedPasses = 0;
        refusedDue = due;
        refusedRecords = block.size();
        ++refusedPasses;
    }
    return false;
}

void FeruloSaver::tellRefusedBlock(bool written)
{
    if (!refusedDue.isValid())
        return;
    const QString stamp = refusedDue.toString(QStringLiteral("dd.MM.yyyy HH.mm.ss"));
    QString message;
    if (written) {
        message = tr("Ferulo export resumed: the block of %1 was written after %2 failed "
                     "attempts (%3)")
                          .arg(stamp, QString::number(refusedPasses), refusedReason);
        qCWarning(logFeruloSaver).noquote() << message;
        emit userLogMessage(message, USR_LOG_WARNING);
    } else {
        message = tr("Ferulo export gave up the block of %1: its %2 records could not be "
                     "stored after %3 failed attempts (%4)")
                          .arg(stamp, QString::number(refusedRecords),
                               QString::number(refusedPasses), refusedReason);
        qCCritical(logFeruloSaver).noquote() << message;
        emit userLogMessage(message, USR_LOG_ERROR);
        // Told lost: a pass still within its minute (switched on again)
        // must not write it after all.
        lastWritten = refusedDue;
    }
    refusedDue = QDateTime();
    refusedRecords = 0;
    refusedPasses = 0;
    refusedReason.clear();
}

void FeruloSaver::dropCutLinesOnce(const QDateTime &now)
{
    if (cutLinesChecked)
        return;
    // Set before trying, so each run tries once whatever the outcome.
    cutLinesChecked = true;
    QMutexLocker locker(&moduleMutex);
    const QString root = directory.isEmpty() ? QStringLiteral(".") : directory;
    locker.unlock();
    // Yesterday's file too, because just after midnight the due block still belongs to the day
    // that ended.
    for (const QDate &date : {now.date().addDays(-1), now.date()}) {
        const QString path = feruloDayFilePath(feruloDayFolder(root, date), date);
        if (FeruloDayFile(path).dropCutLine())
            qCWarning(logFeruloSaver) << "Dropped the line cut at the end of" << path;
    }
}

QVector<FeruloDayFile::Line> FeruloSaver::composeBlock(const QDateTime &due) const
{
    // Same stamp format as appendBlock passes to FeruloDayFile, so held records can be matched.
    const QByteArray stamp = due.toString(QStringLiteral("dd.MM.yyyy HH.mm.ss")).toUtf8();
    QVector<FeruloDayFile::Line> block;
    block.reserve(exportSensors.size());
    for (int id : exportSensors) {
        FeruloDayFile::Line line;
        const auto kept = latestValues.constFind(id);
        // Whole seconds from the measurement to the scheduled moment;
        // negative for a later measurement, 0 without a time.
        const bool young = kept != latestValues.cend()
                && (kept->measureTime.isNull() ? 0 : kept->measureTime.secsTo(due))
                        < qint64(acceptableDelaySec);
        if (young) {
            // A value the field cannot hold goes out as an invalid reading.
            const bool fits = reportable(kept->value);
            line.name = nameField(kept->name);
            line.text = line.name + separator + stamp + separator;
            // Three decimals. For example, 21.5 gives "21.500" and 12.3456 gives "12.346".
            line.text += fits ? QByteArray::number(kept->value, 'f', 3) : QByteArray("0.000");
            line.text += separator;
            // "00" requires both a valid reading and a value that fits; anything else is "04".
            line.text += kept->valid && fits ? "00" : "04";
        } else {
            line.name = nameField(sensorNames.value(id));
            // A sensor with no kept reading, or a stale one, uses its configured name. That name
            // is empty if the list did not supply one.
            line.text = line.name + separator + stamp + separator + "0.000" + separator + "08";
        }
        line.text += FeruloDayFile::lineEnd;
        block.append(line);
    }
    return block;
}

bool FeruloSaver::appendBlock(const QString &root, const QDateTime &due,
                              const QVector<FeruloDayFile::Line> &block)
{
    const QString dirPath = feruloDayFolder(root, due.date());
    // Cleared so a nonzero errno after a failure comes from this mkpath. When mkpath fails without
    // setting errno, the reason given is "not a directory".
    errno = 0;
    if (!QDir().mkpath(dirPath)) {
        const QString reason = errno ? qt_error_string(errno) : tr("not a directory");
        reportFailure(tr("Can not create path \"%1\" to save ferulo: %2"), dirPath, reason);
        return false;
    }

    const QString filePath = feruloDayFilePath(dirPath, due.date());
    const QByteArray stamp = due.toString(QStringLiteral("dd.MM.yyyy HH.mm.ss")).toUtf8();
    FeruloDayFile file(filePath);
    file.setSync(daySync);
    file.setFolderSync(dayFolderSync);
    if (filePath == dayFileInUse)
        file.setUnsyncedFrom(dayFileUnsyncedFrom, dayFileId);
    const FeruloDayFile::Outcome outcome = file.appendBlock(stamp, block);
    dayFileInUse = filePath;
    dayFileUnsyncedFrom = file.unsyncedFrom();
    // Recorded whatever the outcome, so a retry after a failed append continues from the file's
    // actual state.
    dayFileId = file.fileId();
    if (file.droppedCutLine())
        qCWarning(logFeruloSaver) << "Dropped the line cut at the end of" << filePath;
    switch (outcome) {
    case FeruloDayFile::Outcome::OpenFailed:
        reportFailure(tr("Can not open file \"%1\" to save ferulo: %2"), filePath,
                      file.errorString());
        return false;
    case FeruloDayFile::Outcome::ReadFailed:
        reportFailure(tr("Can not read file \"%1\" to save ferulo: %2"), filePath,
                      file.errorString());
        return false;
    case FeruloDayFile::Outcome::WriteFailed:
        reportFailure(tr("Can not write file \"%1\" to save ferulo: %2"), filePath,
                      file.errorString());
        return false;
    // Every record is already in the file, which counts as written.
    case FeruloDayFile::Outcome::AlreadyHeld:
        qCInfo(logFeruloSaver).noquote() << QStringLiteral("The block %1 is already in \"%2\"")
                                                    .arg(QString::fromUtf8(stamp), filePath);
        return true;
    case FeruloDayFile::Outcome::Appended:
        break;
    }
    // For example, with 3 records held and 2 appended, the message reads "3 of the 5 records".
    if (file.linesHeld() > 0)
        qCInfo(logFeruloSaver).noquote()
                << QStringLiteral("%1 of the %2 records of the block %3 were already in \"%4\"; "
                                  "the others were appended")
                           .arg(file.linesHeld())
                           .arg(file.linesHeld() + file.linesAppended())
                           .arg(QString::fromUtf8(stamp), filePath);
    qCInfo(logFeruloSaver) << "SensorDefVector with timestamp =" << due.toString("dd.MM.yyyy")
                           << due.toString("HH.mm.ss") << "has been written to ferulo";
    return true;
}

void FeruloSaver::reportFailure(const QString &format, const QString &path, const QString &reason)
{
    // Kept for the resumed or gave-up message of tellRefusedBlock.
    refusedReason = reason;
    const QString message = format.arg(path, reason);
    qCCritical(logFeruloSaver).noquote() << message;
    emit userLogMessage(message, USR_LOG_ERROR);
}
