// Health supervision, the value export and the "Alarm ModBus" tab in the
// main window, on the demo configuration, with Modbus clients on high ports
// (and an RTU client on a pseudo-terminal line).

#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/plainlogger.h"
#include "app/settingsdialog.h"
#include "configfixture.h"
#include "sensors/sensorsconfigurator.h"
#include "services/alarmmodbussettingswidget.h"
#include "services/alarmview.h"
#include "services/modbusserverwidget.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/peers/ptypair.h"

#include "modbusclientprocess.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QSqlTableModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr int waitMs = 20000;

class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    bool supervised() const { return alarmControl && alarmModbusServer; }
    bool running() const { return acquisitionRunning; }
    QString pane() const { return findChild<PlainLogger *>()->toPlainText(); }
    void saveSettingsDialog() { emit findChild<SettingsDialog *>()->settingsChanged(); }
    // Texts of the two service labels, as they stand from left to right
    // (the window is shown, so the status bar has laid them out).
    QStringList statusLabels()
    {
        show();
        statusBar()->layout()->activate();
        QList<QLabel *> labels = statusBar()->findChildren<QLabel *>();
        labels.append(findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly));
        std::sort(labels.begin(), labels.end(),
                  [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
        QStringList texts;
        for (QLabel *label : labels) {
            if (!label->isHidden()
                && (label->text() == QLatin1String("ALR")
                    || label->text() == QLatin1String("MODBUS")))
                texts << label->text();
        }
        return texts;
    }
    QAction *action(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }
    void startAcquisition()
    {
        action("actionStart_Acquisition")->trigger();
        QVERIFY(running());
    }
};

void setValues(const QVariantMap &values)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Runs `read` until its reading satisfies `done` or waitMs pass, and returns
// the last reading. (QTRY counts only its own pauses, not the second or so
// that each Modbus client run takes, so a wrong flag would hold it for
// minutes.)
QStringList readUntil(const std::function<QStringList()> &read,
                      const std::function<bool(const QStringList &)> &done)
{
    const QDeadlineTimer deadline(waitMs);
    QStringList last = read();
    while (!done(last) && !deadline.hasExpired()) {
        QTest::qWait(100);
        last = read();
    }
    return last;
}

QStringList readUntil(const std::function<QStringList()> &read, const QStringList &expected)
{
    return readUntil(read, [&expected](const QStringList &last) { return last == expected; });
}

// The replay stamps its records with the times in the file names, which the
// demo generator dates long ago: the supervisor would find every record
// overdue. Copies the spectra into `to` under names stamped from now on,
// 200 ms apart, in their order; false when a copy fails.
bool copyStampedNow(const QString &from, const QString &to)
{
    const QStringList names
            = QDir(from).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    QDateTime stamp = QDateTime::currentDateTime();
    for (const QString &name : names) {
        const QString copy = QStringLiteral("demo_")
                + stamp.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss.zzz"))
                + QStringLiteral(".csv");
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(copy)))
            return false;
        stamp = stamp.addMSecs(200);
    }
    return !names.isEmpty();
}

} // namespace

class TestMainWindowServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void supervisionOnOffOn();
    void supervisionRefused_data();
    void supervisionRefused();
    void exportOnOff();
    void demoExportAnswersValues();
    void alarmTabAndAbout();
    void statusPortFlags_data();
    void statusPortFlags();
    void supervisionMidAcquisition();
    void sensorEditReachesSupervision();
    void editedOffsetMovesFlag_data();
    void editedOffsetMovesFlag();

