// The trace recorder in the main window: its toggle, status label and
// remote switch on the replayed demo acquisition.

#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "configfixture.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"
#include "views/spectrumfilereader.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the replayed chain

// Finds the label by prefix, because its text flips between "TRACER: OFF" and "TRACER: ON".
// Returns the first status bar label that starts with the prefix, or nullptr when none does.
QLabel *statusLabel(MainWindow &window, const QString &prefix)
{
    for (QLabel *label : window.statusBar()->findChildren<QLabel *>()) {
        if (label->text().startsWith(prefix))
            return label;
    }
    return nullptr;
}

// Counts only files matching spectrum_*.csv, so other files in the directory do not affect the
// counts below.
int fileCount(const QString &directory)
{
    return QDir(directory).entryList({QStringLiteral("spectrum_*.csv")}, QDir::Files).size();
}

} // namespace

class TestMainWindowTraceSaver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The demo is generated once for the whole case; each test reuses its settings and builds
        // its own database.
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Processes pending events for half a second after the last test, before the case ends.
    void cleanupTestCase() { QTest::qWait(500); }

    void toggleStartsAndStopsFiles()
    {
        QTemporaryDir traces;
        // The settings start from nothing but the demo's values and the trace directory.
        QFile::remove(settingsFilePath());
        {
            // Scoped so that the QSettings object is destroyed, writing its values to the file,
            // before the window reads them.
            QSettings settings(settingsFilePath(), QSettings::IniFormat);
            QVariantMap ini = demo.settings();
            ini.insert(QStringLiteral("TraceSaver/directory"), traces.path());
            for (auto it = ini.cbegin(); it != ini.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }
        ConfigFixture db(QStringLiteral("config.sqlite"));
        const QString error = DemoReplay::createDatabase(db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(ConfigFixture::openDefaultConnection(QStringLiteral("config.sqlite")));
        ScriptedPrompt prompt;
        MainWindow window(nullptr, &prompt);
        const auto action = [&window](const char *name) {
            return window.findChild<QAction *>(QLatin1String(name));
        };
        QAction *startStopTracer = action("actionStartStopTracer");
        QAction *startAcquisition = action("actionStart_Acquisition");
        QAction *stopAcquisition = action("actionStop_Acquisition");
        QVERIFY(startStopTracer && startAcquisition && stopAcquisition);
        QLabel *label = statusLabel(window, QStringLiteral("TRACER"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("TRACER: OFF"));
        QVERIFY(!startStopTracer->isChecked());

        startAcquisition->trigger();
        // Four replay periods with the tracer off, which must leave the directory empty.
        QTest::qWait(4 * DemoReplay::periodMs);
        QCOMPARE(fileCount(traces.path()), 0); // off: nothing recorded

        startStopTracer->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("TRACER: ON"), waitMs);
        QCOMPARE(startStopTracer->toolTip(), QStringLiteral("Stop tracer"));
        // Three or more files show that recording goes on after the label turns on, not just a
        // single write.
        QTRY_VERIFY_WITH_TIMEOUT(fileCount(traces.path()) >= 3, waitMs);

        // A remote stop goes through the same toggle; a second one only says so.
        window.onModbusControlToggleSpectrumWriting(0);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("TRACER: OFF"), waitMs);
        QVERIFY(!startStopTracer->isChecked());
        // Spectra queued before the stop may still land during this wait, so the count is taken
        // only afterwards.
        QTest::qWait(4 * DemoReplay::periodMs); // what was queued is written
        const int written = fileCount(traces.path());
        QTest::qWait(6 * DemoReplay::periodMs);
        // Six more periods with no new file show that writing has stopped.
        QCOMPARE(fileCount(traces.path()), written);
        // A second remote stop with 0, on a tracer that is already stopped, leaves the toggle
        // unchecked.
        window.onModbusControlToggleSpectrumWriting(0);
        QVERIFY(!startStopTracer->isChecked());

        // The files reopen in the viewer, one spectrum per demo channel.
        const QStringList files
                = QDir(traces.path()).entryList({QStringLiteral("spectrum_*.csv")}, QDir::Files);
        // Reads back the first recorded file; its status must be Ok, with at least one spectrum
        // that holds points.
        const SpectrumFileContent content = readCsvSpectra(traces.filePath(files.first()));
        QCOMPARE(content.status, SpectrumFileContent::Ok);
        QVERIFY(!content.spectra.isEmpty());
        QVERIFY(content.spectra.first().points->size() > 0);

        stopAcquisition->trigger();
        // The start action becoming enabled again marks that the acquisition has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(startAcquisition->isEnabled(), waitMs);
        QCOMPARE(prompt.requests().size(), 0);
    }

private:
    DemoReplay demo;
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowTraceSaver)
#include "tst_mainwindowtracesaver.moc"
