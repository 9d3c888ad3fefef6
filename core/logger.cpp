#include "core/logger.h"

#include "core/loggerwidget.h"
#include "core/zomifound.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QStringBuilder>
#include <QThread>

#include <utility>

Q_LOGGING_CATEGORY(logLogger, "Logger")

namespace {

const char *const tags[] = {"(DD)", "(CC)", "(EE)", "(WW)", "(II)", "(MM)", "(DD)"};
const char *const types[] = {"D", "C", "E", "W", "I", "M", "D"};

// File lines of a batch go to the file in pieces of about this size, so a
// batch does not hold a second copy of itself.
constexpr int fileChunkBytes = 256 * 1024;

// Every logger of the process, for closeFilesOfThisThread().
QMutex liveLoggersMutex; // guards liveLoggers
QVector<Logger *> liveLoggers;

int tableIndex(Logger::Level level)
{
    return level >= Logger::CC && level <= Logger::DD ? int(level) : 0;
}

// Whether a record of the file lines ends before `at`: a line break that no
// tab follows, since every continuation line of a record begins with one.
bool recordEndsBefore(const QByteArray &lines, int at)
{
    return lines.at(at - 1) == '\n' && (at == lines.size() || lines.at(at) != '\t');
}

// Where the whole records among the first `done` bytes of `lines` end.
int wholeRecordsEnd(const QByteArray &lines, int done)
{
    for (int end = done; end > 0; --end) {
        if (recordEndsBefore(lines, end))
            return end;
    }
    return 0;
}

qint64 recordsFrom(const QByteArray &lines, int from)
{
    qint64 records = 0;
    for (int at = from + 1; at <= lines.size(); ++at)
        records += recordEndsBefore(lines, at) ? 1 : 0;
    return records;
}

} // namespace

void registerLoggerLevelMetaType()
{
    static const int id = qRegisterMetaType<Logger::Level>("Logger::Level");
    Q_UNUSED(id)
}

Logger::Logger(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("logger"));
    registerLoggerLevelMetaType();
    fileLines.reserve(fileChunkBytes);
    dropReportTimer.setSingleShot(true);
    connect(&dropReportTimer, &QTimer::timeout, this, &Logger::reportDropped);
    QMutexLocker locker(&liveLoggersMutex);
    liveLoggers.append(this);
}

Logger::~Logger()
{
    {
        QMutexLocker locker(&liveLoggersMutex);
        liveLoggers.removeOne(this);
    }
    // The modules have stopped sending by now (the kernel stops them before
    // its logger goes).
    closeFile();
    delete widget.data();
}

void Logger::closeFile()
{
    // What the modules handed over is written, and so is a count of dropped
    // messages that still waits for its interval.
    deliverWaiting();
    sinceDropReport.invalidate();
    reportDropped();
    closeOpenFile();
}

// The count of the records the disk refused goes into the file they were
// meant for; when the disk still refuses it, whole to stderr and the view,
// since after the close it has no file to go into.
void Logger::closeOpenFile()
{
    if (fileOpened)
        writeRefusedCount();
    file.close();
    fileOpened = false;
    tellUnwrittenCount();
}

void Logger::closeFilesOfThisThread()
{
    QVector<Logger *> mine;
    {
        QMutexLocker locker(&liveLoggersMutex);
        for (Logger *logger : qAsConst(liveLoggers)) {
            if (logger->thread() == QThread::currentThread())
                mine.append(logger);
        }
    }
    // Loggers of this thread cannot go while this runs.
    for (Logger *logger : qAsConst(mine))
        logger->closeFile();
}

void Logger::setLevelWrite(Logger::Level level)
{
    writeLevel = level;
}

void Logger::setFile(const QString &name)
{
    closeOpenFile();
    if (writeLevel == 0)
        return;
    file.setFileName(name);
    // Binary append: old content stays and every line ends with a bare LF.
    // Unbuffered: each batch goes to the file with the write that takes it,
    // so a kill loses at most the batch being written, never a buffer.
    fileOpened = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    if (!fileOpened)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray banner("\n\n==============================     ");
    banner += now.toString(QStringLiteral("dd.MM.yy hh:mm:ss ")).toUtf8();
    banner += "     =============================\n";
    // A banner the disk cuts short is cut back to its last whole line, and
    // is not counted among the records.
    QString reason;
    writeRecords(banner, &reason);
}

void Logger::setMaximumBlockCount(int count)
{
    maximumBlockCount = count;
    if (widget)
        widget->setMaximumBlockCount(count);
}

void Logger::createWidget(QWidget *parent)
{
    if (widget)
        return;
    widget = new LoggerWidget(parent);
    widget->setMaximumBlockCount(maximumBlockCount);
    connect(this, &Logger::print, widget.data(), &LoggerWidget::print);
}

