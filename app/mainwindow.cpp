/*
 * Builds and runs the main window. The constructor creates the settings dialog, the form, a
 * vertical splitter holding the tab widget and a message pane, the configuration editors and the
 * remembered tool tabs, then loads the saved configuration and window state.
 * ConfigurationManager's versionChanged and DeviceOptions' device signals fan out to the other
 * editors and to the title, and every part's error and log messages end in a prompt box or the
 * message pane. Tool tabs are built and destroyed on demand by toggleToolTab. Closing asks first
 * while work runs and saves the settings, and the destructor frees the parts before the shared
 * database connection.
 */
#include "app/mainwindow.h"
#include "app/metatypes.h"

#include "acquisition/dbdatasender.h"
#include "acquisition/interrogator.h"
#include "app/apppaths.h"
#include "app/logfilewriter.h"
#include "app/messagepanefeed.h"
#include "app/plainlogger.h"
#include "app/qfsdockwidget.h"
#include "app/settingsdialog.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "config/changeiptab.h"
#include "config/configprovider.h"
#include "config/configurationmanager.h"
#include "config/deviceoptions.h"
#include "config/devicetype.h"
#include "config/interchannelsconfiguration.h"
#include "config/switchesconfiguration.h"
#include "device/scpiclientwidget.h"
#include "sensors/sensorsconfigurator.h"
#include "services/alarmmodbussettingswidget.h"
#include "services/modbuscontrol.h"
#include "services/modbusserverwidget.h"
#include "views/amplitudetime.h"
#include "views/fft.h"
#include "views/graphicswindow.h"
#include "views/sensorscurrentdata.h"
#include "views/viewgraphics.h"
#include "views/viewtraces.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QSqlDatabase>

#include <utility>

// Category for this window's own qDebug-style output, kept apart from the messages shown in the
// pane.
Q_LOGGING_CATEGORY(logMainWindow, "MainWindow")

namespace {

// Key for the configuration number: the constructor loads it, and saveSettings writes back
// loadedVersion, which versionChanged keeps current.
const QString configurationNumberKey = QStringLiteral("/core/configuration_number");

// The settings file keys of the tool tabs' actions, in the order
// restoreSettings sets them.
struct TabKey
{
    // A pointer to a member of the generated form, so that one table can reach the same action in
    // any Ui_MainWindow through ui->*action.
    QAction *Ui_MainWindow::*action;
    const char *key;
};

// The order matters in three places: restoreSettings reopens tabs in its own fixed order,
// saveSettings writes entries 0–4 and then 5 and 6 by position, and toggleToolTab walks every
// entry to renumber the indices held in the actions' data.
const TabKey tabKeys[] = {
        {&Ui_MainWindow::actionSCPI, "/mainwindow/tab_scpi"},
        {&Ui_MainWindow::actionViewGraphics, "/mainwindow/tab_view_graph"},
        {&Ui_MainWindow::actionViewSpectrums, "/mainwindow/tab_view_spec"},
        {&Ui_MainWindow::actionFFT, "/mainwindow/tab_fft"},
        {&Ui_MainWindow::actionChangeIp, "/mainwindow/tab_change_ip"},
        {&Ui_MainWindow::actionModBusServer, "/mainwindow/tab_modbus_server"},
        {&Ui_MainWindow::actionAlarmModbusSettings, "/mainwindow/tab_alarm_modbus_settings"},
};

} // namespace

MainWindow::MainWindow(QWidget *parent, UserPrompt *userPrompt)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
    , prompt(userPrompt)
{
    // Makes the compiled-in images under ":/images" reachable before setUpToolBar asks for them.
    Q_INIT_RESOURCE(varnex);
    // The records cross threads queued by type name: whoever hosts the window
    // (the program, a test) gets them registered before the first connection.
    registerMetaTypes();
    // A host may pass its own prompt, for example a test answering the questions. Otherwise the
    // window owns a QtUserPrompt and every part gets this one pointer.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    // Made before the form so that connectSettingsDialog and connectActions find it. Its parent is
    // the window, so it is deleted with it.
    settingsDialog = new SettingsDialog(this);
    settingsDialog->setUserPrompt(prompt);
    ui->setupUi(this);

    SettingsFile settings;
    // Read before setUpToolBar, which adds the Ferulo toggle only when this flag is set. The
    // default "false" hides the menu action too.
    showFerulo = settings.value(QStringLiteral("/FeruloSaver/showFerulo"), QStringLiteral("false"))
                         .toBool();
    if (!showFerulo)
        ui->actionFeruloSaver->setVisible(false);

    // The settingsChanged slots are connected here, before anything else. Later connections to the
    // same signal would run after onUpdateSettings and miss the re-read run flags.
    connectSettingsDialog();
    ui->mainToolBar->setFocusPolicy(Qt::StrongFocus);
    ui->menuBar->setFocusPolicy(Qt::StrongFocus);
    ui->statusBar->setFocusPolicy(Qt::ClickFocus);
    // Builds the tool bar before the dock state is restored, so the bar exists when its saved
    // position is applied.
    setUpToolBar();
    setUpSettingsList();
    // Version 0 must match the one saveSettings passes to saveState. A state saved with another
    // version is rejected and the layout stays as built.
    restoreState(settings.value(QStringLiteral("/mainwindow/state")).toByteArray(), 0);
    restoreGeometry(settings.value(QStringLiteral("/mainwindow/geometry")).toByteArray());
    // The editors, tabs and modules below all rely on the splitter, the pane feed and the chart
    // created here.
    setUpCentralArea();
    // The editors must exist and be connected before loadConfiguration fires versionChanged;
    // otherwise they and loadedVersion would miss the first version.
    createEditors();
    connectEditors();
    placeEditors();
    connectActions();
    disableUnwiredActions();
    setUpModbusExport();

    // The editors follow the version through versionChanged; -1 when the
    // remembered one no longer exists.
    configurationManager->loadConfiguration(settings.value(configurationNumberKey, 0).toInt());
    // Needs deviceOptions, for the rate index, and the tool tab actions, so it comes after the
    // editors and connectActions.
    restoreSettings();
    // Called once by hand so the status and label match the loaded settings before any dialog save
    // repeats them.
    onChangeDbSenderInfo();
    onChangeDeviceInfo();
    checkAutostart();
    // The modules come last, in their row order.
    setUpTrackSaver();
    setUpFeruloSaver();
    setUpTraceSaver();
    setUpOperatorAlarms();
    setUpModbusControl();
    setUpAutoscan();
}

