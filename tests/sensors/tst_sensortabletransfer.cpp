// The configurator's transfer of the sensor table from and to a "WebSocket"
// interrogator, against the Python peer tests/peers/sensortablepeer.py, which
// checks every byte it gets; what the program made of the peer's bytes is
// read back with the sqlite3 tool.
#include "app/apppaths.h"
#include "configfixture.h"
#include "configuratorfixture.h"
#include "sensors/sensorsexportwebsocket.h"
#include "sensors/sensorsexportwebsockettab.h"
#include "sensors/sensortableformat.h"
#include "tests/peers/scriptedpeer.h"
#include "tests/widgettestmain.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Relative path of the scratch database; init builds it through ConfigFixture, and sql() reads it
// back with the sqlite3 tool, so every test uses the same file.
const QString dbFile = QStringLiteral("transfer.sqlite");
const QString importText = QStringLiteral("Загрузить датчики с ОРНИК");
const QString exportText = QStringLiteral("Записать датчики в ОРНИК");
const QString connectFailed = QStringLiteral("Не удалось подключиться к прибору. "
                                             "Проверьте соединение.");
const QString noAnswer = QStringLiteral("Прибор не ответил. Проверьте соединение.");
// Upper bound in milliseconds for every polled wait; the program's own timeouts under test (the
// 300 ms answer timeout, the handshake wait of at least 900 ms) fit well inside it.
constexpr int waitMs = 10000;

QString sql(const QString &query)
{
    return ConfigFixture::sqlite3(dbFile, query);
}

// "name|bottom|top|wl_window|channel number" of the version's sensors, by id.
QString sensorRows(int version)
{
    // Each sensor becomes one field, with '-' as the channel when it has no internal channel, and
    // the fields are joined with ';' in id order. A version with no sensors gives an empty string,
    // which the "all empty, delete" row expects; the two sensors init creates read
    // "Old1|1530.0|1532.0|1.0|0;Old2|1560.0|1562.0|1.0|2".
    return sql(QStringLiteral(
                       "SELECT group_concat(r, ';') FROM (SELECT s.name || '|' || s.bottom || "
                       "'|' || s.top || '|' || s.wl_window || '|' || ifnull(i.number, '-') AS r "
                       "FROM sensors s LEFT JOIN intchannels i ON i.idchannel = s.fk_intchannel "
                       "WHERE s.fk_version = %1 ORDER BY s.idsensor)")
                       .arg(version));
}

QStringList lines(const QSignalSpy &spy)
{
    QStringList all;
    // Only the first argument of each recorded emission is kept, in emission order, so this serves
    // logMessage and errorMessage alike.
    for (const QList<QVariant> &signal : spy)
        all << signal.first().toString();
    return all;
}

// Everything the program writes through Qt's message handler (the log file's
// source) while a test runs.
QStringList messageOutput;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // Installed only by exportThroughPeer and removed in cleanup; init clears the list so lines
    // from an earlier test never carry over.
    messageOutput << text;
}

// An unused port of 127.0.0.1: a connection to it is refused.
quint16 refusingPort()
{
    QTcpServer server;
    // The server takes a free port and closes it when it goes out of scope on return, so nothing
    // listens on the returned port and connections to it are refused.
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

QTableWidget *tableOf(QWidget *tab)
{
    // Looks the table up by object name, so it serves both a tab inside the dialog and a
    // standalone tab.
    return tab->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
}

// Checks the rows of `table` whose bottom text is one of `bottoms`.
void tick(QTableWidget *table, const QStringList &bottoms)
{
    // Matching is by displayed text, which the tab formats with four decimals, so callers pass
    // strings like "1550.0000"; rows not listed keep their state and are not unchecked.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (bottoms.contains(table->item(row, SensorsExportWebSocketTab::BottomColumn)->text()))
            table->item(row, SensorsExportWebSocketTab::ExportColumn)->setCheckState(Qt::Checked);
    }
}

// One decoded slot of a written command: the sensor number byte plus the centre and the two window
// edges.
struct Written
{
    quint8 number;
    double centre;
    float left;
    float right;
};

Written writtenRecord(const QByteArray &command, int channel, int slot)
{
    // The blocks start at commandBlocksOffset, with one block per channel and one record per slot,
    // so channel 2 slot 1 sits at commandBlocksOffset + 2 * blockBytes + recordBytes.
    const char *at = command.constData() + SensorTableFormat::commandBlocksOffset
            + channel * SensorTableFormat::blockBytes + slot * SensorTableFormat::recordBytes;
    const SensorTableFormat::Record record = SensorTableFormat::readRecord(at, 0);
    // The number byte sits at offset 25 inside the record and is read separately from the fields
    // readRecord decodes.
    return {quint8(at[25]), record.centre, record.left, record.right};
}

