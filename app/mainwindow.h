#pragma once

#include "app/varnmodule.h"

#include <QLoggingCategory>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

class AmplitudeTime;
class ChangeIpTab;
class Fft;
class SensorsCurrentData;
class ViewGraphics;
class ConfigurationManager;
class DeviceOptions;
class InterChannelsConfiguration;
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
class SettingsDialog;
class SwitchesConfiguration;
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

    // The title for a version name and its interrogator record; an empty
    // name means no version is loaded. Device types outside 1 to 9 add no
    // type name.
    static QString composeTitle(const QString &versionName, int type, const QString &address);
    static void setActionToolTip(bool checked, QAction *action,
                                 const std::tuple<QString, QString> &texts);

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

protected:
    void closeEvent(QCloseEvent *event) override;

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
    bool trackWorking = false;

private:
    void setUpToolBar();
    void setUpSettingsList();
    void connectSettingsDialog();
    void setUpCentralArea();
    void createGraphHost();
    void createValuesTable();
    void connectActions();
    void disableUnwiredActions();
    void createEditors();
    void connectEditors();
    void placeEditors();
    // Opens or closes a tool tab by its action's check state: the tab is
    // created at each opening (by `create`, which also makes its
    // connections) and deleted at each closing (after `disconnect`). The
    // action's data holds the tab's index in the tab widget.
    template<class Tab>
    void toggleToolTab(QAction *action, Tab *&member, const QString &text,
                       const std::function<Tab *()> &create,
                       const std::function<void(Tab *)> &disconnect = {});
    // Stops and deletes the modules in set-up order (threads: abort, bounded
    // waits, terminate as the last resort).
    void stopModules();
    // True when the thread ended; a thread that did not is detached from
    // the window.
    static bool stopModuleThread(QThread *thread, const char *moduleName,
                                 const std::function<void()> &abort);
    void closeConfigurationDatabase();
    // type -1: printMessage(text); 0 to 2: printMessage(text, type).
    void queuePaneLine(const QString &text, int type);
    void flushPaneLines();

    struct PaneLine
    {
        QString text;
        int type;
    };

    Ui_MainWindow *ui = nullptr;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    QSplitter *mainSplitter = nullptr;
    PlainLogger *plainLogger = nullptr;
    // The configuration editors have no parent until they are placed in
    // the form's containers; the destructor deletes them before the form.
    ConfigurationManager *configurationManager = nullptr;
    DeviceOptions *deviceOptions = nullptr;
    InterChannelsConfiguration *interChannelsConfiguration = nullptr;
    SwitchesConfiguration *switchesConfiguration = nullptr;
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
    // One per module set up, run by the destructor in set-up order.
    std::vector<std::function<void()>> moduleShutdowns;
    // Messages for the pane, written once the queued ones of a burst are
    // in; only as many as the pane shows are kept.
    QList<PaneLine> pendingPaneLines;
    QTimer paneFlushTimer; // single shot, 0 ms
};