MainWindow::~MainWindow()
{
    // The modules and services stop first, while the acquisition, the provider and the connection
    // they may use still exist.
    stopModules();
    stopServices();
    // An acquisition still running (closing only asks it to stop): its
    // parts use the provider, and the sender joins its writer.
    delete std::exchange(interrogator, nullptr);
    // The interrogator being replaced, if one is still alive, goes too. Deleting a null pointer
    // does nothing.
    delete retiringInterrogator.data();
    tearDownAutoscan();
    // Released after the interrogator, which may still hand data to it.
    dbDataSender.reset();
    delete std::exchange(configProvider, nullptr);
    // The provider being replaced, if one remains.
    delete retiringProvider.data();
    // The editors' table models hold queries on the connection: they go
    // before it is removed.
    delete configurationManager;
    delete deviceOptions;
    delete interChannelsConfiguration;
    delete switchesConfiguration;
    delete sensorsConfigurator;
    // The chart's and the FFT tab's graph trees keep the connection too.
    delete amplitudeTime;
    delete fftTab;
    // The spectrum views' sensor trees too.
    removeSpectrumView();
    // The list is emptied before its windows are deleted, so findWindow sees no half-destroyed
    // window during these deletions.
    qDeleteAll(std::exchange(graphWindows, {}));
    // The export dialog's models hold the connection as well.
    delete std::exchange(feruloSaverModule.settingsDialog, nullptr);
    // Removes the connection only after every editor, view and dialog holding its queries is gone.
    closeConfigurationDatabase();
    // The form goes last: the steps above still reach actions and widgets through ui.
    delete ui;
}

QToolBar *MainWindow::toolBar() const
{
    // Lets other parts place their actions on the main tool bar.
    return ui->mainToolBar;
}

QMenu *MainWindow::submenuAction() const
{
    // The "Action" menu, for parts that add their own entries.
    return ui->menuAction;
}

void MainWindow::connectSettingsDialog()
{
    // Every save of the dialog reaches these in connection order: the
    // database-sender status, the health supervision and the export server
    // take their places between the first and the last, so that the run
    // flags are re-read after all of them.
    connect(settingsDialog, &SettingsDialog::settingsChanged, this, &MainWindow::onChangeSettings);
    // Refreshes the database sender's status from the settings just saved.
    connect(settingsDialog, &SettingsDialog::settingsChanged, this,
            &MainWindow::onChangeDbSenderInfo);
    connect(settingsDialog, &SettingsDialog::settingsChanged, this, &MainWindow::setAlarmService);
    connect(settingsDialog, &SettingsDialog::settingsChanged, this, &MainWindow::setModbusServer);
    // Last, so the autostart value and the run flags it reads reflect the complete save.
    connect(settingsDialog, &SettingsDialog::settingsChanged, this, &MainWindow::onUpdateSettings);
}

void MainWindow::setUpToolBar()
{
    ui->actionStart_Acquisition->setIcon(QIcon(QStringLiteral(":/images/start_main.png")));
    ui->actionPause_Acquisition->setIcon(QIcon(QStringLiteral(":/images/pause_main.png")));
    ui->actionStop_Acquisition->setIcon(QIcon(QStringLiteral(":/images/stop_main.png")));
    ui->actionQuit->setIcon(QIcon(QStringLiteral(":/images/exit.png")));
    ui->actionViewGraphics->setIcon(QIcon(QStringLiteral(":/images/graphic.png")));
    ui->actionViewSpectrums->setIcon(QIcon(QStringLiteral(":/images/spectrum.png")));
    ui->actionModBusServer->setIcon(QIcon(QStringLiteral(":/images/scan_sensors2.png")));
    ui->actionAlarmModbusSettings->setIcon(QIcon(QStringLiteral(":/images/scan_sensors2.png")));
    ui->actionFFT->setIcon(QIcon(QStringLiteral(":/images/fft2.png")));

    // Parented to the window so it outlives nothing it depends on. The picture is scaled to a
    // 42-pixel height, keeping its aspect ratio.
    auto *logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/logotype.png"))
                            .scaledToHeight(42, Qt::SmoothTransformation));
    QToolBar *bar = ui->mainToolBar;
    bar->addWidget(logo);
    bar->addSeparator();
    bar->addAction(ui->actionStart_Acquisition);
    bar->addAction(ui->actionPause_Acquisition);
    bar->addAction(ui->actionStop_Acquisition);
    bar->addSeparator();
    bar->addAction(ui->actionStartStopTracker);
    bar->addSeparator();
    bar->addAction(ui->actionStartStopOperatorAlarms);
    bar->addSeparator();
    bar->addAction(ui->actionStartStopModbusControl);
    bar->addSeparator();
    bar->addAction(ui->actionStartStopTracer);
    // The same flag that hides the Ferulo menu action keeps its toggle off the bar.
    if (showFerulo) {
        bar->addSeparator();
        bar->addAction(ui->actionStartStopFerulo);
    }
    bar->addSeparator();
    bar->addAction(ui->actionQuit);
}