SensorDef sensorDef(int id, double bottom, double top, double window)
{
    // Only id, name, bounds and window are set; the "S<id>" name keeps the sensors apart in the
    // dialog tables.
    SensorDef sensor;
    sensor.sensorId = id;
    sensor.name = QStringLiteral("S%1").arg(id);
    sensor.bottom = bottom;
    sensor.top = top;
    sensor.wlWindow = window;
    return sensor;
}

} // namespace

// Each slot runs between init and cleanup, so every test starts with a fresh database, cleared
// settings and a new configurator host; the peer runs only in tests that call servePeer.
class TestSensorTableTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importReply_data();
    void importReply();
    void importSkipsDuplicatesTwice();
    void importRolledBackOnFailedInsert();
    void importCancelled();
    void handshakeNeverCompletes();
    void refusedTwiceThenServed();
    void silenceTimesOut();
    void destroyedMidTransfer_data();
    void destroyedMidTransfer();

    void exportDialogPacksTicked();
    void exportDialogLocksAtSixteen();
    void exportThroughPeer();
    void exportRefusesLongText();

private:
    // Starts the peer and points the version's device at it.
    void servePeer();
    void setDeviceAddress(const QString &address);
    // Runs an import with the options dialog answered; waits for its end.
    void runImport(const QString &option);
    void waitForEnd(const QString &action);
    QAction *action(const QString &text) const;

    // Cleanup destroys these in the order host, peer, db, so the configurator goes before the peer
    // it talks to and the database it reads.
    std::unique_ptr<ConfigFixture> db;
    std::unique_ptr<ConfiguratorHost> host;
    std::unique_ptr<ScriptedPeer> peer;
    // Ids created by init; channels is indexed by channel number, so channels[5] is the id of
    // channel 5.
    int version = -1;
    int device = -1;
    QVector<int> channels;
};

void TestSensorTableTransfer::init()
{
    // Settings and the default connection are reset before the fixture writes the file, and the
    // default connection is reopened only after all of the fixture's inserts are done.
    messageOutput.clear();
    QSettings(settingsFilePath(), QSettings::IniFormat).clear();
    ConfigFixture::closeDefaultConnection();
    db = std::make_unique<ConfigFixture>(dbFile);
    version = db->addVersion();
    // A WebSocket device with 8 internal channels, numbered 0 to 7 as the expected rows show.
    device = db->addDevice(version, QStringLiteral("WebSocket"), 8);
    channels = db->intChannelIds(device);
    // Old1 keeps the fixture's default bounds, 1530 to 1532 with window 1 in the expected rows;
    // Old2 reuses the struct, so only its name, bounds and channel differ.
    ConfigFixture::Sensor old;
    old.name = QStringLiteral("Old1");
    old.intChannelId = channels[0];
    db->addSensor(version, old);
    old.name = QStringLiteral("Old2");
    old.bottom = 1560.0;
    old.top = 1562.0;
    old.intChannelId = channels[2];
    db->addSensor(version, old);
    // The fixture collects errors instead of failing, so one check after all inserts catches any
    // of them.
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    QVERIFY(ConfigFixture::openDefaultConnection(dbFile));
    host = std::make_unique<ConfiguratorHost>();
    host->editor->setOptionsVersion(version);
    host->editor->setAllEnabled(true);
    // Both actions must start enabled, because the tests detect the end of a transfer by the
    // actions becoming enabled again.
    QVERIFY(action(importText)->isEnabled());
    QVERIFY(action(exportText)->isEnabled());
}

void TestSensorTableTransfer::cleanup()
{
    // Restores Qt's default handler before anything is destroyed, so teardown messages go to the
    // normal output.
    qInstallMessageHandler(nullptr);
    host.reset();
    peer.reset();
    db.reset();
    ConfigFixture::closeDefaultConnection();
}

