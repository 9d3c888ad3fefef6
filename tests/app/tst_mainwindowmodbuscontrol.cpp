// The remote-control module in the main window: a Modbus client starts and
// stops the demo replay through holding register 0, and its writes are in
// the log file when the window closes.

#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "app/plainlogger.h"
#include "configfixture.h"
#include "tests/app/demoreplay.h"
#include "tests/app/logfilecapture.h"
#include "tests/app/scriptedprompt.h"

#include "modbusclientprocess.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the chain

class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    bool running() const { return acquisitionRunning; }
    QString pane() const { return findChild<PlainLogger *>()->toPlainText(); }
    QAction *toggle() const
    {
        return findChild<QAction *>(QStringLiteral("actionStartStopModbusControl"));
    }
};

// One write of `value` into holding register `address` by an outside client.
QStringList writeRegister(quint16 port, int address, const QString &value)
{
    return runModbusClient({QStringLiteral("write"), QStringLiteral("127.0.0.1"),
                            QString::number(port), QStringLiteral("1"), QString::number(address),
                            value});
}

} // namespace

class TestMainWindowModbusControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Every test: the demo configuration, and the module switched on to
    // listen on a port of its own.
    void init()
    {
        db = std::make_unique<ConfigFixture>(dbPath);
        const QString error = DemoReplay::createDatabase(*db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        port = freeTcpPort();
        storeSettings();
        QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
    }

    void cleanup()
    {
        QFile::remove(settingsFilePath());
        db.reset();
    }

    void clientWriteStartsAndStopsReplay()
    {
        ScriptedPrompt prompt;
        ProbeWindow window(nullptr, &prompt);
        QSignalSpy started(&window, &MainWindow::acquisitionStarted);
        QSignalSpy stopped(&window, &MainWindow::acquisitionStopped);

        // Switched on by its run flag during construction.
        QVERIFY(window.toggle()->isChecked());
        // The pane writes its queued lines on its own timer.
        QTRY_VERIFY(window.pane().contains(QStringLiteral("Modbus control has been started")));
        const auto write = [this](const QString &value) { return writeRegister(port, 0, value); };

        QCOMPARE(write(QStringLiteral("1")), QStringList{"ok"});
        QCOMPARE(started.count(), 1);
        QVERIFY(window.running());
        QCOMPARE(write(QStringLiteral("1")), QStringList{"ok"});
        QCOMPARE(started.count(), 1);
        QTRY_VERIFY(window.pane().contains(QStringLiteral("Опрос уже запущен.")));

        QCOMPARE(write(QStringLiteral("0")), QStringList{"ok"});
        // Once at the stop request, once more at the teardown.
        QTRY_VERIFY_WITH_TIMEOUT(!window.running(), waitMs);
        QVERIFY(stopped.count() >= 1);
    }

    void writeBeforeCloseIsInTheLogFile()
    {
        LogFileCapture log(QStringLiteral("tst_mainwindowmodbuscontrol"));
        {
            ScriptedPrompt prompt;
            ProbeWindow window(nullptr, &prompt);
            QVERIFY(window.toggle()->isChecked());
            // Register 5 commands nothing, so closing does not ask. The
            // second write changes nothing: its line is held back.
            QCOMPARE(writeRegister(port, 5, QStringLiteral("7")), QStringList{"ok"});
            QCOMPARE(writeRegister(port, 5, QStringLiteral("7")), QStringList{"ok"});
            QVERIFY(window.close());
            // As the program ends: the log file first, then the window.
            QVERIFY(log.stop());
        }
        const QStringList written = log.lines().filter(QRegularExpression(
                QStringLiteral("\\tModbusControl\\tModbus Control: client 127\\.0\\.0\\.1:\\d+ "
                               "wrote with function 0x06 registers 5 to 5: 7$")));
        QCOMPARE(written.size(), 2);
    }

private:
    void storeSettings()
    {
        QFile::remove(settingsFilePath());
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        const QVariantMap replay = demo.settings();
        for (auto it = replay.cbegin(); it != replay.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.setValue(QStringLiteral("data_exchange/run_modbus_control"), true);
        settings.setValue(QStringLiteral("ModbusControl/addr"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("ModbusControl/port"), port);
    }

    const QString dbPath = QStringLiteral("config.sqlite");
    DemoReplay demo;
    std::unique_ptr<ConfigFixture> db;
    quint16 port = 0;
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowModbusControl)
#include "tst_mainwindowmodbuscontrol.moc"