void MainWindow::setUpSettingsList()
{
    // The three rows match the stacked pages by position: row 0 is the first page, and so on.
    ui->listSettings->addItems({tr("Configurations"), tr("Device"), tr("Switches")});
    connect(ui->listSettings, &QListWidget::currentRowChanged, ui->stackSettings,
            &QStackedWidget::setCurrentIndex);
    // Fires currentRowChanged, so the stacked widget opens on its first page too.
    ui->listSettings->setCurrentRow(0);
}

void MainWindow::setUpCentralArea()
{
    // The tab widget moves into the splitter before the form's central
    // widget is replaced (and deleted).
    mainSplitter = new QSplitter(Qt::Vertical, this);
    // Adding the tab widget reparents it into the splitter, so it survives the replacement below.
    mainSplitter->addWidget(ui->tabWidget);
    setCentralWidget(mainSplitter);

    // Both go into tabs of the form's tab widget, which now lives in the splitter.
    createGraphHost();
    createValuesTable();
    // The spectrum tab stays visible but cannot be chosen.
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tabSpectrum), false);

    // Created without a parent; it gets one when the splitter adopts it below.
    plainLogger = new PlainLogger(false, QString(), true, 6, nullptr);
    mainSplitter->addWidget(plainLogger);
    // Every message for the pane goes through this feed; onLogMessage and onOutMessage only post
    // to it.
    paneFeed = new MessagePaneFeed(plainLogger, {}, this);
}

void MainWindow::createGraphHost()
{
    // The chart's messages go to the same prompt and pane as the editors' messages.
    amplitudeTime = new AmplitudeTime(false, {}, {}, this);
    connect(amplitudeTime, &AmplitudeTime::errorMessage, this, &MainWindow::onErrorMessage);
    connect(amplitudeTime, &AmplitudeTime::logMessage, this, &MainWindow::onLogMessage);
    // A window of its own inside the "Graphic" tab, so that the chart's dock
    // can float and go full screen.
    auto *host = new QMainWindow;
    // Adding the host to the tab's layout reparents it into the tab, so it is deleted with the
    // window.
    ui->tabGraphic->layout()->addWidget(host);
    host->addDockWidget(Qt::TopDockWidgetArea,
                        createTopDock(tr("Sensors Graphics"), QStringLiteral("Sensors Graphics"),
                                      amplitudeTime));
}

// Builds one top-only dock around a widget. The dock can be closed, moved and floated.
QFSDockWidget *MainWindow::createTopDock(const QString &title, const QString &name, QWidget *widget)
{
    auto *dock = new QFSDockWidget(title, this);
    // QMainWindow::saveState and restoreState find docks by their object name, so the name stays
    // untranslated and fixed.
    dock->setObjectName(name);
    dock->setAllowedAreas(Qt::TopDockWidgetArea);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                      | QDockWidget::DockWidgetFloatable);
    dock->setWidget(widget);
    return dock;
}

void MainWindow::createValuesTable()
{
    // The current sensor values table fills the "Values" tab, which holds nothing else.
    sensorsCurrentData = new SensorsCurrentData(this);
    ui->tabValues->layout()->addWidget(sensorsCurrentData);
    connect(sensorsCurrentData, &SensorsCurrentData::errorMessage, this,
            &MainWindow::onErrorMessage);
    connect(sensorsCurrentData, &SensorsCurrentData::logMessage, this, &MainWindow::onLogMessage);
}

void MainWindow::connectActions()
{
    // Quit closes every top-level window, so this window's closeEvent still asks and saves.
    connect(ui->actionQuit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    connect(ui->actionAbout_Qt, &QAction::triggered, qApp, &QApplication::aboutQt);
    // The dialog is non-modal; each save of it reaches the slots chained in connectSettingsDialog.
    connect(ui->actionSettings_2, &QAction::triggered, settingsDialog, &QDialog::show);
    connect(ui->actionSCPI, &QAction::triggered, this, &MainWindow::onTriggeredScpiClientTab);
    connect(ui->actionViewGraphics, &QAction::triggered, this,
            &MainWindow::onTriggeredViewGraphTab);
    connect(ui->actionFFT, &QAction::triggered, this, &MainWindow::onTriggeredFftTab);
    connect(ui->actionChangeIp, &QAction::triggered, this, &MainWindow::onTriggeredChangeIpTab);
    connect(ui->actionViewSpectrums, &QAction::triggered, this,
            &MainWindow::onTriggeredViewTraceTab);
    connect(ui->actionModBusServer, &QAction::triggered, this,
            &MainWindow::onTriggeredModBusServerTab);
    connect(ui->actionAlarmModbusSettings, &QAction::triggered, this,
            &MainWindow::onTriggeredAlarmModbusSettingsTab);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::onAbout);
    connect(ui->actionStart_Acquisition, &QAction::triggered, this,
            &MainWindow::onStartAcquisition);
    connect(ui->actionPause_Acquisition, &QAction::triggered, this,
            &MainWindow::onPauseAcquisition);
    connect(ui->actionStop_Acquisition, &QAction::triggered, this, &MainWindow::onStopAcquisition);
}