QAction *TestSensorTableTransfer::action(const QString &text) const
{
    // Linear search by visible text; when no action matches, the result is nullptr, and callers
    // use the result without checking it.
    for (QAction *candidate : host->editor->findChildren<QAction *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void TestSensorTableTransfer::setDeviceAddress(const QString &address)
{
    QVERIFY(db->exec(QStringLiteral("UPDATE devices SET deviceip = ? WHERE iddevice = ?"),
                     {address, device}));
}

void TestSensorTableTransfer::servePeer()
{
    // The peer script starts fresh for each test and picks its own port, which is then written
    // into the device's address.
    peer = std::make_unique<ScriptedPeer>(QStringLiteral("sensortablepeer.py"));
    QVERIFY2(peer->start(), qPrintable(peer->errorString()));
    setDeviceAddress(QStringLiteral("127.0.0.1:%1").arg(peer->port()));
}

void TestSensorTableTransfer::waitForEnd(const QString &text)
{
    // Polls, spinning the event loop, until the action is enabled again, which marks the end of a
    // transfer whether it succeeded or failed.
    QTRY_VERIFY_WITH_TIMEOUT(action(text)->isEnabled(), waitMs);
}

void TestSensorTableTransfer::runImport(const QString &option)
{
    // The fill hook runs when the options dialog is shown and checks the radio button whose object
    // name is option; a name with no matching button leaves the dialog's default choice.
    host->prompt.fill = [option](QDialog *dialog) {
        if (auto *button = dialog->findChild<QRadioButton *>(option))
            button->setChecked(true);
    };
    // Queues Accepted as the answer to the next prompt before the click that raises it.
    host->prompt.answer(int(QDialog::Accepted));
    host->editor->onImportSensorsFromDeviceClicked();
    // Both actions are off as soon as the click returns, because the transfer is still running.
    QVERIFY(!action(importText)->isEnabled());
    QVERIFY(!action(exportText)->isEnabled());
    waitForEnd(importText);
}

void TestSensorTableTransfer::importReply_data()
{
    QTest::addColumn<QStringList>("table"); // the peer's control lines
    QTest::addColumn<int>("channelCount"); // of the version's device
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("pane");

    const QString old = QStringLiteral("Old1|1530.0|1532.0|1.0|0;Old2|1560.0|1562.0|1.0|2");
    const QString remove = QStringLiteral("radioButton_delete");
    const QString merge = QStringLiteral("radioButton_full_merge");
    const QString unplaced = QStringLiteral("Записей прибора не загружено: 1 (канала с их "
                                            "номером нет в конфигурации или значения не числа).");

    // Each line reads "record channel slot centre left right"; the sensor gets bottom = centre +
    // left, top = centre + right and window = right - left, so 1550 with -0.1 and 0.1 gives 1549.9
    // to 1550.1, window 0.2. Slot 127 of channel 7 still loads, and 1600.123456 - 0.5 is stored as
    // 1599.62.
    QTest::newRow("offsets, 6 digits, last slot")
            << QStringList{"record 0 0 1550 -0.1 0.1", "record 7 127 1600.123456 -0.5 1.5"} << 8
            << remove << "Unknown|1549.9|1550.1|0.2|0;Unknown|1599.62|1601.62|2.0|7"
            << QStringList();
    // An empty table with the delete option removes the old sensors and adds none, unlike the row
    // where every record is unusable.
    QTest::newRow("all empty, delete") << QStringList() << 8 << remove << "" << QStringList();
    QTest::newRow("merge keeps the old")
            << QStringList{"record 3 9 1545.5 -0.25 0.25"} << 8 << merge
            << old + ";Unknown|1545.25|1545.75|0.5|3" << QStringList();
    // With channelCount 4 only channels 0 to 3 remain, so the channel 5 record has nowhere to go
    // and is counted in the message while the other four load.
    QTest::newRow("block past the channels")
            << QStringList{"record 0 0 1531 -1 1", "record 1 0 1532 -1 1", "record 2 0 1533 -1 1",
                           "record 3 0 1534 -1 1", "record 5 0 1536 -1 1"}
            << 4 << remove
            << "Unknown|1530.0|1532.0|2.0|0;Unknown|1531.0|1533.0|2.0|1;"
               "Unknown|1532.0|1534.0|2.0|2;Unknown|1533.0|1535.0|2.0|3"
            << QStringList{unplaced};
    // "size" makes the peer cut its reply to 1000 bytes; the program rejects it before asking for
    // an option and keeps the old rows.
    QTest::newRow("short reply") << QStringList{"record 0 0 1550 -0.1 0.1", "size 1000"} << 8
                                 << remove << old
                                 << QStringList{QStringLiteral(
                                            "Ответ прибора короче таблицы датчиков (1000 байт "
                                            "из 26628): датчики не загружены.")};
    // The NaN centre in channel 1 slot 0 is counted as unplaced, while slot 1 of the same channel
    // loads and the merge keeps Old1 and Old2.
    QTest::newRow("NaN centre") << QStringList{"nan 1 0", "record 1 1 1555 -0.5 0.5"} << 8 << merge
                                << old + ";Unknown|1554.5|1555.5|1.0|1" << QStringList{unplaced};
    // Damaged records only: the delete option deletes nothing.
    QTest::newRow("nothing usable, delete")
            << QStringList{"nan 0 0", "nan 7 127", "record 5 3 1540 -1 1"} << 4 << remove << old
            << QStringList{QStringLiteral("В ответе прибора нет ни одной пригодной записи "
                                          "(непригодных: 3): датчики не изменены.")};
}

void TestSensorTableTransfer::importReply()
{
    QFETCH(QStringList, table);
    QFETCH(int, channelCount);
    QFETCH(QString, option);
    QFETCH(QString, rows);
    QFETCH(QStringList, pane);

    // Shrinks the device by deleting the channels numbered channelCount or above; with 8, nothing
    // is deleted.
    QVERIFY(db->exec(QStringLiteral("DELETE FROM intchannels WHERE fk_device = ? AND number >= ?"),
                     {device, channelCount}));
    servePeer();
    for (const QString &line : table)
        QCOMPARE(peer->ask(line.toUtf8()), QByteArray("ok"));
    QSignalSpy log(host->editor.get(), &SensorsConfigurator::logMessage);
    QSignalSpy updated(host->editor.get(), &SensorsConfigurator::dataUpdated);
    const int modelRows = host->model()->rowCount();
    runImport(option);

    // Peer counters: "got 1 0" means one read and no write, as the export tests ("got 0 1") and
    // importSkipsDuplicatesTwice ("got 2 0") confirm. A bare "mismatches" with nothing after it
    // means the request bytes matched.
    QCOMPARE(peer->ask("mismatches"), QByteArray("mismatches"));
    QCOMPARE(peer->ask("got"), QByteArray("got 1 0"));
    QCOMPARE(sensorRows(version), rows);
    QCOMPARE(lines(log), pane);
    // A first pane line starting like the short-reply message means the reply was rejected before
    // the options dialog. A line with the ending checked here means the dialog was answered but
    // nothing was written; in every other case one dataUpdated follows.
    const bool asked = !pane.value(0).startsWith(QStringLiteral("Ответ"));
    const bool written = asked && !pane.value(0).endsWith(QStringLiteral("датчики не изменены."));
    QCOMPARE(host->prompt.requests().size(), asked ? 1 : 0);
    QCOMPARE(updated.count(), written ? 1 : 0);
    // After a write, the model holds one row per sensor in rows: the number of ';' plus one unless
    // rows is empty, so 2 for the first row and 0 for the empty one.
    QCOMPARE(host->model()->rowCount(),
             written ? rows.count(QLatin1Char(';')) + !rows.isEmpty() : modelRows);
    // The imported sensors carry the defaults of a new sensor.
    host->editor->newSensorRecord();
    QCOMPARE(sql(QStringLiteral(
                     "SELECT count(DISTINCT alertthreshold || use_switch || ifnull(fk_switch, '') "
                     "|| ifnull(fk_channel, '') || ifnull(fk_formula, '') || avarageperiod || "
                     "preciseaverage || error_value || units || serialnum || adjustableBounds || "
                     "finderAlgId || active) FROM sensors WHERE name = 'Unknown'")),
             QStringLiteral("1"));
}

void TestSensorTableTransfer::importSkipsDuplicatesTwice()
{
    servePeer();
    // Channel 0 slot 0 gives 1530.3 to 1530.7, inside Old1's range; channel 2 slot 4 gives 1549.7
    // to 1550.3 as stored.
    peer->ask("record 0 0 1530.5 -0.2 0.2");
    peer->ask("record 2 4 1549.999 -0.3 0.3");
    runImport(QStringLiteral("radioButton_merge"));
    const QString once = sensorRows(version);
    QCOMPARE(once,
             QStringLiteral("Old1|1530.0|1532.0|1.0|0;Old2|1560.0|1562.0|1.0|2;"
                            "Unknown|1530.3|1530.7|0.4|0;Unknown|1549.7|1550.3|0.6|2"));
    // Importing the same table again with the merge option must add nothing, so the rows equal the
    // first result and the peer counts two reads.
    runImport(QStringLiteral("radioButton_merge"));
    QCOMPARE(sensorRows(version), once);
    QCOMPARE(peer->ask("got"), QByteArray("got 2 0"));
}

void TestSensorTableTransfer::importRolledBackOnFailedInsert()
{
    servePeer();
    // Four records in slots 0 to 3 of channel 1, with centres 1540 to 1543.
    for (int slot = 0; slot < 4; ++slot)
        peer->ask(QStringLiteral("record 1 %1 %2 -0.1 0.1").arg(slot).arg(1540 + slot).toUtf8());
    // The trigger lets two imported sensors in and aborts the third insert, so the import fails
    // partway through.
    QVERIFY(db->exec(QStringLiteral(
            "CREATE TRIGGER third BEFORE INSERT ON sensors WHEN (SELECT count(*) FROM sensors "
            "WHERE name = 'Unknown') >= 2 BEGIN SELECT RAISE(ABORT, 'no third sensor'); END")));
    const QString before = sensorRows(version);
    QSignalSpy log(host->editor.get(), &SensorsConfigurator::logMessage);
    QSignalSpy updated(host->editor.get(), &SensorsConfigurator::dataUpdated);
    runImport(QStringLiteral("radioButton_delete"));

    // With the delete option, both the removal of Old1 and Old2 and the two inserts that succeeded
    // are undone, so the rows equal those from before the import.
    QCOMPARE(sensorRows(version), before);
    QCOMPARE(lines(log).size(), 1);
    QVERIFY(log.first().first().toString().contains(QStringLiteral("no third sensor")));
    // The database error text reaches the log pane with a suffix naming the configurator, and no
    // dataUpdated is emitted.
    QVERIFY(log.first().first().toString().endsWith(QStringLiteral(" [Sensors Configurator].")));
    QCOMPARE(updated.count(), 0);
}

void TestSensorTableTransfer::importCancelled()
{
    servePeer();
    peer->ask("record 0 0 1550 -0.1 0.1");
    const QString before = sensorRows(version);
    // No answer is queued for the prompt in this test; the import ends without touching the
    // sensors.
    host->editor->onImportSensorsFromDeviceClicked(); // the options dialog: Cancel
    waitForEnd(importText);
    QCOMPARE(host->prompt.requests().size(), 1);
    QCOMPARE(host->prompt.requests().first().title,
             QStringLiteral("Выберите предпочтительное действие"));
    QCOMPARE(sensorRows(version), before);
}

void TestSensorTableTransfer::handshakeNeverCompletes()
{
    QTcpServer listener; // accepts, never answers the upgrade
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    setDeviceAddress(QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()));
    QSignalSpy log(host->editor.get(), &SensorsConfigurator::logMessage);
    QElapsedTimer clock;
    clock.start();
    host->editor->onImportSensorsFromDeviceClicked();
    // The program gives up with the connect-failed line; the elapsed-time check shows it waited at
    // least 900 ms instead of failing at once.
    QTRY_COMPARE_WITH_TIMEOUT(lines(log), QStringList{connectFailed}, waitMs);
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    // The TCP connection did reach the listener, so the failure comes from the unanswered upgrade
    // rather than from a refused connection.
    QVERIFY(listener.hasPendingConnections() || listener.waitForNewConnection(0));
    QVERIFY(action(importText)->isEnabled());
    QVERIFY(action(exportText)->isEnabled());
}

void TestSensorTableTransfer::refusedTwiceThenServed()
{
    setDeviceAddress(QStringLiteral("127.0.0.1:%1").arg(refusingPort()));
    QSignalSpy log(host->editor.get(), &SensorsConfigurator::logMessage);
    // Each refused attempt adds exactly one connect-failed line and re-enables the import action,
    // so a new click works after a failure.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        host->editor->onImportSensorsFromDeviceClicked();
        waitForEnd(importText);
        QCOMPARE(lines(log).size(), attempt);
        QCOMPARE(log.last().first().toString(), connectFailed);
    }
    // Clears the failures so the final check sees only what the successful import logs.
    log.clear();

    // Served through the settings' port: the stored address has none.
    servePeer();
    QSettings(settingsFilePath(), QSettings::IniFormat)
            .setValue(QStringLiteral("/auxiliary/websocket_interrogator_port"), peer->port());
    setDeviceAddress(QStringLiteral("127.0.0.1"));
    // Channel 4 exists among the 8 channels, so this record loads as one Unknown sensor under the
    // full merge option.
    peer->ask("record 4 0 1550 -0.1 0.1");
    QSignalSpy updated(host->editor.get(), &SensorsConfigurator::dataUpdated);
    runImport(QStringLiteral("radioButton_full_merge"));
    QTest::qWait(100); // a second handling would come now
    // One read, one prompt and one dataUpdated show that the answer was handled exactly once after
    // the two failed attempts.
    QCOMPARE(peer->ask("got"), QByteArray("got 1 0"));
    QCOMPARE(host->prompt.requests().size(), 1);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensors WHERE name = 'Unknown'")),
             QStringLiteral("1"));
    QVERIFY(lines(log).isEmpty());
}

