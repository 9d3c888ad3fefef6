// The Modbus and WebSocket interrogators started from the main window
// against their local peers: the device-type choice, the live view, the
// polling period and the reader's loss line in the message pane.
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/plainlogger.h"
#include "configfixture.h"
#include "tests/app/scriptedprompt.h"
#include "tests/peers/scriptedpeer.h"
#include "tests/widgettestmain.h"
#include "views/dynamicpowerwavelength.h"
#include "views/powerwavelength.h"

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

constexpr int waitMs = 20000;

// Exposes the running flag, the two possible live views and the message pane's text.
class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    bool running() const { return acquisitionRunning; }
    QAction *action(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }
    PowerWavelength *curveView() const { return findChild<PowerWavelength *>(); }
    DynamicPowerWavelength *barView() const { return findChild<DynamicPowerWavelength *>(); }
    QString pane() const { return findChild<PlainLogger *>()->toPlainText(); }
};

// One peak record per channel block of a two-channel peak message.
QByteArray peakMessage()
{
    // 724 zero bytes: a 4-byte header and two 360-byte channel blocks. Each block gets byte 0 set
    // to 1 and a float at block offset 2: k=0 puts 1540.0 at bytes 6..9, and k=1 puts 1550.0 at
    // bytes 366..369.
    QByteArray message(4 + 2 * 360, '\0');
    for (int k = 0; k < 2; ++k) {
        const float nm = 1540.0f + 10.0f * float(k);
        message[4 + 360 * k] = 1;
        std::memcpy(message.data() + 4 + 360 * k + 2, &nm, sizeof nm); // little-endian host
    }
    return message;
}

} // namespace

class TestMainWindowInterrogators : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QFile::remove(settingsFilePath()); }
    void cleanupTestCase() { QTest::qWait(500); }

    void peersFromTheWindow_data()
    {
        // typeName is the device type stored in the configuration; portKey is the settings key
        // that points the window at the peer's port.
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("portKey");
        QTest::newRow("Modbus 1Hz") << "Modbus 1Hz"
                                    << "modbusinterrogator.py"
                                    << "auxiliary/modbus_interrogator_port";
        QTest::newRow("Modbus 100Hz") << "Modbus 100Hz"
                                      << "modbusinterrogator.py"
                                      << "auxiliary/modbus_interrogator_port";
        QTest::newRow("WebSocket peaks") << "WebSocket"
                                         << "websocketinterrogator.py"
                                         << "auxiliary/websocket_interrogator_port";
    }

    void peersFromTheWindow()
    {
        QFETCH(QString, typeName);
        QFETCH(QString, script);
        QFETCH(QString, portKey);
        // Modbus peers are preloaded with registers and polled; the WebSocket peer is fed by a
        // timer instead.
        const bool modbus = typeName.startsWith(QLatin1String("Modbus"));
        ScriptedPeer peer(script);
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        if (modbus) {
            // 1545.0 nm in both channels' first pair (low half first).
            const int stride = typeName.endsWith(QLatin1String("1Hz")) ? 256 : 80;
            for (int k = 0; k < 2; ++k)
                QCOMPARE(peer.ask("set " + QByteArray::number(1001 + stride * k) + " 8192 17601"),
                         "ok");
        }

        ConfigFixture db(QStringLiteral("config.sqlite"));
        const int version = db.addVersion();
        const int device = db.addDevice(version, typeName, 2, "127.0.0.1", 3500, 3501);
        QVERIFY(db.exec("UPDATE devices SET rate = 50 WHERE iddevice = ?", {device}));
        // One linear sensor on the device's first channel, with a window from 1539.0 to 1541.0.
        db.addLinearSensors(version, {{"A", db.intChannelIds(device).at(0), 1539.0, 1541.0}});
        QVERIFY2(db.error().isEmpty(), qPrintable(db.error()));
        {
            // The inner scope destroys QSettings, so the file is written before the window is
            // built.
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            settings.setValue("core/configuration_number", version);
            settings.setValue(portKey, peer.port());
        }
        QTimer streaming;
        if (!modbus) {
            // Every 50 ms the peer is asked to send the hex-encoded peak message. The lambda
            // captures the peer by reference; the peer is declared earlier, so it outlives the
            // timer.
            connect(&streaming, &QTimer::timeout, this,
                    [&peer] { peer.ask("send " + peakMessage().toHex()); });
            streaming.start(50);
        }

        ScriptedPrompt prompt;
        QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("config.sqlite")));
        const auto window = std::make_unique<ProbeWindow>(nullptr, &prompt);
        QSignalSpy stopped(window.get(), &MainWindow::acquisitionStopped);
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(window->running());
        // These device types get the bar view and no curve view.
        QVERIFY(window->barView() && !window->curveView());
        // The channel count reaches 2 only once data from the peer has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(window->barView()->getChannels().size(), 2, waitMs);

        if (!modbus) {
            streaming.stop();
            // Aborting the connection makes the reader write its loss line to the message pane.
            QCOMPARE(peer.ask("abort"), "aborted");
            QTRY_VERIFY_WITH_TIMEOUT(
                    window->pane().contains(QStringLiteral("Потеряно соединение с прибором.")),
                    waitMs);
        }
        window->action("actionStop_Acquisition")->trigger();
        // A full stop emits acquisitionStopped twice in this chain.
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, waitMs);
        QVERIFY(!window->running());
        QCOMPARE(prompt.requests().size(), 0);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowInterrogators)
#include "tst_mainwindowinterrogators.moc"