void MainWindow::disableUnwiredActions()
{
    // These stay in their menus and on the tool bar, disabled, until the
    // component behind each is wired; initModule enables a module's toggle
    // and settings action. The scheduled export's toggle stays disabled
    // while it is not offered. Its settings action follows the acquisition
    // state alone (enabled while idle), offered or not: when the export is
    // not offered it is hidden and triggers nothing.
    for (QAction *action :
         {ui->actionStop_Acquisition, ui->actionPause_Acquisition, ui->actionStartStopTracker,
          ui->actionStartStopTracer, ui->actionStartStopOperatorAlarms,
          ui->actionStartStopModbusControl, ui->actionStartStopFerulo, ui->actionTrackSaver,
          ui->actionTraceSaver, ui->actionOperatorAlarms, ui->actionModbusControl}) {
        // Each setEnabled(false) is later undone only where the matching component is wired.
        action->setEnabled(false);
    }
}

void MainWindow::createEditors()
{
    // The editors have no parent until placeEditors puts them in layouts. The destructor deletes
    // them by hand, before the database connection is removed.
    configurationManager = new ConfigurationManager(nullptr, prompt);
    deviceOptions = new DeviceOptions(nullptr, prompt);
    interChannelsConfiguration = new InterChannelsConfiguration(nullptr, prompt);
    switchesConfiguration = new SwitchesConfiguration(nullptr, prompt);
    // Gets the tool bar and the "Action" menu so it can add its own actions to them.
    sensorsConfigurator
            = new SensorsConfigurator(this, ui->mainToolBar, ui->menuAction, prompt, nullptr);
}

void MainWindow::connectEditors()
{
    connect(configurationManager, &ConfigurationManager::versionChanged, this,
            [this](int version) { loadedVersion = version; });
    connect(configurationManager, &ConfigurationManager::versionChanged, deviceOptions,
            &DeviceOptions::setVersion);
    connect(configurationManager, &ConfigurationManager::versionChanged, switchesConfiguration,
            &SwitchesConfiguration::setOptionsVersion);
    connect(configurationManager, &ConfigurationManager::versionChanged, this,
            &MainWindow::updateWinTitle);
    // A device change reaches the switch and channel editors, then the title. A rate change only
    // updates the status label, through frequencyChanged.
    connect(deviceOptions, &DeviceOptions::deviceChanged, switchesConfiguration,
            &SwitchesConfiguration::setDeviceId);
    connect(deviceOptions, &DeviceOptions::deviceTypeChanged, switchesConfiguration,
            &SwitchesConfiguration::setDeviceType);
    connect(deviceOptions, &DeviceOptions::deviceChanged, interChannelsConfiguration,
            &InterChannelsConfiguration::setDeviceId);
    connect(deviceOptions, &DeviceOptions::deviceTypeChanged, interChannelsConfiguration,
            &InterChannelsConfiguration::setDeviceType);
    connect(deviceOptions, &DeviceOptions::deviceChanged, this, &MainWindow::updateWinTitle);
    connect(deviceOptions, &DeviceOptions::deviceTypeChanged, this, &MainWindow::updateWinTitle);
    connect(deviceOptions, &DeviceOptions::deviceOptionsChanged, this, &MainWindow::updateWinTitle);
    connect(deviceOptions, &DeviceOptions::frequencyChanged, this, &MainWindow::onChangeDeviceInfo);
    // Channel edits make the device editor re-read its data.
    connect(interChannelsConfiguration, &InterChannelsConfiguration::dataChanged, deviceOptions,
            &DeviceOptions::updateData);

    connect(interChannelsConfiguration, &InterChannelsConfiguration::errorMessage, this,
            &MainWindow::onErrorMessage);
    connect(interChannelsConfiguration, &InterChannelsConfiguration::logMessage, this,
            &MainWindow::onLogMessage);
    connect(switchesConfiguration, &SwitchesConfiguration::errorMessage, this,
            &MainWindow::onErrorMessage);
    connect(switchesConfiguration, &SwitchesConfiguration::logMessage, this,
            &MainWindow::onLogMessage);
    connect(configurationManager, &ConfigurationManager::errorMessage, this,
            &MainWindow::onErrorMessage);
    connect(configurationManager, &ConfigurationManager::logMessage, this,
            &MainWindow::onLogMessage);
    connect(deviceOptions, &DeviceOptions::errorMessage, this, &MainWindow::onErrorMessage);
    connect(deviceOptions, &DeviceOptions::logMessage, this, &MainWindow::onLogMessage);
    // The sensor editor's links are kept in a method of their own.
    connectSensorsConfigurator();
}

