#pragma once

#include "app/sensordef.h"
#include "app/varnmodule.h"
#include "config/devicetype.h"
#include "finders/searchparams.h"
#include "services/sensorsuperviser.h"
#include "services/varsrepresentation.h"

#include <QLoggingCategory>
#include <QMainWindow>
#include <QModbusDevice>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

class AlarmControl;
class AlarmModbusServer;
class AlarmModbusSettingsWidget;
class AlarmView;
class AmplitudeTime;
class DbConfigProvider;
class ModBusServer;
class ModBusServerWidget;
class ChangeIpTab;
class ConfigProvider;
class TraceSaver;
class DbDataSender;
class DeviceBuilder;
class DynamicPowerWavelength;
class Interrogator;
class InterrogatorScanner;
class PowerWavelength;
class QFSDockWidget;
struct devops;
class Fft;
class FeruloSaver;
class SensorsCurrentData;
class ViewGraphics;
class ConfigurationManager;
class DeviceOptions;
class InterChannelsConfiguration;
class LogFileWriter;
class ModbusControl;
class OperatorAlarms;
class MessagePaneFeed;
class PlainLogger;
class QAction;
class QCloseEvent;
class QDialog;
class QLabel;
class QMenu;
class QSplitter;
class QThread;
class QToolBar;
class ScpiClientWidget;
class SensorsConfigurator;
class SettingsDialog;
class SwitchesConfiguration;
class TrackSaver;
class Ui_MainWindow;
class UserPrompt;
class ViewTraces;

Q_DECLARE_LOGGING_CATEGORY(logMainWindow)

