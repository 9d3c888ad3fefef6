#include "app/appsettings.h"
#include "configfixture.h"
#include "modules/ferulosaver/ferulosaver.h"
#include "tests/filesizelimit.h"
#include "tests/widgettestmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

#include <sys/resource.h>

namespace {

QDateTime at(const QString &hms, int day = 3)
{
    return QDateTime(QDate(2026, 3, day), QTime::fromString(hms, QStringLiteral("HH:mm:ss")));
}

SensorDef reading(int id, const QString &name, double value, bool valid, const QDateTime &time)
{
    SensorDef sensor;
    sensor.sensorId = id;
    sensor.name = name;
    sensor.value = value;
    sensor.valid = valid;
    sensor.measureTime = time;
    return sensor;
}

// "id=HH:mm:ss,..." as a schedule.
QMap<int, QTime> scheduleOf(const QString &text)
{
    QMap<int, QTime> schedule;
    for (const QString &entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(QLatin1Char('='));
        schedule.insert(parts[0].toInt(), QTime::fromString(parts[1], QStringLiteral("HH:mm:ss")));
    }
    return schedule;
}

// The day file's records as the independent reader sees them, one per
// line with "|" between fields, or the reader's complaint.
QString readDayFile(const QString &path)
{
    if (!QFile::exists(path))
        return QStringLiteral("(no file)");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VARNEX_FERULO_READER), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("reader failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

QStringList errorMessages(const QSignalSpy &spy)
{
    QStringList messages;
    for (const QList<QVariant> &call : spy) {
        if (call.at(1).value<USR_LOG_LEVEL>() == USR_LOG_ERROR)
            messages << call.at(0).toString();
    }
    return messages;
}

// The module's information lines, where it tells blocks written, while it
// lives; every other message goes on to the handler before it.
class InfoCapture
{
public:
    InfoCapture()
    {
        captured().clear();
        previous() = qInstallMessageHandler(&InfoCapture::handle);
    }
    ~InfoCapture() { qInstallMessageHandler(previous()); }
    Q_DISABLE_COPY(InfoCapture)

    QStringList lines() const { return captured(); }

private:
    static QStringList &captured()
    {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtInfoMsg && qstrcmp(context.category, "FeruloSaver") == 0)
            captured() << message;
        else if (previous())
            previous()(type, context, message);
    }
};

// The bytes this thread has handed to write calls so far, as the kernel
// counts them. The test thread runs the export's passes itself, so what it
// wrote during a pass is what the pass wrote; a day file's sync then tells
// whether the whole file was written before it.
qint64 bytesWrittenByThisThread()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

} // namespace

class TestFeruloSaver : public QObject
{
    Q_OBJECT

private:
    // A version with sensors T1 to T5, listed for export in the order T4,
    // T1, T2, T3 (T5 unlisted), and a report directory of its own.
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<QTemporaryDir> reports;
    int version = -1;
    QMap<QString, int> sensorIds;
    QDateTime now;

    void addTime(const QString &time, int forVersion = -1)
    {
        db->exec(QStringLiteral("INSERT INTO feruloschedule (scheduletime, fk_version) "
                                "VALUES (?, ?)"),
                 {time, forVersion < 0 ? version : forVersion});
    }

    void listSensor(const QString &name, int forVersion = -1)
    {
        db->exec(QStringLiteral("INSERT INTO ferulosensors (fk_sensor, fk_version) VALUES (?, ?)"),
                 {sensorIds.value(name), forVersion < 0 ? version : forVersion});
    }

    static QString stamp08() { return QStringLiteral("|03.03.2026 08.00.00|"); }

    QString dayFile(int day = 3) const
    {
        return reports->path()
                + QStringLiteral("/2026/03/2026.03.%1.txt").arg(day, 2, 10, QLatin1Char('0'));
    }

    // Working, loaded by an acquisition start, reading the test's clock.
    std::unique_ptr<FeruloSaver> startedSaver()
    {
        auto saver = std::make_unique<FeruloSaver>();
        saver->setClock([this] { return now; });
        saver->restoreSettings();
        saver->setVersion(version);
        saver->setWorking(true);
        saver->onStartAcquisition();
        return saver;
    }

    void pushAt(FeruloSaver &saver, const QString &hms, const SensorDefVector &data)
    {
        now = at(hms);
        saver.pushData(data);
    }

    void passAt(FeruloSaver &saver, const QDateTime &time)
    {
        now = time;
        QVERIFY(!saver.runPass(time));
    }