private:
    const QString dbPath = QStringLiteral("config.sqlite");
    DemoReplay demo;
    QTemporaryDir freshSpectra; // the demo spectra stamped at the start of the run
    std::unique_ptr<ConfigFixture> db;
    quint16 flagPort = 0;
    // A replay whose records the supervisor finds fresh, tested every second.
    void replayFresh() const
    {
        setValues({{"interrogator_emulation/default_path", freshSpectra.path()},
                   {"alarm_service/alarm_timeout", 1},
                   {"alarm_service/diff_interval", 3600 * 1000}});
    }
    QStringList readFlags(int start, int count) const
    {
        return runModbusClient({"tcp", "127.0.0.1", QString::number(flagPort), "2",
                                QString::number(start), QString::number(count)});
    }
};

void TestMainWindowServices::initTestCase()
{
    const QString error = demo.generate();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(freshSpectra.isValid());
    const QVariant generated = demo.settings().value("interrogator_emulation/default_path");
    QVERIFY(copyStampedNow(generated.toString(), freshSpectra.path()));
}

void TestMainWindowServices::init()
{
    QFile::remove(settingsFilePath());
    db = std::make_unique<ConfigFixture>(dbPath);
    const QString error = DemoReplay::createDatabase(*db);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    flagPort = freeTcpPort();
    setValues(demo.settings());
    // Nothing listens on the status port: every poll fails at once.
    setValues({{"alarm_service/tcp_port", flagPort},
               {"alarm_service/status_port", freeTcpPort()},
               {"alarm_service/alarm_data_timeout", 1}});
    QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
}

void TestMainWindowServices::cleanup()
{
    QFile::remove(settingsFilePath());
    db.reset();
}

void TestMainWindowServices::cleanupTestCase()
{
    // Line edits of the windows' editors fade their clear buttons in with
    // animations that delete themselves once they end, and a status poll in
    // flight when a window went runs out its time-out (2 s) and deletes
    // itself: let them end before the leak check. Each test's own waits let
    // the earlier ones run meanwhile.
    QTest::qWait(2500);
}

void TestMainWindowServices::supervisionOnOffOn()
{
    setValues({{"alarm_service/run_alarm_sender", true}});
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    QVERIFY(window.supervised());
    QCOMPARE(window.statusLabels(), QStringList{"ALR"});
    // A failed poll raises the connection-abort flag 15.
    QTRY_COMPARE_WITH_TIMEOUT(readFlags(0, 16), QStringList{"0000000000000001"}, waitMs);
    // The status strip stands between the tab widget and the message pane.
    auto *strip = window.findChild<AlarmView *>();
    QVERIFY(strip);
    auto *splitter = qobject_cast<QSplitter *>(strip->parentWidget());
    QVERIFY(splitter);
    QCOMPARE(splitter->indexOf(strip), 1);
    QVERIFY(splitter->widget(2)->findChild<PlainLogger *>()
            || qobject_cast<PlainLogger *>(splitter->widget(2)));

    // A running supervision ignores other changes.
    setValues({{"alarm_service/tcp_port", freeTcpPort()}});
    window.saveSettingsDialog();
    QCOMPARE(readFlags(15, 1), QStringList{"1"});

    setValues({{"alarm_service/run_alarm_sender", false}});
    window.saveSettingsDialog();
    QVERIFY(!window.supervised());
    QVERIFY(window.statusLabels().isEmpty());
    QVERIFY(!window.findChild<AlarmView *>());
    QVERIFY(readFlags(0, 1).value(0).startsWith(QLatin1String("failed:")));

    setValues({{"alarm_service/run_alarm_sender", true}, {"alarm_service/tcp_port", flagPort}});
    window.saveSettingsDialog();
    QVERIFY(window.supervised());
    QTRY_COMPARE_WITH_TIMEOUT(readFlags(15, 1), QStringList{"1"}, waitMs);
}

void TestMainWindowServices::supervisionRefused_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("message");

    QTest::newRow("time-out 0") << QVariantMap{{"alarm_service/alarm_timeout", 0}}
                                << "Error: Alarm timeouts not valid";
    QTest::newRow("unknown type") << QVariantMap{{"alarm_service/modbus_server_type", "UDP"}}
                                  << "Unknown alarm Modbus server type: UDP";
}