// The program's only top-level window and its composition root: builds the
// form, creates the long-lived components, wires them, keeps its own part of
// "varnex.ini" and stops the worker threads in a fixed order when destroyed.
// GUI thread only. Every box and modal dialog it shows goes through its
// UserPrompt, so tests answer them.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The five optional modules, in their set-up order.
    enum class ModuleRow { TrackSaver, FeruloSaver, TraceSaver, OperatorAlarms, ModbusControl };

    using StatusSlot = void (MainWindow::*)(MODULE_STATUS);

    // What initModule needs to set up one module.
    struct ModuleInitData
    {
        StatusSlot statusSlot = nullptr; // receives the module's statusChanged
        QString startText; // tool tip of the toggle while unchecked
        QString stopText; // tool tip of the toggle while checked
        QAction *toggleAction = nullptr; // switches the module on and off
        QAction *settingsAction = nullptr; // shows the module's settings dialog
        QString statusText; // first text of the status label
        bool runFlag = false; // switch the module on at start-up
    };

    // What initModule made for one module. The module has no parent: the
    // window's destructor stops its thread and deletes it; the thread,
    // dialog and label are the window's children.
    template<class Module>
    struct ModuleDescriptor
    {
        QThread *thread = nullptr; // null for a module in the GUI thread
        Module *module = nullptr;
        QDialog *settingsDialog = nullptr;
        QLabel *statusLabel = nullptr;
        std::function<void(bool)> updateToolTip; // tool tip for the toggle's checked state
        std::function<void()> start; // checks the toggle when the run flag is set
    };

    // How long the destructor waits for a module thread after abort(), and
    // again after terminating one that did not end.
    static constexpr unsigned long moduleStopWaitMs = 2000;

    // `prompt` stays the caller's; without one the window asks the operator
    // through real message boxes.
    explicit MainWindow(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~MainWindow() override;

    Ui_MainWindow *getUi() const { return ui; }
    QToolBar *toolBar() const;
    QMenu *submenuAction() const; // the "Action" menu
    UserPrompt *userPrompt() const { return prompt; }

    void restoreSettings();
    void saveSettings();
    // Closes the window as the operator's close does, but without asking
    // first: a stop request of the system (SIGTERM, SIGINT) is the answer,
    // and it also answers a close question that is open.
    void closeUnasked();
    // Shows in the message pane the writer's notices about a log file it
    // cannot write: the one waiting already and each one after. The writer
    // may go before the window.
    void showLogFileNotices(LogFileWriter *writer);

    // The title for a version name and its interrogator record; an empty
    // name means no version is loaded. Device types outside 1 to 9 add no
    // type name.
    static QString composeTitle(const QString &versionName, int type, const QString &address);
    static void setActionToolTip(bool checked, QAction *action,
                                 const std::tuple<QString, QString> &texts);

    // The first window of graphWindows with that object name; null if none.
    QMainWindow *findWindow(const QString &name) const;
    // Builds the external-database sender of an acquisition when sending is
    // on; the thread is not started here. Null when none was built.
    DbDataSender *setDatabaseSender(ConfigProvider *provider);
    // Hands the export map and representation to the value-export server
    // and asks it to listen; nothing while no version is loaded.
    void startModbusServer();

signals:
    // To the value-export server in its thread (queued).
    void modbusServerInit();
    void modbusServerSupervisersChanged(QVector<SensorSuperviser> _supervisers);
    void modbusServerVarsRepresentationChanged(VarsRepresentation _vars_repr);
    void modbusServerConnectDevice(QString _host, QString _port, int _id);
    void modbusServerDisconnectDevice();
    void acquisitionStarted();
    void acquisitionStopped();
    // An autoscan ended: false after an abort, true once its accepted
    // sensors (and search parameters) were written.
    void autoscanDone(bool written);

public slots:
    void onErrorMessage(const QString &_msg);
    void onLogMessage(const QString &_msg);
    void onOutMessage(const QString &_msg, int _type);
    void onUpdateSettings();
    void onChangeSettings();
    void updateWinTitle();
    void onTriggeredScpiClientTab();
    void onTriggeredViewGraphTab();
    void onTriggeredFftTab();
    void onTriggeredChangeIpTab();
    void onTriggeredViewTraceTab();
    void onTriggeredModBusServerTab();
    void onTriggeredAlarmModbusSettingsTab();
    void onAbout();

    // Health supervision and the value export (mainwindowservices.cpp).
    void onChangeAlarmInfo(bool _started);
    void onChangeModbusDataInfo(QModbusDevice::State _state);
    void setAlarmService();
    void setModbusServer();

    // Acquisition control. Start resumes a paused acquisition; teardown
    // runs when the Interrogator reports stopped.
    void onStartAcquisition();
    void onPauseAcquisition();
    void onStopAcquisition();
    void onDeleteAcquisition();
    // flag >= 1 asks for a start, <= 0 for a stop.
    void onModbusControlToggleAquisition(int flag);
    void onModbusControlStatusChanged(MODULE_STATUS status);
    // Remote start (flag > 0) or stop of the trace recorder, through its toggle.
    void onModbusControlToggleSpectrumWriting(int flag);
    void onTraceSaverStatusChanged(MODULE_STATUS status);
    void tryAutostart();
    void checkAutostart();
    // The argument is not used: the table refreshes only while it is the
    // current tab and an acquisition runs.
    void checkActiveTab(int tab_index);

    // External-database sender: `serial` tells a report of the sender held
    // from one of a sender already replaced.
    void onDBSenderConnectionAborted(quint64 serial);
    void onChangeDbSenderInfo();

    // Polling-frequency label and the identification reply of an
    // interrogator.
    void onChangeDeviceInfo();
    void onReceivedDeviceInfo(const QByteArray &reply, const QByteArray &attachment);
    void onDeviceInfoAborted();
    void onNetworkError(int code, QString text);

    // Zero reference of a value chart: `_enable` false cuts the reference
    // window's feed and hides it.
    void showZeroWindow(bool _enable, QVector<double> _zeroes, QVector<int> _checked);

    // The scheduled export's status: message, label and toggle.
    void onFeruloSaverStatusChanged(MODULE_STATUS status);

    // The track recorder's and the operator alerts' status, and a remote
    // start (flag > 0) or stop of the track recorder through its toggle.
    void onTrackSaverStatusChanged(MODULE_STATUS status);
    void onOperatorAlarmsStatusChanged(MODULE_STATUS status);
    void onModbusControlToggleDataWriting(int flag);

    // Autoscan: starts one, or aborts the one running; the scanner's three
    // ends; the sensors (and search parameters) the operator accepted.
    void onStartAutoscan();
    void onAutoscanStarted();
    void onAutoscanFinished();
    void onAutoscanAborted();
    void onAutoscanAccepted(SensorDefVector _sensors, SearchParamsVector _spv, bool _accept_spv);

protected:
    void closeEvent(QCloseEvent *event) override;

    // Stops and deletes the modules in set-up order (threads: abort, bounded
    // waits, terminate as the last resort).
    void stopModules();

    // Module set-up; the definition is in mainwindowmodules.h.
    template<class Module, class Dialog, bool threaded>
    ModuleDescriptor<Module> initModule(const ModuleInitData &data);
    // The init data of a row: its texts, the form's actions, its run flag.
    ModuleInitData moduleInitData(ModuleRow row, StatusSlot statusSlot) const;
    // What every module status slot does: message, label, toggle state
    // (without calling the module back) and the recorder flags.
    template<class Module>
    void applyModuleStatus(ModuleRow row, const ModuleDescriptor<Module> &descriptor,
                           MODULE_STATUS status)
    {
        applyModuleStatus(row, descriptor.statusLabel, descriptor.updateToolTip, status);
    }
    void applyModuleStatus(ModuleRow row, QLabel *label,
                           const std::function<void(bool)> &updateToolTip, MODULE_STATUS status);

    // Run flags and view switches as onUpdateSettings and restoreSettings
    // leave them; protected so that a window built on this one reads them.
    bool autostart = false;
    int autostartTimeout = 0; // ms
    bool runModbusServer = false;
    bool runTracer = false;
    bool runAlarmSender = false;
    bool runDatabaseSender = false;
    bool spectrumsToScreen = true;
    bool graphsToScreen = true;
    bool dataToScreen = true;
    // Work that makes closing ask first (acquisitionRunning, traceWorking).
    bool traceWorking = false;
    bool acquisitionRunning = false;
    // Set by closeUnasked: closing no longer asks.
    bool closeRequestedUnasked = false;
    bool trackWorking = false;
    bool acquisitionPaused = false;

    // The current acquisition; null when idle. Protected so that a window
    // built on this one (tests) can watch it.
    Interrogator *interrogator = nullptr;
    // The scheduled export, set up only when "/FeruloSaver/showFerulo" is
    // true; protected so that a window built on this one reaches it.
    ModuleDescriptor<FeruloSaver> feruloSaverModule;
    ConfigProvider *configProvider = nullptr; // of the current start; autoscan shares it
    // The autoscan in progress; null when none runs.
    InterrogatorScanner *interrogatorScanner = nullptr;
    bool autoscanWaitCursor = false; // set by the scan's start, restored at its end
    std::unique_ptr<DbDataSender> dbDataSender; // no parent: deleting it joins its thread
    // Separate graph windows (the zero-reference window); deleted with the
    // main window.
    QList<QMainWindow *> graphWindows;
    // Health supervision: all null while it is off (the provider may stay
    // after a refused set-up). Children of the window, GUI thread.
    DbConfigProvider *alarmProvider = nullptr;
    AlarmView *alarmView = nullptr; // the health status strip, while supervision is on
    AlarmControl *alarmControl = nullptr;
    AlarmModbusServer *alarmModbusServer = nullptr;
    // The value-export server lives in modbusThread from construction to
    // the destructor; reached only by queued signals.
    ModBusServer *modBusServer = nullptr;
    QThread *modbusThread = nullptr; // child of the window
    // The last state the export server reported.
    QModbusDevice::State modbusServerState = QModbusDevice::UnconnectedState;

    // The builder for the interrogator family, or the replay emulator when
    // emulation is on; null when the family has no acquisition yet. Extend
    // both functions together when a family gets its builder.
    std::unique_ptr<DeviceBuilder> createDeviceBuilder(DeviceType type, const devops &options,
                                                       bool emulation) const;
    // Whether the family's live spectrum view is the bar view (peaks) rather
    // than the curve view (whole spectra).
    static bool showsPeakBars(DeviceType type, const devops &options);
    // The measurement rate in Hz: the Modbus types keep a polling period in
    // ms there. 0 when no rate is known.
    static int rateHz(const devops &options);

private:
    void setUpToolBar();
    void setUpSettingsList();
    void connectSettingsDialog();
    void setUpCentralArea();
    void createGraphHost();
    // A dock for the top area of a tab's own window, closable, movable and
    // floatable, holding `widget`.
    QFSDockWidget *createTopDock(const QString &title, const QString &name, QWidget *widget);
    void createValuesTable();
    void connectActions();
    void disableUnwiredActions();
    void createEditors();
    void connectEditors();
    // The sensor editor's links to the other editors and the message slots.
    void connectSensorsConfigurator();
    void placeEditors();
    // Opens or closes a tool tab by its action's check state: the tab is
    // created at each opening (by `create`, which also makes its
    // connections) and deleted at each closing (after `disconnect`). The
    // action's data holds the tab's index in the tab widget.
    template<class Tab>
    void toggleToolTab(QAction *action, Tab *&member, const QString &text,
                       const std::function<Tab *()> &create,
                       const std::function<void(Tab *)> &disconnect = {});
    // Module row 5: a remote client's start and stop requests.
    void setUpModbusControl();
    // Creates the value-export server in its thread; and its teardown.
    void setUpModbusExport();
    void stopServices();
    // Builds health supervision; false (and what was built torn down) when
    // the settings do not allow it.
    bool buildAlarmService();
    void tearDownAlarmService();
    void connectAlarmFlags();
    // Brings a new supervisor up to date with what already runs.
    void reportRunningToAlarmService();
    // The supervisor's feeds from the current acquisition.
    void connectAlarmInputs();
    // The health status strip in the main splitter, fed by the supervisor.
    void buildAlarmView();
    // The supervisor's and the value export's feeds at an acquisition start.
    void connectServicesToAcquisition();
    void connectAlarmTab(AlarmModbusSettingsWidget *tab);
    // True when the thread ended; a thread that did not is detached from
    // the window.
    static bool stopModuleThread(QThread *thread, const char *moduleName,
                                 const std::function<void()> &abort);
    void closeConfigurationDatabase();
    // The scheduled export's module, dialog and their connections.
    void setUpFeruloSaver();
    // The sensor editor's scan action and reload, linked to the autoscan.
    void setUpAutoscan();
    // True, with a pane line, while an autoscan holds the provider.
    bool autoscanBlocksAcquisition();
    // Ends a scan still running when the window goes.
    void tearDownAutoscan();
    void restoreAutoscanCursor();
    // Writes the finder parameters of the accepted scan; false on failure.
    bool writeSearchParams(const SearchParamsVector &params);
    // Acquisition steps, in start order.
    void resumeAcquisition();
    void removeSpectrumView();
    bool loadConfigProvider();
    void createSpectrumView(bool peakBars);
    void placeSpectrumView(QWidget *view);
    // The connections that carry the Interrogator's results and messages to
    // their consumers: made at start and resume, cut at pause.
    void connectOutputs();
    // The trace recorder: its module row, and its inputs at each start
    // (names, file kind, recorded channels) for the view just created.
    void setUpTraceSaver();
    void wireTraceSaver(const devops &options);
    // The track recorder and the operator alerts: module rows, their inputs
    // among the outputs, the remote switch and the alerts' stop at teardown.
    void setUpTrackSaver();
    void setUpOperatorAlarms();
    void connectTrackSaver(QList<QMetaObject::Connection> &out);
    void connectOperatorAlarms(QList<QMetaObject::Connection> &out);
    void connectRemoteDataWriting();
    void stopOperatorAlarms();
    void disconnectOutputs();
    void setAcquisitionActions(bool running);
    void setEnableStatusTabs(bool enable);
    // Connection values of the external database: the settings file's, or
    // those the operator accepted in the connection dialog during this run.
    struct DbConnection
    {
        QString database;
        QString host;
        int port = 0;
        QString user;
        QString password;
        quint64 intervalMs = 0;

        // The values the connection dialog shows; the interval is not one.
        bool sameLogin(const DbConnection &other) const
        {
            return database == other.database && host == other.host && port == other.port
                    && user == other.user && password == other.password;
        }
    };
    // The accepted connection while the file still holds the connection it
    // held at the acceptance; the file's from then on.
    DbConnection dbConnection();
    DbConnection storedDbConnection() const;
    // Forgets the accepted connection once `stored`, the file's, differs
    // from the file's at the acceptance.
    void dropOutdatedDbConnection(const DbConnection &stored);
    DbDataSender *createDbSender(const DbConnection &connection, const QStringList &names,
                                 const QStringList &serials);
    Ui_MainWindow *ui = nullptr;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    QSplitter *mainSplitter = nullptr;
    PlainLogger *plainLogger = nullptr;
    MessagePaneFeed *paneFeed = nullptr; // child; writes the messages into plainLogger
    // The configuration editors have no parent until they are placed in
    // the form's containers; the destructor deletes them before the form.
    ConfigurationManager *configurationManager = nullptr;
    DeviceOptions *deviceOptions = nullptr;
    InterChannelsConfiguration *interChannelsConfiguration = nullptr;
    SwitchesConfiguration *switchesConfiguration = nullptr;
    // Created last of the editors: it takes the form's tool bar and menu.
    SensorsConfigurator *sensorsConfigurator = nullptr;
    SettingsDialog *settingsDialog = nullptr;
    // The value-over-time chart in the "Graphic" tab's dock; deleted by the
    // destructor before the database connection goes.
    AmplitudeTime *amplitudeTime = nullptr;
    // The current-values view in the "Table" tab.
    SensorsCurrentData *sensorsCurrentData = nullptr;
    bool showFerulo = false;
    int loadedVersion = -1; // -1: none
    // Tool tabs, each null while closed; children of the tab widget while open.
    ScpiClientWidget *scpiClientTab = nullptr;
    Fft *fftTab = nullptr;
    ChangeIpTab *changeIpTab = nullptr;
    ViewGraphics *viewGraphicsTab = nullptr;
    ViewTraces *viewTracesTab = nullptr;
    ModBusServerWidget *modBusServerTab = nullptr;
    AlarmModbusSettingsWidget *alarmModbusSettingsTab = nullptr;
    QLabel *alarmInfoLabel = nullptr; // "ALR" while the supervisor runs
    QLabel *modbusInfoLabel = nullptr; // "MODBUS" while the export listens
    // One per module set up, run by the destructor in set-up order.
    std::vector<std::function<void()>> moduleShutdowns;
    ModuleDescriptor<ModbusControl> modbusControlModule;
    ModuleDescriptor<TraceSaver> traceSaverModule;
    ModuleDescriptor<TrackSaver> trackSaverModule;
    ModuleDescriptor<OperatorAlarms> operatorAlarmsModule;
    PowerWavelength *powerWavelength = nullptr; // curve view of the last start
    DynamicPowerWavelength *dynamicPowerWavelength = nullptr; // bar view of the last start
    QMainWindow *spectrumWindow = nullptr; // in the Spectrum tab; holds spectrumDock
    QFSDockWidget *spectrumDock = nullptr;
    QList<QMetaObject::Connection> outputConnections;
    QLabel *dbSenderLabel = nullptr; // "DB" while sending is on
    QLabel *deviceInfoLabel = nullptr; // polling frequency
    // Connection values accepted in the dialog; they serve later starts and
    // fill the dialog again until the file's connection changes after the
    // acceptance (the settings dialog or another default stored a newer
    // one), so no start or dialog takes values older than the file's. The
    // password is kept in memory only.
    std::unique_ptr<DbConnection> acceptedDbConnection;
    // storedDbConnection() when the dialog was accepted.
    DbConnection storedAtAcceptance;
    // The last acquisition's Interrogator and provider until their deferred
    // deletion has run; the destructor deletes what is left before the
    // configuration database goes.
    QPointer<Interrogator> retiringInterrogator;
    QPointer<ConfigProvider> retiringProvider;
    QTimer autostartTimer; // repeating; never stopped once started
    // A start (or a box it shows) is under way: auto-start ticks wait.
    bool startInProgress = false;
};
