// A binary 5 Hz acquisition started and stopped from the main window, on the
// UDP emulator.
#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "configfixture.h"
#include "device/tarskcommands.h"
#include "tests/app/scriptedprompt.h"
#include "tests/peers/tarskemulator.h"
#include "tests/widgettestmain.h"
#include "views/powerwavelength.h"

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

namespace {
// Upper bound of each polling wait on the emulator; the QTRY macros retry until it runs out.
constexpr int waitMs = 20000;
} // namespace

class TestMainWindowTarsk : public QObject
{
    Q_OBJECT

private slots:
    // Removes the settings file after each row, so the configuration number written by one row
    // does not carry into the next.
    void cleanup() { QFile::remove(settingsFilePath()); }

    void acquisitionOnEmulator_data()
    {
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("stored"); // the device's active channel list
        QTest::addColumn<QVector<int>>("sent"); // what the start command carries
        QTest::addColumn<double>("power"); // first point of device channel 1

        // The stored list "12" is sent as its digits in order, padded with zeros to the four
        // channels: {1, 2, 0, 0}.
        QTest::newRow("EMU_5Hz, two of four listed") << "EMU_5Hz"
                                                     << "12" << QVector<int>{1, 2, 0, 0} << 2000.0;
        // Of the five stored digits, the expected start command keeps only the first four, {3, 2,
        // 1, 0}, one per channel.
        QTest::newRow("EMU_5Hz_LOG, five of four listed")
                << "EMU_5Hz_LOG"
                << "32103" << QVector<int>{3, 2, 1, 0}
                << -4.0; // the sample 2000 as -2000 * 2 / 1000
    }

    void acquisitionOnEmulator()
    {
        QFETCH(QString, typeName);
        QFETCH(QString, stored);
        QFETCH(QVector<int>, sent);

        // The emulator is given this second UDP port. Every datagram it receives must come from
        // this port, so the window has to send its commands from the port stored as the device's
        // second one.
        const quint16 aux = TarskEmulator::freeUdpPort();
        TarskEmulator device(aux);
        QVERIFY2(device.start(), qPrintable(device.errorString()));

        const QString dbPath = QStringLiteral("config.sqlite");
        auto db = std::make_unique<ConfigFixture>(dbPath);
        const int version = db->addVersion();
        const int deviceId = db->addDevice(version, typeName, 4, "127.0.0.1", device.port(), aux);
        QVERIFY(db->exec(QStringLiteral("UPDATE devices SET tarsk_active_channels = ? "
                                        "WHERE iddevice = ?"),
                         {stored, deviceId}));
        // One linear sensor, 1529 to 1531, sits on the device's second integer channel. That is
        // the channel whose first point the row's power column checks.
        db->addLinearSensors(version, {{"A", db->intChannelIds(deviceId).at(1), 1529.0, 1531.0}});
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        // Points the window at the version just created, so it loads the configuration that holds
        // this device.
        QSettings(settingsFilePath(), QSettings::IniFormat)
                .setValue(QStringLiteral("core/configuration_number"), version);

        QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
        ScriptedPrompt prompt;
        MainWindow window(nullptr, &prompt);
        QSignalSpy stopped(&window, &MainWindow::acquisitionStopped);
        window.findChild<QAction *>(QStringLiteral("actionStart_Acquisition"))->trigger();

        // Stop, gain set, gain read, then the reader's start: every sweep
        // reaches the curve view with one spectrum per device channel.
        auto *view = window.findChild<PowerWavelength *>();
        QVERIFY(view);
        // Four spectra in the view show that a sweep has arrived, so the first point is checked
        // only after that.
        QTRY_COMPARE_WITH_TIMEOUT(view->getChannels().size(), 4, waitMs);
        QTEST(view->getChannels().at(1).points->at(0)->value, "power");

        window.findChild<QAction *>(QStringLiteral("actionStop_Acquisition"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, waitMs);
        // Neither start nor stop may raise a prompt, so any error dialog fails the row.
        QCOMPARE(prompt.requests().size(), 0);

        QList<QByteArray> commands;
        for (const TarskEmulator::Datagram &datagram : device.received()) {
            // Each command must leave from the aux port, checked datagram by datagram.
            QCOMPARE(datagram.sourcePort, aux);
            commands.append(datagram.bytes);
        }
        // The whole exchange, in order: the four start commands, then one stop from the stop
        // action. An extra or reordered command fails the comparison.
        QCOMPARE(
                commands,
                QList<QByteArray>({TarskCommands::stopAcquisition(), TarskCommands::gainSet(),
                                   TarskCommands::gainRead(), TarskCommands::startAcquisition(sent),
                                   TarskCommands::stopAcquisition()}));
    }
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowTarsk)
#include "tst_mainwindowtarsk.moc"
