// The scheduled export as the main window offers it: only with
// "/FeruloSaver/showFerulo", switched by its toggle, its dialog on its
// settings action, and fed by the demo acquisition.

#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "configfixture.h"
#include "modules/ferulosaver/ferulosaver.h"
#include "modules/ferulosaver/ferulosaversettingsdialog.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the acquisition

// Deletes the old file first so keys from an earlier test cannot survive; the QSettings object
// writes the values out when it is destroyed at the end of the function, before any window reads
// them.
void writeIni(const QVariantMap &values)
{
    QFile::remove(settingsFilePath());
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Exposes, by subclassing, a protected member of MainWindow and name lookups that the tests need;
// it adds no behaviour of its own.
class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    // Null unless the module was created, which notOfferedByDefault expects when
    // "FeruloSaver/showFerulo" is absent from the settings.
    FeruloSaver *ferulo() const { return feruloSaverModule.module; }
    // The result is dereferenced directly by the tests, so the name must be the object name of an
    // action the window creates.
    QAction *action(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }
    // The status-bar label whose text starts with "FERULO", or null.
    QLabel *feruloLabel() const
    {
        // Searches the status bar's labels at any depth and returns the first whose text starts
        // with "FERULO"; the label text carries the ON/OFF state.
        for (QLabel *label : statusBar()->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("FERULO")))
                return label;
        }
        return nullptr;
    }
};

} // namespace

class TestMainWindowFerulo : public QObject
{
    Q_OBJECT

private:
    // A relative path, so the fixture and the default connection both use the same file in the
    // working directory.
    const QString dbPath = QStringLiteral("config.sqlite");
    DemoReplay demo;
    std::unique_ptr<ConfigFixture> db;

