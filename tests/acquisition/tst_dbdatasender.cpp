#include "acquisition/dbdatasender.h"

#include "tests/peers/pgcluster.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// One result vector: sensor k has wavelength 1550 + k nm, power -20 - k dBm
// and value 10 * k; every element carries `time`.
SensorDefVector results(int sensors, const QDateTime &time)
{
    SensorDefVector vector(sensors);
    for (int k = 0; k < sensors; ++k) {
        vector[k].wavelength = 1550.0 + k;
        vector[k].power = -20.0 - k;
        vector[k].value = 10.0 * k;
        vector[k].measureTime = time;
    }
    return vector;
}

// The sender's messages, delivered in the test's thread: a QSignalSpy would
// record them in the writer thread while the test reads them.
class Messages : public QObject
{
public:
    explicit Messages(DbDataSender *sender)
    {
        connect(
                sender, &DbDataSender::logMessage, this,
                [this](const QString &line) { lines << line; }, Qt::QueuedConnection);
    }

    // Takes in what the writer sent before it ended.
    void collect() { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); }
    bool has(const QString &start) const
    {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&start](const QString &line) { return line.startsWith(start); });
    }

    QStringList lines;
};

QStringList numbered(const QString &prefix, int count)
{
    QStringList list;
    for (int k = 0; k < count; ++k)
        list << prefix + QString::number(k);
    return list;
}

} // namespace

// The sender against a real PostgreSQL server; rows are read back with psql.
class TestDbDataSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writesTheWorkedExample();
    void registersSensors_data();
    void registersSensors();
    void writesQueuedVectorsInOneTurn();
    void waitsForTheInterval();
    void keepsRowsWhileTheServerIsAway();
    void countsRowsDroppedPastTheBound();
    void drainsTheQueueOnStop_data();
    void drainsTheQueueOnStop();
    void endsWithAMessage_data();
    void endsWithAMessage();
    void storesNonFiniteNumbersAsNull();
    void skipsExtraElements();

private:
    std::unique_ptr<DbDataSender> sender(const QStringList &names, const QStringList &serials,
                                         quint64 intervalMs = 1000);
    // psql's unaligned rows, one a line, columns joined by "|".
    QString rows(const QString &sql, bool *ok = nullptr) const { return cluster.psql(sql, ok); }

    PgCluster cluster;
};

std::unique_ptr<DbDataSender> TestDbDataSender::sender(const QStringList &names,
                                                       const QStringList &serials,
                                                       quint64 intervalMs)
{
    return std::make_unique<DbDataSender>(cluster.database(), cluster.host(), cluster.portNumber(),
                                          cluster.user(), cluster.password(), names, serials,
                                          intervalMs);
}

void TestDbDataSender::initTestCase()
{
    // ctest starts the cluster as a fixture; run by hand, the test starts its own.
    if (!cluster.isValid() && !cluster.start(QDir::current().filePath("pgcluster.env")))
        QSKIP("no PostgreSQL cluster: PostgreSQL 15 is not installed");
    // Ports above 32767 must pass through the sender unchanged.
    QVERIFY(cluster.portNumber() > 32767);
}

void TestDbDataSender::init()
{
    QVERIFY(cluster.resetTables());
}

void TestDbDataSender::cleanup()
{
    // A test that failed while the server was away leaves it running again.
    bool running = false;
    rows("SELECT 1", &running);
    if (!running)
        QVERIFY(cluster.resumeServer());
}

void TestDbDataSender::writesTheWorkedExample()
{
    bool ok = false;
    rows("INSERT INTO sensorsinfo (id, name, serialnum) VALUES (7, 'a', '1'), (8, 'b', '2')", &ok);
    QVERIFY(ok);
    SensorDefVector vector(2);
    vector[0].wavelength = 1550.25;
    vector[0].power = -20.5;
    vector[0].value = 12.75;
    vector[1].wavelength = -9999.25; // lost: the error value as wavelength
    vector[1].power = 0;
    vector[1].value = 3;
    vector[0].measureTime = QDateTime(QDate(2021, 5, 17), QTime(14, 3, 22, 125));
    vector[1].measureTime = vector[0].measureTime.addSecs(5);

    auto dbSender = sender({"a", "b"}, {"1", "2"});
    dbSender->push(vector);
    dbSender.reset();

    QCOMPARE(rows("SELECT meastime, idsensor, wavelength, power, coalesce(engvalue::text, 'NULL') "
                  "FROM sensorsdata ORDER BY idsensor"),
             QString("2021-05-17 14:03:22.125|7|1550.25|-20.5|12.75\n"
                     "2021-05-17 14:03:22.125|8|-9999.25|0|NULL"));
}