LoggerWidget *Logger::getWidget()
{
    if (!fileOpened) {
        dispatch(QStringLiteral("can't open log_file !!!"), EE, QStringLiteral("null"));
        writeFileLines();
    }
    return widget.data();
}

void Logger::connectModule(ZoMIFound *module)
{
    const QPointer<ZoMIFound> guard(module);
    connect(
            module, &ZoMIFound::state, this,
            [this, guard](const QString &text, Logger::Level level) { post(guard, text, level); },
            Qt::DirectConnection);
}

void Logger::post(const QPointer<ZoMIFound> &module, const QString &text, Logger::Level level)
{
    if (QThread::currentThread() == thread()) {
        dispatch(text, level, moduleLabel(module.data()));
        writeFileLines();
        return;
    }
    {
        QMutexLocker locker(&waitingMutex);
        if (waiting.size() >= maxWaitingMessages) {
            ++droppedWhileWaiting;
            return;
        }
        waiting.append(WaitingMessage{module, text, level});
        if (std::exchange(deliveryPosted, true))
            return;
    }
    // One wake-up for all the messages that come until the logger's thread
    // takes them.
    QMetaObject::invokeMethod(this, &Logger::deliverWaiting, Qt::QueuedConnection);
}

void Logger::deliverWaiting()
{
    qint64 dropped = 0;
    {
        QMutexLocker locker(&waitingMutex);
        delivering.swap(waiting);
        dropped = std::exchange(droppedWhileWaiting, 0);
        deliveryPosted = false;
    }
    // Labelled at delivery, as a queued append is; the label of a run of
    // messages from one module is made once.
    const ZoMIFound *labelled = nullptr;
    QString label;
    for (int i = 0; i < delivering.size(); ++i) {
        const WaitingMessage &message = delivering.at(i);
        ZoMIFound *module = message.module.data();
        if (i == 0 || module != labelled) {
            label = moduleLabel(module);
            labelled = module;
        }
        dispatch(message.text, message.level, label);
        if (fileLines.size() >= fileChunkBytes)
            writeFileLines();
    }
    delivering.clear();
    writeFileLines();
    // The drops came after the batch had filled up, so their count follows it.
    droppedUnreported += dropped;
    reportDropped();
}

void Logger::reportDropped()
{
    if (droppedUnreported == 0)
        return;
    if (sinceDropReport.isValid() && sinceDropReport.elapsed() < dropReportIntervalMs) {
        if (!dropReportTimer.isActive())
            dropReportTimer.start(int(dropReportIntervalMs - sinceDropReport.elapsed()));
        return;
    }
    dropReportTimer.stop();
    sinceDropReport.start();
    dispatch(QStringLiteral("%1 messages dropped: the log queue was full").arg(droppedUnreported),
             EE, QStringLiteral("null"));
    // The line is alone in the file lines; refused, it carries on the number
    // it counts, not one.
    writeFileLines(droppedUnreported);
    droppedUnreported = 0;
}

QString Logger::levelTag(Logger::Level level)
{
    return QLatin1String(tags[tableIndex(level)]);
}

QString Logger::levelType(Logger::Level level)
{
    return QLatin1String(types[tableIndex(level)]);
}

void Logger::append(QString strout, Logger::Level level)
{
    timedAppend(strout, level);
}

void Logger::timedAppend(QString strout, Logger::Level level)
{
    dispatch(strout, level, senderLabel());
    writeFileLines();
}

QString Logger::senderLabel() const
{
    // Made at delivery: for a queued message from a module that was deleted
    // meanwhile, sender() is already null.
    return moduleLabel(qobject_cast<ZoMIFound *>(sender()));
}

QString Logger::moduleLabel(ZoMIFound *module)
{
    if (!module)
        return QStringLiteral("null");
    // A pool-thread module may be changing its table right now.
    const QString alias = module->withOptions([](ModuleOptions &options) {
        return options.value(QStringLiteral(".alias")).toString();
    });
    if (!alias.isEmpty())
        return alias;
    return QLatin1String("id_") + QString::number(module->id) + QLatin1String(" (")
            + module->objectName() + QLatin1Char(')');
}

void Logger::refreshStamps()
{
    // Local-time conversion is the dear part of a message; the stamps change
    // only once a second, so format them only then.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second == stampSecond)
        return;
    stampSecond = second;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
    viewStamp = local.toString(QStringLiteral("hh:mm:ss"));
    fileStamp = local.toString(QStringLiteral("dd MMM hh:mm:ss")).toUtf8();
}

void Logger::dispatch(const QString &text, Logger::Level level, const QString &label)
{
    refreshStamps();
    show(text, level, label);
    if (writeLevel == 0 || int(level) > int(writeLevel) || !fileOpened)
        return;
    appendFileLine(&fileLines, text, level, label);
}