void TestMainWindowServices::supervisionRefused()
{
    QFETCH(QVariantMap, values);
    QFETCH(QString, message);

    values.insert("alarm_service/run_alarm_sender", true);
    setValues(values);
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    QTRY_VERIFY(window.pane().contains(message));
    QVERIFY(!window.supervised());
    QVERIFY(window.statusLabels().isEmpty());
    QVERIFY(readFlags(0, 1).value(0).startsWith(QLatin1String("failed:")));

    // Mended settings take effect at the next save.
    setValues({{"alarm_service/alarm_timeout", 300}, {"alarm_service/modbus_server_type", "TCP"}});
    window.saveSettingsDialog();
    QVERIFY(window.supervised());
}

void TestMainWindowServices::exportOnOff()
{
    const quint16 exportPort = freeTcpPort();
    setValues({{"modbusserver/run_modbus_server", true},
               {"modbusserver/port", QString::number(exportPort)},
               {"alarm_service/run_alarm_sender", true}});
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    // The export listens after the supervision came up: its label stands left.
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLabels(), (QStringList{"MODBUS", "ALR"}), waitMs);
    const QStringList read
            = {"regs", "127.0.0.1", QString::number(exportPort), "1", "holding", "0", "2"};
    QVERIFY(!runModbusClient(read).value(0).startsWith(QLatin1String("failed:")));

    // The export tab opened now shows the listening server at once, then
    // follows it.
    QAction *exportTab = window.action("actionModBusServer");
    QVERIFY(exportTab->isEnabled());
    exportTab->trigger();
    auto *tab = window.findChild<ModBusServerWidget *>();
    QVERIFY(tab);
    auto *toggle = tab->findChild<QPushButton *>(QStringLiteral("pushButtonToggleServer"));
    QCOMPARE(toggle->text(), QStringLiteral("Stop"));
    QCOMPARE(exportTab->data().toInt(), 5);

    setValues({{"modbusserver/run_modbus_server", false}});
    window.saveSettingsDialog();
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLabels(), QStringList{"ALR"}, waitMs);
    QVERIFY(runModbusClient(read).value(0).startsWith(QLatin1String("failed:")));
    QTRY_COMPARE(toggle->text(), QStringLiteral("Start"));

    exportTab->trigger(); // closes
    QCOMPARE(exportTab->data().toInt(), -1);
    QVERIFY(!window.findChild<ModBusServerWidget *>());
}

// The demo as the run command sets it up: the replayed records carry their
// recording's times, long past, and the export takes them at any age, so a
// client reads the first temperature sensor's value (input registers 0, 1).
void TestMainWindowServices::demoExportAnswersValues()
{
    const quint16 exportPort = freeTcpPort();
    setValues({{"modbusserver/run_modbus_server", true},
               {"modbusserver/port", QString::number(exportPort)}});
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLabels(), QStringList{"MODBUS"}, waitMs);
    window.startAcquisition();
    const QStringList read
            = {"regs", "127.0.0.1", QString::number(exportPort), "1", "input", "0", "2"};
    const QStringList answer
            = readUntil([&read] { return runModbusClient(read); },
                        [](const QStringList &last) {
                            return !last.value(0).startsWith(QLatin1String("exception"));
                        });
    // Two registers, not "exception 3".
    const QString line = answer.value(0);
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+ [0-9]+$")).match(line).hasMatch(),
             qPrintable(answer.join(QLatin1Char('\n'))));
    const QStringList registers = line.split(QLatin1Char(' '));
    // A float with forward byte order: its bytes b3 b2 b1 b0 arrive as
    // b2 b3 b0 b1.
    const quint32 high = registers[0].toUInt();
    const quint32 low = registers[1].toUInt();
    const quint32 bits = (high & 0xFF) << 24 | (high >> 8) << 16 | (low & 0xFF) << 8 | low >> 8;
    float celsius = 0.0f;
    std::memcpy(&celsius, &bits, sizeof celsius);
    QVERIFY2(std::isfinite(celsius) && std::abs(celsius) < 60.0f,
             qPrintable(QString::number(double(celsius))));
}