    // Overlays `extra` on the demo settings before writing them, because the window reads the
    // settings while it is constructed. QVariantMap::insert replaces an existing key, so `extra`
    // wins: passing {"data_exchange/run_ferulo", false} overrides any demo value for that key.
    std::unique_ptr<ProbeWindow> makeWindow(const QVariantMap &extra, UserPrompt *prompt)
    {
        QVariantMap ini = demo.settings();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            ini.insert(it.key(), it.value());
        writeIni(ini);
        // The window removes the default connection when it goes.
        if (!ConfigFixture::openDefaultConnection(dbPath))
            return nullptr;
        // No parent, so the unique_ptr alone owns the window; it is destroyed at the end of each
        // test function, before cleanup() runs.
        return std::make_unique<ProbeWindow>(nullptr, prompt);
    }

private slots:
    void initTestCase()
    {
        // The demo replay is generated once for all test functions; an empty string means success.
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        // A fresh database for each test function, so schedule and sensor rows inserted by one
        // test do not reach the next.
        db = std::make_unique<ConfigFixture>(dbPath);
        const QString error = DemoReplay::createDatabase(*db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanup()
    {
        // The database fixture is released before the settings file goes; by then the test's
        // window has already been destroyed.
        db.reset();
        QFile::remove(settingsFilePath());
    }

    // The line edits' fade animations free themselves in the event loop.
    void cleanupTestCase() { QTest::qWait(500); }

    void notOfferedByDefault()
    {
        const auto window = makeWindow({}, nullptr);
        QVERIFY(window);
        // With only the demo settings, neither the module, its dialog nor its status label is
        // created.
        QVERIFY(!window->ferulo());
        QVERIFY(!window->findChild<FeruloSaverSettingsDialog *>());
        QVERIFY(!window->feruloLabel());
        QVERIFY(!window->action("actionFeruloSaver")->isVisible());
        // Checking the toggle without a module must still not create the label.
        window->action("actionStartStopFerulo")->setChecked(true);
        QVERIFY(!window->feruloLabel());
    }

    void toggleLabelAndDialog_data()
    {
        QTest::addColumn<bool>("runFlag");
        QTest::newRow("run flag off") << false;
        QTest::newRow("run flag on") << true;
    }

    void toggleLabelAndDialog()
    {
        // Row "run flag on" starts with the module working; row "run flag off" starts it stopped,
        // and the rest of the test flips that state.
        QFETCH(bool, runFlag);
        const auto window = makeWindow(
                {{"FeruloSaver/showFerulo", true}, {"data_exchange/run_ferulo", runFlag}}, nullptr);
        QVERIFY(window);
        QVERIFY(window->ferulo());
        QAction *toggle = window->action("actionStartStopFerulo");
        // The toggle's initial checked state mirrors "data_exchange/run_ferulo"; the label appears
        // later, hence QTRY_VERIFY on the next check.
        QCOMPARE(toggle->isChecked(), runFlag);
        QCOMPARE(window->ferulo()->status(), runFlag ? MODULE_WORKING : MODULE_STOPPED);
        QTRY_VERIFY(window->feruloLabel());
        QCOMPARE(window->feruloLabel()->text(),
                 runFlag ? QStringLiteral("FERULO: ON") : QStringLiteral("FERULO: OFF"));

        // The status changes at once (plain QCOMPARE), while the label text follows through the
        // event loop (QTRY_COMPARE). With runFlag true the state becomes STOPPED, "FERULO: OFF"
        // and the tooltip "Start Ferulo".
        toggle->setChecked(!runFlag);
        QCOMPARE(window->ferulo()->status(), runFlag ? MODULE_STOPPED : MODULE_WORKING);
        QTRY_COMPARE(window->feruloLabel()->text(),
                     runFlag ? QStringLiteral("FERULO: OFF") : QStringLiteral("FERULO: ON"));
        // The tooltip names the action the toggle will take next, not the current state.
        QCOMPARE(toggle->toolTip(),
                 runFlag ? QStringLiteral("Start Ferulo") : QStringLiteral("Stop Ferulo"));

        // The dialog exists as a child before the settings action is triggered; triggering only
        // shows it.
        auto *dialog = window->findChild<FeruloSaverSettingsDialog *>();
        QVERIFY(dialog);
        QAction *settings = window->action("actionFeruloSaver");
        QVERIFY(settings->isVisible() && settings->isEnabled());
        settings->trigger();
        QVERIFY(dialog->isVisible());
    }

    // Idle, the settings action is enabled, offered or not (then hidden);
    // an acquisition disables it until its teardown.
    void settingsActionFollowsAcquisition_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("not offered") << false;
        QTest::newRow("offered") << true;
    }

    void settingsActionFollowsAcquisition()
    {
        // Row "not offered" keeps the settings action hidden, which is why its enabled state is
        // read through ownState.
        QFETCH(bool, offered);
        ScriptedPrompt prompt;
        const auto window = makeWindow({{"FeruloSaver/showFerulo", offered}}, &prompt);
        QVERIFY(window);
        QAction *settings = window->action("actionFeruloSaver");
        QCOMPARE(settings->isVisible(), offered);
        // A hidden action reads as disabled whatever its own state; shown
        // for the moment of the reading, it tells that state.
        const auto ownState = [settings] {
            const bool visible = settings->isVisible();
            settings->setVisible(true);
            const bool enabled = settings->isEnabled();
            settings->setVisible(visible);
            return enabled;
        };
        // Idle: enabled.
        QVERIFY(ownState());

        window->action("actionStart_Acquisition")->trigger();
        // Starting is synchronous: Stop is enabled and the settings action disabled as soon as
        // trigger() returns.
        QVERIFY(window->action("actionStop_Acquisition")->isEnabled());
        QVERIFY(!ownState());
        window->action("actionStop_Acquisition")->trigger();
        // Start is re-enabled only after the asynchronous teardown, so the settings action is
        // checked only after that.
        QTRY_VERIFY_WITH_TIMEOUT(window->action("actionStart_Acquisition")->isEnabled(), waitMs);
        QVERIFY(ownState());
        QCOMPARE(settings->isVisible(), offered);
        // ScriptedPrompt records every question the window asks; none is expected in either row.
        QCOMPARE(prompt.requests().size(), 0);
    }

    // The schedule and list are read at the acquisition's start; the block
    // is written at the listed time from the acquisition's values.
    void writesBlockDuringAcquisition()
    {
        // The report directory is deleted when this object leaves scope at the end of the test.
        QTemporaryDir reports;
        ScriptedPrompt prompt;
        // The replay's measurements carry their recorded times, months old:
        // the acceptable age covers them.
        const auto window = makeWindow({{"FeruloSaver/showFerulo", true},
                                        {"data_exchange/run_ferulo", true},
                                        {"FeruloSaver/directory", reports.path()},
                                        {"FeruloSaver/acceplable_delay_sec", 999999999}},
                                       &prompt);
        QVERIFY(window);
        // A few seconds ahead: the values of those seconds are kept.
        const QDateTime due = QDateTime::currentDateTime().addSecs(4);
        const QDateTime stamp(due.date(),
                              QTime(due.time().hour(), due.time().minute(), due.time().second()));
        QVERIFY(db->exec("INSERT INTO feruloschedule (scheduletime, fk_version) VALUES (?, 1)",
                         {stamp.time().toString(QStringLiteral("HH:mm:ss"))}));
        // Sensors are listed 4 then 1; the report's names come out in that listed order, T2 then
        // T1.
        for (int sensor : {4, 1})
            QVERIFY(db->exec("INSERT INTO ferulosensors (fk_sensor, fk_version) VALUES (?, 1)",
                             {sensor}));

        // The rows are inserted before this start because the schedule and list are read only when
        // the acquisition starts.
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(!window->action("actionFeruloSaver")->isEnabled());
        // The expected file is <directory>/<year>/<month>/<year>.<month>.<day>.txt, built from the
        // stamp's own date.
        const QString day = reports.path() + stamp.toString(QStringLiteral("/yyyy/MM/yyyy.MM.dd"))
                + QStringLiteral(".txt");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(day), waitMs);
        QFile file(day);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file ends with '\n', so splitting gives the two lines plus an empty last element.
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        QCOMPARE(lines.size(), 3); // two lines and the last line end
        const QString when = stamp.toString(QStringLiteral("dd.MM.yyyy HH.mm.ss"));
        QStringList names;
        // Each line holds four tab-separated fields: field 0 is the name, field 1 the stamp, and
        // field 3 is "00" or "04". Field 2 is not checked.
        for (const QString &line : lines.mid(0, 2)) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 4);
            QCOMPARE(fields.at(1), when);
            QVERIFY2(fields.at(3) == QLatin1String("00") || fields.at(3) == QLatin1String("04"),
                     qPrintable(line));
            names << fields.at(0);
        }
        QCOMPARE(names, QStringList({"T2", "T1"}));

        window->action("actionStop_Acquisition")->trigger();
        // The settings action is enabled again only once the teardown has finished.
        QTRY_VERIFY_WITH_TIMEOUT(window->action("actionFeruloSaver")->isEnabled(), waitMs);
        QCOMPARE(prompt.requests().size(), 0);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowFerulo)
#include "tst_mainwindowferulo.moc"
