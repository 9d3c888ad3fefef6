// Autoscan from the main window, offscreen, every box and dialog answered
// through the prompt: static and dynamic scans against fake interrogators,
// the rows written (read back with the sqlite3 tool), the checks before a
// scan and the ways a scan is aborted.
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "app/plainlogger.h"
#include "autoscan/autoscandynamicsensorfinder.h"
#include "autoscan/autoscansettingsdialog.h"
#include "autoscan/sensorautoscandialog.h"
#include "configfixture.h"
#include "tests/app/scriptedprompt.h"
#include "tests/finders/syntheticpeaks.h"
#include "tests/peers/autoscanpeers.h"
#include "tests/peers/peerthread.h"
#include "tests/peers/spectrumframe.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 60000; // upper bound of every wait on a scan

class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    bool scanning() const { return interrogatorScanner != nullptr; }
    bool holdsProvider() const { return configProvider != nullptr; }
    bool running() const { return acquisitionRunning; }
    QString pane() const { return findChild<PlainLogger *>()->toPlainText(); }
    QAction *scanAction() const
    {
        for (QAction *action : findChildren<QAction *>()) {
            if (action->text() == QLatin1String("Scan Sensors"))
                return action;
        }
        return nullptr;
    }
    QAction *startAction() const
    {
        return findChild<QAction *>(QStringLiteral("actionStart_Acquisition"));
    }
};

// Runs the autoscan dialogs as an operator would: an accepting answer sets
// the sensitivity, or checks every scanned sensor, and presses "Done".
class OperatorPrompt : public ScriptedPrompt
{
public:
    int exec(QDialog *dialog) override
    {
        const int code = ScriptedPrompt::exec(dialog);
        if (code != QDialog::Accepted)
            return code;
        if (auto *settings = qobject_cast<AutoscanSettingsDialog *>(dialog))
            settings->findChild<QSlider *>()->setValue(sensitivity);
        if (qobject_cast<SensorAutoscanDialog *>(dialog))
            button(dialog, "Select all")->click();
        button(dialog, "Done")->click();
        return dialog->result();
    }

    int sensitivity = 60;

private:
    static QPushButton *button(QDialog *dialog, const char *text)
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == QLatin1String(text))
                return b;
        }
        return nullptr;
    }
};

} // namespace

class TestMainWindowAutoscan : public QObject
{
    Q_OBJECT

private:
    // A version of `typeName` with `channels` channels on the given ports,
    // a window at 1529..1531 nm on the first one; the window loads it.
    int addVersion(const QString &typeName, int channels, quint16 port, quint16 auxPort = 0,
                   const QString &ip = QStringLiteral("127.0.0.1"))
    {
        const int version = db->addVersion();
        const int device = db->addDevice(version, typeName, channels, ip, port, auxPort);
        ids = db->intChannelIds(device);
        deviceId = device;
        db->addLinearSensors(version, {{"A", ids.at(0), 1529.0, 1531.0}});
        QFile::remove(settingsFilePath());
        QSettings(settingsFilePath(), QSettings::IniFormat)
                .setValue("core/configuration_number", version);
        return version;
    }
    std::unique_ptr<ProbeWindow> makeWindow(UserPrompt *prompt)
    {
        if (!ConfigFixture::openDefaultConnection(dbPath))
            return nullptr;
        return std::make_unique<ProbeWindow>(nullptr, prompt);
    }
    QString sql(const QString &statement) const
    {
        return ConfigFixture::sqlite3(dbPath, statement);
    }

