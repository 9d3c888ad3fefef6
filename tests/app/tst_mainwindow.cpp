/*
 * Drives the main window through QtTest: each test writes an INI settings file, builds a
 * ProbeWindow over a fresh demo configuration database and checks its layout, title, settings
 * round trip, message pane, close question and tool tabs. init() removes the settings file and
 * reloads the demo SQL before every test, and initTestCase() generates the demo replay once for
 * the acquisition test. Windows come only from makeWindow(), which opens the default database
 * connection; the window drops that connection when its unique_ptr destroys it at the end of the
 * test's scope. The tool-tab tests share the seven-entry toolTabList, and after each step they
 * compare the tab widget, the actions' checked state and data, and the pages that exist against a
 * list of open names using toolTabMismatch().
 */
#include "app/apppaths.h"
#include "app/appsettings.h"
#include "app/logfilewriter.h"
#include "app/mainwindow.h"
#include "app/plainlogger.h"
#include "app/settingsdialog.h"
#include "config/changeiptab.h"
#include "config/configurationmanager.h"
#include "config/deviceoptions.h"
#include "configfixture.h"
#include "device/scpiclientwidget.h"
#include "services/alarmmodbussettingswidget.h"
#include "services/modbusserverwidget.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/app/settingsfilefailure.h"
#include "tests/filesizelimit.h"
#include "views/fft.h"
#include "views/sensorscurrentdata.h"
#include "views/viewgraphics.h"
#include "views/viewtraces.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

#include "modbusclientprocess.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on a server or the replay

// Title expected when the file names version 1 of the demo database; formAndStartState,
// settingsRoundTrip and failedCloseLeavesNothingPending compare the window's title to it.
const QString demoTitle
        = QStringLiteral("Varnex v2.13.3 (Demo, Static, 127.0.0.1) Версия: Калибровка датчиков");
// Title expected when no version is loaded: with no settings file, with a version number missing
// from the database, or from composeTitle with an empty name.
const QString noVersionTitle = QStringLiteral("Varnex v2.13.3 Версия: Калибровка датчиков");

// The keys in which the window saves whether each tool tab is open, in the same order as
// toolTabList; settingsRoundTrip expects every one of them to be false when no tool tab was open.
const char *const tabKeys[] = {
        "mainwindow/tab_scpi",
        "mainwindow/tab_view_graph",
        "mainwindow/tab_view_spec",
        "mainwindow/tab_fft",
        "mainwindow/tab_change_ip",
        "mainwindow/tab_modbus_server",
        "mainwindow/tab_alarm_modbus_settings",
};

// Replaces the settings file with exactly the given keys; an empty map still removes the earlier
// file.
void writeIni(const QVariantMap &values)
{
    // Without the removal, QSettings would merge the new keys into whatever an earlier test or run
    // left behind.
    QFile::remove(settingsFilePath());
    // The path from settingsFilePath() is the one the window reads at construction, so these
    // values are what the next makeWindow() sees.
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    // Keys hold their section as "section/key"; the QSettings destructor at the end of the
    // function writes them to disk before the caller builds a window.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// Object names of the tool bar's entries, "|" for a separator and "logo"
// for the logo label.
QStringList toolBarEntries(QToolBar *bar)
{
    // Separators become "|"; a widget-holding action or an action without an object name becomes
    // "logo"; every other action is listed by its object name.
    QStringList entries;
    for (QAction *action : bar->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("|");
        else if (qobject_cast<QWidgetAction *>(action) || action->objectName().isEmpty())
            entries << QStringLiteral("logo");
        else
            entries << action->objectName();
    }
    // Order follows bar->actions(), which is the order the entries appear on the bar, so a
    // comparison also checks their placement.
    return entries;
}

// Compares by visible text, for actions whose object names the test does not know, such as the
// graphs viewer's entries; separators become "|".
QStringList actionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (QAction *action : actions)
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

// Lists object names with "|" for separators; used for the "Action" menu, whose own entries all
// have names.
QStringList actionNames(const QList<QAction *> &actions)
{
    QStringList names;
    for (QAction *action : actions)
        names << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
    return names;
}

// Opens the window's state for the tests: the flags it keeps.
class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    // Each accessor reads a protected member of MainWindow, so tests can check what the window
    // read from the file without going through its user interface.
    bool autostartFlag() const { return autostart; }
    int autostartTimeoutMs() const { return autostartTimeout; }
    bool runTracerFlag() const { return runTracer; }
    bool runDatabaseSenderFlag() const { return runDatabaseSender; }
    // Sets the three run flags directly so closeConfirmation can imitate running processes without
    // starting any of them.
    void setBusy(bool acquisition, bool trace, bool track)
    {
        acquisitionRunning = acquisition;
        traceWorking = trace;
        trackWorking = track;
    }
    // Read after Start and Stop Acquisition; a stop may finish later, so the test polls it with
    // QTRY.
    bool running() const { return acquisitionRunning; }
    // The last state the value-export server reported.
    QModbusDevice::State exportState() const { return modbusServerState; }
    // The rate an acquisition start gives the FFT tab, Hz.
    int acquisitionRateHz() const
    {
        // Derived from the device page's current options, so the test can compare it with what
        // Fft::deviceRate() reports once an acquisition has started.
        return rateHz(findChild<DeviceOptions *>()->getDeviceOptions());
    }
};

// The seven tool tabs in the order the window reopens them at start.
struct ToolTab
{
    const char *name; // as the sequences of the tests write it
    // Object name of the checkable QAction that opens and closes the tab.
    const char *action;
    // Compared exactly with metaObject()->className() by toolWidget(), so only an instance of this
    // class (not of a subclass) counts as the tab's page.
    const char *widgetClass;
    // Text the tab widget must show for the page while it is open.
    const char *text;
};

// toolTabSequences builds the expected reopening order by walking this list, so it has to match
// the window's own order at start.
const ToolTab toolTabList[] = {
        {"scpi", "actionSCPI", "ScpiClientWidget", "SCPI Client"},
        {"graph", "actionViewGraphics", "ViewGraphics", "Graphics View"},
        {"trace", "actionViewSpectrums", "ViewTraces", "Spectrums View"},
        {"fft", "actionFFT", "Fft", "FFT"},
        {"ip", "actionChangeIp", "ChangeIpTab", "Change IP"},
        {"modbus", "actionModBusServer", "ModBusServerWidget", "ModBus Server"},
        {"alarm", "actionAlarmModbusSettings", "AlarmModbusSettingsWidget", "Alarm ModBus"},
};

// Linear lookup by short name; returns null for a name that is not in the table, which
// toolTabSequences reports as a bad step.
const ToolTab *toolTab(const QString &name)
{
    for (const ToolTab &tab : toolTabList) {
        if (name == QLatin1String(tab.name))
            return &tab;
    }
    return nullptr;
}

// findChildren searches every descendant, so the page counts as present wherever it sits; null
// means it has been deleted, which is how a closed tab is shown to be gone.
QWidget *toolWidget(QObject *window, const ToolTab &tab)
{
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->metaObject()->className() == QByteArray(tab.widgetClass))
            return widget;
    }
    return nullptr;
}