void TestSensorTableTransfer::silenceTimesOut()
{
    servePeer();
    peer->ask("silent");
    // Shortens the answer timeout so the silent peer triggers it quickly.
    host->editor->setTransferAnswerTimeoutMs(300);
    QSignalSpy log(host->editor.get(), &SensorsConfigurator::logMessage);
    const QString before = sensorRows(version);
    host->editor->onImportSensorsFromDeviceClicked();
    // A version reload or an enabling meanwhile keeps both actions off.
    host->editor->setAllEnabled(true);
    host->editor->reload();
    QVERIFY(!action(importText)->isEnabled());
    QVERIFY(!action(exportText)->isEnabled());
    // The no-answer line appears once the 300 ms timeout expires, and only then are the actions
    // enabled again.
    QTRY_COMPARE_WITH_TIMEOUT(lines(log), QStringList{noAnswer}, waitMs);
    QVERIFY(action(importText)->isEnabled());
    QVERIFY(action(exportText)->isEnabled());
    // The request was sent once; no options dialog was shown and the rows are unchanged.
    QCOMPARE(peer->ask("got"), QByteArray("got 1 0"));
    QVERIFY(host->prompt.requests().isEmpty());
    QCOMPARE(sensorRows(version), before);
}

void TestSensorTableTransfer::destroyedMidTransfer_data()
{
    QTest::addColumn<QString>("stage");

    // The three stages: the WebSocket upgrade still pending, the request sent to a silent peer,
    // and the options dialog open.
    QTest::newRow("connecting") << "connecting";
    QTest::newRow("awaiting the answer") << "awaiting";
    QTest::newRow("in the options dialog") << "dialog";
}