void TestDbDataSender::registersSensors_data()
{
    QTest::addColumn<QString>("setup"); // SQL run before the sender starts
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("registered"); // id|name|serialnum, by id
    QTest::addColumn<QString>("written"); // the ids of the data rows

    const QString insert = QStringLiteral("INSERT INTO sensorsinfo (id, name, serialnum) VALUES ");
    QTest::newRow("empty table starts at 1")
            << "" << QStringList{"a", "b"} << QStringList{"1", "2"} << "1|a|1\n2|b|2"
            << "1,2";
    QTest::newRow("known sensor keeps its id") << insert + "(5, 'a', '1')" << QStringList{"b", "a"}
                                               << QStringList{"2", "1"} << "5|a|1\n6|b|2"
                                               << "5,6";
    QTest::newRow("known name, other serial")
            << insert + "(5, 'a', '1')" << QStringList{"a"} << QStringList{"9"} << "5|a|1\n6|a|9"
            << "6";
    QTest::newRow("missing serial is empty")
            << insert + "(3, 'a', '')" << QStringList{"a", "b"} << QStringList{} << "3|a|\n4|b|"
            << "3,4";
    QTest::newRow("quotes stay in the name")
            << insert + "(4, 'o''neil', 'x')" << QStringList{"o'neil", "it's"}
            << QStringList{"x", "y'"} << "4|o'neil|x\n5|it's|y'"
            << "4,5";
    // A serial number the column cannot take makes that look-up fail: the
    // sensor gets no id and none of its values are written.
    QTest::newRow("failed look-up skips the sensor")
            << "ALTER TABLE sensorsinfo ALTER COLUMN serialnum TYPE integer USING NULL"
            << QStringList{"a", "b", "c"} << QStringList{"12", "xy", "13"} << "1|a|12\n2|c|13"
            << "1,2";
}

void TestDbDataSender::registersSensors()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, names);
    QFETCH(QStringList, serials);
    QFETCH(QString, registered);
    QFETCH(QString, written);

    bool ok = true;
    if (!setup.isEmpty())
        rows(setup, &ok);
    QVERIFY(ok);
    auto dbSender = sender(names, serials);
    QSignalSpy logSpy(dbSender.get(), &DbDataSender::logMessage);
    dbSender->push(results(names.size(), QDateTime::currentDateTime()));
    dbSender.reset();

    QCOMPARE(rows("SELECT id, name, serialnum FROM sensorsinfo ORDER BY id"), registered);
    QCOMPARE(rows("SELECT string_agg(idsensor::text, ',' ORDER BY idsensor) FROM sensorsdata"),
             written);
    // The new rows of one run share one session time.
    QCOMPARE(rows("SELECT count(DISTINCT session) FROM sensorsinfo"), QString("1"));
    // Only a skipped sensor is reported.
    QCOMPARE(logSpy.count(), names.size() - written.count(',') - 1);
}