// The five fixed tabs, as they stand.
QWidgetList fixedTabs(QTabWidget *tabs)
{
    // Taken once before any tool tab opens, so later checks can tell if a fixed page has been
    // moved or replaced.
    QWidgetList fixed;
    // Stops early if the widget has fewer than five tabs, so the list is never longer than the
    // count.
    for (int i = 0; i < 5 && i < tabs->count(); ++i)
        fixed << tabs->widget(i);
    return fixed;
}

// Empty when the window's tool tabs stand as `open` (their names in tab
// order) says: each open tab's action checked and its data equal to the
// tab's place behind the five fixed tabs (kept as `fixed`), each closed one
// unchecked, its data -1 or never set, and its widget gone. Otherwise what
// differs.
QString toolTabMismatch(QMainWindow *window, QTabWidget *tabs, const QWidgetList &fixed,
                        const QStringList &open)
{
    // Checks the count first: with five fixed tabs and {"scpi", "ip"} open, there must be exactly
    // 7.
    if (tabs->count() != fixed.size() + open.size())
        return QStringLiteral("%1 tabs").arg(tabs->count());
    // Compares pointers, not texts, so a fixed page replaced by another with the same title still
    // counts as a mismatch.
    for (int i = 0; i < fixed.size(); ++i) {
        if (tabs->widget(i) != fixed.at(i))
            return QStringLiteral("fixed tab %1 moved").arg(i);
    }
    // Walks all seven tabs, not only the open ones, so a closed tab whose action stayed checked or
    // whose page survived is caught too.
    for (const ToolTab &tab : toolTabList) {
        auto *action = window->findChild<QAction *>(QLatin1String(tab.action));
        QWidget *widget = toolWidget(window, tab);
        // -1 means the tab is expected to be closed; otherwise its position among the open tool
        // tabs.
        const int place = open.indexOf(QLatin1String(tab.name));
        const QVariant data = action->data();
        if (place < 0) {
            // A tab that was never opened has invalid data, and a closed one has -1; any other
            // value, a checked action or a surviving page is a mismatch.
            if (action->isChecked() || widget || (data.isValid() && data.toInt() != -1))
                return QStringLiteral("%1 not closed (data %2)").arg(tab.name, data.toString());
            continue;
        }
        // The expected tab index, e.g. five fixed tabs and place 1 give 6.
        const int index = fixed.size() + place;
        // The action's data, the page's actual index and the tab text must all agree with that
        // index, since the window uses the data to find the tab it will close.
        if (!action->isChecked() || data.toInt() != index || !widget
            || tabs->indexOf(widget) != index || tabs->tabText(index) != QLatin1String(tab.text))
            return QStringLiteral("%1 at %2, data %3, expected at %4")
                    .arg(tab.name)
                    .arg(widget ? tabs->indexOf(widget) : -1)
                    .arg(data.toInt())
                    .arg(index);
    }
    // An empty string means everything matched; callers pass it straight to QVERIFY2.
    return QString();
}

} // namespace