    const QString dbPath = QStringLiteral("config.sqlite");
    std::unique_ptr<ConfigFixture> db;
    QVector<int> ids;
    int deviceId = 0;

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        AutoscanDynamicSensorFinder registration; // "DynRecognizedMatrix"
        QLoggingCategory::setFilterRules(QStringLiteral("QcmAsciiEthernetCommand=false"));
    }
    void init() { db = std::make_unique<ConfigFixture>(dbPath); }
    void cleanup()
    {
        // Commands cut off by an abort go by deferred deletion.
        QTest::qWait(50);
        db.reset();
        QFile::remove(settingsFilePath());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
    void cleanupTestCase() { QTest::qWait(500); }

    // Sensitivity asked, spectra scanned, the two new peaks written with
    // 6 nm windows; the finder parameters of a static device stay.
    void staticScan()
    {
        StaticSpectrumPeer peer(staticSpectrumFrame({synthetic::autoscanPowers({1530.0, 1550.0}, 1),
                                                     synthetic::autoscanPowers({1545.0}, 2)}));
        QVERIFY(peer.listen());
        peer.setStreaming(true);
        const int version = addVersion("Static", 2, peer.device.port(), peer.data.port());
        OperatorPrompt prompt;
        prompt.answer(QDialog::Accepted);
        prompt.answer(QDialog::Accepted);
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QVERIFY(window->scanAction()->isEnabled());
        QSignalSpy done(window.get(), &MainWindow::autoscanDone);
        window->scanAction()->trigger();
        QVERIFY(window->scanning());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, waitMs);

        QCOMPARE(done.at(0).at(0).toBool(), true);
        QVERIFY(!window->scanning());
        QVERIFY(!window->holdsProvider());
        QCOMPARE(prompt.requests().size(), 2);
        QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Sensors Autoscan"));
        QTRY_VERIFY(window->pane().contains("STOP AUTOSCAN"));
        QVERIFY(window->pane().contains("START AUTOSCAN"));
        QVERIFY(!window->pane().contains("Search parameters"));
        // The search may report a peak more than once; every row written
        // stands at one of the two new peaks, numbered in tree order.
        const QStringList rows = sql(QStringLiteral("SELECT name, fk_intchannel, use_switch, "
                                                    "round(top - bottom, 3), fk_version, "
                                                    "(top + bottom) / 2 FROM sensors WHERE name "
                                                    "<> 'A' ORDER BY idsensor"))
                                         .split('\n');
        QVERIFY2(rows.size() >= 2, qPrintable(rows.join('\n')));
        QTRY_VERIFY2(window->pane().contains(QStringLiteral("%1 sensors has been included in the "
                                                            "current configuration.")
                                                     .arg(rows.size())),
                     qPrintable(window->pane()));
        const QMap<int, double> peakOf{{ids[0], 1550.0}, {ids[1], 1545.0}};
        QSet<int> channels;
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList cells = rows[i].split('|');
            const int channel = cells[1].toInt();
            QVERIFY2(cells[0].startsWith(QStringLiteral("S%1_15").arg(i + 1))
                             && peakOf.contains(channel)
                             && cells.mid(2, 3).join('|') == QStringLiteral("0|6.0|%1").arg(version)
                             && qAbs(cells[5].toDouble() - peakOf.value(channel)) < 1.5,
                     qPrintable(rows[i]));
            channels.insert(channel);
        }
        QCOMPARE(channels.size(), 2);
        QCOMPARE(sql("SELECT count(*) FROM finder_params WHERE threshold IS NOT NULL"),
                 QStringLiteral("0"));
    }

    void nothingNew_data()
    {
        QTest::addColumn<QVector<double>>("peaks");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("only the configured peak")
                << QVector<double>{1530.0} << "information"
                << "sensors have been found, all of them are already exist in current "
                   "configuration.";
        QTest::newRow("no peak") << QVector<double>{} << "warning"
                                 << "There are no sensors has been found.";
    }

    // A scan that finds nothing to add says so in a box, writes nothing and
    // releases the provider; the editor is not reloaded.
    void nothingNew()
    {
        QFETCH(QVector<double>, peaks);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        StaticSpectrumPeer peer(staticSpectrumFrame({synthetic::autoscanPowers(peaks, 1)}));
        QVERIFY(peer.listen());
        peer.setStreaming(true);
        addVersion("Static", 1, peer.device.port(), peer.data.port());
        OperatorPrompt prompt;
        prompt.answer(QDialog::Accepted);
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy done(window.get(), &MainWindow::autoscanDone);
        window->scanAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(prompt.requests().size(), 2, waitMs);
        QCOMPARE(prompt.requests().at(1).kind, kind);
        QCOMPARE(prompt.requests().at(1).title, QStringLiteral("Scanning is complete!"));
        QVERIFY2(prompt.requests().at(1).text.endsWith(text),
                 qPrintable(prompt.requests().at(1).text));
        QVERIFY(!window->scanning());
        QVERIFY(!window->holdsProvider());
        QCOMPARE(done.count(), 0);
        QCOMPARE(sql("SELECT count(*) FROM sensors"), QStringLiteral("1"));
    }

    // No sensitivity dialog; the 94 commands of a four-channel sweep after
    // the starter's two; sensors and the recommended threshold and gain
    // written, the latter into both columns and `params`.
    void dynamicScan()
    {
        auto *peer = new FakeInterrogator(FakeInterrogator::Tcp);
        PeerThread peerThread(peer);
        QVERIFY(peer->listen());
        addDynamicScanReplies(*peer, 4, "1530.0,1550.0;-20,-22", 6);
        addVersion("Dynamic", 4, peer->port());
        peerThread.start();
        db->setIntChannelParams(ids[1], R"({"extra": "kept", "gain": 1, "wloffset": 5})");
        OperatorPrompt prompt;
        prompt.answer(QDialog::Accepted);
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy done(window.get(), &MainWindow::autoscanDone);
        window->scanAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, waitMs);

        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(peerThread.call([peer] { return peer->requests().size(); }), 2 + 94);
        QCOMPARE(prompt.requests().size(), 1); // the result dialog only
        QTRY_VERIFY(window->pane().contains("Search parameters have been successfully updated"));
        QCOMPARE(sql("SELECT count(*) FROM sensors WHERE name LIKE 'S_\\_15__' ESCAPE '\\'"),
                 QStringLiteral("7"));
        QCOMPARE(sql(QStringLiteral("SELECT name FROM sensors WHERE fk_intchannel = %1 "
                                    "AND name <> 'A' ORDER BY idsensor")
                             .arg(ids[0])),
                 QStringLiteral("S1_1550"));
        // First answered at gain 6: recommended 9, threshold 200.
        const QString params = sql(QStringLiteral("SELECT f.threshold, f.gain FROM intchannels i "
                                                  "JOIN finder_params f ON f.idparam = i.fk_param "
                                                  "WHERE i.fk_device = %1 ORDER BY i.number")
                                           .arg(deviceId));
        QCOMPARE(params, QStringLiteral("200|9\n200|9\n200|9\n200|9"));
        const QString json = sql(QStringLiteral("SELECT CAST(f.params AS TEXT) FROM intchannels i "
                                                "JOIN finder_params f ON f.idparam = i.fk_param "
                                                "WHERE i.idchannel = %1")
                                         .arg(ids[1]));
        QCOMPARE(json,
                 QStringLiteral("{\n    \"extra\": \"kept\",\n    \"gain\": 9,\n    "
                                "\"threshold\": 200,\n    \"wloffset\": 5\n}"));
    }

    // The rows as stored for the accepted records: the second one behind a
    // switch; a failing insert stops the writing, and the rows before it stay.
    void acceptedRows()
    {
        const int version = addVersion("Static", 2, 3500);
        const int sw = db->addSwitch(version, deviceId, ids[1], 16);
        const int position = db->switchChannelIds(sw).at(12);
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy done(window.get(), &MainWindow::autoscanDone);
        SensorDef first;
        first.useSwitch = true;
        first.switchId = sw;
        first.switchChannelId = position;
        first.wavelength = 1549.2;
        first.bottom = 1548.9;
        first.top = 1549.5;
        first.wlWindow = 0.6;
        first.alertThreshold = -45;
        SensorDef second;
        second.intChannelId = ids[0];
        second.wavelength = 1550.72;
        second.bottom = 1549.0004;
        second.top = 1552.0;
        second.wlWindow = 1.0 / 3.0;
        window->onAutoscanAccepted({first, second}, {}, true);
        QCOMPARE(done.count(), 1);
        const QString select = QStringLiteral(
                "SELECT name, bottom, top, wl_window, alertthreshold, use_switch, "
                "ifnull(fk_switch, ''), ifnull(fk_channel, ''), ifnull(fk_intchannel, ''), "
                "fk_version FROM sensors WHERE name <> 'A' ORDER BY idsensor");
        QCOMPARE(sql(select),
                 QStringLiteral("S1_1549|1548.9|1549.5|0.6|-45.0|1|%1|%2||%4\n"
                                "S2_1550|1549.0|1552.0|0.333333|0.0|0|||%3|%4")
                         .arg(sw)
                         .arg(position)
                         .arg(ids[0])
                         .arg(version));

        SensorDef orphan = second;
        orphan.intChannelId = 987654; // no such channel: the foreign key refuses it
        window->onAutoscanAccepted({second, orphan, second}, {}, false);
        QCOMPARE(done.count(), 1);
        QTRY_VERIFY(window->pane().contains(" [Sensors Configurator]."));
        QCOMPARE(sql("SELECT group_concat(name) FROM sensors WHERE name <> 'A'"),
                 QStringLiteral("S1_1549,S2_1550,S1_1550"));
    }

    void refusedStarts_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("withSwitch");
        QTest::addColumn<QString>("text"); // in the pane; none when empty
        QTest::newRow("no address")
                << "Static"
                << "" << false << "Invalid device parameters. Start Autoscan was failed.";
        QTest::newRow("wave dynamic with a switch")
                << "WaveDynamic"
                << "127.0.0.1" << true
                << "Wave Dynamic interrogator with switches is not supported. Start Autoscan was "
                   "failed.";
        QTest::newRow("no autoscan for the type")
                << "Modbus 1Hz"
                << "127.0.0.1" << false << "Device is not supported. Start Autoscan was failed.";
        QTest::newRow("sensitivity cancelled") << "Static"
                                               << "127.0.0.1" << false << QString();
    }

    // Each check before a scan: its pane line, no scanner, the provider
    // released at the next end (here: none began).
    void refusedStarts()
    {
        QFETCH(QString, typeName);
        QFETCH(QString, ip);
        QFETCH(bool, withSwitch);
        QFETCH(QString, text);
        const int version = addVersion(typeName, 2, 3500, 3501, ip);
        if (withSwitch)
            db->addSwitch(version, deviceId, ids[1], 4);
        ScriptedPrompt prompt; // cancels every dialog
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy done(window.get(), &MainWindow::autoscanDone);
        window->onStartAutoscan();
        QVERIFY(!window->scanning());
        QTest::qWait(20);
        QCOMPARE(done.count(), 0);
        if (text.isEmpty()) {
            QCOMPARE(prompt.requests().size(), 1);
            QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("exec"));
            QVERIFY(!window->pane().contains("AUTOSCAN"));
        } else {
            QTRY_VERIFY2(window->pane().contains(text), qPrintable(window->pane()));
            QCOMPARE(prompt.requests().size(), 0);
        }
    }

    // The action again aborts the scan; an acquisition start is refused
    // while it runs.
    void abortedByTheAction()
    {
        FakeInterrogator peer(FakeInterrogator::Tcp);
        QVERIFY(peer.listen());
        // Silent: the starter waits for its first answer.
        peer.addStep({FakeInterrogator::anything(), QByteArray(), 0, false, 0});
        addVersion("Dynamic", 2, peer.port());
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy done(window.get(), &MainWindow::autoscanDone);
        window->scanAction()->trigger();
        QVERIFY(window->scanning());
        window->startAction()->trigger();
        QVERIFY(!window->running());
        QTRY_VERIFY(window->pane().contains("Autoscan is running. Start Acquisition was failed."));
        window->scanAction()->trigger();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QVERIFY(!window->scanning());
        QVERIFY(!window->holdsProvider());
        QTRY_VERIFY(window->pane().contains("ABORT AUTOSCAN"));
        // The command in flight at the abort is let run out: it deletes itself
        // after its time-outs (2 s a try), which the program's event loop sees
        // and the test's must wait for.
        QTest::qWait(6000);
    }

    // A NACK in the middle of the sweep: the reader's text in a box, then
    // the scan ends aborted with the normal cursor back.
    void nackMidSweep()
    {
        auto *peer = new FakeInterrogator(FakeInterrogator::Tcp);
        PeerThread peerThread(peer);
        QVERIFY(peer->listen());
        addDynamicScanReplies(*peer, 2, "1530.0;-20", 0, true, 20);
        addVersion("Dynamic", 2, peer->port());
        peerThread.start();
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy done(window.get(), &MainWindow::autoscanDone);
        window->scanAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, waitMs);
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("warning"));
        QCOMPARE(prompt.requests().at(0).text, QStringLiteral("Device has denied configurating"));
        QTRY_VERIFY(window->pane().contains("ABORT AUTOSCAN"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(peerThread.call([peer] { return peer->requests().size(); }), 2 + 21);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowAutoscan)
#include "tst_mainwindowautoscan.moc"
