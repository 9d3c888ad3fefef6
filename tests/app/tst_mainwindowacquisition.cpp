// Acquisition driven from the main window: the demo configuration replayed
// by the emulator, and real builders against fake interrogators.

#include "acquisition/interrogator.h"
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "app/plainlogger.h"
#include "app/settingsdialog.h"
#include "config/dbconfigprovider.h"
#include "configfixture.h"
#include "device/commandfactory.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/handeditedsettings.h"
#include "tests/peers/fakeinterrogator.h"
#include "tests/peers/peerthread.h"
#include "tests/peers/spectrumframe.h"
#include "tests/peers/switchemulator.h"
#include "tests/widgettestmain.h"
#include "views/amplitudetime.h"
#include "views/dynamicpowerwavelength.h"
#include "views/graphicswindow.h"
#include "views/powerwavelength.h"
#include "views/sensorscurrentdata.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the chain or the network
constexpr int replayMs = 120000; // upper bound of a replay through every demo file

void writeIni(const QVariantMap &values)
{
    QFile::remove(settingsFilePath());
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Opens the acquisition state of the window to the tests.
class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    Interrogator *acquisition() const { return interrogator; }
    bool running() const { return acquisitionRunning; }
    bool paused() const { return acquisitionPaused; }
    bool holdsProvider() const { return configProvider != nullptr; }
    QAction *action(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }
    // Start, Pause, Stop enabled, as "1" or "0".
    QString actionStates() const
    {
        QString states;
        for (const char *name :
             {"actionStart_Acquisition", "actionPause_Acquisition", "actionStop_Acquisition"})
            states += action(name)->isEnabled() ? '1' : '0';
        return states;
    }
    bool settingsTabEnabled() const
    {
        return findChild<QWidget *>(QStringLiteral("tabSettings"))->isEnabled();
    }
    bool spectrumTabEnabled() const
    {
        // The tab's page sits in the tab widget's stack.
        QWidget *page = findChild<QWidget *>(QStringLiteral("tabSpectrum"));
        auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget());
        return tabs->isTabEnabled(tabs->indexOf(page));
    }
    AmplitudeTime *chart() const { return findChild<AmplitudeTime *>(); }
    SensorsCurrentData *table() const { return findChild<SensorsCurrentData *>(); }
    PowerWavelength *curveView() const { return findChild<PowerWavelength *>(); }
    DynamicPowerWavelength *barView() const { return findChild<DynamicPowerWavelength *>(); }
    QString pane() const { return findChild<PlainLogger *>()->toPlainText(); }
    int graphWindowCount() const { return graphWindows.size(); }
    // What an autoscan leaves held: the provider of a version, no acquisition.
    void holdProvider(int version) { configProvider = new DbConfigProvider(version, this); }
};

// Answers every box as the scripted prompt does, but keeps it open for a
// while with the event loop running, as a real box does, and notes how many
// were open at once.
class LingeringPrompt : public ScriptedPrompt
{
public:
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        ++open;
        mostOpen = std::max(mostOpen, open);
        QEventLoop loop;
        QTimer::singleShot(lingerMs, &loop, &QEventLoop::quit);
        loop.exec();
        --open;
        return ScriptedPrompt::warning(parent, title, text, buttons, defaultButton);
    }

    // Longer than the auto-start interval: a tick comes while it is open.
    static constexpr int lingerMs = 1500;
    int open = 0;
    int mostOpen = 0;
};

} // namespace