void TestDbDataSender::writesQueuedVectorsInOneTurn()
{
    // Element 1 and 2 carry other times: each vector's rows take its first.
    const QDateTime first(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    SensorDefVector older = results(3, first);
    SensorDefVector newer = results(3, first.addMSecs(100));
    older[2].measureTime = first.addDays(1);
    newer[1].measureTime = first.addDays(2);

    auto dbSender = sender({"a", "b", "c"}, {"1", "2", "3"});
    dbSender->push(older);
    dbSender->push(newer);
    dbSender.reset();

    QCOMPARE(rows("SELECT meastime, count(*) FROM sensorsdata GROUP BY 1 ORDER BY 1"),
             QString("2024-01-02 03:04:05.006|3\n2024-01-02 03:04:05.106|3"));
    // One transaction (one server transaction id) for all six rows.
    QCOMPARE(rows("SELECT count(DISTINCT xmin::text) FROM sensorsdata"), QString("1"));
}

void TestDbDataSender::waitsForTheInterval()
{
    const int sensors = 2;
    const int intervalMs = 400;
    auto dbSender = sender(numbered("s", sensors), {}, intervalMs);
    dbSender->start();
    QTRY_COMPARE(rows("SELECT count(*) FROM sensorsinfo"), QString::number(sensors));

    // The writer times its turn by itself: no later push is needed.
    const QDateTime made = QDateTime::currentDateTime();
    dbSender->push(results(sensors, made));
    dbSender->push(results(sensors, made.addMSecs(50)));
    QTRY_COMPARE(rows("SELECT count(*) FROM sensorsdata"), QString::number(2 * sensors));
    // Held for most of the interval, so that writes stay about one an
    // interval: not written before the oldest was half an interval old.
    const double heldMs = rows("SELECT min(extract(epoch FROM written - meastime) * 1000) "
                               "FROM sensorsdata")
                                  .toDouble();
    QVERIFY2(heldMs >= intervalMs / 2, qPrintable(QString::number(heldMs)));

    // A result without a time is due at once and stamped when queued.
    const QDateTime queued = QDateTime::currentDateTime();
    dbSender->push(results(sensors, QDateTime()));
    QTRY_COMPARE(rows("SELECT count(*) FROM sensorsdata"), QString::number(3 * sensors));
    const QDateTime stamped = QDateTime::fromString(
            rows("SELECT to_char(max(meastime), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS') FROM sensorsdata"),
            Qt::ISODateWithMs);
    QVERIFY2(qAbs(queued.msecsTo(stamped)) < 60000, qPrintable(stamped.toString()));
}

void TestDbDataSender::keepsRowsWhileTheServerIsAway()
{
    const int sensors = 3;
    auto dbSender = sender(numbered("s", sensors), {}, 100);
    Messages messages(dbSender.get());
    const QDateTime first = QDateTime::currentDateTime();
    dbSender->push(results(sensors, first));
    QTRY_COMPARE(rows("SELECT count(*) FROM sensorsdata"), QString::number(sensors));

    QVERIFY(cluster.pauseServer());
    dbSender->push(results(sensors, first.addMSecs(1)));
    QTRY_VERIFY_WITH_TIMEOUT(messages.has("Error: External database reconnection is failed"),
                             30000);
    dbSender->push(results(sensors, first.addMSecs(2)));
    QVERIFY(cluster.resumeServer());
    // Back within a reconnection interval, without a push to wake it.
    QTRY_VERIFY_WITH_TIMEOUT(messages.has("External database is reconnected successfully"), 30000);
    QTRY_COMPARE(rows("SELECT count(*) FROM sensorsdata"), QString::number(3 * sensors));
    dbSender->push(results(sensors, first.addMSecs(3)));
    dbSender.reset();
    messages.collect();

    // Every row once, none dropped.
    QCOMPARE(rows("SELECT count(DISTINCT (meastime, idsensor)), count(*) FROM sensorsdata"),
             QString("%1|%1").arg(4 * sensors));
    for (const QString &line : qAsConst(messages.lines))
        QVERIFY2(!line.contains("dropped"), qPrintable(line));
}

void TestDbDataSender::countsRowsDroppedPastTheBound()
{
    const int sensors = 4;
    auto dbSender = sender(numbered("s", sensors), {}, 50);
    // Only the newest turn's rows are kept while the server is away.
    dbSender->setLimits(1000000, 1);
    Messages messages(dbSender.get());
    const QRegularExpression droppedLine("^Error: (\\d+) rows for the external database were "
                                         "dropped");
    const auto dropped = [&messages, &droppedLine] {
        qint64 count = 0;
        for (const QString &line : qAsConst(messages.lines)) {
            const QRegularExpressionMatch match = droppedLine.match(line);
            if (match.hasMatch())
                count += match.captured(1).toLongLong();
        }
        return count;
    };
    dbSender->start();
    QTRY_COMPARE(rows("SELECT count(*) FROM sensorsinfo"), QString::number(sensors));
    QVERIFY(cluster.pauseServer());

    // Results keep coming until some had to be dropped.
    const QDateTime first = QDateTime::currentDateTime();
    int pushed = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
            (dbSender->push(results(sensors, first.addMSecs(pushed++))), dropped() > 0), 60000);
    QVERIFY(cluster.resumeServer());
    dbSender.reset();
    messages.collect();

    // What was not written was reported: nothing vanished silently. The
    // newest result always survives.
    const qint64 written = rows("SELECT count(*) FROM sensorsdata").toLongLong();
    QCOMPARE(written + dropped(), qint64(pushed) * sensors);
    QVERIFY(written >= sensors);
    const QString last = first.addMSecs(pushed - 1).toString("yyyy-MM-dd hh:mm:ss.zzz");
    QCOMPARE(rows(QString("SELECT count(*) FROM sensorsdata WHERE meastime = '%1'").arg(last)),
             QString::number(sensors));
}

