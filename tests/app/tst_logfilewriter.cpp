#include "app/logfilewriter.h"
#include "tests/filesizelimit.h"

#include <QAtomicInt>
#include <QDir>
#include <QDirIterator>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(logProducer, "Producer")

// A writer running in its own thread, as the entry point sets it up.
struct RunningWriter
{
    RunningWriter(const QString &name, qint64 sizeLimit, const QStringList &disabled = {})
        : writer(std::make_unique<LogFileWriter>(name, sizeLimit, disabled))
    {
        writer->startIn(&thread);
    }
    ~RunningWriter() { stop(); }

    bool stop()
    {
        if (!writer)
            return true;
        writer->abort();
        const bool ended = thread.wait(10000);
        LogFileWriter::uninstall();
        if (ended)
            writer.reset();
        return ended;
    }

    QThread thread;
    std::unique_ptr<LogFileWriter> writer;
};

QStringList logFiles()
{
    return QDir::current().entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

QStringList readLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const QString header = QStringLiteral("Time\tLevel\tSource\tMessage");

// The log files below the current directory, its subfolders too.
QStringList logFilesBelow()
{
    QStringList files;
    QDirIterator it(QStringLiteral("."), {QStringLiteral("*.log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Takes the place of the process's stderr while it lives, so that what the
// writer tells there can be read.
class StderrCapture
{
public:
    StderrCapture()
    {
        if (::pipe(fds) != 0)
            return;
        std::fflush(stderr);
        savedFd = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~StderrCapture()
    {
        if (savedFd >= 0) {
            ::dup2(savedFd, STDERR_FILENO);
            ::close(savedFd);
        }
        for (const int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    QByteArray text()
    {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
            captured.append(buffer, int(got));
        return captured;
    }

private:
    int fds[2] = {-1, -1};
    int savedFd = -1;
    QByteArray captured;
};

QAtomicInt silencedMessages;
void silentHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
    silencedMessages.ref();
}

} // namespace

class TestLogFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        workDir = std::make_unique<QTemporaryDir>();
        QVERIFY(workDir->isValid());
        QVERIFY(QDir::setCurrent(workDir->path()));
    }

    void cleanup()
    {
        QDir::setCurrent(QDir::tempPath());
        workDir.reset();
    }

    void writesFilteredTabSeparatedLines()
    {
        const QDateTime first(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        RunningWriter w(QStringLiteral("Varnex"), 1 << 20, {QStringLiteral("Muted")});
        w.writer->push(first, QtWarningMsg, QStringLiteral("default"), QStringLiteral("w1"));
        w.writer->push(first, QtDebugMsg, QStringLiteral("default"), QStringLiteral("dbg"));
        w.writer->push(first, QtCriticalMsg, QStringLiteral("Muted"), QStringLiteral("muted"));
        w.writer->push(first.addMSecs(1), QtCriticalMsg, QStringLiteral("muted"),
                       QStringLiteral("case differs"));
        w.writer->push(first.addMSecs(2), QtInfoMsg, QStringLiteral("FbgSensorFinder"),
                       QStringLiteral("Датчик потерян"));
        w.writer->push(first.addMSecs(3), QtFatalMsg, QString(), QStringLiteral("f"));
        QVERIFY(w.stop());

        QCOMPARE(logFiles(), QStringList{QStringLiteral("Varnex_2026-03-04_05-06-07.log")});
        const QStringList lines = readLines(logFiles().first());
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), header);
        QCOMPARE(lines.at(1), QStringLiteral("2026-03-04 05:06:07.089\tWRN\tdefault\tw1"));
        QCOMPARE(lines.at(2), QStringLiteral("2026-03-04 05:06:07.090\tCRT\tmuted\tcase differs"));
        // UTF-8 whatever the locale (the tests run under LC_ALL=C).
        QCOMPARE(lines.at(3),
                 QStringLiteral("2026-03-04 05:06:07.091\tINF\tFbgSensorFinder\tДатчик потерян"));
        QCOMPARE(lines.at(4), QStringLiteral("2026-03-04 05:06:07.092\tFTL\t\tf"));
        QVERIFY(lines.at(5).endsWith(QStringLiteral("\tINF\tLogFileWriter\tAbort requested")));
    }

    // A run that starts within the same second as the one before appends to
    // its file without a second header; its first line starts on a line of
    // its own also when a kill cut the last line of the killed run.
    void restartInSameSecondAppends_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("between");
        const QByteArray run0 = header.toUtf8() + "\n2026-01-02 03:04:05.000\tWRN\tc\trun 0";
        QTest::newRow("after a whole run") << run0 + "\n" << QByteArray();
        QTest::newRow("after a kill cut the last line") << run0.chopped(3) << QByteArray("\n");
        QTest::newRow("after a kill cut the header") << header.toUtf8().left(7) << QByteArray("\n");
        QTest::newRow("empty file") << QByteArray() << header.toUtf8() + "\n";
    }

    void restartInSameSecondAppends()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, between);
        const QString fileName = QStringLiteral("Varnex_2026-01-02_03-04-05.log");
        {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        RunningWriter w(QStringLiteral("Varnex"), 1 << 20, {QStringLiteral("LogFileWriter")});
        w.writer->push(t, QtWarningMsg, QStringLiteral("c"), QStringLiteral("run 1"));
        QVERIFY(w.stop());

        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before + between + "2026-01-02 03:04:05.006\tWRN\tc\trun 1\n");
        QCOMPARE(logFiles(), QStringList{fileName});
    }

    // A limit smaller than the header: every record after the first starts a
    // new file; a file of the same second is reopened and gets another header.
    void startsNewFilePastTheLimit()
    {
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
        RunningWriter w(QStringLiteral("Varnex"), 10, {QStringLiteral("LogFileWriter")});
        w.writer->push(t, QtWarningMsg, QStringLiteral("c"), QStringLiteral("a"));
        w.writer->push(t.addSecs(1), QtWarningMsg, QStringLiteral("c"), QStringLiteral("b"));
        w.writer->push(t.addSecs(1), QtWarningMsg, QStringLiteral("c"), QStringLiteral("c"));
        QVERIFY(w.stop());

        QCOMPARE(logFiles(),
                 (QStringList{QStringLiteral("Varnex_2026-01-02_03-04-05.log"),
                              QStringLiteral("Varnex_2026-01-02_03-04-06.log")}));
        QCOMPARE(readLines(logFiles().at(0)).size(), 2);
        QCOMPARE(readLines(logFiles().at(1)),
                 (QStringList{header, QStringLiteral("2026-01-02 03:04:06.000\tWRN\tc\tb"), header,
                              QStringLiteral("2026-01-02 03:04:06.000\tWRN\tc\tc")}));
    }

    // A flood of one record: per second of record time the first
    // repeatsPerInterval pass, the rest are counted, and the count is written
    // with the next one that passes or when the writer stops. Another text,
    // level or category is a kind of its own, and a paced text is not cut.
    void floodOfOneRecordIsThrottled()
    {
        const QDateTime t(QDate(2026, 5, 6), QTime(7, 8, 9));
        const QString c = QStringLiteral("c");
        const QString flood = QStringLiteral("flood");
        constexpr int floodRecords = 1000;
        constexpr int passed = LogFileWriter::repeatsPerInterval;
        // All queued before the writer starts, the abort last: one batch.
        LogFileWriter writer(QStringLiteral("Varnex"), 1 << 20, {QStringLiteral("LogFileWriter")});
        for (int i = 0; i < floodRecords; ++i)
            writer.push(t.addMSecs(i / 2), QtWarningMsg, c, flood);
        writer.push(t.addMSecs(600), QtWarningMsg, c, QStringLiteral("other"));
        writer.push(t.addMSecs(600), QtCriticalMsg, c, flood);
        for (int i = 0; i < 2 * passed; ++i)
            writer.push(t.addMSecs(LogFileWriter::repeatIntervalMs + i), QtWarningMsg, c, flood);
        for (int i = 0; i < 15; ++i) // five a second
            writer.push(t.addMSecs(200 * i), QtWarningMsg, c, QStringLiteral("paced"));
        writer.abort();
        QThread thread;
        writer.startIn(&thread);
        QVERIFY(thread.wait(10000));

        const QStringList lines = readLines(logFiles().value(0));
        QCOMPARE(lines.size(), 1 + passed + 2 + passed + 15 + 1);
        const auto ending = [&](const QString &tail) {
            return int(std::count_if(lines.cbegin(), lines.cend(),
                                     [&](const QString &line) { return line.endsWith(tail); }));
        };
        QCOMPARE(ending(QStringLiteral("\tWRN\tc\tflood")), 2 * passed - 1);
        QVERIFY(lines.at(passed + 1).endsWith(QStringLiteral("\tWRN\tc\tother")));
        QVERIFY(lines.at(passed + 2).endsWith(QStringLiteral("\tCRT\tc\tflood")));
        QCOMPARE(lines.at(passed + 3),
                 QStringLiteral("2026-05-06 07:08:10.000\tWRN\tc\tflood (%1 similar messages "
                                "suppressed)")
                         .arg(floodRecords - passed));
        QCOMPARE(ending(QStringLiteral("\tWRN\tc\tpaced")), 15);
        QVERIFY(lines.last().endsWith(
                QStringLiteral("\tWRN\tc\tflood (%1 similar messages suppressed)").arg(passed)));
    }

    // A storm queued while the writer is busy: the queue keeps the first
    // maxQueuedRecords, the rest are dropped, and a line of the writer's
    // own says how many, right after the records queued before them. The
    // abort's record is queued all the same, and the queue takes records
    // again once the writer has taken its batch.
    void stormPastTheQueueIsCounted()
    {
        const QDateTime t(QDate(2026, 5, 6), QTime(7, 8, 9));
        constexpr int limit = LogFileWriter::maxQueuedRecords;
        constexpr int dropped = 321;
        LogFileWriter writer(QStringLiteral("Varnex"), qint64(1) << 40, {});
        for (int i = 0; i < limit + dropped; ++i)
            writer.push(t, QtWarningMsg, QStringLiteral("c"), QStringLiteral("storm %1").arg(i));
        QThread thread;
        writer.startIn(&thread);
        const QString countLine = QStringLiteral("\tWRN\tLogFileWriter\t%1 messages dropped: "
                                                 "the log queue was full")
                                          .arg(dropped);
        // Written with the first batch, and flushed with it.
        QTRY_VERIFY_WITH_TIMEOUT(readLines(logFiles().value(0)).size() == 1 + limit + 1, 30000);
        writer.push(t, QtWarningMsg, QStringLiteral("c"), QStringLiteral("after the storm"));
        writer.abort();
        QVERIFY(thread.wait(30000));

        const QStringList lines = readLines(logFiles().value(0));
        QCOMPARE(lines.size(), 1 + limit + 3);
        QCOMPARE(lines.at(0), header);
        QCOMPARE(lines.at(1), QStringLiteral("2026-05-06 07:08:09.000\tWRN\tc\tstorm 0"));
        QCOMPARE(lines.at(limit),
                 QStringLiteral("2026-05-06 07:08:09.000\tWRN\tc\tstorm %1").arg(limit - 1));
        QVERIFY2(lines.at(limit + 1).endsWith(countLine), qPrintable(lines.at(limit + 1)));
        QCOMPARE(lines.at(limit + 2),
                 QStringLiteral("2026-05-06 07:08:09.000\tWRN\tc\tafter the storm"));
        QVERIFY(lines.at(limit + 3).endsWith(
                QStringLiteral("\tINF\tLogFileWriter\tAbort requested")));
    }

    // Messages from many threads through the installed handler: every one
    // arrives exactly once.
    void messagesFromManyThreadsArriveOnce()
    {
        constexpr int threadCount = 8;
        constexpr int perThread = 2000;
        RunningWriter w(QStringLiteral("Varnex"), qint64(1) << 40);
        LogFileWriter::install(w.writer.get());
        std::vector<std::thread> producers;
        for (int t = 0; t < threadCount; ++t) {
            producers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    qCWarning(logProducer, "m %d %d", t, i);
            });
        }
        for (std::thread &producer : producers)
            producer.join();
        QVERIFY(w.stop());

        QSet<QString> seen;
        int written = 0;
        for (const QString &fileName : logFiles()) {
            for (const QString &line : readLines(fileName)) {
                const QStringList fields = line.split(QLatin1Char('\t'));
                if (fields.value(2) != QLatin1String("Producer"))
                    continue;
                ++written;
                seen.insert(fields.value(3));
            }
        }
        QCOMPARE(written, threadCount * perThread);
        QCOMPARE(seen.size(), threadCount * perThread);
    }

    // Producers that go on logging while the writer stops and is deleted
    // never reach it; their messages go to the handler that was there before.
    void messagesAfterTheWriterIsGone()
    {
        const QtMessageHandler testHandler = qInstallMessageHandler(silentHandler);
        silencedMessages.storeRelaxed(0);
        QAtomicInt running(1);
        std::vector<std::thread> producers;
        {
            RunningWriter w(QStringLiteral("Varnex"), qint64(1) << 40);
            LogFileWriter::install(w.writer.get());
            for (int t = 0; t < 4; ++t) {
                // Paced, so the writer's last batch stays small on a slow machine.
                producers.emplace_back([&running] {
                    while (running.loadRelaxed()) {
                        qCWarning(logProducer, "still here");
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                    }
                });
            }
            QTest::qWait(50);
            QVERIFY(w.stop());
        }
        const int silencedAtStop = silencedMessages.loadRelaxed();
        QTRY_VERIFY(silencedMessages.loadRelaxed() > silencedAtStop + 20);
        running.storeRelaxed(0);
        for (std::thread &producer : producers)
            producer.join();
        qInstallMessageHandler(testHandler);

        const QStringList lines = readLines(logFiles().value(0));
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines.first(), header);
        // Records queued behind the abort are written after it; none after
        // the last batch was taken.
        QVERIFY(lines.filter(QStringLiteral("Abort requested")).size() == 1);
    }

    // A file that cannot be opened drops records without feeding warnings
    // back into the queue, and the writer opens it once it can.
    void unopenableFileIsRetried()
    {
        RunningWriter w(QStringLiteral("missing/Varnex"), 1 << 20);
        LogFileWriter::install(w.writer.get());
        for (int i = 0; i < 100; ++i)
            qCWarning(logProducer, "lost %d", i);
        QTest::qWait(100);
        QVERIFY(QDir().mkdir(QStringLiteral("missing")));
        QTest::qWait(1100); // past the retry interval
        qCWarning(logProducer, "kept");
        QVERIFY(w.stop());

        const QStringList files
                = QDir(QStringLiteral("missing")).entryList({QStringLiteral("*.log")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QStringList lines = readLines(QStringLiteral("missing/") + files.first());
        QCOMPARE(lines.first(), header);
        QVERIFY(lines.filter(QStringLiteral("lost")).isEmpty());
        QCOMPARE(lines.filter(QStringLiteral("\tkept")).size(), 1);
    }

    // A disk that fills while records come and frees again. Every line of
    // the file is a whole record or a line of the writer's own (none cut,
    // none glued), the records the disk refused are counted in a line
    // written once room is back, later records land, and stderr is told of
    // the failure once.
    void fullDiskDropsAndCountsWholeRecords_data()
    {
        QTest::addColumn<bool>("oldFile"); // a file with a header and a line before
        QTest::addColumn<int>("room"); // bytes the disk takes past the file's size
        QTest::addColumn<bool>("oneBatch"); // all records in one batch, else as they come

        // Records of some 60 bytes: 600 of them are a batch over 16 KiB.
        QTest::newRow("batch, 2 pages") << true << 2 * 4096 << true;
        QTest::newRow("batch, 4 pages") << true << 4 * 4096 << true;
        QTest::newRow("batch, less than a record") << true << 10 << true;
        QTest::newRow("one at a time, no room") << true << 0 << false;
        QTest::newRow("one at a time, 2 pages") << true << 2 * 4096 << false;
        QTest::newRow("new file, less than the header") << false << 10 << true;
    }

    void fullDiskDropsAndCountsWholeRecords()
    {
        QFETCH(bool, oldFile);
        QFETCH(int, room);
        QFETCH(bool, oneBatch);
        constexpr int records = 600;
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
        const QString fileName = QStringLiteral("Varnex_2026-01-02_03-04-05.log");
        const QString padding(20, QLatin1Char('x'));
        qint64 sizeBefore = 0;
        if (oldFile) {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(header.toUtf8() + "\n2026-01-02 03:04:05.000\tWRN\tc\tbefore\n");
            sizeBefore = file.size();
        }

        StderrCapture stderrCapture;
        // A file-size limit stands for a full disk: writes past it are cut
        // short, then fail with EFBIG once the signal that would end the
        // process is ignored.
        FileSizeLimit fullDisk(sizeBefore + room);
        QVERIFY(fullDisk.isSet());

        LogFileWriter writer(QStringLiteral("Varnex"), 1 << 20, {});
        QThread thread;
        // A check that fails midway still ends the thread before it goes.
        const auto stopWriter = qScopeGuard([&] {
            writer.abort();
            thread.wait(10000);
        });
        const auto push = [&](int i) {
            writer.push(t.addMSecs(i), QtWarningMsg, QStringLiteral("c"),
                        QStringLiteral("record %1 %2").arg(i).arg(padding));
        };
        if (oneBatch) {
            for (int i = 0; i < records; ++i)
                push(i);
            writer.startIn(&thread);
        } else {
            writer.startIn(&thread);
            for (int i = 0; i < records; ++i)
                push(i);
        }
        QTRY_VERIFY_WITH_TIMEOUT(stderrCapture.text().contains("LogFileWriter: cannot write"),
                                 10000);
        fullDisk.lift();
        writer.push(t.addMSecs(999), QtWarningMsg, QStringLiteral("c"), QStringLiteral("after"));
        writer.abort();
        QVERIFY(thread.wait(10000));

        const QString reason = qt_error_string(EFBIG);
        const QString stamp = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\t)");
        const QRegularExpression recordLine(
                QStringLiteral("^2026-01-02 03:04:05\\.\\d{3}\\tWRN\\tc\\t"
                               "record (\\d+) %1$")
                        .arg(padding));
        const QRegularExpression countLine(
                QStringLiteral("^%1WRN\\tLogFileWriter\\t(\\d+) messages dropped: cannot write the "
                               "log file: %2$")
                        .arg(stamp, QRegularExpression::escape(reason)));
        const QStringList lines = readLines(fileName);
        QCOMPARE(lines.value(0), header);
        QList<int> written;
        qint64 counted = 0;
        int countLines = 0;
        if (oldFile)
            QCOMPARE(lines.value(1), QStringLiteral("2026-01-02 03:04:05.000\tWRN\tc\tbefore"));
        for (int i = oldFile ? 2 : 1; i < lines.size() - 2; ++i) {
            const QString &line = lines.at(i);
            const QRegularExpressionMatch record = recordLine.match(line);
            const QRegularExpressionMatch count = countLine.match(line);
            QVERIFY2(record.hasMatch() || count.hasMatch(), qPrintable(line));
            if (record.hasMatch()) {
                written << record.captured(1).toInt();
            } else {
                counted += count.captured(1).toLongLong();
                ++countLines;
            }
        }
        QVERIFY(countLines > 0);
        QVERIFY(written.size() < records);
        QCOMPARE(counted, qint64(records - written.size()));
        QVERIFY(std::is_sorted(written.cbegin(), written.cend()));
        QVERIFY(std::adjacent_find(written.cbegin(), written.cend()) == written.cend());
        QCOMPARE(lines.value(lines.size() - 2),
                 QStringLiteral("2026-01-02 03:04:05.999\tWRN\tc\tafter"));
        QVERIFY(lines.last().endsWith(QStringLiteral("\tINF\tLogFileWriter\tAbort requested")));
        const QByteArray told = stderrCapture.text();
        QCOMPARE(told.count("LogFileWriter: cannot write"), 1);
        QVERIFY2(told.contains(reason.toLocal8Bit()), told.constData());
    }

    // Every record handed to the writer is in a file once or in a count: a
    // count line in a file once one can be written, or stderr when none
    // could be by the stop. A count line that is itself refused carries its
    // whole count on, and no file that no record went into is left behind.
    // The writer writes into the folder "logs", with a small size limit so
    // that it rolls over to new files; 100 records come in each of three
    // seconds of record time, one file name per second.
    void everyRecordIsInAFileOrCounted_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("queueOverflow"); // records pushed past a full queue
        // The first second's records are one text: the repeat throttle holds
        // most back, and the lines that pass stand for them.
        QTest::addColumn<bool>("flood");
        QTest::addColumn<bool>("ownLinesOff"); // the writer's own category disabled
        QTest::addColumn<bool>("refused"); // some records cannot go into a file
        QTest::addColumn<bool>("countOnStderr");

        QTest::newRow("no obstacle") << QString() << 0 << false << false << false << false;
        QTest::newRow("roll-over onto a file that cannot be opened, then room")
                << QStringLiteral("second file is a folder") << 0 << false << false << true
                << false;
        QTest::newRow("roll-over after the folder went for good")
                << QStringLiteral("folder goes") << 0 << false << false << true << true;
        QTest::newRow("no file can be opened")
                << QStringLiteral("folder is a file") << 0 << false << false << true << true;
        QTest::newRow("queue overflow, no file can be opened")
                << QStringLiteral("folder is a file") << 50 << false << false << true << true;
        QTest::newRow("flood, no file can be opened")
                << QStringLiteral("folder is a file") << 0 << true << false << true << true;
        QTest::newRow("own lines off, no file can be opened")
                << QStringLiteral("folder is a file") << 0 << false << true << true << true;
        QTest::newRow("start on a full disk")
                << QStringLiteral("full disk") << 0 << false << false << true << true;
    }

    void everyRecordIsInAFileOrCounted()
    {
        QFETCH(QString, obstacle);
        QFETCH(int, queueOverflow);
        QFETCH(bool, flood);
        QFETCH(bool, ownLinesOff);
        QFETCH(bool, refused);
        QFETCH(bool, countOnStderr);
        const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
        const QString logs = QStringLiteral("logs");
        if (obstacle == QLatin1String("folder is a file")) {
            QFile file(logs);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(logs));
        }
        // Opening a folder for writing fails, for root too.
        if (obstacle == QLatin1String("second file is a folder"))
            QVERIFY(QDir().mkdir(logs + QStringLiteral("/Varnex_2026-01-02_03-04-06.log")));

        StderrCapture stderrCapture;
        std::unique_ptr<FileSizeLimit> fullDisk;
        if (obstacle == QLatin1String("full disk")) {
            fullDisk = std::make_unique<FileSizeLimit>(0);
            QVERIFY(fullDisk->isSet());
        }
        // Past 1000 bytes a file rolls over: some 20 records a file.
        const QString own = QStringLiteral("LogFileWriter");
        LogFileWriter writer(logs + QStringLiteral("/Varnex"), 1000,
                             ownLinesOff ? QStringList{own} : QStringList());
        QThread thread;
        const auto stopWriter = qScopeGuard([&] {
            writer.abort();
            thread.wait(30000);
        });
        int handed = 0;
        const auto push = [&](int seconds, int count) {
            for (int i = 0; i < count; ++i) {
                const int number = flood && seconds == 0 ? 0 : handed;
                writer.push(t.addSecs(seconds), QtWarningMsg, QStringLiteral("c"),
                            QStringLiteral("record %1 of some forty bytes").arg(number));
                ++handed;
            }
        };
        // One batch, before the writer runs; past a full queue when asked.
        push(0, queueOverflow > 0 ? LogFileWriter::maxQueuedRecords + queueOverflow : 100);
        writer.startIn(&thread);
        if (obstacle == QLatin1String("folder goes")) {
            // Once the first second's records are in, the folder goes (the
            // open file goes with it) and a file takes its name.
            QTRY_COMPARE_WITH_TIMEOUT(
                    [] {
                        int lines = 0;
                        for (const QString &file : logFilesBelow())
                            lines += readLines(file).filter(QStringLiteral("\trecord ")).size();
                        return lines;
                    }(),
                    100, 10000);
            QVERIFY(QDir().rename(logs, QStringLiteral("gone")));
            QFile file(logs);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        push(1, 100);
        push(2, 100);
        writer.abort();
        handed += ownLinesOff ? 0 : 1; // the abort's own record
        QVERIFY(thread.wait(30000));
        fullDisk.reset();

        const QRegularExpression recordLine(
                QStringLiteral("\\trecord (\\d+) of some forty bytes$"));
        const QRegularExpression countLine(
                QStringLiteral("\\tWRN\\tLogFileWriter\\t(\\d+) messages dropped: "));
        QSet<int> written;
        int recordLines = 0;
        qint64 inFiles = 0; // records and the abort's
        qint64 counted = 0;
        for (const QString &file : logFilesBelow()) {
            const QStringList lines = readLines(file);
            QVERIFY2(lines.size() > 1 && lines.first() == header,
                     qPrintable(file + QStringLiteral(" holds no record")));
            for (const QString &line : lines.mid(1)) {
                const QRegularExpressionMatch record = recordLine.match(line);
                const QRegularExpressionMatch count = countLine.match(line);
                if (record.hasMatch()) {
                    written.insert(record.captured(1).toInt());
                    ++recordLines;
                    ++inFiles;
                } else if (count.hasMatch()) {
                    counted += count.captured(1).toLongLong();
                } else if (line.endsWith(QLatin1String("\tINF\tLogFileWriter\tAbort requested"))) {
                    ++inFiles;
                } else {
                    QVERIFY2(line == header, qPrintable(line));
                }
            }
        }
        const QString told = QString::fromLocal8Bit(stderrCapture.text());
        qint64 countedOnStderr = 0;
        QRegularExpressionMatchIterator stderrCounts
                = QRegularExpression(QStringLiteral("LogFileWriter: (\\d+) messages dropped"))
                          .globalMatch(told);
        while (stderrCounts.hasNext())
            countedOnStderr += stderrCounts.next().captured(1).toLongLong();

        QCOMPARE(recordLines, written.size()); // none twice
        QCOMPARE(inFiles + counted + countedOnStderr, qint64(handed));
        QCOMPARE(counted + countedOnStderr > 0, refused);
        QVERIFY2((countedOnStderr > 0) == countOnStderr, qPrintable(told));
    }

private:
    std::unique_ptr<QTemporaryDir> workDir;
};

QTEST_GUILESS_MAIN(TestLogFileWriter)
#include "tst_logfilewriter.moc"