class TestMainWindowAcquisition : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProbeWindow> makeWindow(UserPrompt *prompt)
    {
        // The window removes the default connection when it goes.
        if (!ConfigFixture::openDefaultConnection(dbPath))
            return nullptr;
        return std::make_unique<ProbeWindow>(nullptr, prompt);
    }

    // The demo configuration (version 1) replayed from the generated
    // spectra, plus `extra` settings.
    void writeReplayIni(const QVariantMap &extra = {})
    {
        QVariantMap ini = demo.settings();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            ini.insert(it.key(), it.value());
        writeIni(ini);
    }

    const QString dbPath = QStringLiteral("config.sqlite");
    DemoReplay demo;
    std::unique_ptr<ConfigFixture> db;

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // A fresh demo database for every test; tests add versions to it.
    void init()
    {
        db = std::make_unique<ConfigFixture>(dbPath);
        const QString error = DemoReplay::createDatabase(*db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanup()
    {
        db.reset();
        QFile::remove(settingsFilePath());
    }

    // The settings dialogs' line edits fade their clear buttons in with
    // animations that free themselves only when the event loop runs them.
    void cleanupTestCase() { QTest::qWait(500); }

    void startPauseResumeStop()
    {
        writeReplayIni();
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QCOMPARE(window->actionStates(), QStringLiteral("100"));
        QSignalSpy started(window.get(), &MainWindow::acquisitionStarted);
        QSignalSpy stopped(window.get(), &MainWindow::acquisitionStopped);

        window->action("actionStart_Acquisition")->trigger();
        QCOMPARE(started.count(), 1);
        QPointer<Interrogator> acquisition = window->acquisition();
        QVERIFY(acquisition);
        QVERIFY(window->running());
        QCOMPARE(window->actionStates(), QStringLiteral("011"));
        QVERIFY(!window->settingsTabEnabled());
        QVERIFY(window->spectrumTabEnabled());
        // The demo's twelve sensors reach the chart and the table, the
        // spectra the curve view.
        QTRY_COMPARE_WITH_TIMEOUT(window->chart()->getSensorsDefs().size(), 12, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->table()->getSensorsDefs().size(), 12, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window->curveView()->getChannels().isEmpty(), waitMs);

        // Paused: the acquisition goes on, its results reach nobody.
        window->action("actionPause_Acquisition")->trigger();
        QVERIFY(window->paused());
        QCOMPARE(window->actionStates(), QStringLiteral("101"));
        QSignalSpy produced(acquisition.data(), &Interrogator::valuesReceived);
        window->table()->sensorDefsReceived({});
        window->chart()->sensorDefsReceived({});
        QTest::qWait(3 * DemoReplay::periodMs);
        QTRY_VERIFY_WITH_TIMEOUT(produced.count() >= 3, waitMs);
        QVERIFY(window->table()->getSensorsDefs().isEmpty());
        QVERIFY(window->chart()->getSensorsDefs().isEmpty());

        // Start resumes the same acquisition.
        window->action("actionStart_Acquisition")->trigger();
        QCOMPARE(started.count(), 1);
        QCOMPARE(window->acquisition(), acquisition.data());
        QVERIFY(!window->paused());
        QCOMPARE(window->actionStates(), QStringLiteral("011"));
        QTRY_COMPARE_WITH_TIMEOUT(window->table()->getSensorsDefs().size(), 12, waitMs);

        // Stop: once at the request, once at the teardown; the last spectra
        // stay on screen.
        window->action("actionStop_Acquisition")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, waitMs);
        QVERIFY(!window->running());
        QVERIFY(!window->acquisition());
        QVERIFY(!window->holdsProvider());
        QTRY_VERIFY_WITH_TIMEOUT(acquisition.isNull(), waitMs);
        QCOMPARE(window->actionStates(), QStringLiteral("100"));
        QVERIFY(window->settingsTabEnabled());
        QVERIFY(window->curveView());
        QVERIFY(!window->curveView()->getChannels().isEmpty());
        QCOMPARE(prompt.requests().size(), 0);
    }

    // The demo as the run command sets it up. The status bar gives the
    // replay's rate; that rate sets the chart's window, whose length labels
    // the time axis; and the replayed times run on past a cycle of the
    // spectra until the curves span the window, cut to it.
    void demoChartSpansItsWindow()
    {
        writeReplayIni();
        const auto window = makeWindow(nullptr);
        QVERIFY(window);
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(window->running());
        QStringList rates;
        for (QLabel *label : window->statusBar()->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("Частота опроса: ")))
                rates << label->text();
        }
        QCOMPARE(rates, QStringList{QStringLiteral("Частота опроса: 5 Hz")});

        const double windowSeconds = 10.0;
        QCOMPARE(window->chart()->windowSeconds(), quint64(windowSeconds));
        auto *plot = window->chart()->findChild<QCustomPlot *>();
        QVERIFY(plot);
        QVERIFY2(plot->xAxis->label().contains(QStringLiteral("10 sec(s) [10 сек]")),
                 qPrintable(plot->xAxis->label()));
        QTRY_VERIFY_WITH_TIMEOUT(plot->xAxis->range().size() >= windowSeconds, replayMs);
        const double start = plot->xAxis->range().upper - windowSeconds;
        QCOMPARE(plot->graphCount(), 12);
        for (int i = 0; i < plot->graphCount(); ++i) {
            // Only the point that carries the line to the window's edge lies
            // before it (a tick without a new spectrum repeats its time).
            QSet<double> before;
            for (const QCPGraphData &point : *plot->graph(i)->data()) {
                if (point.key < start)
                    before.insert(point.key);
            }
            QVERIFY2(before.size() <= 1, qPrintable(QString::number(before.size())));
        }
    }

    void stopWhilePaused()
    {
        writeReplayIni();
        const auto window = makeWindow(nullptr);
        QVERIFY(window);
        QSignalSpy stopped(window.get(), &MainWindow::acquisitionStopped);
        window->action("actionStart_Acquisition")->trigger();
        QPointer<Interrogator> acquisition = window->acquisition();
        QVERIFY(acquisition);
        window->action("actionPause_Acquisition")->trigger();
        window->action("actionStop_Acquisition")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, waitMs);
        QVERIFY(!window->running());
        QVERIFY(!window->paused());
        QTRY_VERIFY_WITH_TIMEOUT(acquisition.isNull(), waitMs);
        QCOMPARE(window->actionStates(), QStringLiteral("100"));
    }

    // The run script writes the spectra folder into the settings file as
    // it is, in UTF-8; a folder named in Cyrillic letters is found.
    void replayFolderTypedInUtf8()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString folder = base.filePath(QString::fromUtf8("спектры демо"));
        QVERIFY(QFile::link(demo.settings().value("interrogator_emulation/default_path").toString(),
                            folder));
        QVERIFY(writeSettingsText("[core]\nconfiguration_number=1\n\n"
                                  "[interrogator_emulation]\nstatus=true\ndefault_path="
                                  + folder.toUtf8() + "\ncyclic=true\ndelay="
                                  + QByteArray::number(DemoReplay::periodMs)
                                  + "\n\n[modbusserver]\nvalid_timeout=0\n"));
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY2(window->running(), qPrintable(window->pane()));
        QTRY_COMPARE_WITH_TIMEOUT(window->table()->getSensorsDefs().size(), 12, waitMs);
        window->action("actionStop_Acquisition")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window->running(), waitMs);
    }

    void autostartRestartsAfterStop()
    {
        writeReplayIni({{"core/autostart", true}, {"core/autostart_timeout", 100}});
        const auto window = makeWindow(nullptr);
        QVERIFY(window);
        QSignalSpy started(window.get(), &MainWindow::acquisitionStarted);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, waitMs);
        QVERIFY(window->running());
        // Ticks while running start nothing.
        QTest::qWait(300);
        QCOMPARE(started.count(), 1);
        window->action("actionStop_Acquisition")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, waitMs);
        // Destroyed while running: the window ends the acquisition itself.
        QVERIFY(window->running());
    }

    // A start that fails with a box is tried again at every tick, but never
    // while its box is open; a time-out of 0 ticks once a second.
    void autostartOneBoxAtATime()
    {
        const int version = db->addVersion();
        db->addDevice(version, QStringLiteral("Static"), 2, QString());
        writeIni({{"core/configuration_number", version},
                  {"core/autostart", true},
                  {"core/autostart_timeout", 0}});
        LingeringPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QTest::qWait(3500);
        QCOMPARE(prompt.mostOpen, 1);
        QVERIFY2(prompt.requests().size() >= 2,
                 qPrintable(QString::number(prompt.requests().size())));
        QCOMPARE(prompt.requests().first().text,
                 QStringLiteral("Invalid device parameters. Start Acquisition was failed."));
    }

    void closingAsksOnceAndStopsFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("No") << int(QMessageBox::No) << false;
    }

    void closingAsksOnceAndStopsFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        writeReplayIni();
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy stopped(window.get(), &MainWindow::acquisitionStopped);
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(window->running());
        prompt.answer(answer);
        QCloseEvent event;
        QApplication::sendEvent(window.get(), &event);
        QCOMPARE(event.isAccepted(), closed);
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().first().kind, QStringLiteral("question"));
        // Yes: the stop request, then the teardown.
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), closed ? 2 : 0, waitMs);
        QCOMPARE(window->running(), !closed);
    }

    // The "DB" label follows the settings only between acquisitions.
    void databaseLabel()
    {
        writeReplayIni();
        const auto window = makeWindow(nullptr);
        QVERIFY(window);
        const auto labelShown = [&window] {
            for (QLabel *label : window->statusBar()->findChildren<QLabel *>()) {
                if (label->text() == QLatin1String("DB"))
                    return true;
            }
            return false;
        };
        QVERIFY(!labelShown());
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(window->running());
        QSettings(settingsFilePath(), QSettings::IniFormat)
                .setValue("data_exchange/run_database_sender", true);
        emit window->findChild<SettingsDialog *>()->settingsChanged();
        QVERIFY(!labelShown());
        window->action("actionStop_Acquisition")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window->running(), waitMs);
        QVERIFY(labelShown());
    }

    // Real builders against fakes, emulation off: the static family with
    // and without an optical switch, and the "Dynamic" family with its
    // start-up sequence.
    void acquisitionOnFakes_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<int>("switchPositions"); // on channel 0; 0: none
        QTest::addColumn<int>("channels"); // of each spectrum the views get
        QTest::newRow("Static") << "Static" << 0 << 2;
        QTest::newRow("Static behind a switch") << "Static" << 3 << 4;
        QTest::newRow("Dynamic") << "Dynamic" << 0 << 2;
    }

    void acquisitionOnFakes()
    {
        QFETCH(QString, typeName);
        QFETCH(int, switchPositions);
        QFETCH(int, channels);
        const bool dynamic = typeName == QLatin1String("Dynamic");

        auto *device = new FakeInterrogator(FakeInterrogator::Tcp);
        PeerThread deviceThread(device);
        auto *data = new FakeInterrogator(FakeInterrogator::Tcp);
        PeerThread dataThread(data);
        QVERIFY(device->listen());
        QVERIFY(data->listen());
        // The dynamic start-up sequence (two channels) and the reader's stop
        // and start; then every command is acknowledged.
        if (dynamic)
            device->addReplies({":ACK*7", ":ACK:1", ":ACK*2"});
        device->addStep({FakeInterrogator::anything(), ":ACK\r\n", 0, false, 0});
        SwitchEmulator classic(QStringLiteral("classic"), 4);
        const int version = db->addVersion();
        const int deviceId
                = db->addDevice(version, typeName, 2, "127.0.0.1", device->port(), data->port());
        const QVector<int> ids = db->intChannelIds(deviceId);
        if (switchPositions > 0) {
            QVERIFY2(classic.start(), qPrintable(classic.errorString()));
            db->addSwitch(version, deviceId, ids.at(0), switchPositions, "Classic",
                          classic.devicePort());
        }
        db->addLinearSensors(version, {{"B", ids.at(1), 1549.0, 1551.0}});
        writeIni({{"core/configuration_number", version}});

        // The dynamic device streams peaks on its command port once the
        // silent stream connection has come (one connection per command
        // before it); the static one whole spectra on its data port.
        FakeInterrogator *stream = dynamic ? device : data;
        PeerThread &streamThread = dynamic ? deviceThread : dataThread;
        const int commandConnections = dynamic ? 10 : 0;
        const QByteArray payload = dynamic
                ? QByteArray(":1550.5:1540.25\r\n")
                : staticSpectrumFrame({synthetic::fbgPowers({{1530.0, -20.0, 0.2}}),
                                       synthetic::fbgPowers({{1550.2, -20.0, 0.2}})});
        deviceThread.start();
        dataThread.start();
        QTimer streaming;
        connect(&streaming, &QTimer::timeout, this, [&] {
            streamThread.call([&] {
                const bool connected = stream->connectionCount() > commandConnections;
                if (connected)
                    stream->sendToAll(payload);
                return connected;
            });
        });
        streaming.start(30);

        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy started(window.get(), &MainWindow::acquisitionStarted);
        QSignalSpy stopped(window.get(), &MainWindow::acquisitionStopped);
        window->action("actionStart_Acquisition")->trigger();
        QCOMPARE(started.count(), 1);
        QVERIFY(window->running());
        if (dynamic) {
            QVERIFY(window->barView() && !window->curveView());
            QTRY_COMPARE_WITH_TIMEOUT(window->barView()->getChannels().size(), channels, waitMs);
        } else {
            QVERIFY(window->curveView() && !window->barView());
            QTRY_COMPARE_WITH_TIMEOUT(window->curveView()->getChannels().size(), channels, waitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->table()->getSensorsDefs().size(), 1, waitMs);
        if (!dynamic) {
            QTRY_VERIFY_WITH_TIMEOUT(window->table()->getSensorsDefs().at(0).valid, waitMs);
            QVERIFY(qAbs(window->table()->getSensorsDefs().at(0).wavelength - 1550.2) < 0.005);
        }

        window->action("actionStop_Acquisition")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, waitMs);
        QVERIFY(!window->running());
        QVERIFY2(prompt.requests().isEmpty(), qPrintable(prompt.requests().value(0).text));
    }

    // A builder that builds no reader says why; the start ends idle.
    void refusingBuilderEndsIdle()
    {
        const int version = db->addVersion();
        const int deviceId = db->addDevice(version, QStringLiteral("WaveDynamic"), 2);
        db->addSwitch(version, deviceId, db->intChannelIds(deviceId).at(1), 3, "TCP",
                      "127.0.0.1:1");
        db->addLinearSensors(version, {{"A", db->intChannelIds(deviceId).at(0), 1529.0, 1531.0}});
        db->exec(QStringLiteral("UPDATE devices SET dynwave_as_static = 1, "
                                "dynwave_as_static_channel = 0 WHERE iddevice = ?"),
                 {deviceId});
        writeIni({{"core/configuration_number", version}});
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy started(window.get(), &MainWindow::acquisitionStarted);
        window->action("actionStart_Acquisition")->trigger();
        QCOMPARE(started.count(), 0);
        QVERIFY(!window->running());
        QVERIFY(!window->acquisition());
        QCOMPARE(window->actionStates(), QStringLiteral("100"));
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().first().kind, QStringLiteral("warning"));
    }

    void invalidVersionIsNamed()
    {
        const int version = db->addVersion();
        writeIni({{"core/configuration_number", version}});
        // A device without a type: the provider cannot load it.
        db->addDevice(version, QString(), 2);
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy started(window.get(), &MainWindow::acquisitionStarted);
        window->action("actionStart_Acquisition")->trigger();
        QCOMPARE(started.count(), 0);
        QTRY_VERIFY(window->pane().contains(
                QStringLiteral("Configuration version %1 is not valid").arg(version)));
    }

    // A real identification request to the fake on the service port, its
    // outcome routed to the window's slots.
    void identification_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QByteArray>("reply"); // empty: the device stays silent
        QTest::addColumn<QString>("line"); // in the pane; empty: a box instead

        const QString serial = QStringLiteral("Device SN = 123 456 789 012");
        QTest::newRow("Static") << "Static" << QByteArray(":ACK:abc 123 456 789 012") << serial;
        QTest::newRow("Dynamic") << "Dynamic" << QByteArray("x:y:SN 123 456 789 012") << serial;
        QTest::newRow("Dynamic, two parts")
                << "Dynamic" << QByteArray("x:y") << "Can not parse device serial number";
        QTest::newRow("silence") << "Static" << QByteArray() << QString();
    }

    void identification()
    {
        QFETCH(QString, typeName);
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);

        auto *device = new FakeInterrogator(FakeInterrogator::Tcp);
        PeerThread deviceThread(device);
        QVERIFY(device->listen());
        if (!reply.isEmpty())
            device->addStep({FakeInterrogator::anything(), reply + "\r\n"});
        const int version = db->addVersion();
        const int deviceId = db->addDevice(version, typeName, 2);
        db->addLinearSensors(version, {{"A", db->intChannelIds(deviceId).at(0), 1529.0, 1531.0}});
        // Emulated: the start that follows the identification needs no device.
        writeReplayIni({{"core/configuration_number", version},
                        {"core/interrogator_service_port", device->port()}});
        deviceThread.start();
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        window->holdProvider(version);
        QSignalSpy started(window.get(), &MainWindow::acquisitionStarted);

        const QByteArray command(":IDEN?");
        const auto sequence = CommandFactory::createInterroAckCommandSequence(
                {command}, QHostAddress::LocalHost,
                quint16(QSettings(settingsFilePath(), QSettings::IniFormat)
                                .value("core/interrogator_service_port")
                                .toInt()),
                0, typeName == "Dynamic" ? DeviceDynamic : DeviceStatic,
                {FakeInterrogator::anything()}, {1}, {100}, {command});
        QVERIFY(!sequence.isEmpty());
        QcmAsciiAckCommand *last = sequence.last();
        connect(last, &QcmAsciiAckCommand::succeed, window.get(),
                &MainWindow::onReceivedDeviceInfo);
        connect(last, &QcmAsciiAckCommand::failed, window.get(), &MainWindow::onDeviceInfoAborted);
        sequence.first()->executeAsync();

        if (line.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(prompt.requests().size(), 1, waitMs);
            QCOMPARE(prompt.requests().first().text,
                     QStringLiteral("Can not get identification string. Start Acquisition was "
                                    "failed."));
            QCOMPARE(started.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, waitMs);
            QTRY_VERIFY(window->pane().contains(line));
            QVERIFY(window->pane().contains(QStringLiteral("Device SN"))
                    == line.startsWith(QStringLiteral("Device SN")));
        }
        QVERIFY(deviceThread.call([device] { return device->received(); }).startsWith(command));
    }

    void zeroReferenceWindow()
    {
        writeReplayIni();
        const auto window = makeWindow(nullptr);
        QVERIFY(window);
        const QString name = QStringLiteral("ReferenceGraphicsWindow");
        // No acquisition: nothing.
        window->showZeroWindow(true, {1.0}, {1});
        QVERIFY(!window->findWindow(name));

        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(window->running());
        window->showZeroWindow(true, {1.0}, {1});
        auto *reference = qobject_cast<GraphicsWindow *>(window->findWindow(name));
        QVERIFY(reference);
        QCOMPARE(reference->windowTitle(), QStringLiteral("Relative Data"));
        QVERIFY(reference->isVisible());
        QCOMPARE(reference->kind(), int(GraphicsWindow::ZeroReference));
        QTRY_COMPARE_WITH_TIMEOUT(reference->chart()->getSensorsDefs().size(), 12, waitMs);

        // Closing cuts the feed and only hides the window.
        reference->close();
        QVERIFY(!reference->isVisible());
        reference->chart()->sensorDefsReceived({});
        QTest::qWait(4 * DemoReplay::periodMs);
        QVERIFY(reference->chart()->getSensorsDefs().isEmpty());

        // A new reference shows it again, fed; it stays listed once.
        window->showZeroWindow(true, {2.0}, {1});
        window->showZeroWindow(true, {3.0}, {1});
        QVERIFY(reference->isVisible());
        QCOMPARE(window->findWindow(name), reference);
        QCOMPARE(window->graphWindowCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(reference->chart()->getSensorsDefs().size(), 12, waitMs);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowAcquisition)
#include "tst_mainwindowacquisition.moc"