void TestSensorTableTransfer::destroyedMidTransfer()
{
    QFETCH(QString, stage);

    // Listens only in the connecting stage, where it accepts the connection and never answers the
    // upgrade.
    QTcpServer listener;
    if (stage == QLatin1String("connecting")) {
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        setDeviceAddress(QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()));
    } else {
        servePeer();
        peer->ask(stage == QLatin1String("dialog") ? "record 0 0 1550 -0.1 0.1" : "silent");
        // In the dialog stage the fill hook destroys the editor while the editor's own dialog is
        // open; in the awaiting stage no dialog appears, so the hook never runs.
        host->prompt.fill = [this](QDialog *) { host->editor.reset(); };
        host->prompt.answer(int(QDialog::Accepted));
    }
    host->editor->onImportSensorsFromDeviceClicked();
    // Waits until the stage is reached: a pending connection, or the peer having received the read
    // request.
    if (stage == QLatin1String("connecting"))
        QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingConnections(), waitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(peer->ask("got"), QByteArray("got 1 0"), waitMs);
    if (stage == QLatin1String("dialog"))
        QTRY_VERIFY_WITH_TIMEOUT(!host->editor, waitMs);
    // Destroys the editor in the other two stages; in the dialog stage it is already null.
    host->editor.reset();
    // Whatever the socket and timers had pending finds nothing to call.
    QTest::qWait(1200);
    // Even with Accepted queued, destroying the editor inside the dialog leaves no imported sensor
    // behind.
    if (stage == QLatin1String("dialog"))
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sensors WHERE name = 'Unknown'")),
                 QStringLiteral("0"));
}