void MainWindow::connectSensorsConfigurator()
{
    connect(configurationManager, &ConfigurationManager::versionChanged, sensorsConfigurator,
            &SensorsConfigurator::setOptionsVersion);
    // A changed configuration makes the sensor editor reload its formulas, while data changes in
    // the channel or switch editors only trigger reload.
    connect(configurationManager, &ConfigurationManager::configuratioUpdated, sensorsConfigurator,
            &SensorsConfigurator::reloadFormuls);
    connect(interChannelsConfiguration, &InterChannelsConfiguration::dataChanged,
            sensorsConfigurator, &SensorsConfigurator::reload);
    connect(switchesConfiguration, &SwitchesConfiguration::dataChanged, sensorsConfigurator,
            &SensorsConfigurator::reload);
    connect(sensorsConfigurator, &SensorsConfigurator::errorMessage, this,
            &MainWindow::onErrorMessage);
    connect(sensorsConfigurator, &SensorsConfigurator::logMessage, this, &MainWindow::onLogMessage);
}

void MainWindow::placeEditors()
{
    // Adding to these layouts reparents each editor into its form container.
    ui->widgetSystemConfiguration->layout()->addWidget(configurationManager);
    ui->widgetDeviceOptions->layout()->addWidget(deviceOptions);
    ui->widgetSwitchesConfiguration->layout()->addWidget(switchesConfiguration);
    ui->widgetSensors->layout()->addWidget(sensorsConfigurator);
    ui->widgetInterrogatorChannles->layout()->addWidget(interChannelsConfiguration);
}

void MainWindow::updateWinTitle()
{
    // Called from every version and device signal, so the title always reflects the latest name,
    // type and device address.
    const QString name = configurationManager->nameConfiguration();
    const devops device = deviceOptions->getDeviceOptions();
    setWindowTitle(composeTitle(name, device.type, device.ip));
}

QString MainWindow::composeTitle(const QString &versionName, int type, const QString &address)
{
    // Indexed by the device type value, with a null first entry that is never translated.
    static const char *const typeNames[] = {
            nullptr,
            QT_TR_NOOP("Static"),
            QT_TR_NOOP("Dynamic"),
            QT_TR_NOOP("OlderStatic"),
            QT_TR_NOOP("WaveDynamic"),
            QT_TR_NOOP("EMU_5Hz"),
            QT_TR_NOOP("EMU_5Hz_LOG"),
            QT_TR_NOOP("Modbus 1Hz"),
            QT_TR_NOOP("Modbus 100Hz"),
            QT_TR_NOOP("WebSocket"),
    };
    QString configuration = versionName;
    // Worked cases: name "A", address "B" and an in-range type give " (A, <type name>, B)". Name
    // "A" with an empty address gives " (A)". An empty name adds nothing, not even the address or
    // the type.
    if (!configuration.isEmpty()) {
        if (!address.isEmpty()) {
            // Types outside DeviceStatic to DeviceWebSocket add no type name, only the address.
            if (type >= DeviceStatic && type <= DeviceWebSocket)
                configuration += QStringLiteral(", ") + tr(typeNames[type]);
            configuration += QStringLiteral(", ") + address;
        }
        configuration = QStringLiteral(" (") + configuration + QLatin1Char(')');
    }
    configuration += tr(" Версия: Калибровка датчиков");
    // The name prefix and the version text come first; the configuration part and the suffix
    // follow.
    return tr("Varnex v") + tr("2.13.3") + configuration;
}

void MainWindow::restoreSettings()
{
    const SettingsFile settings;
    for (const TabKey &tab : tabKeys)
        (ui->*tab.action)->setChecked(settings.value(QLatin1String(tab.key), false).toBool());
    spectrumsToScreen = settings.value(QStringLiteral("/core/spectrums_to_screen"), true).toBool();
    graphsToScreen = settings.value(QStringLiteral("/core/graphs_to_screen"), true).toBool();
    dataToScreen = settings.value(QStringLiteral("/core/data_to_screen"), true).toBool();
    deviceOptions->setCurRateIndex(
            settings.value(QStringLiteral("/core/cur_dev_frequency"), 0).toInt());
    // Read now and applied last, after the tool tabs it may point at exist.
    const int currentTab = settings.value(QStringLiteral("/mainwindow/tab_current"), 0).toInt();
    // In the fixed reopening order; the saved current tab may be one of them.
    onTriggeredScpiClientTab();
    // Each call builds its tab only if its action is checked. Unchecked ones have no tab and
    // return at once.
    onTriggeredViewGraphTab();
    onTriggeredViewTraceTab();
    onTriggeredFftTab();
    onTriggeredChangeIpTab();
    onTriggeredModBusServerTab();
    onTriggeredAlarmModbusSettingsTab();
    // An index past the last tab leaves the current tab unchanged.
    ui->tabWidget->setCurrentIndex(currentTab);
}