void TestMainWindowServices::alarmTabAndAbout()
{
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    QAction *alarm = window.action("actionAlarmModbusSettings");
    QAction *scpi = window.action("actionSCPI");
    alarm->trigger();
    QTabWidget *tabs = nullptr; // the one holding the new tab
    for (QTabWidget *candidate : window.findChildren<QTabWidget *>()) {
        if (candidate->indexOf(window.findChild<AlarmModbusSettingsWidget *>()) >= 0)
            tabs = candidate;
    }
    QVERIFY(tabs);
    scpi->trigger();
    QCOMPARE(alarm->data().toInt(), 5);
    QCOMPARE(tabs->tabText(5), QStringLiteral("Alarm ModBus"));
    alarm->trigger(); // closes
    QCOMPARE(alarm->data().toInt(), -1);
    QCOMPARE(scpi->data().toInt(), 5);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(!window.findChild<AlarmModbusSettingsWidget *>());

    // Reopened at the next start.
    alarm->trigger();
    window.saveSettings();
    ProbeWindow second(nullptr, &prompt);
    QVERIFY(second.findChild<AlarmModbusSettingsWidget *>());
    QCOMPARE(second.action("actionAlarmModbusSettings")->data().toInt(), 6);

    prompt.clear();
    window.action("actionAbout")->trigger();
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("about"));
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("About Application"));
    QVERIFY(prompt.requests().at(0).text.contains(QStringLiteral("2.13.3")));
}

void TestMainWindowServices::statusPortFlags_data()
{
    QTest::addColumn<bool>("serial");

    QTest::newRow("TCP") << false;
    QTest::newRow("RTU through a pseudo-terminal") << true;
}

void TestMainWindowServices::statusPortFlags()
{
    QFETCH(bool, serial);

    // The interrogator's status port answers every ":STAT?" until the flags
    // have been read as ready, and then takes requests without answering: a
    // client slowed down by a busy machine still sees both states.
    FakeInterrogator status(FakeInterrogator::Tcp);
    QVERIFY(status.listen());
    status.addStep({FakeInterrogator::exactly(":STAT?\r\n"), ":ACK:1\r\n", 0, false, 0});
    PtyPair line;
    if (serial) {
        QVERIFY2(line.start(), qPrintable(line.errorString()));
        setValues({{"alarm_service/modbus_server_type", "Serial"},
                   {"alarm_service/serial_port_name", line.devicePort()}});
    }
    setValues({{"alarm_service/run_alarm_sender", true},
               {"alarm_service/status_port", status.port()}});
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    QVERIFY(window.supervised());
    const auto read = [&] {
        return serial ? runModbusClient({"rtu", line.peerPort(), "2", "0", "16"})
                      : readFlags(0, 16);
    };
    // Ready: connected (0, 1), valid (2), no abort (15).
    QCOMPARE(readUntil(read, {"1110000000000000"}), QStringList{"1110000000000000"});
    status.clearSteps();
    // The next poll runs out its time-out: not connected, not valid, aborted.
    QCOMPARE(readUntil(read, {"0000000000000001"}), QStringList{"0000000000000001"});
    QVERIFY(status.connectionCount() >= 2);
}

void TestMainWindowServices::supervisionMidAcquisition()
{
    setValues({{"modbusserver/run_modbus_server", true},
               {"modbusserver/port", QString::number(freeTcpPort())}});
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    QTRY_COMPARE_WITH_TIMEOUT(window.statusLabels(), QStringList{"MODBUS"}, waitMs);
    window.startAcquisition();

    setValues({{"alarm_service/run_alarm_sender", true}});
    window.saveSettingsDialog();
    QVERIFY(window.supervised());
    // Acquisition running (4) and export running (9), before any timer tick.
    const QString flags = readFlags(0, 16).value(0);
    QCOMPARE(flags.mid(4, 1), QStringLiteral("1"));
    QCOMPARE(flags.mid(9, 1), QStringLiteral("1"));
}