void TestSensorTableTransfer::exportDialogPacksTicked()
{
    SensorsExportWebSocket dialog;
    // Eight channel lists, of which only channels 0 and 2 hold sensors; each list gets its own
    // tab.
    QVector<QVector<SensorDef>> sensors(8);
    sensors[0] = {sensorDef(1, 1549.9, 1550.1, 0.2)};
    sensors[2] = {sensorDef(2, 1530, 1532, 2), sensorDef(3, 1550, 1552, 2),
                  sensorDef(4, 1540, 1542, 2)};
    dialog.setSensors(sensors);
    const auto tabs = dialog.findChildren<SensorsExportWebSocketTab *>();
    QCOMPARE(tabs.size(), 8);
    auto *tabWidget = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabWidget->tabText(7), QStringLiteral("Канал 7"));
    // The texts are read, never written.
    QVERIFY(QSettings(settingsFilePath(), QSettings::IniFormat).allKeys().isEmpty());

    // With nothing ticked, the command still has its full size and fixed header fields, and every
    // byte from commandBlocksOffset on is zero.
    const QByteArray nothing = dialog.returnCommand();
    QCOMPARE(nothing.size(), SensorTableFormat::commandBytes);
    QCOMPARE(nothing.left(8).toHex(), QByteArray("8880000017000000"));
    QCOMPARE(nothing.mid(8, 4), QByteArray("QJW\0", 4));
    QCOMPARE(nothing.mid(72, 4), QByteArray("692\0", 4));
    QCOMPARE(nothing.mid(SensorTableFormat::commandBlocksOffset),
             QByteArray(SensorTableFormat::commandBytes - SensorTableFormat::commandBlocksOffset,
                        '\0'));

    QTableWidget *channel2 = tableOf(tabWidget->widget(2));
    QStringList listed;
    for (int row = 0; row < channel2->rowCount(); ++row)
        listed << channel2->item(row, SensorsExportWebSocketTab::BottomColumn)->text();
    // The tab lists sensors by bottom, highest first, whatever the input order (1530, 1550, 1540
    // here).
    QCOMPARE(listed, (QStringList{"1550.0000", "1540.0000", "1530.0000"}));
    tick(channel2, {"1550.0000", "1530.0000"});
    tick(tableOf(tabWidget->widget(0)), {"1549.9000"});

    const QByteArray command = dialog.returnCommand();
    // returnCommand can be called repeatedly and returns the same bytes each time.
    QCOMPARE(dialog.returnCommand(), command);
    // Ticked sensors fill the channel's slots in list order, numbered from 1. The 1550 to 1552
    // sensor takes slot 0 with number 1 and centre (1550 + 1552) / 2 = 1551; the 1530 to 1532
    // sensor takes slot 1 with centre 1531; slot 2 stays zero.
    const Written first = writtenRecord(command, 2, 0);
    const Written second = writtenRecord(command, 2, 1);
    QCOMPARE(int(first.number), 1);
    QCOMPARE(first.centre, 1551.0);
    QCOMPARE(int(second.number), 2);
    QCOMPARE(second.centre, 1531.0);
    QCOMPARE(writtenRecord(command, 2, 2).centre, 0.0);
    // The edges come from the window, left = -window / 2 and right = +window / 2, so window 0.2
    // gives -0.1 and 0.1 around centre 1550; exportThroughPeer shows the same with window 0.5.
    const Written narrow = writtenRecord(command, 0, 0);
    QCOMPARE(narrow.centre, 1550.0);
    QCOMPARE(narrow.left, -0.1f);
    QCOMPARE(narrow.right, 0.1f);
}