void MainWindow::saveSettings()
{
    // Through the one save: a plain QSettings write that failed would stay
    // pending and land later over a value another program stored meanwhile.
    // A failure is logged by the save; the window closes all the same.
    writeSettingsFile(settingsFilePath(), {}, [this](QSettings &settings, bool) {
        // Version 0 pairs with the restoreState call in the constructor.
        settings.setValue(QStringLiteral("/mainwindow/state"), saveState(0));
        settings.setValue(QStringLiteral("/mainwindow/geometry"), saveGeometry());
        const auto saveTab = [&settings, this](const TabKey &tab) {
            settings.setValue(QLatin1String(tab.key), (ui->*tab.action)->isChecked());
        };
        // The file's familiar order: five tab flags, the current tab and
        // version, then the two Modbus tab flags.
        for (int i = 0; i < 5; ++i)
            saveTab(tabKeys[i]);
        // The index covers the tool tabs too. It matches on the next start only when the same tabs
        // reopen in the same order.
        settings.setValue(QStringLiteral("/mainwindow/tab_current"), ui->tabWidget->currentIndex());
        // The version loaded last, or -1 when none was found.
        settings.setValue(configurationNumberKey, loadedVersion);
        saveTab(tabKeys[5]);
        saveTab(tabKeys[6]);
        settings.setValue(QStringLiteral("/core/spectrums_to_screen"), spectrumsToScreen);
        settings.setValue(QStringLiteral("/core/graphs_to_screen"), graphsToScreen);
        settings.setValue(QStringLiteral("/core/data_to_screen"), dataToScreen);
        settings.setValue(QStringLiteral("/core/cur_dev_frequency"),
                          deviceOptions->currentRateIndex());
    });
}

void MainWindow::onUpdateSettings()
{
    const SettingsFile settings;
    // The autostart values and run flags are read only here, on each dialog save.
    autostart = settings.value(QStringLiteral("/core/autostart"), false).toBool();
    autostartTimeout = settings.value(QStringLiteral("/core/autostart_timeout"), 10000).toInt();
    runTracer = settings.value(QStringLiteral("/data_exchange/run_tracer"), false).toBool();
    runModbusServer
            = settings.value(QStringLiteral("/modbusserver/run_modbus_server"), false).toBool();
    runAlarmSender
            = settings.value(QStringLiteral("/alarm_service/run_alarm_sender"), false).toBool();
    runDatabaseSender
            = settings.value(QStringLiteral("/data_exchange/run_database_sender"), false).toBool();
}

void MainWindow::onChangeSettings() { }