void TestDbDataSender::drainsTheQueueOnStop_data()
{
    QTest::addColumn<bool>("byDestructor");
    QTest::newRow("stop") << false;
    QTest::newRow("destructor") << true;
}

void TestDbDataSender::drainsTheQueueOnStop()
{
    QFETCH(bool, byDestructor);
    const int sensors = 3;
    const int vectors = 50;
    auto dbSender = sender(numbered("s", sensors), numbered("n", sensors), 60000);
    for (int v = 0; v < vectors; ++v)
        dbSender->push(results(sensors, QDateTime::currentDateTime()));
    if (byDestructor) {
        dbSender.reset();
    } else {
        dbSender->stop();
        QVERIFY(dbSender->wait(60000));
    }
    QCOMPARE(rows("SELECT count(*) FROM sensorsdata"), QString::number(sensors * vectors));
}

void TestDbDataSender::endsWithAMessage_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("wrongPort");
    QTest::addColumn<QString>("password"); // empty: the right one
    QTest::addColumn<QString>("message"); // the start of the first message
    QTest::addColumn<bool>("aborted");

    const QString openError = QStringLiteral("Database connection error, driver message: ");
    QTest::newRow("no sensor names")
            << QStringList() << false << QString()
            << "Error: Sensor Names not installed. [Database Sender]" << false;
    QTest::newRow("wrong port") << QStringList{"a"} << true << QString() << openError << true;
    QTest::newRow("wrong password")
            << QStringList{"a"} << false << "not-the-password-4711" << openError << true;
}

void TestDbDataSender::endsWithAMessage()
{
    QFETCH(QStringList, names);
    QFETCH(bool, wrongPort);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, aborted);

    const int port = wrongPort ? cluster.portNumber() + 1 : cluster.portNumber();
    const QString pass = password.isEmpty() ? cluster.password() : password;
    DbDataSender dbSender(cluster.database(), cluster.host(), port, cluster.user(), pass, names,
                          QStringList(), 1000);
    QSignalSpy logSpy(&dbSender, &DbDataSender::logMessage);
    QSignalSpy abortSpy(&dbSender, &DbDataSender::dbConnectionAborted);
    dbSender.start();
    QVERIFY(dbSender.wait(60000));

    QVERIFY(!logSpy.isEmpty());
    const QString first = logSpy.first().first().toString();
    QVERIFY2(first.startsWith(message), qPrintable(first));
    for (const QList<QVariant> &logged : logSpy)
        QVERIFY(!logged.first().toString().contains(pass));
    QCOMPARE(abortSpy.count(), aborted ? 1 : 0);
    if (aborted)
        QCOMPARE(abortSpy.first().first().value<quint64>(), dbSender.serial());
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("monitoring")));
    QCOMPARE(rows("SELECT count(*) FROM sensorsinfo"), QString("0"));
}

void TestDbDataSender::storesNonFiniteNumbersAsNull()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SensorDefVector vector = results(4, QDateTime::currentDateTime());
    vector[0].wavelength = nan;
    vector[1].power = -inf;
    vector[2].value = inf;
    vector[3].value = vector[3].errorValue; // only a lost wavelength means NULL

    auto dbSender = sender(numbered("s", 4), {});
    dbSender->push(vector);
    dbSender.reset();

    QCOMPARE(rows("SELECT idsensor, coalesce(wavelength::text, 'NULL'), "
                  "coalesce(power::text, 'NULL'), coalesce(engvalue::text, 'NULL') "
                  "FROM sensorsdata ORDER BY idsensor"),
             QString("1|NULL|-20|0\n2|1551|NULL|10\n3|1552|-22|NULL\n4|1553|-23|-9999.25"));
}

void TestDbDataSender::skipsExtraElements()
{
    auto dbSender = sender({"a", "b"}, {});
    QSignalSpy logSpy(dbSender.get(), &DbDataSender::logMessage);
    dbSender->push(results(3, QDateTime::currentDateTime()));
    dbSender->push(results(3, QDateTime::currentDateTime()));
    dbSender.reset();

    QCOMPARE(rows("SELECT idsensor, count(*) FROM sensorsdata GROUP BY 1 ORDER BY 1"),
             QString("1|2\n2|2"));
    QCOMPARE(logSpy.count(), 1);
}

QTEST_GUILESS_MAIN(TestDbDataSender)
#include "tst_dbdatasender.moc"