void TestSensorTableTransfer::exportDialogLocksAtSixteen()
{
    SensorsExportWebSocketTab tab;
    QVector<SensorDef> sensors;
    // Eighteen sensors, two more than the 16 a channel can take.
    for (int i = 0; i < 18; ++i)
        sensors << sensorDef(i + 1, 1520 + i, 1521 + i, 1);
    tab.FillTable(sensors);
    QTableWidget *table = tableOf(&tab);
    auto *label = tab.findChild<QLabel *>(QStringLiteral("label_senscount"));
    const auto box = [table](int row) {
        return table->item(row, SensorsExportWebSocketTab::ExportColumn);
    };
    for (int row = 0; row < 15; ++row)
        box(row)->setCheckState(Qt::Checked);
    QCOMPARE(label->text(), QStringLiteral("Выбрано датчиков: 15/16"));
    // Below the limit, every row stays checkable.
    QVERIFY(box(16)->flags() & Qt::ItemIsUserCheckable);

    // The 16th tick removes the checkable flag from the unchecked rows only; checked rows keep it
    // so they can still be unticked.
    box(15)->setCheckState(Qt::Checked);
    QCOMPARE(label->text(), QStringLiteral("Выбрано датчиков: 16/16"));
    QVERIFY(!(box(16)->flags() & Qt::ItemIsUserCheckable));
    QVERIFY(!(box(17)->flags() & Qt::ItemIsUserCheckable));
    QVERIFY(box(15)->flags() & Qt::ItemIsUserCheckable);

    // Unticking one row drops the count below the limit and makes the unchecked rows checkable
    // again.
    box(3)->setCheckState(Qt::Unchecked);
    QCOMPARE(label->text(), QStringLiteral("Выбрано датчиков: 15/16"));
    QVERIFY(box(16)->flags() & Qt::ItemIsUserCheckable);
    QVERIFY(box(3)->flags() & Qt::ItemIsUserCheckable);
}