void MainWindow::onErrorMessage(const QString &_msg)
{
    // Goes through the shared prompt, so a host that passes its own prompt gets these messages
    // instead of a modal box.
    prompt->warning(this, tr("Error"), _msg, QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::onLogMessage(const QString &_msg)
{
    paneFeed->post(_msg);
}

void MainWindow::showLogFileNotices(LogFileWriter *writer)
{
    // If the writer is destroyed first, the guarded pointer turns null and show finds nothing to
    // take.
    const QPointer<LogFileWriter> watched(writer);
    const auto show = [this, watched] {
        // takeNotice hands over the waiting notice; an empty string means there is none.
        const QString notice = watched ? watched->takeNotice() : QString();
        if (!notice.isEmpty())
            onLogMessage(notice);
    };
    // Queued from the writer's thread: the notice is taken in this one.
    connect(writer, &LogFileWriter::noticeWaiting, this, show);
    // Called once at once to take a notice posted before the connection existed.
    show();
}

void MainWindow::onOutMessage(const QString &_msg, int _type)
{
    // Other types print nothing, so they may not push a line out.
    if (_type >= 0 && _type <= 2)
        paneFeed->post(_msg, _type);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Without running work, or after a stop request, the window closes without asking.
    if ((acquisitionRunning || traceWorking) && !closeRequestedUnasked) {
        const QMessageBox::StandardButton answer = prompt->question(
                this, tr("Closing"),
                tr("You have running processes. You anyway want to close the application?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        // A stop request that came while the question was open ended its
        // loop without an answer: it counts as Yes.
        if (answer != QMessageBox::Yes && !closeRequestedUnasked) {
            // A No answer keeps the window open; nothing below runs, so the settings are not
            // saved.
            event->ignore();
            return;
        }
    }
    // main() ends the log file once the event loop has returned, before the
    // window and its modules are destroyed: the remote-control lines held
    // back go to the file now.
    if (modbusControlModule.module)
        modbusControlModule.module->writeHeldBackLines();
    // Stops the acquisition itself before the settings are saved.
    if (acquisitionRunning)
        onStopAcquisition();
    // Saves on every accepted close, whatever triggered it.
    saveSettings();
    event->accept();
}

void MainWindow::closeUnasked()
{
    // Set first so closeEvent skips the question, or counts an open one as Yes.
    closeRequestedUnasked = true;
    // While the close question is open this does nothing: the window is
    // already closing, and the question's answer is then taken as Yes.
    close();
}

void MainWindow::closeConfigurationDatabase()
{
    // Only once no handle of the connection is left: the window holds none
    // beyond this scope.
    {
        // The second argument does not open the connection just to look at it.
        QSqlDatabase db
                = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (db.isOpen())
            db.close();
    }
    // Run outside the block, after the local handle is gone, so Qt does not find the connection
    // still in use.
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

template<class Tab>
void MainWindow::toggleToolTab(QAction *action, Tab *&member, const QString &text,
                               const std::function<Tab *()> &create,
                               const std::function<void(Tab *)> &disconnect)
{
    // The five fixed tabs keep indices 0 to 4; tool tabs follow in the
    // order they were opened.
    constexpr int fixedTabCount = 5;
    // The action's data holds its tab's index, or -1 once the tab is removed.
    QTabWidget *tabs = ui->tabWidget;
    if (action->isChecked()) {
        // Checking a tab that already exists only switches to it.
        if (!member) {
            member = create();
            // addTab returns the new index: with the five fixed tabs and no tool tab, the first
            // tool tab gets 5.
            action->setData(tabs->addTab(member, text));
        }
        tabs->setCurrentIndex(action->data().toInt());
        return;
    }
    // Read before the removal shifts the later indices.
    const int current = tabs->currentIndex();
    // Unchecking an action whose tab was never built does nothing.
    if (!member)
        return;
    const int removed = action->data().toInt();
    tabs->removeTab(removed);
    action->setData(-1);
    // If any tool tab was current, the view goes back to the first fixed tab.
    if (current >= fixedTabCount)
        tabs->setCurrentIndex(0);
    for (const TabKey &tab : tabKeys) {
        QAction *other = ui->*tab.action;
        // Tabs after the removed one move down: with SCPI at 5 and FFT at 6, removing SCPI leaves
        // FFT's data at 5.
        if (other != action && other->data().toInt() > removed)
            other->setData(other->data().toInt() - 1);
    }
    // Drops the tab's links to the window and the acquisition before it is deleted.
    if (disconnect)
        disconnect(member);
    delete member;
    member = nullptr;
}

// The tool tabs opened from the other main-window files.
template void MainWindow::toggleToolTab<ModBusServerWidget>(
        QAction *, ModBusServerWidget *&, const QString &,
        const std::function<ModBusServerWidget *()> &,
        const std::function<void(ModBusServerWidget *)> &);
template void MainWindow::toggleToolTab<AlarmModbusSettingsWidget>(
        QAction *, AlarmModbusSettingsWidget *&, const QString &,
        const std::function<AlarmModbusSettingsWidget *()> &,
        const std::function<void(AlarmModbusSettingsWidget *)> &);

void MainWindow::onTriggeredScpiClientTab()
{
    // No disconnect step: the tab only holds a pointer to the device editor.
    toggleToolTab<ScpiClientWidget>(ui->actionSCPI, scpiClientTab, tr("SCPI Client"), [this] {
        auto *tab = new ScpiClientWidget(this);
        // The tab gets the device editor directly, so it reads the current device settings.
        tab->deviceOptions = deviceOptions;
        return tab;
    });
}

// Opened during an acquisition, the tab is fed from it at once, as a start
// feeds an open tab; without one it only shows what it buffered and keeps
// its settings until the next start.
void MainWindow::onTriggeredFftTab()
{
    toggleToolTab<Fft>(
            ui->actionFFT, fftTab, tr("FFT"),
            [this] {
                auto *tab = new Fft(this, prompt);
                if (interrogator) {
                    // The rate is set only when it is positive; otherwise the tab keeps its own
                    // setting.
                    const int hz = rateHz(deviceOptions->getDeviceOptions());
                    if (hz > 0)
                        tab->setFrequency(hz);
                    // Connected only when an acquisition exists. Otherwise the acquisition start
                    // is expected to feed the tab.
                    connect(interrogator, &Interrogator::valuesReceived, tab, &Fft::addValues);
                }
                connect(tab, &Fft::errorMessage, this, &MainWindow::onErrorMessage);
                connect(tab, &Fft::logMessage, this, &MainWindow::onLogMessage);
                return tab;
            },
            [this](Fft *tab) {
                if (interrogator)
                    disconnect(interrogator, &Interrogator::valuesReceived, tab, &Fft::addValues);
                // Removes every link from the tab to the window, both message signals.
                disconnect(tab, nullptr, this, nullptr);
            });
}

void MainWindow::onTriggeredChangeIpTab()
{
    toggleToolTab<ChangeIpTab>(ui->actionChangeIp, changeIpTab, tr("Change IP"), [this] {
        // Starts from the current device settings and follows every later edit through the
        // connection below.
        auto *tab = new ChangeIpTab(deviceOptions->getDeviceOptions(), this, prompt);
        connect(deviceOptions, &DeviceOptions::deviceOptionsChanged, tab, &ChangeIpTab::setDevops);
        connect(tab, &ChangeIpTab::errorMessage, this, &MainWindow::onErrorMessage);
        connect(tab, &ChangeIpTab::logMessage, this, &MainWindow::onLogMessage);
        return tab;
    });
}

void MainWindow::onTriggeredViewGraphTab()
{
    toggleToolTab<ViewGraphics>(
            ui->actionViewGraphics, viewGraphicsTab, tr("Graphics View"), [this] {
                // Its messages go to the same prompt and pane as every other tab's.
                auto *tab = new ViewGraphics(this, prompt);
                connect(tab, &ViewGraphics::errorMessage, this, &MainWindow::onErrorMessage);
                connect(tab, &ViewGraphics::logMessage, this, &MainWindow::onLogMessage);
                return tab;
            });
}

void MainWindow::onTriggeredViewTraceTab()
{
    toggleToolTab<ViewTraces>(
            ui->actionViewSpectrums, viewTracesTab, tr("Spectrums View"),
            [this] {
                // Same message routing as the other tool tabs.
                auto *tab = new ViewTraces(this, prompt);
                connect(tab, &ViewTraces::errorMessage, this, &MainWindow::onErrorMessage);
                connect(tab, &ViewTraces::logMessage, this, &MainWindow::onLogMessage);
                return tab;
            },
            [this](ViewTraces *tab) {
                // Only the two message links are removed; deleting the tab drops any others.
                disconnect(tab, &ViewTraces::errorMessage, this, &MainWindow::onErrorMessage);
                disconnect(tab, &ViewTraces::logMessage, this, &MainWindow::onLogMessage);
            });
}

QMainWindow *MainWindow::findWindow(const QString &name) const
{
    // A linear search by object name. It returns null when no window has that name.
    for (QMainWindow *window : graphWindows) {
        if (window->objectName() == name)
            return window;
    }
    return nullptr;
}

void MainWindow::showZeroWindow(bool _enable, QVector<double> _zeroes, QVector<int> _checked)
{
    static const QString name = QStringLiteral("ReferenceGraphicsWindow");
    qDebug() << "show Zero window func started";
    // Returns before any lookup, so both showing and hiding need a running interrogator.
    if (!interrogator)
        return;
    auto *window = qobject_cast<GraphicsWindow *>(findWindow(name));
    if (!_enable) {
        if (window) {
            // A hidden window is cut off from the data; the branch below reconnects it when it is
            // shown again.
            disconnect(interrogator, nullptr, window, nullptr);
            window->hide();
        }
        return;
    }
    if (window) {
        // New reference values go to an existing window whether it is shown or hidden.
        window->setZeroValues(_zeroes, _checked);
        // A shown window is fed already.
        if (window->isHidden()) {
            // Connecting only while hidden keeps a shown window from getting each value twice.
            connect(interrogator, &Interrogator::valuesReceived, window,
                    &GraphicsWindow::addValuesRated);
        }
        window->show();
        return;
    }
    // No parent: a top-level window of its own; the destructor deletes it.
    window = new GraphicsWindow(GraphicsWindow::ZeroReference);
    window->setObjectName(name);
    window->setZeroValues(_zeroes, _checked);
    window->setWindowTitle(tr("Relative Data"));
    // Closing the window by hand disconnects and hides it, but keeps it for reuse. The direct
    // connection runs this at once, while the window emits closed.
    connect(
            window, &GraphicsWindow::closed, window, [this] { showZeroWindow(false, {}, {}); },
            Qt::DirectConnection);
    connect(window, &GraphicsWindow::errorMessage, this, &MainWindow::onErrorMessage);
    connect(window, &GraphicsWindow::logMessage, this, &MainWindow::onLogMessage);
    connect(interrogator, &Interrogator::valuesReceived, window, &GraphicsWindow::addValuesRated);
    graphWindows.append(window);
    qDebug() << "new zero ref window created";
    window->show();
}

void MainWindow::onChangeDeviceInfo()
{
    // Made on the first call, from the constructor; later calls only change its text.
    if (!deviceInfoLabel) {
        deviceInfoLabel = new QLabel(this);
        deviceInfoLabel->setFrameShape(QFrame::Panel);
        deviceInfoLabel->setFrameShadow(QFrame::Sunken);
        ui->statusBar->addPermanentWidget(deviceInfoLabel, 0);
    }
    // Shows the rate that DeviceOptions currently holds; a frequencyChanged signal brings each
    // update.
    deviceInfoLabel->setText(tr("Частота опроса: ") + QString::number(deviceOptions->currentRate())
                             + tr(" Hz"));
}

void MainWindow::onReceivedDeviceInfo(const QByteArray &reply, const QByteArray &attachment)
{
    Q_UNUSED(attachment)
    if (!configProvider || !configProvider->isValid())
        return;
    // Cuts the bytes at the first NUL, if there is one, so padding after it never reaches the
    // text.
    const auto untilNul = [](QByteArray bytes) {
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        return bytes;
    };
    QString text;
    if (configProvider->deviceType == DeviceDynamic) {
        // The third ':'-separated part carries the identification.
        const QList<QByteArray> parts = reply.split(':');
        if (parts.size() >= 3)
            text = QString::fromLatin1(untilNul(parts.at(2))).trimmed();
    } else {
        // Skips the first five bytes of the reply.
        text = QString::fromUtf8(untilNul(reply.mid(5))); // after ":ACK:"
    }
    // Four groups of three digits, each separated by one whitespace character, for example "123
    // 456 789 012". The first match is taken.
    static const QRegularExpression serialPattern(
            QStringLiteral("([0-9]{3}\\s[0-9]{3}\\s[0-9]{3}\\s[0-9]{3})"));
    const QString serial = serialPattern.match(text).captured(1);
    if (serial.isEmpty())
        onLogMessage(tr("Can not parse device serial number"));
    else
        onLogMessage(tr("Device SN = ") + serial);
    // The start continues even if no serial number was found; only the log line differs.
    onStartAcquisition();
}

void MainWindow::onDeviceInfoAborted()
{
    // The acquisition is not started; only the warning is shown.
    prompt->warning(this, tr("Error"),
                    tr("Can not get identification string. Start Acquisition was failed."),
                    QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::onNetworkError(int code, QString text)
{
    // Only the text reaches the pane.
    Q_UNUSED(code)
    onLogMessage(text);
}