void TestMainWindowServices::sensorEditReachesSupervision()
{
    setValues({{"alarm_service/run_alarm_sender", true}});
    replayFresh();
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    QVERIFY(window.supervised());

    // The last sensor (E8, id 12) deleted in the sensor editor.
    auto *editor = window.findChild<SensorsConfigurator *>();
    auto *table = editor->findChild<QTableView *>(QStringLiteral("tableViewSensors"));
    int row = 0;
    while (row < table->model()->rowCount() && table->model()->index(row, 0).data().toInt() != 12)
        ++row;
    QVERIFY(row < table->model()->rowCount());
    table->selectRow(row);
    prompt.answer(int(QMessageBox::Yes));
    editor->onDeleteSensor();
    QCOMPARE(table->model()->rowCount(), 11);

    // The supervision tests the eleven sensors left: all found and
    // calculated (12 to 14), and the flag of the deleted one stays clear.
    window.startAcquisition();
    QCOMPARE(readUntil([this] { return readFlags(12, 3); }, {"111"}), QStringList{"111"});
    QCOMPARE(readFlags(292, 12), QStringList{"111111111110"});
}

void TestMainWindowServices::editedOffsetMovesFlag_data()
{
    QTest::addColumn<bool>("tabFirst");

    QTest::newRow("tab opened on a running supervision") << false;
    QTest::newRow("supervision switched on with the tab open") << true;
}

void TestMainWindowServices::editedOffsetMovesFlag()
{
    QFETCH(bool, tabFirst);

    replayFresh();
    ScriptedPrompt prompt;
    ProbeWindow window(nullptr, &prompt);
    const auto supervise = [&] {
        setValues({{"alarm_service/run_alarm_sender", true}});
        window.saveSettingsDialog();
        QVERIFY(window.supervised());
    };
    if (!tabFirst)
        supervise();
    window.action("actionAlarmModbusSettings")->trigger();
    if (tabFirst)
        supervise();
    window.startAcquisition();
    // Sensor 1's flag stands at 292.
    QCOMPARE(readUntil([this] { return readFlags(292, 1); }, {"1"}), QStringList{"1"});

    auto *view = window.findChild<AlarmModbusSettingsWidget *>()->findChild<QTableView *>(
            QStringLiteral("tableViewSensorSupervisers"));
    auto *model = qobject_cast<QSqlTableModel *>(view->model());
    QVERIFY(model);
    const int offsetColumn = model->fieldIndex(QStringLiteral("data_offset"));
    int row = 0;
    while (row < model->rowCount() && model->index(row, offsetColumn).data().toInt() != 292)
        ++row;
    QVERIFY(row < model->rowCount());

    // Typed into the cell as the operator does.
    const QModelIndex cell = model->index(row, offsetColumn);
    view->setCurrentIndex(cell);
    view->edit(cell);
    QWidget *cellEditor = view->indexWidget(cell);
    QVERIFY(cellEditor);
    QTest::keyClick(cellEditor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cellEditor, QStringLiteral("700"));
    QTest::keyClick(cellEditor, Qt::Key_Return);

    // At once: the flag stands at 700 and 292 reads clear.
    QCOMPARE(readFlags(700, 1), QStringList{"1"});
    QCOMPARE(readFlags(292, 1), QStringList{"0"});
    QCOMPARE(ConfigFixture::sqlite3(
                     dbPath, "SELECT data_offset FROM alarmsensorsupervisers WHERE fk_sensor = 1"),
             QStringLiteral("700"));
}

VARNEX_WIDGET_TEST_MAIN(TestMainWindowServices)
#include "tst_mainwindowservices.moc"