void TestSensorTableTransfer::exportThroughPeer()
{
    // Records Qt messages so the end of the test can check that the settings texts reach no
    // output.
    qInstallMessageHandler(recordMessage);
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    // The two texts come from these settings keys; sync writes them to the file before the
    // configurator reads it.
    settings.setValue(QStringLiteral("/sensor_transfer/text1"), QStringLiteral("ABC"));
    settings.setValue(QStringLiteral("/sensor_transfer/text2"), QStringLiteral("12"));
    settings.sync();
    ConfigFixture::Sensor s;
    s.intChannelId = channels[5];
    // Three active sensors on channel 5, with bottoms out of order, bounds 1.5 apart and window
    // 0.5.
    for (double bottom : {1530.0, 1550.0, 1540.0}) {
        s.name = QStringLiteral("B%1").arg(bottom);
        s.bottom = bottom;
        s.top = bottom + 1.5;
        s.wlWindow = 0.5;
        db->addSensor(version, s);
    }
    // Inactive is left out of the dialog; Nowhere has no internal channel and Ninth sits on
    // channel 8, outside 0 to 7, so both produce errors instead of rows.
    s.name = QStringLiteral("Inactive");
    s.active = false;
    db->addSensor(version, s);
    s.name = QStringLiteral("Nowhere");
    s.active = true;
    s.intChannelId = 0;
    db->addSensor(version, s);
    s.name = QStringLiteral("Ninth");
    s.intChannelId = db->addIntChannel(device, 8);
    db->addSensor(version, s);
    servePeer();

    QSignalSpy log(host->editor.get(), &SensorsConfigurator::logMessage);
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    QStringList offered;
    // Collects every offered name, tab by tab, then ticks two of channel 5's sensors.
    host->prompt.fill = [&offered](QDialog *dialog) {
        auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        for (int k = 0; k < tabs->count(); ++k) {
            QTableWidget *table = tableOf(tabs->widget(k));
            for (int row = 0; row < table->rowCount(); ++row)
                offered << table->item(row, SensorsExportWebSocketTab::NameColumn)->text();
        }
        tick(tableOf(tabs->widget(5)), {"1550.0000", "1530.0000"});
    };
    host->prompt.answer(int(QDialog::Accepted));
    host->editor->onExportSensorsToDeviceClicked();
    waitForEnd(exportText);

    QCOMPARE(peer->ask("mismatches"), QByteArray("mismatches"));
    // One write command and no read; the peer reports both texts from the settings in hex.
    QCOMPARE(peer->ask("got"), QByteArray("got 0 1"));
    QCOMPARE(peer->ask("texts"), QByteArray("texts 414243 3132"));
    // Centre = (bottom + top) / 2, e.g. (1550 + 1551.5) / 2 = 1550.75, and the edges are half of
    // the 0.5 window; numbering follows the list order, highest bottom first. Nothing was ticked
    // on channel 0, so its block is empty.
    QCOMPARE(peer->ask("block 5"), QByteArray("block 1:1550.75:-0.25:0.25 2:1530.75:-0.25:0.25"));
    QCOMPARE(peer->ask("block 0"), QByteArray("block"));
    // Names come in tab order, each tab sorted by bottom from highest; Inactive, Nowhere and Ninth
    // are absent.
    QCOMPARE(offered.join(QLatin1Char(',')), QStringLiteral("Old1,Old2,B1550,B1540,B1530"));
    QCOMPARE(lines(errors),
             (QStringList{QStringLiteral("Can not find interro channel for sensor \"Nowhere\""),
                          QStringLiteral("Interro channel 8 of sensor \"Ninth\" is not one of 0 "
                                         "to 7")}));
    // Neither text, plain or in hex, may appear in the log pane, the errors or anything sent
    // through Qt's message handler.
    const QStringList seen = lines(log) + lines(errors) + messageOutput;
    for (const QString &line : seen) {
        QVERIFY2(!line.contains(QStringLiteral("ABC")) && !line.contains(QStringLiteral("414243")),
                 qPrintable(line));
    }
}

void TestSensorTableTransfer::exportRefusesLongText()
{
    QSettings(settingsFilePath(), QSettings::IniFormat)
            .setValue(QStringLiteral("/sensor_transfer/text2"), QString(65, QLatin1Char('7')));
    servePeer();
    QSignalSpy errors(host->editor.get(), &SensorsConfigurator::errorMessage);
    host->prompt.answer(int(QDialog::Accepted));
    host->editor->onExportSensorsToDeviceClicked();
    // The length is checked before any dialog or traffic: the error arrives, no prompt is
    // requested, and after a short wait the peer has received nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), waitMs);
    waitForEnd(exportText);
    QCOMPARE(lines(errors),
             QStringList{QStringLiteral(
                     "Тексты команды записи длиннее 64 байт: датчики не записаны.")});
    QVERIFY(host->prompt.requests().isEmpty());
    QTest::qWait(100);
    QCOMPARE(peer->ask("got"), QByteArray("got 0 0"));
}

VARNEX_WIDGET_TEST_MAIN(TestSensorTableTransfer)
#include "tst_sensortabletransfer.moc"