    // Run 1 writes the 07:00:00 block, then the 08:00:00 one from
    // `readings`, and ends. `before` gets the file after the 07:00:00 block
    // and `beforeSize` its size.
    void firstRunWrites0800(const SensorDefVector &readings, QString *before, qint64 *beforeSize)
    {
        addTime(QStringLiteral("07:00:00"));
        addTime(QStringLiteral("08:00:00"));
        auto saver = startedSaver();
        passAt(*saver, at("07:00:00"));
        *before = readDayFile(dayFile());
        *beforeSize = QFileInfo(dayFile()).size();
        pushAt(*saver, QStringLiteral("07:59:00"), readings);
        passAt(*saver, at("08:00:00"));
    }

private slots:
    void init()
    {
        db = std::make_unique<ConfigFixture>(QStringLiteral("config.sqlite"));
        QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("config.sqlite")));
        version = db->addVersion();
        sensorIds.clear();
        for (const char *name : {"T1", "T2", "T3", "T4", "T5"}) {
            ConfigFixture::Sensor sensor;
            sensor.name = QLatin1String(name);
            sensorIds.insert(sensor.name, db->addSensor(version, sensor));
        }
        for (const char *name : {"T4", "T1", "T2", "T3"})
            listSensor(QLatin1String(name));
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        reports = std::make_unique<QTemporaryDir>();
        AppSettings::instance().setValue(QStringLiteral("FeruloSaver"), QStringLiteral("directory"),
                                         reports->path());
        AppSettings::instance().setValue(QStringLiteral("FeruloSaver"),
                                         QStringLiteral("acceplable_delay_sec"), 300);
    }

    void cleanup()
    {
        db.reset();
        ConfigFixture::closeDefaultConnection();
        reports.reset();
    }

    void nearestScheduledTime_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QString>("now");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<qint64>("beforeMs");
        QTest::addColumn<int>("id");

        const qint64 keeping = 300000;
        const qint64 writing = -60000;
        QTest::newRow("keeping, from the previous day") << "1=00:02:00"
                                                        << "23:57:00" << keeping << qint64(0) << 1;
        QTest::newRow("keeping, a second early") << "1=00:02:00"
                                                 << "23:56:59" << keeping << qint64(0) << -1;
        QTest::newRow("keeping, end included") << "1=00:02:00"
                                               << "00:02:00" << keeping << qint64(0) << 1;
        QTest::newRow("keeping, entry passed") << "1=00:02:00"
                                               << "00:02:01" << keeping << qint64(0) << -1;
        QTest::newRow("writing, start included") << "1=00:02:00"
                                                 << "00:03:00" << qint64(0) << writing << 1;
        QTest::newRow("writing, minute over") << "1=00:02:00"
                                              << "00:03:01" << qint64(0) << writing << -1;
        QTest::newRow("writing, not yet") << "1=00:02:00"
                                          << "00:01:59" << qint64(0) << writing << -1;
        QTest::newRow("writing, across midnight") << "1=23:59:30"
                                                  << "00:00:10" << qint64(0) << writing << 1;
        QTest::newRow("lowest id wins") << "7=10:00:00,3=10:00:30,9=10:00:10"
                                        << "10:00:40" << qint64(0) << writing << 3;
        QTest::newRow("empty schedule") << ""
                                        << "10:00:00" << keeping << qint64(0) << -1;
        QTest::newRow("delay of 999999999 s")
                << "1=12:00:00"
                << "12:00:01" << FeruloSaver::keepingWindowMs(999999999) << qint64(0) << 1;
    }

    void nearestScheduledTime()
    {
        QFETCH(QString, schedule);
        QFETCH(QString, now);
        QFETCH(qint64, afterMs);
        QFETCH(qint64, beforeMs);
        QFETCH(int, id);
        QCOMPARE(FeruloSaver::nearestScheduledTime(scheduleOf(schedule), at(now).time(), afterMs,
                                                   beforeMs),
                 id);
        // A day less a millisecond: no delay wraps the window onto itself.
        QCOMPARE(FeruloSaver::keepingWindowMs(999999999), qint64(86399999));
    }

    // The example block, each status code, list order, and earlier blocks
    // kept, as an independent reader sees the day file.
    void blocks()
    {
        addTime(QStringLiteral("07:00:00"));
        addTime(QStringLiteral("08:00:00"));
        auto saver = startedSaver();

        pushAt(*saver, QStringLiteral("06:58:00"),
               {reading(sensorIds["T1"], "T1", 20.0, true, at("06:58:00"))});
        passAt(*saver, at("07:00:00"));

        pushAt(*saver, QStringLiteral("07:56:00"),
               {reading(sensorIds["T1"], "T1", 21.5, true, at("07:56:00")),
                reading(sensorIds["T2"], "T2", 3.25, false, at("07:56:00")),
                // Exactly the acceptable delay before the scheduled moment.
                reading(sensorIds["T3"], "T3 live", 9.0, true, at("07:55:00")),
                reading(sensorIds["T5"], "T5", 1.0, true, at("07:56:00"))});
        passAt(*saver, at("08:00:30"));

        QCOMPARE(readDayFile(dayFile()),
                 QStringLiteral("T4|03.03.2026 07.00.00|0.000|08\n"
                                "T1|03.03.2026 07.00.00|20.000|00\n"
                                "T2|03.03.2026 07.00.00|0.000|08\n"
                                "T3|03.03.2026 07.00.00|0.000|08\n"
                                "T4|03.03.2026 08.00.00|0.000|08\n"
                                "T1|03.03.2026 08.00.00|21.500|00\n"
                                "T2|03.03.2026 08.00.00|3.250|04\n"
                                "T3|03.03.2026 08.00.00|0.000|08"));
    }

    // Values the three-decimal field cannot hold go out as invalid readings,
    // and a name with a field or line break stays one field of one line.
    void hostileValuesAndNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("line"); // as the reader shows it

        const double inf = std::numeric_limits<double>::infinity();
        const QString stamp = stamp08();
        QTest::newRow("NaN") << "T1" << std::numeric_limits<double>::quiet_NaN() << true
                             << "T1" + stamp + "0.000|04";
        QTest::newRow("inf") << "T1" << inf << true << "T1" + stamp + "0.000|04";
        QTest::newRow("-inf") << "T1" << -inf << true << "T1" + stamp + "0.000|04";
        QTest::newRow("1e300") << "T1" << 1e300 << true << "T1" + stamp + "0.000|04";
        QTest::newRow("-1e300, already invalid")
                << "T1" << -1e300 << false << "T1" + stamp + "0.000|04";
        QTest::newRow("largest held")
                << "T1" << -99999999999.5 << true << "T1" + stamp + "-99999999999.500|00";
        QTest::newRow("first not held") << "T1" << 1e11 << true << "T1" + stamp + "0.000|04";
        QTest::newRow("TAB in the name")
                << "T1\tnorth" << 21.5 << true << "T1 north" + stamp + "21.500|00";
        QTest::newRow("line feed in the name")
                << "T1\nnorth" << 21.5 << true << "T1 north" + stamp + "21.500|00";
        QTest::newRow("CR LF and a line separator in the name") << QString("T1\r\nnorth")
                        + QChar(0x2028) << 21.5 << true << "T1  north " + stamp + "21.500|00";
        QTest::newRow("NaN and a TAB together")
                << "T1\t" << std::numeric_limits<double>::quiet_NaN() << true
                << "T1 " + stamp + "0.000|04";
    }

    void hostileValuesAndNames()
    {
        QFETCH(QString, name);
        QFETCH(double, value);
        QFETCH(bool, valid);
        QFETCH(QString, line);
        addTime(QStringLiteral("08:00:00"));
        auto saver = startedSaver();
        pushAt(*saver, QStringLiteral("07:59:00"),
               {reading(sensorIds["T1"], name, value, valid, at("07:59:00"))});
        passAt(*saver, at("08:00:10"));

        const QString missing = stamp08() + QStringLiteral("0.000|08");
        QCOMPARE(readDayFile(dayFile()),
                 QStringList({"T4" + missing, line, "T2" + missing, "T3" + missing})
                         .join(QLatin1Char('\n')));
    }

    // One block per entry per run, only while working during an acquisition,
    // never caught up afterwards.
    void writesOnlyWhenDue()
    {
        addTime(QStringLiteral("10:00:00"));
        addTime(QStringLiteral("11:00:00"));
        auto saver = startedSaver();
        const auto lines = [this] {
            const QString text = readDayFile(dayFile());
            return text.startsWith(QLatin1Char('(')) ? 0 : int(text.count(QLatin1Char('\n')) + 1);
        };

        passAt(*saver, at("09:59:59"));
        QCOMPARE(lines(), 0);
        saver->setWorking(false);
        passAt(*saver, at("10:00:10"));
        QCOMPARE(lines(), 0);
        saver->setWorking(true);
        saver->onStopAcquisition();
        passAt(*saver, at("10:00:20"));
        QCOMPARE(lines(), 0);
        saver->onStartAcquisition();
        passAt(*saver, at("10:00:30"));
        QCOMPARE(lines(), 4);
        passAt(*saver, at("10:00:59"));
        passAt(*saver, at("10:01:00"));
        QCOMPARE(lines(), 4);

        // Stopped through the whole minute of 11:00:00: nothing later.
        saver->setWorking(false);
        passAt(*saver, at("11:00:30"));
        saver->setWorking(true);
        passAt(*saver, at("11:01:01"));
        QCOMPARE(lines(), 4);
    }

    void keepsOnlyInKeepingWindows_data()
    {
        QTest::addColumn<QString>("pushedAt");
        QTest::addColumn<bool>("working");
        QTest::addColumn<QString>("line");

        // The value claims a young measurement time in every row: only
        // whether it was kept decides the line.
        QTest::newRow("before the window") << "09:54:59" << true << "T1|0.000|08";
        QTest::newRow("window opens") << "09:55:00" << true << "T1|7.000|00";
        QTest::newRow("at the entry") << "10:00:00" << true << "T1|7.000|00";
        QTest::newRow("entry passed") << "10:00:01" << true << "T1|0.000|08";
        QTest::newRow("stopped") << "09:58:00" << false << "T1|0.000|08";
    }

    void keepsOnlyInKeepingWindows()
    {
        QFETCH(QString, pushedAt);
        QFETCH(bool, working);
        QFETCH(QString, line);
        addTime(QStringLiteral("10:00:00"));
        auto saver = startedSaver();
        saver->setWorking(working);
        pushAt(*saver, pushedAt, {reading(sensorIds["T1"], "T1", 7.0, true, at("09:59:00"))});
        saver->setWorking(true);
        passAt(*saver, at("10:00:20"));

        const QStringList fields
                = readDayFile(dayFile()).split(QLatin1Char('\n')).value(1).split('|');
        QCOMPARE(QStringList({fields.value(0), fields.value(2), fields.value(3)})
                         .join(QLatin1Char('|')),
                 line);
    }

    void midnight_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QDateTime>("check");
        QTest::addColumn<int>("fileDay");
        QTest::addColumn<QString>("stamp");

        // Values kept from 23:58:00 of the 3rd, their age measured across
        // the change of date.
        QTest::newRow("entry before midnight, checked after it")
                << "23:59:30" << at("00:00:10", 4) << 3 << "03.03.2026 23.59.30";
        QTest::newRow("entry after midnight")
                << "00:02:00" << at("00:02:10", 4) << 4 << "04.03.2026 00.02.00";
    }

    void midnight()
    {
        QFETCH(QString, entry);
        QFETCH(QDateTime, check);
        QFETCH(int, fileDay);
        QFETCH(QString, stamp);
        addTime(entry);
        auto saver = startedSaver();
        pushAt(*saver, QStringLiteral("23:58:00"),
               {reading(sensorIds["T1"], "T1", 5.0, true, at("23:58:00"))});
        passAt(*saver, check);
        passAt(*saver, check.addSecs(20));

        const QStringList records = readDayFile(dayFile(fileDay)).split(QLatin1Char('\n'));
        QCOMPARE(records.size(), 4);
        QCOMPARE(records.at(1), QStringLiteral("T1|%1|5.000|00").arg(stamp));
        QVERIFY(!QFile::exists(dayFile(fileDay == 3 ? 4 : 3)));
    }

    void pathFailures_data()
    {
        QTest::addColumn<QString>("obstacle"); // a regular file, below the report directory
        QTest::addColumn<QString>("directory"); // the report directory's setting
        QTest::addColumn<QString>("message");

        QTest::newRow("directory is a file")
                << "root"
                << "root"
                << "Can not create path \"%1/root/2026/03\" to save ferulo: ";
        QTest::newRow("year is a file") << "reports/2026"
                                        << "reports"
                                        << "Can not create path \"%1/reports/2026/03\" to save "
                                           "ferulo: ";
        QTest::newRow("day file is a folder")
                << "reports/2026/03/2026.03.03.txt/x"
                << "reports"
                << "Can not open file \"%1/reports/2026/03/2026.03.03.txt\" to save ferulo: ";
    }

    // Reported at each attempt, retried while due, written once the path
    // works again.
    void pathFailures()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, directory);
        QFETCH(QString, message);
        const QString base = reports->path();
        QVERIFY(QDir(base).mkpath(QFileInfo(base + '/' + obstacle).path()));
        QFile file(base + '/' + obstacle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        AppSettings::instance().setValue(QStringLiteral("FeruloSaver"), QStringLiteral("directory"),
                                         base + '/' + directory);
        addTime(QStringLiteral("10:00:00"));
        auto saver = startedSaver();
        QSignalSpy messages(saver.get(), &FeruloSaver::userLogMessage);

        passAt(*saver, at("10:00:00"));
        passAt(*saver, at("10:00:20"));
        const QStringList errors = errorMessages(messages);
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.at(0).startsWith(message.arg(base)), qPrintable(errors.at(0)));
        QVERIFY2(errors.at(0).size() > message.arg(base).size(), "a reason follows");

        QVERIFY(QFile::remove(base + '/' + obstacle));
        QDir(base).rmdir(QFileInfo(obstacle).path());
        passAt(*saver, at("10:00:40"));
        passAt(*saver, at("10:00:50"));
        QCOMPARE(errorMessages(messages).size(), 2);
        const QString day = base + '/' + directory + QStringLiteral("/2026/03/2026.03.03.txt");
        QCOMPARE(readDayFile(day).count(QLatin1Char('\n')), 3);
    }

    void failedWriteCutsBack_data()
    {
        QTest::addColumn<bool>("syncFails"); // else the write meets a full disk

        QTest::newRow("disk full") << false;
        QTest::newRow("sync fails") << true;
    }

    // A full disk, as a file-size limit, or a sync that fails: the block
    // goes whole or not at all, is not taken as written and goes in at the
    // next pass.
    void failedWriteCutsBack()
    {
        QFETCH(bool, syncFails);
        addTime(QStringLiteral("07:00:00"));
        addTime(QStringLiteral("08:00:00"));
        auto saver = startedSaver();
        QSignalSpy messages(saver.get(), &FeruloSaver::userLogMessage);
        passAt(*saver, at("07:00:00"));
        const QString before = readDayFile(dayFile());
        const qint64 size = QFileInfo(dayFile()).size();
        QVERIFY(size > 0);

        const QString syncFailure
                = QStringLiteral("syncing it to the disk failed: ") + qt_error_string(EIO);
        qint64 sizeAtFailedSync = -1;
        if (syncFails) {
            saver->setDaySync([&](QFileDevice &file) {
                if (sizeAtFailedSync >= 0)
                    return FeruloDayFile::syncData(file);
                sizeAtFailedSync = file.size();
                return syncFailure;
            });
        }
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = rlim_t(size + 10);
        if (!syncFails)
            QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        now = at("08:00:00");
        saver->runPass(now);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        const QStringList errors = errorMessages(messages);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(
                errors.at(0).startsWith(QStringLiteral("Can not write file \"%1\" to save ferulo: ")
                                                .arg(dayFile())),
                qPrintable(errors.at(0)));
        if (syncFails) {
            QVERIFY2(errors.at(0).endsWith(syncFailure), qPrintable(errors.at(0)));
            QVERIFY(sizeAtFailedSync > size);
        }
        QCOMPARE(QFileInfo(dayFile()).size(), size);

        passAt(*saver, at("08:00:30"));
        QCOMPARE(readDayFile(dayFile()),
                 before + '\n' + QString(before).replace("07.00.00", "08.00.00"));
    }

    void refusedBlockIsTold_data()
    {
        QTest::addColumn<QString>("end"); // what follows two refused passes

        QTest::newRow("room back within the minute") << QStringLiteral("room");
        QTest::newRow("full all the minute") << QStringLiteral("minute over");
        QTest::newRow("switched off while full") << QStringLiteral("switched off");
        QTest::newRow("worker ends while full") << QStringLiteral("abort");
    }

    // A block the disk refuses is tried at each pass while it is due; once
    // it goes in, or is no longer tried, one message tells which, so that
    // the records in the file and those told lost add up to those composed.
    void refusedBlockIsTold()
    {
        QFETCH(QString, end);
        addTime(QStringLiteral("07:00:00"));
        addTime(QStringLiteral("08:00:00"));
        auto saver = startedSaver();
        QSignalSpy messages(saver.get(), &FeruloSaver::userLogMessage);
        passAt(*saver, at("07:00:00"));
        const QString before = readDayFile(dayFile());
        const qint64 size = QFileInfo(dayFile()).size();
        QVERIFY(size > 0);

        FileSizeLimit fullDisk(size + 10); // not a whole line more
        QVERIFY(fullDisk.isSet());
        passAt(*saver, at("08:00:00"));
        passAt(*saver, at("08:00:30"));
        QCOMPARE(errorMessages(messages).size(), 2);
        QCOMPARE(QFileInfo(dayFile()).size(), size);

        if (end == QLatin1String("room")) {
            fullDisk.lift();
            passAt(*saver, at("08:00:40"));
            passAt(*saver, at("08:00:50"));
        } else if (end == QLatin1String("minute over")) {
            passAt(*saver, at("08:01:01"));
            passAt(*saver, at("08:01:30"));
        } else if (end == QLatin1String("switched off")) {
            saver->setWorking(false);
            passAt(*saver, at("08:00:40"));
            // Told lost, the block is not written after all when the module
            // is switched on again within its minute.
            fullDisk.lift();
            saver->setWorking(true);
            passAt(*saver, at("08:00:50"));
        } else {
            saver->abort();
            saver->mainLoop();
        }
        fullDisk.lift();

        // The reason the day file gave for the last refusal.
        const QString refused = errorMessages(messages).at(1);
        const QString reason = refused.mid(refused.indexOf(QLatin1String("ferulo: ")) + 8);
        QCOMPARE(reason, qt_error_string(EFBIG)); // the system's words, not a byte count
        const QString told = messages.constLast().at(0).toString();
        const auto level = messages.constLast().at(1).value<USR_LOG_LEVEL>();
        const int records = readDayFile(dayFile()).count(QLatin1Char('\n')) + 1;
        if (end == QLatin1String("room")) {
            QCOMPARE(told,
                     QStringLiteral("Ferulo export resumed: the block of 03.03.2026 08.00.00 was "
                                    "written after 2 failed attempts (%1)")
                             .arg(reason));
            QCOMPARE(level, USR_LOG_WARNING);
            QCOMPARE(readDayFile(dayFile()),
                     before + '\n' + QString(before).replace("07.00.00", "08.00.00"));
            QCOMPARE(records, 8);
        } else {
            QCOMPARE(told,
                     QStringLiteral("Ferulo export gave up the block of 03.03.2026 08.00.00: "
                                    "its 4 records could not be stored after 2 failed attempts "
                                    "(%1)")
                             .arg(reason));
            QCOMPARE(level, USR_LOG_ERROR);
            QCOMPARE(readDayFile(dayFile()), before);
            QCOMPARE(records + 4, 8); // in the file, or told lost
        }
        // Told once, after the two failures.
        QCOMPARE(messages.count(), 3);
    }

    // Each block is synced once it is whole in the file, and only once; a
    // restart that finds the block already there syncs it too, as a killed
    // run may have left it in the page cache only. The folder is synced
    // after each run's first block in the file.
    void eachBlockIsSyncedWhole()
    {
        addTime(QStringLiteral("07:00:00"));
        addTime(QStringLiteral("08:00:00"));
        QStringList synced; // the day file as the reader saw it at each sync
        QStringList folders; // each folder synced, with the file syncs before it
        const auto probe = [&](QFileDevice &file) {
            synced << readDayFile(dayFile());
            return FeruloDayFile::syncData(file);
        };
        const auto folderProbe = [&](const QString &folder) {
            folders << QStringLiteral("%1 after %2").arg(folder).arg(synced.size());
            return FeruloDayFile::syncFolder(folder);
        };
        auto saver = startedSaver();
        saver->setDaySync(probe);
        saver->setDayFolderSync(folderProbe);
        passAt(*saver, at("07:00:00"));
        passAt(*saver, at("07:00:40"));
        const QString first = readDayFile(dayFile());
        passAt(*saver, at("08:00:00"));
        const QString both = readDayFile(dayFile());
        saver = startedSaver();
        saver->setDaySync(probe);
        saver->setDayFolderSync(folderProbe);
        passAt(*saver, at("08:00:10"));

        QCOMPARE(first.count(QLatin1Char('\n')), 3);
        QVERIFY(both.startsWith(first + '\n'));
        QCOMPARE(synced, QStringList({first, both, both}));
        QCOMPARE(readDayFile(dayFile()), both);
        const QString folder = QFileInfo(dayFile()).absolutePath();
        QCOMPARE(folders, QStringList({folder + " after 1", folder + " after 3"}));
    }

    void failedSyncWritesTheBlockAnew_data()
    {
        QTest::addColumn<bool>("folderFails"); // else the file's own sync fails

        QTest::newRow("file of a new day file") << false;
        QTest::newRow("folder of a new day file") << true;
    }

    // A failed sync leaves the records in the page cache only, and the
    // file's next sync passes all the same: what the append wrote is cut
    // out, and the retry writes it anew and syncs it, and the new file's
    // folder.
    void failedSyncWritesTheBlockAnew()
    {
        QFETCH(bool, folderFails);
        addTime(QStringLiteral("07:00:00"));
        auto saver = startedSaver();
        const QString failure = (folderFails ? QStringLiteral("syncing its folder to the disk "
                                                              "failed: ")
                                             : QStringLiteral("syncing it to the disk failed: "))
                + qt_error_string(EIO);
        bool failed = false;
        QStringList synced; // the day file as the reader saw it at each sync
        int folderSyncs = 0;
        saver->setDaySync([&](QFileDevice &file) {
            synced << readDayFile(dayFile());
            if (!folderFails && !std::exchange(failed, true))
                return failure;
            return FeruloDayFile::syncData(file);
        });
        saver->setDayFolderSync([&](const QString &folder) {
            ++folderSyncs;
            if (folderFails && !std::exchange(failed, true))
                return failure;
            return FeruloDayFile::syncFolder(folder);
        });
        QSignalSpy messages(saver.get(), &FeruloSaver::userLogMessage);

        passAt(*saver, at("07:00:00"));
        const QStringList errors = errorMessages(messages);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).endsWith(failure), qPrintable(errors.at(0)));
        QCOMPARE(readDayFile(dayFile()), QString());

        passAt(*saver, at("07:00:30"));
        const QString after = readDayFile(dayFile());
        QCOMPARE(errorMessages(messages).size(), 1);
        QCOMPARE(synced.size(), 2);
        QCOMPARE(synced.last(), after);
        QCOMPARE(after.count(QLatin1Char('\n')), 3);
        QCOMPARE(folderSyncs, folderFails ? 2 : 1);
    }

    void failedSyncKeepsEarlierRecords_data()
    {
        QTest::addColumn<int>("heldRecords"); // of run 1's 08:00:00 block, as the restart finds it
        QTest::addColumn<int>("failures"); // of the restart's syncs, from its first on
        QTest::addColumn<QString>("records"); // of the 08:00:00 block at the end

        const QString first = QStringLiteral("T4 0.000 08,T1 21.500 00,T2 3.250 00,T3 0.000 08");
        QTest::newRow("block held, sync fails once") << 4 << 1 << first;
        QTest::newRow("block held, syncs keep failing") << 4 << 100 << first;
        QTest::newRow("half the block held, sync fails once")
                << 2 << 1 << "T4 0.000 08,T1 21.500 00,T2 0.000 08,T3 0.000 08";
        QTest::newRow("half the block held, syncs keep failing")
                << 2 << 100 << "T4 0.000 08,T1 21.500 00";
    }

    // Run 1 synced the 08:00:00 block, or the part of it a kill left; the
    // restart has no values for it, and its syncs fail. Run 1's records stay
    // as they were, each once, never made anew from the restart's values;
    // each retry writes them again before its sync, so that the sync covers
    // them, and the log tells the block written only once a sync passed.
    void failedSyncKeepsEarlierRecords()
    {
        QFETCH(int, heldRecords);
        QFETCH(int, failures);
        QFETCH(QString, records);
        QString before;
        qint64 beforeSize = 0;
        firstRunWrites0800({reading(sensorIds["T1"], "T1", 21.5, true, at("07:59:00")),
                            reading(sensorIds["T2"], "T2", 3.25, true, at("07:59:00"))},
                           &before, &beforeSize);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<FeruloSaver> saver;

        // The file as run 1 left it; its modification time set back, so
        // that each sync can tell whether the file was written before it.
        const QDateTime untouched(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        const auto bytes = [this] {
            QFile file(dayFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        {
            QFile file(dayFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(beforeSize));
            qint64 cut = beforeSize;
            for (int i = 0; i < heldRecords; ++i)
                cut += file.readLine().size();
            QVERIFY(file.resize(cut));
            QVERIFY(file.setFileTime(untouched, QFileDevice::FileModificationTime));
        }
        const QByteArray kept = bytes();

        saver = startedSaver();
        const QString failure
                = QStringLiteral("syncing it to the disk failed: ") + qt_error_string(EIO);
        QVector<bool> writtenBeforeSync; // at each of the restart's syncs
        saver->setDaySync([&](QFileDevice &file) {
            writtenBeforeSync << (QFileInfo(dayFile()).lastModified() != untouched);
            if (writtenBeforeSync.size() > failures)
                return FeruloDayFile::syncData(file);
            file.setFileTime(untouched, QFileDevice::FileModificationTime);
            return failure;
        });
        QSignalSpy messages(saver.get(), &FeruloSaver::userLogMessage);
        const InfoCapture log;

        for (int second = 10; second <= 70; second += 10) {
            passAt(*saver, at("08:00:00").addSecs(second));
            const bool synced = writtenBeforeSync.size() > failures;
            QCOMPARE(!log.lines().isEmpty(), synced);
            if (!synced)
                QCOMPARE(bytes(), kept);
        }

        const int attempts = failures == 1 ? 2 : 6; // each pass while the entry is due
        // Each sync follows a write of the records the file keeps, the
        // restart's first too: it writes the whole file again.
        QCOMPARE(writtenBeforeSync, QVector<bool>(attempts, true));
        // Each failed pass told; a block whose syncs fail while it is due is
        // told given up once it is not.
        const bool givenUp = failures > attempts;
        const QStringList errors = errorMessages(messages);
        QCOMPARE(errors.size(), std::min(failures, attempts) + int(givenUp));
        if (givenUp) {
            QCOMPARE(errors.constLast(),
                     QStringLiteral("Ferulo export gave up the block of 03.03.2026 08.00.00: "
                                    "its 4 records could not be stored after 6 failed attempts "
                                    "(%1)")
                             .arg(failure));
        }
        QVERIFY(bytes().startsWith(kept));
        QStringList expected{before};
        for (const QString &record : records.split(QLatin1Char(','))) {
            const QStringList fields = record.split(QLatin1Char(' '));
            expected << fields[0] + stamp08() + fields[1] + '|' + fields[2];
        }
        QCOMPARE(readDayFile(dayFile()), expected.join(QLatin1Char('\n')));
    }

    void restartReportsOnlyWhatItSynced_data()
    {
        // The runs before, in turn, each a new one: "HH:mm:ss synced" (its
        // syncs pass), "... killed" (killed before its syncs), "... failed"
        // (its file's sync fails); "big", an earlier block of 2,500 records
        // that spans two of the rewrite's chunks; "rewrite", a retry killed
        // after writing the first 64 KiB again.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("passes"); // of the run, "HH:mm:ss pass" or "... fail"
        QTest::addColumn<QString>("events"); // the run's syncs and reports, in order

        const QString synced = QStringLiteral("all written, synced|folder synced|");
        QTest::newRow("a day an earlier run synced, then the run's next block")
                << "07:00:00 synced"
                << "08:00:00 pass,09:00:00 pass" << synced + "written|part written, synced|written";
        QTest::newRow("held after an earlier run's failed sync")
                << "07:00:00 synced,08:00:00 killed,08:00:10 failed"
                << "08:00:20 pass" << synced + "already in";
        QTest::newRow("held after an earlier run's failed sync, and the run's fails")
                << "07:00:00 synced,08:00:00 killed,08:00:10 failed"
                << "08:00:20 fail,08:00:30 pass"
                << "all written, sync fails|" + synced + "already in";
        QTest::newRow("a retry killed while rewriting")
                << "big,08:00:00 killed,08:00:10 failed,rewrite"
                << "08:00:20 pass" << synced + "already in";
        QTest::newRow("a file made by a killed run") << "07:00:00 killed"
                                                     << "07:00:10 pass" << synced + "already in";
        QTest::newRow("a killed run's block, then a failed sync")
                << "07:00:00 killed"
                << "08:00:00 fail,08:00:10 pass"
                << "all written, sync fails|" + synced + "written";
    }

    // Nothing read back from a day file tells whether an earlier run's bytes
    // reached the disk (a failed sync marks them clean unwritten), nor its
    // folder's entry: a run reports a block written, or already in, only
    // after it wrote every byte the file holds and a sync of them and of the
    // folder passed.
    void restartReportsOnlyWhatItSynced()
    {
        QFETCH(QString, before);
        QFETCH(QString, passes);
        QFETCH(QString, events);
        addTime(QStringLiteral("07:00:00"));
        addTime(QStringLiteral("08:00:00"));
        addTime(QStringLiteral("09:00:00"));
        const QString failure
                = QStringLiteral("syncing it to the disk failed: ") + qt_error_string(EIO);
        const auto bytes = [this] {
            QFile file(dayFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        for (const QString &step : before.split(QLatin1Char(','))) {
            if (step == QLatin1String("big")) {
                QByteArray block;
                for (int i = 1; i <= 2500; ++i)
                    block += "S" + QByteArray::number(i) + "\t03.03.2026 06.00.00\t1.000\t00\n";
                QVERIFY(block.size() > 64 * 1024);
                QVERIFY(QDir().mkpath(QFileInfo(dayFile()).path()));
                QFile file(dayFile());
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write(block), block.size());
            } else if (step == QLatin1String("rewrite")) {
                QFile file(dayFile());
                QVERIFY(file.open(QIODevice::ReadWrite));
                const QByteArray chunk = file.read(64 * 1024);
                QVERIFY(file.seek(0));
                QCOMPARE(file.write(chunk), chunk.size());
            } else {
                const QStringList parts = step.split(QLatin1Char(' '));
                auto earlier = startedSaver();
                if (parts[1] == QLatin1String("killed")) {
                    earlier->setDaySync([](QFileDevice &) { return QString(); });
                    earlier->setDayFolderSync([](const QString &) { return QString(); });
                } else if (parts[1] == QLatin1String("failed")) {
                    earlier->setDaySync([&](QFileDevice &) { return failure; });
                }
                passAt(*earlier, at(parts[0]));
            }
        }
        const QByteArray left = bytes();
        QVERIFY(!left.isEmpty());

        // The run: each file sync notes whether the pass wrote, before it,
        // as many bytes as the file holds ("all"), the file being the same
        // bytes as before and more; the reports follow in the order logged.
        auto saver = startedSaver();
        QStringList happened;
        qint64 writtenAtPass = 0;
        bool failing = false;
        saver->setDaySync([&](QFileDevice &file) {
            const qint64 written = bytesWrittenByThisThread() - writtenAtPass;
            happened << QStringLiteral("%1 written, %2")
                                .arg(written >= file.size() ? "all" : "part",
                                     failing ? "sync fails" : "synced");
            return failing ? failure : FeruloDayFile::syncData(file);
        });
        saver->setDayFolderSync([&](const QString &folder) {
            happened << QStringLiteral("folder synced");
            return FeruloDayFile::syncFolder(folder);
        });
        QSignalSpy messages(saver.get(), &FeruloSaver::userLogMessage);
        const InfoCapture log;
        for (const QString &pass : passes.split(QLatin1Char(','))) {
            const QStringList parts = pass.split(QLatin1Char(' '));
            failing = parts[1] == QLatin1String("fail");
            const int reported = log.lines().size();
            writtenAtPass = bytesWrittenByThisThread();
            QVERIFY(writtenAtPass >= 0);
            passAt(*saver, at(parts[0]));
            for (const QString &line : log.lines().mid(reported)) {
                happened << (line.contains(QLatin1String("is already in"))
                                     ? QStringLiteral("already in")
                                     : line.contains(QLatin1String("has been written"))
                                     ? QStringLiteral("written")
                                     : line);
            }
        }

        QCOMPARE(happened.join(QLatin1Char('|')), events);
        QCOMPARE(errorMessages(messages).size(), passes.count(QLatin1String(" fail")));
        // Each block written is whole after what the runs before left.
        QVERIFY(bytes().startsWith(left));
        const QString records = readDayFile(dayFile());
        QCOMPARE(records.count(QLatin1Char('\n')) + 1,
                 left.count('\n') + 4 * events.count(QLatin1String("|written")));
    }

    void dayFileMadeAnewMidRun_data()
    {
        QTest::addColumn<QString>("change"); // to the day file between two blocks of the run
        QTest::addColumn<int>("blocks"); // the file holds at the end

        QTest::newRow("deleted") << "deleted" << 1;
        QTest::newRow("replaced by a copy") << "replaced" << 3;
        QTest::newRow("emptied in place") << "emptied" << 1;
    }

    // The run wrote and synced two blocks, then the day file went (an
    // operator, an archiving script) or another file took its place: the
    // next block finds a file new to the run, writes every byte it holds
    // and syncs its folder too, else a power cut could leave no day file.
    void dayFileMadeAnewMidRun()
    {
        QFETCH(QString, change);
        QFETCH(int, blocks);
        addTime(QStringLiteral("07:00:00"));
        addTime(QStringLiteral("08:00:00"));
        addTime(QStringLiteral("09:00:00"));
        auto saver = startedSaver();
        // Each file sync notes whether the pass wrote, before it, as many
        // bytes as the file holds ("all"); the folder syncs and the blocks
        // logged written follow in order.
        QStringList happened;
        qint64 writtenAtPass = 0;
        saver->setDaySync([&](QFileDevice &file) {
            const qint64 written = bytesWrittenByThisThread() - writtenAtPass;
            happened << QStringLiteral("%1 written, synced")
                                .arg(written >= file.size() ? "all" : "part");
            return FeruloDayFile::syncData(file);
        });
        saver->setDayFolderSync([&](const QString &folder) {
            happened << QStringLiteral("folder synced");
            return FeruloDayFile::syncFolder(folder);
        });
        const InfoCapture log;
        const auto pass = [&](const char *hms) {
            const int reported = log.lines().size();
            writtenAtPass = bytesWrittenByThisThread();
            QVERIFY(writtenAtPass >= 0);
            passAt(*saver, at(QLatin1String(hms)));
            for (const QString &line : log.lines().mid(reported))
                happened << (line.contains(QLatin1String("has been written"))
                                     ? QStringLiteral("written")
                                     : line);
        };

        pass("07:00:00");
        pass("08:00:00");
        const QString synced = QStringLiteral("all written, synced|folder synced|written");
        QCOMPARE(happened.join(QLatin1Char('|')), synced + "|part written, synced|written");
        if (change == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(dayFile()));
        } else if (change == QLatin1String("replaced")) {
            // Another file with the same bytes, renamed over the day file.
            const QString copy = dayFile() + QStringLiteral(".copy");
            QVERIFY(QFile::copy(dayFile(), copy));
            QVERIFY(std::rename(QFile::encodeName(copy).constData(),
                                QFile::encodeName(dayFile()).constData())
                    == 0);
        } else {
            QFile file(dayFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(0));
        }
        happened.clear();
        pass("09:00:00");

        QCOMPARE(happened.join(QLatin1Char('|')), synced);
        const QString records = readDayFile(dayFile());
        QCOMPARE(records.count(QLatin1Char('\n')) + 1, 4 * blocks);
        QVERIFY2(records.endsWith(QStringLiteral("T3|03.03.2026 09.00.00|0.000|08")),
                 qPrintable(records));
    }

    void restartAfterCut_data()
    {
        QTest::addColumn<int>("wholeRecords"); // of the 08:00:00 block, left by the kill
        QTest::addColumn<int>("cutBytes"); // of the next record; -1: all but its line end
        QTest::addColumn<QString>("restartAt");
        QTest::addColumn<QString>("records"); // of the 08:00:00 block after the restart

        // The values kept before the kill are gone after it: records the
        // restart adds say so with 08, each sensor's record once.
        QTest::newRow("cut in a record") << 2 << 5 << "08:00:30"
                                         << "T4 1.000 00,T1 21.500 00,T2 0.000 08,T3 0.000 08";
        QTest::newRow("cut at a line end") << 2 << 0 << "08:00:30"
                                           << "T4 1.000 00,T1 21.500 00,T2 0.000 08,T3 0.000 08";
        QTest::newRow("cut in the first record")
                << 0 << 3 << "08:00:59"
                << "T4 0.000 08,T1 0.000 08,T2 0.000 08,T3 0.000 08";
        QTest::newRow("cut before a line end") << 1 << -1 << "08:00:30"
                                               << "T4 1.000 00,T1 0.000 08,T2 0.000 08,T3 0.000 08";
        QTest::newRow("whole block") << 4 << 0 << "08:00:01"
                                     << "T4 1.000 00,T1 21.500 00,T2 3.250 04,T3 0.000 08";
        // Not caught up after its minute, but the cut record is dropped.
        QTest::newRow("cut in a record, restart after the minute") << 2 << 5 << "08:01:30"
                                                                   << "T4 1.000 00,T1 21.500 00";
    }

    // A kill cuts the day file in the 08:00:00 block; a restart leaves whole
    // records, each sensor once per block, and the earlier block as it was.
    void restartAfterCut()
    {
        QFETCH(int, wholeRecords);
        QFETCH(int, cutBytes);
        QFETCH(QString, restartAt);
        QFETCH(QString, records);
        QString before;
        qint64 beforeSize = 0;
        firstRunWrites0800({reading(sensorIds["T4"], "T4", 1.0, true, at("07:59:00")),
                            reading(sensorIds["T1"], "T1", 21.5, true, at("07:59:00")),
                            reading(sensorIds["T2"], "T2", 3.25, false, at("07:59:00"))},
                           &before, &beforeSize);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<FeruloSaver> saver;

        QFile file(dayFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(beforeSize));
        qint64 cut = beforeSize;
        for (int i = 0; i < wholeRecords; ++i)
            cut += file.readLine().size();
        cut += cutBytes >= 0 ? cutBytes : file.readLine().size() + cutBytes;
        QVERIFY(file.resize(cut));
        file.close();

        saver = startedSaver();
        passAt(*saver, at(restartAt));
        passAt(*saver, at(restartAt).addSecs(20));

        QStringList expected{before};
        for (const QString &record : records.split(QLatin1Char(','))) {
            const QStringList fields = record.split(QLatin1Char(' '));
            expected << fields[0] + stamp08() + fields[1] + '|' + fields[2];
        }
        QCOMPARE(readDayFile(dayFile()), expected.join(QLatin1Char('\n')));
    }

    // Schedule and list come from the database at an acquisition start and
    // at a version change, not before.
    void reloads()
    {
        const int other = db->addVersion(QStringLiteral("Other"));
        ConfigFixture::Sensor sensor;
        sensor.name = QStringLiteral("V2");
        sensorIds.insert(sensor.name, db->addSensor(other, sensor));
        listSensor(QStringLiteral("V2"), other);
        addTime(QStringLiteral("11:00:00"), other);
        AppSettings::instance().setValue(QStringLiteral("core"),
                                         QStringLiteral("configuration_number"), version);

        FeruloSaver saver;
        saver.setClock([this] { return now; });
        saver.restoreSettings();
        saver.setWorking(true);
        addTime(QStringLiteral("10:00:00"));
        saver.onStartAcquisition();
        addTime(QStringLiteral("10:30:00")); // not seen until the next reload
        passAt(saver, at("10:00:05"));
        passAt(saver, at("10:30:05"));
        QCOMPARE(readDayFile(dayFile()).count(QLatin1Char('\n')), 3);

        saver.setVersion(other);
        passAt(saver, at("11:00:05"));
        QCOMPARE(readDayFile(dayFile()).split('\n').last(),
                 QStringLiteral("V2|03.03.2026 11.00.00|0.000|08"));
    }

    void reloadProblems_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");

        QTest::newRow("no schedule table")
                << "ALTER TABLE feruloschedule RENAME TO gone"
                << QString("Can not read the export schedule of version %1: no such table");
        QTest::newRow("no sensor list table")
                << "ALTER TABLE ferulosensors RENAME TO gone"
                << QString("Can not read the export sensors of version %1: no such table");
        QTest::newRow("time not a time") << "UPDATE feruloschedule SET scheduletime = '25:00:00'"
                                         << QString("The export time \"25:00:00\" (entry ");
    }

    void reloadProblems()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        addTime(QStringLiteral("10:00:00"));
        QVERIFY(db->exec(sql));
        FeruloSaver saver;
        QSignalSpy messages(&saver, &FeruloSaver::userLogMessage);
        saver.setVersion(version);
        const QStringList errors = errorMessages(messages);
        QCOMPARE(errors.size(), 1);
        const QString expected = QString(message).replace("%1", QString::number(version));
        QVERIFY2(errors.at(0).startsWith(expected), qPrintable(errors.at(0)));
    }

    // The worker in its own thread: status reported after an abort, then
    // finished.
    void workerStops()
    {
        auto saver = startedSaver();
        QThread thread;
        saver->moveToThread(&thread);
        connect(&thread, &QThread::started, saver.get(), &FeruloSaver::mainLoop);
        connect(saver.get(), &FeruloSaver::finished, &thread, &QThread::quit, Qt::DirectConnection);
        QSignalSpy status(saver.get(), &FeruloSaver::statusChanged);
        thread.start();
        saver->abort();
        QVERIFY(thread.wait(5000));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).value<MODULE_STATUS>(), MODULE_STOPPED);
        QCOMPARE(saver->status(), MODULE_STOPPED);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestFeruloSaver)
#include "tst_ferulosaver.moc"
