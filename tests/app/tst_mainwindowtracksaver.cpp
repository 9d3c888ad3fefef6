// The track recorder in the main window: its toggle, status label and the
// remote switch of a real Modbus client, on the replayed demo acquisition.

#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "configfixture.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/app/windowlookup.h"

#include "modbusclientprocess.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the replayed chain
constexpr int dataWritingRegister = 2; // the remote-control register of this recorder

class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    bool recording() const { return trackWorking; }
    QString pane() const { return paneText(*this); }
    QAction *action(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }
};

QStringList trackFiles(const QString &directory)
{
    const QStringList pattern{QStringLiteral("track_from_*.csv")};
    return QDir(directory).entryList(pattern, QDir::Files, QDir::Name);
}

// Rows (lines after the header) of every track file in the directory.
int trackRows(const QString &directory)
{
    int rows = 0;
    for (const QString &name : trackFiles(directory)) {
        QFile file(QDir(directory).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            rows += qMax(0, file.readAll().count('\n') - 1);
    }
    return rows;
}

} // namespace

class TestMainWindowTrackSaver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerMetaTypes(); // as the program's start does
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase() { QTest::qWait(500); }

    void toggleAndRemoteClientRecordTracks()
    {
        QTemporaryDir tracks;
        const QString host = QStringLiteral("127.0.0.1");
        const quint16 port = freeTcpPort();
        demo.writeSettingsFile({{QStringLiteral("TrackSaver/directory"), tracks.path()},
                                {QStringLiteral("data_exchange/run_modbus_control"), true},
                                {QStringLiteral("ModbusControl/addr"), host},
                                {QStringLiteral("ModbusControl/port"), port}});
        ConfigFixture db(QStringLiteral("config.sqlite"));
        const QString error = DemoReplay::createDatabase(db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("config.sqlite")));
        ScriptedPrompt prompt;
        ProbeWindow window(nullptr, &prompt);
        QAction *tracker = window.action("actionStartStopTracker");
        QAction *startAcquisition = window.action("actionStart_Acquisition");
        QLabel *label = statusLabel(window, QStringLiteral("TRACKER"));
        QVERIFY(tracker && startAcquisition && label);
        QCOMPARE(label->text(), QStringLiteral("TRACKER: OFF"));
        QVERIFY(!tracker->isChecked());

        startAcquisition->trigger();
        QTest::qWait(4 * DemoReplay::periodMs);
        QCOMPARE(trackFiles(tracks.path()).size(), 0); // off: nothing recorded

        tracker->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("TRACKER: ON"), waitMs);
        QCOMPARE(tracker->toolTip(), QStringLiteral("Stop tracker"));
        QVERIFY(window.recording());
        QTRY_VERIFY_WITH_TIMEOUT(trackRows(tracks.path()) >= 3, waitMs);

        // A client's write of 0 stops it through the same toggle; a second
        // one only says so; 1 starts it again, into a new file.
        const auto write = [host, port](int value) {
            return runModbusClient({QStringLiteral("write"), host, QString::number(port),
                                    QStringLiteral("1"), QString::number(dataWritingRegister),
                                    QString::number(value)});
        };
        QCOMPARE(write(0), QStringList{"ok"});
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("TRACKER: OFF"), waitMs);
        QVERIFY(!tracker->isChecked());
        QVERIFY(!window.recording());
        QCOMPARE(tracker->toolTip(), QStringLiteral("Start tracker"));
        QCOMPARE(write(0), QStringList{"ok"});
        QTRY_VERIFY_WITH_TIMEOUT(
                window.pane().contains(QStringLiteral("Запись данных датчиков не запущена.")),
                waitMs);
        QVERIFY(window.pane().contains(QStringLiteral("Track saver has been stoped")));
        // The stop closed the file after its last row: nothing more comes.
        QTest::qWait(4 * DemoReplay::periodMs);
        const int rows = trackRows(tracks.path());
        QTest::qWait(6 * DemoReplay::periodMs);
        QCOMPARE(trackRows(tracks.path()), rows);

        QCOMPARE(write(1), QStringList{"ok"});
        QTRY_VERIFY_WITH_TIMEOUT(tracker->isChecked(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(trackFiles(tracks.path()).size() == 2, waitMs);

        // A track file of the demo sensors: the header names them, every
        // row has a time and three numbers per sensor.
        QFile file(QDir(tracks.path()).filePath(trackFiles(tracks.path()).first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.first().startsWith("Time;T1 (s/n=DT-0001, CH"));
        const int columns = lines.first().count(';') + 1;
        QCOMPARE((columns - 1) % 3, 0);
        QCOMPARE(lines.at(1).count(';') + 1, columns);

        window.action("actionStop_Acquisition")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(startAcquisition->isEnabled(), waitMs);
        QCOMPARE(prompt.requests().size(), 0);
    }

private:
    DemoReplay demo;
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowTrackSaver)
#include "tst_mainwindowtracksaver.moc"