void Logger::show(const QString &text, Logger::Level level, const QString &label)
{
    // Without a view (or a spy) nobody listens; spare the line's formatting.
    static const QMetaMethod printSignal = QMetaMethod::fromSignal(&Logger::print);
    if (isSignalConnected(printSignal))
        emit print(viewStamp + QLatin1Char(' ') + label + QLatin1String(": ") + text,
                   QLatin1String(types[tableIndex(level)]));
}

void Logger::appendFileLine(QByteArray *lines, const QString &text, Logger::Level level,
                            const QString &label) const
{
    // One conversion to UTF-8 per line; continuation lines start with a tab,
    // also those of a label (a configured alias), so that every line of the
    // file that starts without a tab is a record of its own.
    QString body = label + QLatin1String(":    ") + text;
    if (body.contains(QLatin1Char('\n')))
        body.replace(QLatin1Char('\n'), QLatin1String("\n\t"));
    body += QLatin1Char('\n');
    *lines += tags[tableIndex(level)];
    *lines += ' ';
    *lines += fileStamp;
    *lines += ' ';
    *lines += body.toUtf8();
}

void Logger::writeFileLines(qint64 handedPerRecord)
{
    if (fileLines.isEmpty())
        return;
    // One write per batch (a message of the logger's thread is a batch of
    // its own), straight to the file. The count of records the disk refused
    // comes before the records that follow them; while it cannot be written
    // the disk is still full, and the batch is refused with it.
    if (fileOpened) {
        QString reason;
        const qint64 refused = writeRefusedCount() ? writeRecords(fileLines, &reason)
                                                   : recordsFrom(fileLines, 0);
        noteRefused(refused * handedPerRecord, reason.isEmpty() ? refusalReason : reason);
    }
    // The reserved capacity stays for the next lines, unless one huge
    // message grew it.
    if (fileLines.capacity() > 2 * fileChunkBytes) {
        fileLines.clear();
        fileLines.reserve(fileChunkBytes);
    } else {
        fileLines.resize(0);
    }
}

// Writes whole records. A write the disk cuts short (it is full) is cut back
// to the last whole record, so that the next record begins a line of its
// own, and the records after it are left out: returns how many, and the
// system's reason.
qint64 Logger::writeRecords(const QByteArray &lines, QString *reason)
{
    qint64 done = 0;
    while (done < lines.size()) {
        // A write cut short names no reason; writing the rest fails with it.
        const qint64 written = file.write(lines.constData() + done, lines.size() - done);
        if (written <= 0) {
            *reason = file.errorString();
            break;
        }
        done += written;
    }
    if (done == lines.size())
        return 0;
    const int kept = wholeRecordsEnd(lines, int(done));
    if (done > kept)
        file.resize(file.size() - (done - kept));
    return recordsFrom(lines, kept);
}

// False while the disk refuses the line with the count of records it
// refused before.
bool Logger::writeRefusedCount()
{
    if (refusedRecords == 0)
        return true;
    refreshStamps();
    const QString text = QStringLiteral("%1 log records were lost: the disk refused them (%2)")
                                 .arg(refusedRecords)
                                 .arg(refusalReason);
    const QString label = QStringLiteral("null");
    QByteArray line;
    appendFileLine(&line, text, EE, label);
    QString reason;
    if (writeRecords(line, &reason) > 0) {
        refusalReason = reason;
        return false;
    }
    refusedRecords = 0;
    refusedUntold = 0;
    show(text, EE, label);
    return true;
}

void Logger::tellUnwrittenCount()
{
    if (refusedRecords == 0)
        return;
    const QString text = QStringLiteral("%1 log records were lost: the disk refused them (%2)"
                                        " until %3 was closed")
                                 .arg(refusedRecords)
                                 .arg(refusalReason, file.fileName());
    refusedRecords = 0;
    refusedUntold = 0;
    refreshStamps();
    show(text, EE, QStringLiteral("null"));
    qCWarning(logLogger).noquote() << text;
}

// Counts records the disk refused, and tells of them: at once, then at most
// once per interval.
void Logger::noteRefused(qint64 records, const QString &reason)
{
    if (records == 0)
        return;
    refusedRecords += records;
    refusedUntold += records;
    refusalReason = reason;
    if (sinceRefusalTold.isValid() && sinceRefusalTold.elapsed() < refusalReportIntervalMs)
        return;
    sinceRefusalTold.start();
    const QString text = QStringLiteral("%1 log records lost: the disk refuses them (%2); their"
                                        " count goes into %3 once it takes records again")
                                 .arg(refusedUntold)
                                 .arg(reason, file.fileName());
    refusedUntold = 0;
    refreshStamps();
    show(text, EE, QStringLiteral("null"));
    qCWarning(logLogger).noquote() << text;
}