// Each slot runs as a test in the order it is declared, with init() before it; every window lives
// in a unique_ptr scoped to its test or block, so it is destroyed there and removes the default
// connection.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Returns null if the default connection cannot be opened, and every test checks the pointer
    // before using it; a given ScriptedPrompt records the window's questions and boxes and
    // supplies scripted answers.
    std::unique_ptr<ProbeWindow> makeWindow(ScriptedPrompt *prompt = nullptr)
    {
        // The window removes the default connection when it goes.
        if (!ConfigFixture::openDefaultConnection(dbPath))
            return nullptr;
        // No parent is given, so the unique_ptr alone owns the window and decides when it is
        // destroyed.
        return std::make_unique<ProbeWindow>(nullptr, prompt);
    }

    // Looks up a descendant of any depth by object name and type; returns null if there is none.
    template<class T>
    static T *child(QObject *window, const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    // The window's own tab widget (the settings dialog has one of that name).
    static QTabWidget *tabWidget(QMainWindow *window)
    {
        // The central widget is a splitter with the tabs as widget 0; null if either cast fails.
        auto *splitter = qobject_cast<QSplitter *>(window->centralWidget());
        return splitter ? qobject_cast<QTabWidget *>(splitter->widget(0)) : nullptr;
    }

    // A relative path, so the database sits in the working directory, where init() rebuilds it for
    // each test.
    const QString dbPath = QStringLiteral("config.sqlite");
    // Generated once in initTestCase(); its settings() give toolTabsDuringAcquisition a
    // configuration that can run an acquisition.
    DemoReplay demo;

private slots:
    // generate() returns an error text, empty on success; a failure here stops the whole test case
    // before any test runs.
    void initTestCase()
    {
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // A fresh demo database for every test: some edit it.
    void init()
    {
        // With no file, each test starts from the window's defaults unless it writes its own keys.
        QFile::remove(settingsFilePath());
        ConfigFixture db(dbPath);
        QString error;
        // Loads the demo SQL into the database; the error text says why it failed.
        QVERIFY2(ConfigFixture::runSqlFile(db.connection(), ConfigFixture::demoSqlFilePath(),
                                           &error),
                 qPrintable(error));
    }

    // The settings dialogs' line edits fade their clear buttons in with
    // animations that free themselves only when the event loop runs them.
    void cleanupTestCase() { QTest::qWait(500); }

    void formAndStartState()
    {
        // Version 1 exists in the demo database, so the window loads it and shows the demo title.
        writeIni({{"core/configuration_number", 1}});
        const auto window = makeWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), demoTitle);

        QTabWidget *tabs = tabWidget(window.get());
        QVERIFY(tabs);
        QCOMPARE(tabs->objectName(), QStringLiteral("tabWidget"));
        QStringList tabTexts;
        for (int i = 0; i < tabs->count(); ++i)
            tabTexts << tabs->tabText(i);
        // The five fixed tabs; tool tabs only ever go after them.
        QCOMPARE(tabTexts, QStringList({"Settings", "Sensors", "Spectrum", "Graphic", "Table"}));
        // The Spectrum tab starts out disabled.
        QVERIFY(!tabs->isTabEnabled(2));

        // Tabs above, the six-line message pane below.
        auto *splitter = qobject_cast<QSplitter *>(window->centralWidget());
        // Vertical orientation puts widget 0 (the tabs) above widget 1 (the message pane).
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        auto *pane = qobject_cast<PlainLogger *>(splitter->widget(1));
        QVERIFY(pane);
        // Fixed mode with six lines means the pane keeps a set height rather than growing with its
        // text.
        QVERIFY(pane->isFixedMode());
        QCOMPARE(pane->lineCount(), 6);

        auto *list = child<QListWidget>(window.get(), "listSettings");
        auto *stack = child<QStackedWidget>(window.get(), "stackSettings");
        // Three settings pages in a list, each row picking the same index in the stacked widget.
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Configurations"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("Switches"));
        QCOMPARE(stack->currentIndex(), 0);
        // Walks the rows backwards from 2 so that every setCurrentRow is a real change; starting
        // at 0, the current row, would test nothing.
        for (int row : {2, 1, 0}) {
            list->setCurrentRow(row);
            QCOMPARE(stack->currentIndex(), row);
        }

        QStringList menus;
        for (QAction *action : window->menuBar()->actions())
            menus << action->text();
        // Menu titles exactly as shown, in menu bar order.
        QCOMPARE(menus, QStringList({"Action", "Вкладки", "Настройки", "Help"}));
        // The "Action" menu's order, with "|" for each separator.
        QCOMPARE(actionNames(window->submenuAction()->actions()),
                 QStringList({"actionStart_Acquisition", "actionStop_Acquisition",
                              "actionPause_Acquisition", "|", "actionStartStopTracker", "|",
                              "actionStartStopTracer", "|", "actionStartStopOperatorAlarms", "|",
                              "actionStartStopModbusControl", "|", "actionStartStopFerulo", "|",
                              "actionQuit"}));

        // Idle: only Start of the three; the settings dialog and Quit work.
        QVERIFY(child<QAction>(window.get(), "actionStart_Acquisition")->isEnabled());
        // Stop and Pause stay disabled while no acquisition runs.
        for (const char *name : {"actionStop_Acquisition", "actionPause_Acquisition"})
            QVERIFY2(!child<QAction>(window.get(), name)->isEnabled(), name);
        // The FFT action is hidden in this state.
        QVERIFY(!child<QAction>(window.get(), "actionFFT")->isVisible());
        auto *dialog = window->findChild<SettingsDialog *>();
        QVERIFY(dialog);
        // The dialog already exists as a child of the window; triggering the action only has to
        // show it.
        child<QAction>(window.get(), "actionSettings_2")->trigger();
        QVERIFY(dialog->isVisible());
        QCOMPARE(child<QAction>(window.get(), "actionSettings_2")->text(),
                 QStringLiteral("Общие настройки Varnex"));
    }

    void toolBarOrder_data()
    {
        // An invalid QVariant means the key is not written at all; the string "false" and the bool
        // true cover the two other forms the file can hold.
        QTest::addColumn<QVariant>("showFerulo");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("absent") << QVariant() << QStringList();
        QTest::newRow("false") << QVariant(QStringLiteral("false")) << QStringList();
        // Only a true value adds a separator and the Ferulo start/stop action before the bar's
        // closing separator and Quit.
        QTest::newRow("true") << QVariant(true) << QStringList({"|", "actionStartStopFerulo"});
    }

    void toolBarOrder()
    {
        QFETCH(QVariant, showFerulo);
        QFETCH(QStringList, tail);
        QVariantMap ini;
        // The key is written only when the row gives a value, so the "absent" row tests the
        // window's default.
        if (showFerulo.isValid())
            ini.insert(QStringLiteral("FeruloSaver/showFerulo"), showFerulo);
        writeIni(ini);
        const auto window = makeWindow();
        QVERIFY(window);

        // The fixed part of the bar; the row's tail is inserted just before the last separator and
        // Quit.
        const QStringList expected
                = QStringList({"logo", "|", "actionStart_Acquisition", "actionPause_Acquisition",
                               "actionStop_Acquisition", "|", "actionStartStopTracker", "|",
                               "actionStartStopOperatorAlarms", "|", "actionStartStopModbusControl",
                               "|", "actionStartStopTracer"})
                + tail + QStringList({"|", "actionQuit"});
        QCOMPARE(toolBarEntries(window->toolBar()), expected);
        // The saver action is visible exactly when the tail is there, i.e. only in the "true" row.
        QCOMPARE(child<QAction>(window.get(), "actionFeruloSaver")->isVisible(), !tail.isEmpty());
        // In the menu either way; without its module it does nothing.
        QVERIFY(window->submenuAction()->actions().contains(
                child<QAction>(window.get(), "actionStartStopFerulo")));
        // Always in the menu, but enabled only when the setting turns the module on.
        QCOMPARE(child<QAction>(window.get(), "actionStartStopFerulo")->isEnabled(),
                 !tail.isEmpty());
        // Our own icons are in the program's resources.
        for (const char *name : {"actionStart_Acquisition", "actionQuit", "actionStartStopTracer",
                                 "actionSCPI", "actionFFT"})
            QVERIFY2(!child<QAction>(window.get(), name)->icon().pixmap(16).isNull(), name);
    }

    void title_data()
    {
        // Rows for the static composeTitle(name, type, address), so no window is built.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        // An empty name leaves out the whole parenthesised part, even though a type and an address
        // are given.
        QTest::newRow("no version")
                << QString() << 2 << QStringLiteral("10.0.0.5") << noVersionTitle;
        QTest::newRow("dynamic") << QStringLiteral("Cfg") << 2 << QStringLiteral("10.0.0.5")
                                 << QStringLiteral("Varnex v2.13.3 (Cfg, Dynamic, 10.0.0.5) "
                                                   "Версия: Калибровка датчиков");
        // Type 2 gives "Dynamic" and type 9 "WebSocket".
        QTest::newRow("websocket") << QStringLiteral("Cfg") << 9 << QStringLiteral("10.0.0.5")
                                   << QStringLiteral("Varnex v2.13.3 (Cfg, WebSocket, 10.0.0.5) "
                                                     "Версия: Калибровка датчиков");
        // With an empty address both the address and the type word are left out, leaving only the
        // name.
        QTest::newRow("empty address") << QStringLiteral("Cfg") << 2 << QString()
                                       << QStringLiteral("Varnex v2.13.3 (Cfg) "
                                                         "Версия: Калибровка датчиков");
        // Types 0 and 10 add no type word, but the address still shows.
        QTest::newRow("type 0") << QStringLiteral("Cfg") << 0 << QStringLiteral("10.0.0.5")
                                << QStringLiteral("Varnex v2.13.3 (Cfg, 10.0.0.5) "
                                                  "Версия: Калибровка датчиков");
        QTest::newRow("type 10") << QStringLiteral("Cfg") << 10 << QStringLiteral("10.0.0.5")
                                 << QStringLiteral("Varnex v2.13.3 (Cfg, 10.0.0.5) "
                                                   "Версия: Калибровка датчиков");
    }

    void title()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, address);
        QFETCH(QString, title);
        QCOMPARE(MainWindow::composeTitle(name, type, address), title);
    }

    // What the window reads and writes back; keys of components that are
    // not there (the rate index) go back as read.
    void settingsRoundTrip_data()
    {
        QTest::addColumn<QVariantMap>("ini");
        QTest::addColumn<int>("currentTab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QVariantMap>("saved");

        // Without a version the rate list is empty: no rate index.
        QVariantMap defaults{{"mainwindow/tab_current", 0},      {"core/configuration_number", -1},
                             {"core/spectrums_to_screen", true}, {"core/graphs_to_screen", true},
                             {"core/data_to_screen", true},      {"core/cur_dev_frequency", -1}};
        // The window saves every tool-tab key as false when none of those tabs was open.
        for (const char *key : tabKeys)
            defaults.insert(QLatin1String(key), false);
        // With no file, the window starts at tab 0 with no version and saves only defaults.
        QTest::newRow("no file") << QVariantMap() << 0 << noVersionTitle << defaults;

        // Tab 3 becomes current, two tool tabs reopen, graphs are turned off and rate index 2 is
        // requested.
        QVariantMap ini{{"mainwindow/tab_current", 3},
                        {"mainwindow/tab_scpi", true},
                        {"mainwindow/tab_alarm_modbus_settings", true},
                        {"core/configuration_number", 1},
                        {"core/graphs_to_screen", false},
                        {"core/cur_dev_frequency", 2}};
        // Every value the window read is expected back unchanged, except the rate index that is
        // replaced below.
        QVariantMap saved = defaults;
        for (auto it = ini.cbegin(); it != ini.cend(); ++it)
            saved.insert(it.key(), it.value());
        // The demo interrogator has one rate: index 2 selects entry 0.
        saved.insert(QStringLiteral("core/cur_dev_frequency"), 0);
        QTest::newRow("saved values") << ini << 3 << demoTitle << saved;

        // Version 7 does not exist in the demo database, so the window starts with no version and
        // saves -1 back, i.e. all defaults.
        QVariantMap missing{{"core/configuration_number", 7}};
        QTest::newRow("missing version") << missing << 0 << noVersionTitle << defaults;
    }

    void settingsRoundTrip()
    {
        QFETCH(QVariantMap, ini);
        QFETCH(int, currentTab);
        QFETCH(QString, title);
        QFETCH(QVariantMap, saved);
        writeIni(ini);
        const auto window = makeWindow();
        QVERIFY(window);
        // The saved current tab comes back even with tool tabs added behind it.
        QCOMPARE(tabWidget(window.get())->currentIndex(), currentTab);
        QCOMPARE(window->windowTitle(), title);

        // The window is idle, so close() asks nothing, returns true and writes the file.
        QVERIFY(window->close());
        const QSettings settings(settingsFilePath(), QSettings::IniFormat);
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            QCOMPARE(settings.value(it.key()).toString(), it.value().toString());
        // Geometry and state are saved on every close, whatever the row.
        QVERIFY(!settings.value(QStringLiteral("mainwindow/geometry")).toByteArray().isEmpty());
        QVERIFY(!settings.value(QStringLiteral("mainwindow/state")).toByteArray().isEmpty());
    }

    // The window's state at close goes through the one save of the file: a
    // close whose save fails is logged and leaves nothing pending, so a
    // value another program stores afterwards stays when this program next
    // saves another key.
    void failedCloseLeavesNothingPending()
    {
        writeIni({{"core/configuration_number", 1}});
        const auto window = makeWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), demoTitle);
        {
            // The file is unwritable only inside this block; a non-empty whyNot() says the failure
            // cannot be set up here, and the test is skipped.
            SettingsFileFailure failing(QStringLiteral("read-only file"));
            if (!failing.whyNot().isEmpty())
                QSKIP(qPrintable(failing.whyNot()));
            // QTest fails the test if this critical message is not logged, so the failed save has
            // to be reported, not passed over silently.
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(QStringLiteral("cannot be written: it is "
                                                                   "read-only")));
            // The close still goes through: a failed save does not keep the window open.
            QVERIFY(window->close());
        }
        // Another program now writes the file while this one keeps running.
        QVERIFY(writeSettingsText("[core]\nconfiguration_number=2\n"));
        // A later save of an unrelated key; if the close's values were still pending, they would
        // be written now over the other program's value.
        AppSettings::instance().setValue(QStringLiteral("Other"), QStringLiteral("key"), 5);

        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        // Still 2, so the failed close did not come back to write version 1.
        QCOMPARE(settings.value(QStringLiteral("core/configuration_number")).toInt(), 2);
        QCOMPARE(settings.value(QStringLiteral("Other/key")).toInt(), 5);
        // No window state in the file shows that nothing from the failed close was written.
        QVERIFY(!settings.contains(QStringLiteral("mainwindow/state")));
    }

    // The versions editor drives the title and the version remembered for
    // the next start.
    void versionFromTheEditorPersists()
    {
        writeIni({{"core/configuration_number", 1}});
        // Kept outside the block so the number can be checked after the window is destroyed and
        // restarted.
        int created = 0;
        {
            const auto window = makeWindow();
            QVERIFY(window);
            auto *versions = window->findChild<ConfigurationManager *>();
            QVERIFY(versions);
            QSignalSpy announced(versions, &ConfigurationManager::versionChanged);
            // Called directly, like a click on the "new configuration" button.
            versions->on_pushButtonNewConfiguration_clicked();
            auto *name = child<QLineEdit>(versions, "lineEditConfigurationName");
            QVERIFY(name);
            name->setText(QStringLiteral("Cfg"));
            // The name is committed on editingFinished, which leads to a single versionChanged.
            emit name->editingFinished();
            QCOMPARE(announced.count(), 1);
            // The signal's first argument is the new version's number; it is above 1 because the
            // demo database already holds version 1.
            created = announced.first().first().toInt();
            QVERIFY(created > 1);
            // The title is built from the name with type 0 and no address, i.e. just "(Cfg)".
            const QString title = MainWindow::composeTitle(QStringLiteral("Cfg"), 0, QString());
            QCOMPARE(window->windowTitle(), title);
            QVERIFY(window->close());
        }
        const QSettings settings(settingsFilePath(), QSettings::IniFormat);
        // Closing saved the new number as the version for the next start.
        QCOMPARE(settings.value(QStringLiteral("core/configuration_number")).toInt(), created);
        const auto restarted = makeWindow();
        QVERIFY(restarted);
        // A new window loads the same version from the file and shows the same title.
        QCOMPARE(restarted->windowTitle(),
                 MainWindow::composeTitle(QStringLiteral("Cfg"), 0, QString()));
    }

    // A saved dialog reaches the window's receivers before any receiver
    // connected later, and the run flags are re-read from the file.
    void settingsChangedReachesTheWindowFirst()
    {
        const auto window = makeWindow();
        QVERIFY(window);
        // With no file, the timeout is 10000 ms and autostart is off.
        QCOMPARE(window->autostartTimeoutMs(), 10000);
        QVERIFY(!window->autostartFlag());

        // Written after the window is built, so the only way these values reach it is by rereading
        // the file when the signal comes.
        writeIni({{"core/autostart", true},
                  {"core/autostart_timeout", 2500},
                  {"data_exchange/run_tracer", true},
                  {"data_exchange/run_database_sender", true}});
        auto *dialog = window->findChild<SettingsDialog *>();
        QStringList seen;
        // This receiver is connected after the window's own; Qt calls directly connected slots in
        // connection order, so by the time it runs, the window has reread the file.
        connect(dialog, &SettingsDialog::settingsChanged, this, [&] {
            seen << QStringLiteral("%1 %2 %3 %4")
                            .arg(window->autostartFlag())
                            .arg(window->autostartTimeoutMs())
                            .arg(window->runTracerFlag())
                            .arg(window->runDatabaseSenderFlag());
        });
        emit dialog->settingsChanged();
        // One call with all new values; the bools show as 1 through arg().
        QCOMPARE(seen, QStringList({"1 2500 1 1"}));
    }

    // Log lines reach the pane once the burst they came in has been
    // received, the last 20 in order; errors go to a box only.
    void messages()
    {
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        auto *pane = window->findChild<PlainLogger *>();
        window->onLogMessage(QStringLiteral("hello"));
        // Polled because the pane shows lines only after the burst they came in; the bracketed
        // prefix comes before the text.
        QTRY_VERIFY(pane->toPlainText().endsWith(QLatin1String("] hello")));

        // Twenty-five messages: odd i through onOutMessage at level 2, even i through
        // onLogMessage, and each time a level-3 message that must never reach the pane.
        for (int i = 0; i < 25; ++i) {
            if (i % 2)
                window->onOutMessage(QStringLiteral("msg %1").arg(i), 2);
            else
                window->onLogMessage(QStringLiteral("msg %1").arg(i));
            window->onOutMessage(QStringLiteral("never shown"), 3);
        }
        // Waits for the last message, after which the whole burst has been written.
        QTRY_VERIFY(pane->toPlainText().endsWith(QLatin1String("msg 24")));
        const QStringList lines = pane->toPlainText().split(QLatin1Char('\n'));
        // Only the last 20 of the 25 remain: msg 5 to msg 24 in order.
        QCOMPARE(lines.size(), 20);
        for (int i = 0; i < 20; ++i)
            QVERIFY2(lines.at(i).endsWith(QStringLiteral("msg %1").arg(i + 5)),
                     qPrintable(lines.at(i)));
        // i = 5 came through onOutMessage and appears with no prefix, while i = 6 came through
        // onLogMessage and starts with a bracketed prefix.
        QCOMPARE(lines.at(0), QStringLiteral("msg 5"));
        QVERIFY(lines.at(1).startsWith(QLatin1Char('[')));

        const QString before = pane->toPlainText();
        // An error goes to a warning box through the prompt, titled "Error" and with the message
        // as its text.
        window->onErrorMessage(QStringLiteral("Broken"));
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("warning"));
        QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Error"));
        QCOMPARE(prompt.requests().at(0).text, QStringLiteral("Broken"));
        // Runs any queued pane update so that the comparison proves the error did not reach the
        // pane.
        QCoreApplication::processEvents();
        QCOMPARE(pane->toPlainText(), before);
    }

    // A log file the writer cannot write is told in the message pane in one
    // line, whether it failed before the window followed the writer (a
    // start on a full disk) or after.
    void logFileNoticeInThePane_data()
    {
        QTest::addColumn<bool>("fullDisk"); // else the log folder is a file
        QTest::addColumn<bool>("failsFirst");
        QTest::addColumn<QString>("reason");
        // Full disk: a zero size limit makes the first write fail before the window is following
        // the writer. The other row makes "logs" a plain file, so no log file can be created below
        // it, and the window follows first.
        QTest::newRow("full disk, before the window follows") << true << true << "File too large";
        QTest::newRow("no file can be opened, after the window follows")
                << false << false << "Not a directory";
    }

    void logFileNoticeInThePane()
    {
        QFETCH(bool, fullDisk);
        QFETCH(bool, failsFirst);
        QFETCH(QString, reason);
        const auto window = makeWindow();
        QVERIFY(window);
        auto *pane = window->findChild<PlainLogger *>();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The writer names its files below the working directory.
        QString folder = QDir::current().relativeFilePath(dir.path());
        // A regular file named "logs" stands where the writer expects a directory, which the row
        // expects to give "Not a directory".
        if (!fullDisk) {
            folder += QStringLiteral("/logs");
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        auto writer = std::make_unique<LogFileWriter>(folder + QStringLiteral("/Varnex"), 1 << 20,
                                                      QStringList());
        // Counts the notices the writer announces; one is expected after the first failed push.
        QSignalSpy told(writer.get(), &LogFileWriter::noticeWaiting);
        QThread thread;
        // Runs on every exit, including a failed QVERIFY, so the writer is aborted and its thread
        // stopped before the QThread is destroyed.
        const auto stopWriter = qScopeGuard([&] {
            if (writer)
                writer->abort();
            thread.wait(10000);
        });
        std::unique_ptr<FileSizeLimit> limit;
        // The limit holds until reset(), after the writer thread has stopped.
        if (fullDisk)
            limit = std::make_unique<FileSizeLimit>(0);
        writer->startIn(&thread);
        // The "after" row follows the writer before anything fails.
        if (!failsFirst)
            window->showLogFileNotices(writer.get());
        const auto push = [&] {
            writer->push(QDateTime::currentDateTime(), QtWarningMsg, QStringLiteral("c"),
                         QStringLiteral("lost"));
        };
        // The first push fails to write and leads to exactly one notice.
        push();
        QTRY_COMPARE(told.count(), 1);
        // The "before" row starts following only now, so the notice already waiting still has to
        // reach the pane.
        if (failsFirst)
            window->showLogFileNotices(writer.get());
        // A second failed push must not add a second line; the count below checks this.
        push();
        // The writer is stopped and its thread finished before the limit is lifted and the pane is
        // read.
        writer->abort();
        QVERIFY(thread.wait(10000));
        limit.reset();
        // The notices queued to the window are taken, then a line of its
        // own follows them.
        QCoreApplication::sendPostedEvents();
        // The writer is destroyed only after its queued notices have been delivered.
        writer.reset();
        // The marker is logged after the notices, so once it shows, every notice has already been
        // written to the pane.
        window->onLogMessage(QStringLiteral("marker"));
        QTRY_VERIFY(pane->toPlainText().endsWith(QLatin1String("] marker")));

        const QStringList notices = pane->toPlainText()
                                            .split(QLatin1Char('\n'))
                                            .filter(QStringLiteral("The log file "));
        // Exactly one notice line for the whole run, whichever row.
        QCOMPARE(notices.size(), 1);
        // The notice names the folder in native separators and gives the row's reason.
        QVERIFY2(notices.first().contains(QDir::toNativeSeparators(dir.path())),
                 qPrintable(notices.first()));
        QVERIFY2(notices.first().contains(reason), qPrintable(notices.first()));
    }

    void closeConfirmation_data()
    {
        // Three run flags set on the window, whether the close comes from a stop request, the
        // scripted answer (invalid means the box was closed without one), and the expected
        // question and close result.
        QTest::addColumn<bool>("acquisition");
        QTest::addColumn<bool>("trace");
        QTest::addColumn<bool>("track");
        QTest::addColumn<bool>("unasked"); // closed by a stop signal's request
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        // Idle, or only the track recorder busy, closes without a question.
        QTest::newRow("idle") << false << false << false << false << QVariant() << false << true;
        QTest::newRow("track recorder only")
                << false << false << true << false << QVariant() << false << true;
        // A running acquisition or trace asks; No or a closed box keeps the window open, Yes
        // closes it.
        QTest::newRow("acquisition, no") << true << false << false << false
                                         << QVariant(int(QMessageBox::No)) << true << false;
        QTest::newRow("trace, closed")
                << false << true << false << false << QVariant() << true << false;
        QTest::newRow("trace, yes") << false << true << false << false
                                    << QVariant(int(QMessageBox::Yes)) << true << true;
        // A stop request closes a busy window without asking.
        QTest::newRow("trace, stop request")
                << false << true << false << true << QVariant() << false << true;
    }

    void closeConfirmation()
    {
        QFETCH(bool, acquisition);
        QFETCH(bool, trace);
        QFETCH(bool, track);
        QFETCH(bool, unasked);
        QFETCH(QVariant, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        ScriptedPrompt prompt;
        // An answer is scripted only where the row gives one; otherwise the prompt returns as if
        // closed.
        if (answer.isValid())
            prompt.answer(answer);
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        // The flags are set directly, so nothing actually has to run.
        window->setBusy(acquisition, trace, track);

        // closeUnasked() returns nothing; the expected effect is checked through the prompt and
        // the file.
        if (unasked)
            window->closeUnasked();
        else
            QCOMPARE(window->close(), closed);
        // Exactly one question when asked, none otherwise.
        QCOMPARE(prompt.requests().size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("question"));
            QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Closing"));
            QCOMPARE(prompt.requests().at(0).text,
                     QStringLiteral("You have running processes. "
                                    "You anyway want to close the application?"));
        }
        // Refusing writes nothing.
        QCOMPARE(QFile::exists(settingsFilePath()), closed);
    }

    void quitClosesAndSaves()
    {
        const auto window = makeWindow();
        QVERIFY(window);
        // Shown and exposed first so that isVisible() afterwards really shows that Quit hid the
        // window.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        child<QAction>(window.get(), "actionQuit")->trigger();
        QVERIFY(!window->isVisible());
        // init() removed the file, so its existence shows that Quit saved the settings.
        QVERIFY(QFile::exists(settingsFilePath()));
    }

    // The window leaves the default connection removed, so that start-up's
    // connection can be made again and no handle outlives the database.
    // The device page shows the version's interrogator; its edits reach
    // the title.
    void devicePageFeedsTheTitle()
    {
        writeIni({{"core/configuration_number", 1}});
        const auto window = makeWindow();
        QVERIFY(window);
        auto *device = window->findChild<DeviceOptions *>();
        QVERIFY(device);
        // The device page sits inside the container named widgetDeviceOptions.
        QCOMPARE(device->parentWidget(), child<QWidget>(window.get(), "widgetDeviceOptions"));
        auto *address = child<QLineEdit>(device, "lineEditDeviceIp");
        // The demo version's interrogator address and model index 0.
        QCOMPARE(address->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(child<QComboBox>(device, "comboBoxModel")->currentIndex(), 0);

        address->setText(QStringLiteral("10.0.0.9"));
        // Return commits the edit; the title can change later, so it is polled.
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_COMPARE(
                window->windowTitle(),
                MainWindow::composeTitle(QStringLiteral("Demo"), 1, QStringLiteral("10.0.0.9")));
        QVERIFY(window->close());
    }

    // Tool tabs open behind the fixed ones, keep their actions' data equal
    // to their places, go when unchecked and reopen at the next start.
    void toolTabs()
    {
        writeIni({{"core/configuration_number", 1}});
        {
            const auto window = makeWindow();
            QVERIFY(window);
            QTabWidget *tabs = tabWidget(window.get());
            auto *scpi = child<QAction>(window.get(), "actionSCPI");
            auto *changeIp = child<QAction>(window.get(), "actionChangeIp");
            // Both actions are enabled once a version is loaded.
            QVERIFY(scpi->isEnabled());
            QVERIFY(changeIp->isEnabled());

            // SCPI opens at 5 and Change IP at 6; the most recently opened tab becomes current.
            scpi->trigger();
            changeIp->trigger();
            QCOMPARE(tabs->count(), 7);
            QCOMPARE(tabs->tabText(5), QStringLiteral("SCPI Client"));
            QCOMPARE(tabs->tabText(6), QStringLiteral("Change IP"));
            QCOMPARE(tabs->currentIndex(), 6);
            // Each action's data is its tab's index.
            QCOMPARE(scpi->data().toInt(), 5);
            QCOMPARE(changeIp->data().toInt(), 6);
            auto *console = window->findChild<ScpiClientWidget *>();
            QVERIFY(console);
            // The console shares the window's device page object, not a copy.
            QCOMPARE(console->deviceOptions, window->findChild<DeviceOptions *>());

            scpi->trigger(); // closes: the later tab moves down, tab 0 shows
            QCOMPARE(tabs->count(), 6);
            // Closed means -1, and Change IP's data follows its tab from 6 to 5.
            QCOMPARE(scpi->data().toInt(), -1);
            QCOMPARE(changeIp->data().toInt(), 5);
            QCOMPARE(tabs->currentIndex(), 0);
            QVERIFY(!window->findChild<ScpiClientWidget *>());

            // A reopened tab goes last: after Change IP at 5, SCPI is at 6.
            scpi->trigger();
            QCOMPARE(scpi->data().toInt(), 6);
            // SCPI is current at close, so index 5 is saved as the current tab.
            tabs->setCurrentIndex(5);
            QVERIFY(window->close());
        }
        // Reopened in the fixed order, the saved current tab selected again.
        const auto restarted = makeWindow();
        QVERIFY(restarted);
        QTabWidget *tabs = tabWidget(restarted.get());
        QCOMPARE(tabs->count(), 7);
        QCOMPARE(tabs->tabText(5), QStringLiteral("SCPI Client"));
        QCOMPARE(tabs->tabText(6), QStringLiteral("Change IP"));
        QCOMPARE(tabs->currentIndex(), 5);
        QVERIFY(restarted->findChild<ChangeIpTab *>());
    }

    // Sequences over the seven tool-tab actions. A name triggers its action
    // (a closed tab opens, an open one closes), "=name" calls its slot with
    // the check state as it is, "#N" makes tab N current. The value export
    // listens all along.
    void toolTabSequences_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("finalOrder");
        QTest::addColumn<int>("finalCurrent");

        // graph opens at 5 and scpi at 6; closing graph moves scpi to 5, and current goes to 0
        // because a tool tab was current.
        QTest::newRow("later tab moves down") << "graph scpi graph" << QStringList{"scpi"} << 0;
        QTest::newRow("then closes alone") << "graph scpi graph scpi" << QStringList() << 0;
        QTest::newRow("all seven, closed from the middle")
                << "alarm modbus ip fft trace graph scpi fft graph alarm"
                << QStringList{"modbus", "ip", "trace", "scpi"} << 0;
        QTest::newRow("all seven, closed in opening order")
                << "scpi graph trace fft ip modbus alarm scpi graph trace fft ip modbus alarm"
                << QStringList() << 0;
        // scpi 5, ip 6, trace 7, then tab 3 is selected; closing ip leaves the fixed tab 3
        // current.
        QTest::newRow("a fixed tab stays current")
                << "scpi ip trace #3 ip" << QStringList{"scpi", "trace"} << 3;
        // Tab 5 (scpi) is current; closing trace still sends current to 0, since a tool tab was
        // current.
        QTest::newRow("another tool tab current")
                << "scpi ip trace #5 trace" << QStringList{"scpi", "ip"} << 0;
        QTest::newRow("the last tab closed")
                << "fft alarm modbus modbus" << QStringList{"fft", "alarm"} << 0;
        // "=scpi" on an open tab selects it at 5; "=graph" on a closed one changes neither tabs
        // nor current.
        QTest::newRow("slot on an open tab selects it, on a closed one does nothing")
                << "scpi ip trace #1 =scpi =graph" << QStringList{"scpi", "ip", "trace"} << 5;
        // After closing and reopening scpi, then graph, the order is trace, scpi, graph, and graph
        // is current at 7.
        QTest::newRow("reopened tabs go last") << "scpi graph trace scpi scpi graph graph"
                                               << QStringList{"trace", "scpi", "graph"} << 7;
    }

    void toolTabSequences()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, finalOrder);
        QFETCH(int, finalCurrent);
        // A port free at this moment for the value-export server, which runs during every
        // sequence.
        const quint16 exportPort = freeTcpPort();
        writeIni({{"core/configuration_number", 1},
                  {"modbusserver/run_modbus_server", true},
                  {"modbusserver/port", QString::number(exportPort)}});
        {
            ScriptedPrompt prompt;
            const auto window = makeWindow(&prompt);
            QVERIFY(window);
            const auto listening = QModbusDevice::ConnectedState;
            // Waits until the export server is listening, so each opening of the ModBus tab can be
            // checked against that state.
            QTRY_COMPARE_WITH_TIMEOUT(window->exportState(), listening, waitMs);
            QTabWidget *tabs = tabWidget(window.get());
            // No tool-tab keys were written, so only the five fixed tabs exist.
            QCOMPARE(tabs->count(), 5);
            const QWidgetList fixed = fixedTabs(tabs);

            QStringList open; // names in tab order
            for (const QString &step : steps.split(QLatin1Char(' '))) {
                // By default a step leaves the current tab where it was.
                const int before = tabs->currentIndex();
                int expected = before;
                if (step.startsWith(QLatin1Char('#'))) {
                    // "#N" only selects a tab and expects exactly that index.
                    expected = step.mid(1).toInt();
                    tabs->setCurrentIndex(expected);
                } else {
                    const bool again = step.startsWith(QLatin1Char('='));
                    const QString name = again ? step.mid(1) : step;
                    const ToolTab *tab = toolTab(name);
                    QVERIFY2(tab, qPrintable(step));
                    auto *action = child<QAction>(window.get(), tab->action);
                    const int place = open.indexOf(name);
                    if (again) {
                        // Emits triggered with the current check state, without toggling it: the
                        // slot runs as if called again, which on an open tab selects it.
                        emit action->triggered(action->isChecked());
                        if (place >= 0)
                            expected = fixed.size() + place;
                    } else if (place >= 0) {
                        // Closing drops the name from the model; current goes to 0 only if a tool
                        // tab was current, and a fixed tab stays current.
                        action->trigger();
                        open.removeAt(place);
                        if (before >= fixed.size())
                            expected = 0;
                    } else {
                        action->trigger();
                        open << name;
                        // An opened tab goes last and becomes current, e.g. the third open tool
                        // tab is at 5 + 3 - 1 = 7.
                        expected = fixed.size() + open.size() - 1;
                    }
                    // Made anew at every opening, it shows the listening
                    // server at once.
                    if (name == QLatin1String("modbus") && open.contains(name)) {
                        auto *toggle = window->findChild<ModBusServerWidget *>()
                                               ->findChild<QPushButton *>(
                                                       QStringLiteral("pushButtonToggleServer"));
                        QCOMPARE(toggle->text(), QStringLiteral("Stop"));
                    }
                }
                // Checked after every step, with the step in the message, so a failure shows which
                // step broke the order.
                const QString mismatch = toolTabMismatch(window.get(), tabs, fixed, open);
                QVERIFY2(mismatch.isEmpty(), qPrintable(step + QLatin1String(": ") + mismatch));
                QVERIFY2(tabs->currentIndex() == expected,
                         qPrintable(QStringLiteral("%1: current %2, expected %3")
                                            .arg(step)
                                            .arg(tabs->currentIndex())
                                            .arg(expected)));
            }
            // Each row's final order and current tab have to agree with the model the steps built.
            QCOMPARE(open, finalOrder);
            QCOMPARE(tabs->currentIndex(), finalCurrent);
            QVERIFY(window->close());
        }

        // The next start reopens them in the fixed order.
        QStringList reopened;
        // Expected reopening: the final open set, reordered as toolTabList orders it.
        for (const ToolTab &tab : toolTabList) {
            if (finalOrder.contains(QLatin1String(tab.name)))
                reopened << QLatin1String(tab.name);
        }
        ScriptedPrompt prompt;
        const auto restarted = makeWindow(&prompt);
        QVERIFY(restarted);
        QTabWidget *tabs = tabWidget(restarted.get());
        const QWidgetList fixed = fixedTabs(tabs);
        const QString mismatch = toolTabMismatch(restarted.get(), tabs, fixed, reopened);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // An acquisition start leaves the tool tabs where they are. The FFT tab
    // gets the rate and the values whether it was open at the start or
    // opened during the acquisition; closed during it, it goes like any
    // tool tab.
    void toolTabsDuringAcquisition()
    {
        // The replay's settings make an acquisition start possible.
        writeIni(demo.settings());
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QTabWidget *tabs = tabWidget(window.get());
        const QWidgetList fixed = fixedTabs(tabs);
        auto *fftAction = child<QAction>(window.get(), "actionFFT");
        // FFT opens at 5 and SCPI at 6, which becomes current.
        fftAction->trigger();
        child<QAction>(window.get(), "actionSCPI")->trigger();
        auto *fft = window->findChild<Fft *>();
        QVERIFY(fft);
        // The FFT tab gets no rate before an acquisition has started.
        QCOMPARE(fft->deviceRate(), 0);
        const int rate = window->acquisitionRateHz();
        QVERIFY(rate > 0);

        child<QAction>(window.get(), "actionStart_Acquisition")->trigger();
        QVERIFY(window->running());
        QString mismatch = toolTabMismatch(window.get(), tabs, fixed, {"fft", "scpi"});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // Starting leaves the tabs and the current one (SCPI at 6) as they were.
        QCOMPARE(tabs->currentIndex(), 6);
        QCOMPARE(fft->deviceRate(), rate);
        // Starts the FFT page's own processing; records arrive from the replay, so it is polled.
        fft->findChild<QToolButton *>(QStringLiteral("toolButton_startstop"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!fft->records().empty(), waitMs);

        fftAction->trigger(); // closes: the console moves down, Settings shows
        mismatch = toolTabMismatch(window.get(), tabs, fixed, {"scpi"});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QCOMPARE(tabs->currentIndex(), 0);

        // Reopened during the acquisition, FFT goes last at 6 and is current.
        fftAction->trigger();
        mismatch = toolTabMismatch(window.get(), tabs, fixed, {"scpi", "fft"});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QCOMPARE(tabs->currentIndex(), 6);
        // A new Fft object: the old one was deleted at closing, so the pointer has to be looked up
        // again.
        fft = window->findChild<Fft *>();
        // The new page gets the rate too, although it was opened after the start.
        QCOMPARE(fft->deviceRate(), rate);
        fft->findChild<QToolButton *>(QStringLiteral("toolButton_startstop"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!fft->records().empty(), waitMs);

        child<QAction>(window.get(), "actionStop_Acquisition")->trigger();
        // Stopping can finish later, so the flag is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!window->running(), waitMs);
        mismatch = toolTabMismatch(window.get(), tabs, fixed, {"scpi", "fft"});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY(window->close());
    }

    // The "Table" tab holds the current-values view; the graphs viewer is a
    // tool tab whose actions join the tool bar and the "Action" menu while
    // its page is shown.
    void valueTabs()
    {
        writeIni({{"core/configuration_number", 1}});
        {
            const auto window = makeWindow();
            QVERIFY(window);
            window->show();
            QTabWidget *tabs = tabWidget(window.get());
            // Tab 4 ("Table") holds the current-values view.
            QVERIFY(qobject_cast<SensorsCurrentData *>(
                    tabs->widget(4)->findChild<SensorsCurrentData *>()));
            auto *action = child<QAction>(window.get(), "actionViewGraphics");
            QVERIFY(action->isEnabled());
            // The bar and menu without the viewer's actions, to compare against after each step.
            const QStringList plainBar = actionTexts(window->toolBar()->actions());
            const QStringList plainMenu = actionTexts(window->submenuAction()->actions());
            const QStringList viewerActions
                    = {"Clear Spectrums", "Maximum Scale", "Aspect Ratio", "Select Rect"};

            // Two rounds show that a page made anew adds its actions again and that closing
            // removes them each time.
            for (int opening = 0; opening < 2; ++opening) {
                action->trigger();
                QCOMPARE(tabs->tabText(5), QStringLiteral("Graphics View"));
                QCOMPARE(tabs->currentIndex(), 5);
                auto *viewer = window->findChild<ViewGraphics *>();
                QCOMPARE(viewer->hostKind(), int(ViewGraphics::MainWindowHost));
                // The four viewer actions and a separator go right before the bar's last entry:
                // plainBar without its last, then the four, then "|", then the last.
                QCOMPARE(actionTexts(window->toolBar()->actions()),
                         plainBar.mid(0, plainBar.size() - 1) + viewerActions
                                 + QStringList({"|", plainBar.last()}));
                // In the menu, a separator and then the four actions follow the menu's own
                // entries.
                QCOMPARE(actionTexts(window->submenuAction()->actions()),
                         plainMenu + QStringList("|") + viewerActions);
                // Another tab current: the viewer's actions leave both the bar and the menu.
                tabs->setCurrentIndex(0);
                QCOMPARE(actionTexts(window->toolBar()->actions()), plainBar);
                QCOMPARE(actionTexts(window->submenuAction()->actions()), plainMenu);
                tabs->setCurrentIndex(5);
                // Shown again: four actions plus one separator on the bar.
                QCOMPARE(window->toolBar()->actions().size(), plainBar.size() + 5);
                // Checked in the first round and unchecked in the second, so the saved value below
                // must change between rounds.
                viewer->findChild<QCheckBox *>(QStringLiteral("checkBoxMarks"))
                        ->setChecked(opening == 0);
                action->trigger(); // closes and deletes the page
                QVERIFY(!window->findChild<ViewGraphics *>());
                QCOMPARE(actionTexts(window->toolBar()->actions()), plainBar);
                QCOMPARE(actionTexts(window->submenuAction()->actions()), plainMenu);
                const QSettings settings(settingsFilePath(), QSettings::IniFormat);
                // The page saved its checkbox as it closed.
                QCOMPARE(settings.value("view_graphics/checkbox_marks").toBool(), opening == 0);
            }
            // Left open at close, so the restart below shows it at 5 again.
            action->trigger();
            QVERIFY(window->close());
        }
        const auto restarted = makeWindow();
        QVERIFY(restarted);
        QCOMPARE(tabWidget(restarted.get())->tabText(5), QStringLiteral("Graphics View"));
    }

    // The spectrum file viewer is a tool tab: made at each opening, gone at
    // each closing, its four actions on the tool bar and in the "Action"
    // menu only while it is shown.
    void spectrumViewerTab()
    {
        writeIni({{"core/configuration_number", 1}});
        const auto window = makeWindow();
        QVERIFY(window);
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTabWidget *tabs = tabWidget(window.get());
        auto *action = child<QAction>(window.get(), "actionViewSpectrums");
        QVERIFY(action->isEnabled());
        // The bar and menu before the viewer opens, to compare against after it is hidden or
        // closed.
        const QStringList bar = toolBarEntries(window->toolBar());
        const QStringList menu = actionNames(window->submenuAction()->actions());

        action->trigger();
        auto *viewer = window->findChild<ViewTraces *>();
        QVERIFY(viewer);
        QCOMPARE(tabs->count(), 6);
        QCOMPARE(tabs->tabText(5), QStringLiteral("Spectrums View"));
        QCOMPARE(tabs->currentWidget(), viewer);
        QCOMPARE(action->data().toInt(), 5);
        QStringList texts;
        for (QAction *entry : window->toolBar()->actions())
            texts << entry->text();
        const int last = texts.size() - 1;
        // The five entries before the last are the four actions and a separator, whose text is
        // empty.
        QCOMPARE(texts.mid(last - 5, 5),
                 QStringList(
                         {"Clear Spectrums", "Maximum Scale", "Aspect Ratio", "Select Rect", ""}));
        // The last entry of the bar is unchanged.
        QCOMPARE(toolBarEntries(window->toolBar()).last(), bar.last());
        const QList<QAction *> menuActions = window->submenuAction()->actions();
        QCOMPARE(menuActions.size(), menu.size() + 5);
        // The separator comes where the menu's own entries end, then the four actions.
        QVERIFY(menuActions.at(menu.size())->isSeparator());
        QCOMPARE(menuActions.last()->text(), QStringLiteral("Select Rect"));

        tabs->setCurrentIndex(0); // hidden: the actions leave
        QCOMPARE(toolBarEntries(window->toolBar()), bar);
        QCOMPARE(actionNames(window->submenuAction()->actions()), menu);
        tabs->setCurrentIndex(5);
        QCOMPARE(window->submenuAction()->actions().size(), menu.size() + 5);

        // Closing deletes the page, sets the data to -1 and restores the bar and the menu.
        action->trigger();
        QCOMPARE(tabs->count(), 5);
        QCOMPARE(action->data().toInt(), -1);
        QVERIFY(!window->findChild<ViewTraces *>());
        QCOMPARE(toolBarEntries(window->toolBar()), bar);
        QCOMPARE(actionNames(window->submenuAction()->actions()), menu);
        QVERIFY(window->close());
    }

    void destructionRemovesTheConnection()
    {
        {
            const auto window = makeWindow();
            QVERIFY(window);
            // While the window exists, the default connection exists too.
            QVERIFY(QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
        }
        // Destroying the window at the end of the block removed the connection.
        QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    }
};

// The moc include below is needed because TestMainWindow declares Q_OBJECT inside this .cpp file.
VARNEX_WIDGET_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
