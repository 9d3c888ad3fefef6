// The sensor editor in the main window on the demo configuration: its tab,
// its actions, the start gate and editing while an acquisition runs.

#include "app/apppaths.h"
#include "app/mainwindow.h"
#include "configfixture.h"
#include "sensors/sensorsconfigurator.h"
#include "tests/app/demoreplay.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait on the replay

// Exposes the running flag, the sensor editor with its table, actions found by name, and the
// central tab widget.
class ProbeWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    bool running() const { return acquisitionRunning; }
    SensorsConfigurator *editor() const { return findChild<SensorsConfigurator *>(); }
    QTableView *table() const
    {
        return editor()->findChild<QTableView *>(QStringLiteral("tableViewSensors"));
    }
    QAction *action(const char *name) const { return findChild<QAction *>(QLatin1String(name)); }
    // The settings dialog, a child too, has a tab widget of the same name.
    QTabWidget *tabs() const
    {
        return centralWidget()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    }
};

// Runs what a tab change left to the layouts: the minimum sizes they set
// and the window geometry that follows from them.
void settleLayouts()
{
    // Delivers the pending layout requests first, then processes the resizes and geometry changes
    // they post.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// Separators are rendered as "|" so that the order of the actions, gaps included, can be compared
// as text.
QStringList toolBarTexts(QToolBar *bar)
{
    QStringList texts;
    for (QAction *action : bar->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

} // namespace

class TestMainWindowSensors : public QObject
{
    Q_OBJECT

private:
    // Returns null if the database cannot be opened; each caller checks this with QVERIFY(window).
    std::unique_ptr<ProbeWindow> makeWindow(UserPrompt *prompt)
    {
        // The window removes the default connection when it goes.
        if (!ConfigFixture::openDefaultConnection(dbPath))
            return nullptr;
        return std::make_unique<ProbeWindow>(nullptr, prompt);
    }

    const QString dbPath = QStringLiteral("config.sqlite");
    DemoReplay demo;
    std::unique_ptr<ConfigFixture> db;

private slots:
    void initTestCase()
    {
        const QString error = demo.generate();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void init()
    {
        // Each test function gets a fresh demo database and settings file, so a row changed by
        // invalidRowRefusesStart does not reach the other tests.
        db = std::make_unique<ConfigFixture>(dbPath);
        const QString error = DemoReplay::createDatabase(*db);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile::remove(settingsFilePath());
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        const QVariantMap ini = demo.settings();
        for (auto it = ini.cbegin(); it != ini.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }

    void cleanup()
    {
        db.reset();
        QFile::remove(settingsFilePath());
    }

    void cleanupTestCase() { QTest::qWait(500); }

    void tabShowsTheVersion()
    {
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        // The demo configuration has 12 sensor rows.
        QCOMPARE(window->table()->model()->rowCount(), 12);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // Selecting the sensor tab appends its actions to the toolbar; only the tail is compared,
        // because the window's own actions come first.
        window->tabs()->setCurrentWidget(window->findChild<QWidget *>("tabSensors"));
        const QStringList bar = toolBarTexts(window->toolBar());
        const QStringList ours = {"Add Sensor",
                                  "Del Sensor",
                                  "Scan Sensors",
                                  "Formuls",
                                  "Export to JSON",
                                  "Import from JSON",
                                  "Загрузить параметры",
                                  "Загрузить датчики с ОРНИК",
                                  "Записать датчики в ОРНИК",
                                  "|",
                                  "Quit"};
        QCOMPARE(bar.mid(bar.size() - ours.size()), ours);

        // On tab 0 the sensor actions are gone from the toolbar again.
        window->tabs()->setCurrentIndex(0);
        QVERIFY(!toolBarTexts(window->toolBar()).contains(QStringLiteral("Add Sensor")));
    }

    // A newcomer's window, sized for a 1280 x 800 screen (or as narrow as its
    // pages allow), visits every tab: the sensor editor with its formula
    // dock, the tool tabs and the spectrum of a running acquisition among
    // them. None makes the window wider than it was.
    void everyTabKeepsTheWidth()
    {
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        window->resize(1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settleLayouts();
        // The reference width is read after the layouts settle, so a window whose pages need more
        // than 1280 px starts at that wider width.
        const int width = window->width();

        for (const char *tool :
             {"actionSCPI", "actionViewGraphics", "actionViewSpectrums", "actionFFT",
              "actionChangeIp", "actionModBusServer", "actionAlarmModbusSettings"}) {
            QAction *open = window->action(tool);
            QVERIFY2(open, tool);
            // trigger() toggles a checkable action, so an already-open tool is left alone rather
            // than closed.
            if (!open->isChecked())
                open->trigger();
            QVERIFY2(open->isChecked(), tool);
        }
        QSignalSpy stopped(window.get(), &MainWindow::acquisitionStopped);
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(window->running());

        QTabWidget *tabs = window->tabs();
        // Each tab, including those just opened and the running acquisition's spectrum, must
        // neither ask for more width nor resize the window. A failure message names the tab and
        // its width in pixels.
        for (int tab = 0; tab < tabs->count(); ++tab) {
            const QString name = tabs->tabText(tab);
            tabs->setCurrentIndex(tab);
            QCOMPARE(tabs->currentIndex(), tab);
            settleLayouts();
            QVERIFY2(window->minimumSizeHint().width() <= width,
                     qPrintable(QStringLiteral("%1: %2 px")
                                        .arg(name)
                                        .arg(window->minimumSizeHint().width())));
            QVERIFY2(window->width() == width,
                     qPrintable(QStringLiteral("%1: %2 px").arg(name).arg(window->width())));
        }

        window->action("actionStop_Acquisition")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, waitMs);
        // After the stop, the sensor tab is selected again to check that the teardown did not
        // widen the window.
        tabs->setCurrentWidget(window->findChild<QWidget *>("tabSensors"));
        settleLayouts();
        QCOMPARE(window->width(), width);
    }

    void invalidRowRefusesStart()
    {
        // Setting top equal to bottom makes sensor 3's row invalid.
        QVERIFY(db->exec(QStringLiteral("UPDATE sensors SET top = bottom WHERE idsensor = 3")));
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy started(window.get(), &MainWindow::acquisitionStarted);
        window->action("actionStart_Acquisition")->trigger();

        // The start is refused before acquisitionStarted and with exactly one prompt.
        QCOMPARE(started.count(), 0);
        QVERIFY(!window->running());
        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().first().text,
                 QStringLiteral("В конфигурации датчиков есть ошибки. Старт опроса невозможен."));
    }

    void readOnlyWhileRunning()
    {
        ScriptedPrompt prompt;
        const auto window = makeWindow(&prompt);
        QVERIFY(window);
        QSignalSpy stopped(window.get(), &MainWindow::acquisitionStopped);
        window->action("actionStart_Acquisition")->trigger();
        QVERIFY(window->running());
        // The table cannot be edited while the acquisition runs.
        QCOMPARE(window->table()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(window->table()->model()->rowCount(), 12);

        window->action("actionStop_Acquisition")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, waitMs);
        QVERIFY(!window->running());
        // Editing by double click returns after the stop, and the rows are unchanged.
        QVERIFY(window->table()->editTriggers() & QAbstractItemView::DoubleClicked);
        QCOMPARE(window->table()->model()->rowCount(), 12);
    }
};

VARNEX_WIDGET_TEST_MAIN(TestMainWindowSensors)
#include "tst_mainwindowsensors.moc"
