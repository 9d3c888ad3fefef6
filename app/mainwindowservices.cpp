// The main window's health supervision (supervisor, health-flag Modbus
// server), the value-export server in its own thread, their status labels,
// the "Alarm ModBus" tab and the About box.

#include "app/mainwindow.h"

#include "acquisition/dbdatasender.h"
#include "acquisition/interrogator.h"
#include "app/messagepanefeed.h"
#include "app/plainlogger.h"
#include "app/settingsdialog.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "config/configurationmanager.h"
#include "config/dbconfigprovider.h"
#include "config/deviceoptions.h"
#include "config/interchannelsconfiguration.h"
#include "config/switchesconfiguration.h"
#include "sensors/sensorsconfigurator.h"
#include "services/alarmcontrol.h"
#include "services/alarmmodbusserver.h"
#include "services/alarmmodbussettingswidget.h"
#include "services/alarmview.h"
#include "services/modbusserver.h"
#include "services/modbusserverwidget.h"

#include "ui_mainwindow.h"

#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>

#include <memory>
#include <utility>

namespace {

// A permanent status-bar label at the left end; `label` is null while hidden.
void showStatusLabel(QStatusBar *bar, QLabel *&label, bool shown, const QString &text,
                     QWidget *parent)
{
    // Repeating the same shown value does nothing, so a state reported twice neither duplicates
    // the label nor recreates it.
    if (shown && !label) {
        label = new QLabel(parent);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->insertPermanentWidget(0, label, 0);
        label->setText(text);
    } else if (!shown && label) {
        bar->removeWidget(label);
        // std::exchange nulls the caller's pointer in the same step as the delete, which lets the
        // next call see the label as hidden.
        delete std::exchange(label, nullptr);
    }
}

} // namespace

// Creates the value-export server and connects the window's request signals to it. It then moves
// the server into a dedicated thread started at time-critical priority and asks it to initialise.
// The connections are made while the server still lives in the GUI thread. After the move they
// deliver queued, because sender and receiver now belong to different threads.
void MainWindow::setUpModbusExport()
{
    const SettingsFile settings;
    const int validTimeoutMs
            = settings.value(QStringLiteral("/modbusserver/valid_timeout"), 5000).toInt();
    // The thread is parented to the window and the server is not; the server is deleted through
    // the thread's finished signal.
    modbusThread = new QThread(this);
    // Tables are made by init() in the server's own thread.
    modBusServer
            = new ModBusServer(validTimeoutMs, false, settingsDialog->modbusOutputThinningRate());
    connect(settingsDialog, &SettingsDialog::newModbusOutputThinningRate, modBusServer,
            &ModBusServer::setModbusOutputThinningRate);
    connect(this, &MainWindow::modbusServerSupervisersChanged, modBusServer,
            &ModBusServer::setSupervisers);
    connect(this, &MainWindow::modbusServerVarsRepresentationChanged, modBusServer,
            &ModBusServer::setVarsRepresentation);
    connect(this, &MainWindow::modbusServerConnectDevice, modBusServer,
            &ModBusServer::connectToDevice);
    connect(this, &MainWindow::modbusServerDisconnectDevice, modBusServer,
            &ModBusServer::disconnectFromDevice);
    connect(this, &MainWindow::modbusServerInit, modBusServer, &ModBusServer::init);
    connect(modBusServer, &ModBusServer::errorMessage, this, &MainWindow::onErrorMessage);
    paneFeed->connectSender(modBusServer, &ModBusServer::logMessage);
    // Each state change updates modbusServerState and the MODBUS label.
    connect(modBusServer, &QModbusDevice::stateChanged, this, &MainWindow::onChangeModbusDataInfo);
    // Deleted in its own thread once the thread's loop has ended.
    connect(modbusThread, &QThread::finished, modBusServer, &QObject::deleteLater);
    modBusServer->moveToThread(modbusThread);
    modbusThread->start(QThread::TimeCriticalPriority);
    // Queued, since the server now lives in modbusThread; init runs there once its event loop
    // picks up the call.
    emit modbusServerInit();
}

// Supervision is torn down first, because it holds connections from the export server's started
// and stoped signals. The alarm settings tab goes next, then the export thread.
void MainWindow::stopServices()
{
    tearDownAlarmService();
    delete std::exchange(alarmModbusSettingsTab, nullptr);
    if (modbusThread) {
        modbusThread->quit();
        // Waits without a timeout until the loop ends. The server's deletion is left to the
        // finished connection made at set-up, so only the pointer is cleared here.
        modbusThread->wait();
        modBusServer = nullptr;
    }
}

// Reads the endpoint and the number formats from the settings. It then queues supervisers,
// representation and connect, in that order, to the server's thread. Queued calls from one sender
// to one receiver keep their order, so the lists and format are set before the device connects.
void MainWindow::startModbusServer()
{
    const SettingsFile settings;
    const QString host
            = settings.value(QStringLiteral("/modbusserver/host"), QStringLiteral("127.0.0.1"))
                      .toString();
    // The port is kept as text, with a default of "1550".
    const QString port
            = settings.value(QStringLiteral("/modbusserver/port"), QStringLiteral("1550"))
                      .toString();
    const int slaveId = settings.value(QStringLiteral("/modbusserver/slave_id"), 1).toInt();
    VarsRepresentation representation;
    representation.intRepresentation
            = settings.value(QStringLiteral("/modbusserver/integers_representing"), 0).toInt();
    representation.floatRepresentation
            = settings.value(QStringLiteral("/modbusserver/floats_representing"), 0).toInt();
    representation.timeRepresentation
            = settings.value(QStringLiteral("/modbusserver/time_representing"), 1).toInt();
    representation.forwardByteOrder
            = settings.value(QStringLiteral("/modbusserver/forward_byte_order"), true).toBool();
    representation.forwardWordOrder
            = settings.value(QStringLiteral("/modbusserver/forward_modbus_word_order"), false)
                      .toBool();
    const int version = loadedVersion;
    // A version below zero means no configuration is loaded, so no superviser list exists to
    // publish and nothing is sent.
    if (version < 0)
        return;
    // A temporary provider with no parent, used only for its superviser list. Queued delivery
    // copies the list, so the provider can go out of scope on return.
    const DbConfigProvider provider(version, nullptr);
    emit modbusServerSupervisersChanged(provider.sensorSupervisers);
    emit modbusServerVarsRepresentationChanged(representation);
    emit modbusServerConnectDevice(host, port, slaveId);
}

// Acts only when run_modbus_server differs from runModbusServer, so saving unchanged settings
// neither reconnects nor disconnects. For example, false to true starts the server, true to false
// disconnects it, and true to true does nothing.
void MainWindow::setModbusServer()
{
    const bool run = SettingsFile()
                             .value(QStringLiteral("/modbusserver/run_modbus_server"), false)
                             .toBool();
    if (run == runModbusServer)
        return;
    runModbusServer = run;
    if (run)
        startModbusServer();
    else
        emit modbusServerDisconnectDevice();
}

void MainWindow::onChangeModbusDataInfo(QModbusDevice::State _state)
{
    // Cached so that tabs opened later and supervision started later get the current state without
    // a call into the server's thread.
    modbusServerState = _state;
    // Only ConnectedState shows the label; every other state hides it.
    showStatusLabel(ui->statusBar, modbusInfoLabel, _state == QModbusDevice::ConnectedState,
                    QStringLiteral("MODBUS"), this);
}

void MainWindow::onChangeAlarmInfo(bool _started)
{
    showStatusLabel(ui->statusBar, alarmInfoLabel, _started, QStringLiteral("ALR"), this);
}

// Brings supervision in line with run_alarm_sender. When the flag is off it tears supervision
// down. When a complete pair is already running it leaves it alone. Otherwise it builds
// supervision, starts it and replays the window's current state into it.
void MainWindow::setAlarmService()
{
    const bool run = SettingsFile()
                             .value(QStringLiteral("/alarm_service/run_alarm_sender"), false)
                             .toBool();
    if (!run) {
        tearDownAlarmService();
        return;
    }
    // A running supervision keeps its settings until switched off and on.
    if (alarmControl && alarmModbusServer)
        return;
    if (!buildAlarmService())
        return;
    // An "Alarm ModBus" tab opened before sends its edits to the new server.
    if (alarmModbusSettingsTab)
        connectAlarmTab(alarmModbusSettingsTab);
    alarmModbusServer->start();
    alarmControl->start();
    // The acquisition, the recorders, the database sender and the export server may have started
    // before supervision did; their states are replayed once it runs.
    reportRunningToAlarmService();
}

// Each pointer is cleared as its object goes, so a second call finds nothing left to do.
void MainWindow::tearDownAlarmService()
{
    if (alarmModbusServer) {
        alarmModbusServer->stop();
        delete std::exchange(alarmModbusServer, nullptr);
    }
    if (alarmControl) {
        // Emits started(false), which removes the label.
        alarmControl->stop();
        delete std::exchange(alarmControl, nullptr);
    }
    delete std::exchange(alarmView, nullptr);
    // The provider goes last, because the supervisor and the view were both built on it.
    delete std::exchange(alarmProvider, nullptr);
}

// Returns false, with a line in the plain log, on invalid timeouts or an unknown server type. On
// success, alarmControl and alarmModbusServer are new and wired to the configuration editors, the
// interrogator, the export server and any database sender, and the alarm strip is rebuilt. The
// provider is reused across builds until tearDownAlarmService deletes it.
bool MainWindow::buildAlarmService()
{
    const SettingsFile settings;
    if (!alarmProvider) {
        alarmProvider = new DbConfigProvider(loadedVersion, this);
        connect(alarmProvider, &ConfigProvider::logMessage, this, &MainWindow::onLogMessage);
    }
    // A control left over from an earlier build is discarded before the timeouts are checked, so a
    // failed check leaves none.
    delete std::exchange(alarmControl, nullptr);
    // The settings hold seconds: the default 300 becomes 300000 ms, and 60 becomes 60000 ms.
    const int timeoutMs
            = settings.value(QStringLiteral("/alarm_service/alarm_timeout"), 300).toInt() * 1000;
    const int dataTimeoutMs
            = settings.value(QStringLiteral("/alarm_service/alarm_data_timeout"), 60).toInt()
            * 1000;
    // Zero or negative seconds fail here, and so does a non-numeric value, which toInt reads as 0.
    if (timeoutMs < 1 || dataTimeoutMs < 1) {
        plainLogger->printMessage(tr("Error: Alarm timeouts not valid"));
        return false;
    }
    const int diffIntervalMs
            = settings.value(QStringLiteral("/alarm_service/diff_interval"), 5000).toInt();
    alarmControl = new AlarmControl(timeoutMs, dataTimeoutMs, alarmProvider, this);
    alarmControl->setMaxDataAge(diffIntervalMs);
    // The value is cut to 16 bits, so a stored 70000 becomes 4464.
    alarmControl->setStatusPort(quint16(settings.value(QStringLiteral("/alarm_service/status_port"),
                                                       AlarmControl::defaultStatusPort)
                                                .toUInt()));

    connect(configurationManager, &ConfigurationManager::versionChanged, alarmControl,
            &AlarmControl::setVersion);
    connect(deviceOptions, &DeviceOptions::deviceChanged, alarmControl,
            &AlarmControl::updateProvider);
    connect(interChannelsConfiguration, &InterChannelsConfiguration::dataChanged, alarmControl,
            &AlarmControl::updateProvider);
    connect(switchesConfiguration, &SwitchesConfiguration::dataChanged, alarmControl,
            &AlarmControl::updateProvider);
    connect(sensorsConfigurator, &SensorsConfigurator::dataUpdated, alarmControl,
            &AlarmControl::updateProvider);
    connect(modBusServer, &ModBusServer::started, alarmControl, &AlarmControl::startModbusServer);
    connect(modBusServer, &ModBusServer::stoped, alarmControl, &AlarmControl::stopModbusServer);
    // Only a sender that exists now is wired. connectServicesToAcquisition reports a sender that
    // appears later by calling startExtDbServer directly.
    if (dbDataSender) {
        // alarmControl is the context object, so these lambda connections end when the control is
        // deleted.
        connect(dbDataSender.get(), &QThread::started, alarmControl,
                [control = alarmControl] { control->startExtDbServer(true); });
        connect(dbDataSender.get(), &QThread::finished, alarmControl,
                [control = alarmControl] { control->stopExtDbServer(true); });
    }
    connect(alarmControl, &AlarmControl::logMessage, this, &MainWindow::onLogMessage);
    // Connects nothing until an acquisition's interrogator exists; connectServicesToAcquisition
    // calls it again at that point.
    connectAlarmInputs();

    const QString type = settings.value(QStringLiteral("/alarm_service/modbus_server_type"),
                                        QStringLiteral("TCP"))
                                 .toString();
    const int unitAddress = settings.value(QStringLiteral("/alarm_service/address"), 2).toInt();
    // A previous flag server is replaced, not reused, so a changed type, address or port takes
    // effect.
    delete std::exchange(alarmModbusServer, nullptr);
    // The comparison is exact and case-sensitive, so a stored "tcp" falls through to the
    // unknown-type branch.
    if (type == QLatin1String("TCP")) {
        alarmModbusServer = new AlarmModbusServer(AlarmModbusServer::Tcp, unitAddress, this);
        alarmModbusServer->tcpPort
                = settings.value(QStringLiteral("/alarm_service/tcp_port"), 502).toInt();
        alarmModbusServer->tcpAddress = settings.value(QStringLiteral("/alarm_service/tcp_host"),
                                                       QStringLiteral("127.0.0.1"))
                                                .toString();
    } else if (type == QLatin1String("Serial")) {
        alarmModbusServer = new AlarmModbusServer(AlarmModbusServer::Rtu, unitAddress, this);
        const auto serialInt = [&settings](const char *key) {
            // Each serial parameter reads as -1 when its key is absent and is handed to the server
            // unchanged.
            return settings.value(QLatin1String("/alarm_service/") + QLatin1String(key), -1)
                    .toInt();
        };
        const int stopBits = serialInt("serial_stop_bits");
        const int parity = serialInt("serial_parity");
        const int dataBits = serialInt("serial_data_bits");
        const int baudRate = serialInt("serial_baud_rate");
        alarmModbusServer->serialPortName
                = settings.value(QStringLiteral("/alarm_service/serial_port_name"),
                                 QStringLiteral("COM3"))
                          .toString();
        alarmModbusServer->serialBaudRate = baudRate;
        alarmModbusServer->serialDataBits = dataBits;
        alarmModbusServer->serialParity = parity;
        alarmModbusServer->serialStopBits = stopBits;
    } else {
        plainLogger->printMessage(tr("Unknown alarm Modbus server type: %1").arg(type));
        // Also removes the new control, the provider and the view, so nothing is left half built.
        tearDownAlarmService();
        return false;
    }
    connect(alarmModbusServer, &AlarmModbusServer::logMessage, this, &MainWindow::onLogMessage);
    connect(alarmModbusServer, &AlarmModbusServer::errorMessage, this, &MainWindow::onErrorMessage);
    // Needs both the control and the server, so it follows the type branch.
    connectAlarmFlags();
    // From here on the ALR label follows the control's started signal.
    connect(alarmControl, &AlarmControl::started, this, &MainWindow::onChangeAlarmInfo);
    buildAlarmView();

    // A second, short-lived provider supplies the flag server's initial superviser lists; the
    // supervisor and the view keep alarmProvider.
    const DbConfigProvider lists(loadedVersion, nullptr);
    alarmModbusServer->setSystemSupervisers(lists.alarmSystemSupervisers);
    alarmModbusServer->setSensorSupervisers(lists.alarmSensorSupervisers);
    alarmModbusServer->setIntChannelSupervisers(lists.alarmIntChannelSupervisers);
    alarmModbusServer->setSwChannelSupervisers(lists.alarmSwChannelSupervisers);
    return true;
}

// Replaces the alarm strip with one built on the current provider and wires it to the current
// control, which buildAlarmService has just created.
void MainWindow::buildAlarmView()
{
    // Between the tab widget and the message pane.
    delete std::exchange(alarmView, nullptr);
    alarmView = new AlarmView(false, alarmProvider, this);
    mainSplitter->insertWidget(1, alarmView);

    AlarmControl *control = alarmControl;
    AlarmView *view = alarmView;
    using Flag = void (AlarmControl::*)(bool);
    using Setter = void (AlarmView::*)(bool);
    // Each pair connects a bool signal of the supervisor to the strip setter of the same meaning.
    // A new flag needs an entry here and one in connectAlarmFlags.
    const std::pair<Flag, Setter> flags[] = {
            {&AlarmControl::deviceConnected, &AlarmView::setDeviceConnected},
            {&AlarmControl::commandConnected, &AlarmView::setCommandConnected},
            {&AlarmControl::deviceValid, &AlarmView::setDeviceValid},
            {&AlarmControl::switchesValid, &AlarmView::setSwitchesValid},
            {&AlarmControl::acquisitionState, &AlarmView::setAcquisitionState},
            {&AlarmControl::dataWriting, &AlarmView::setDataWriting},
            {&AlarmControl::dataReceived, &AlarmView::setDataReceived},
            {&AlarmControl::spectrumWriting, &AlarmView::setSpectrumWriting},
            {&AlarmControl::modbusWriting, &AlarmView::setModbusWriting},
            {&AlarmControl::extDbWriting, &AlarmView::setExtDbWriting},
            {&AlarmControl::tcpAbort, &AlarmView::setTcpAbort},
            {&AlarmControl::channelsValid, &AlarmView::setChannelsValid},
            {&AlarmControl::sensorsFound, &AlarmView::setSensorsFound},
            {&AlarmControl::sensorsCalculated, &AlarmView::setSensorsCalculated},
            {&AlarmControl::sensorsValid, &AlarmView::setSensorsValid},
    };
    for (const auto &[flag, setter] : flags)
        connect(control, flag, view, setter);
    // The strip, unlike the flag server, shows arriving spectra only when
    // spectra go to the screen.
    if (spectrumsToScreen)
        connect(control, &AlarmControl::spectrumReceived, view, &AlarmView::setSpectrumReceived);
    // Switch-state reports and internal-channel validity both drive setIntChannelValid.
    connect(control, qOverload<int, bool>(&AlarmControl::switchState), view,
            &AlarmView::setIntChannelValid);
    connect(control, &AlarmControl::intChannelValid, view, &AlarmView::setIntChannelValid);
    connect(control, qOverload<int, int, bool>(&AlarmControl::switchChannelValid), view,
            &AlarmView::setSwitchChannelValid);
    connect(control, qOverload<int, int, int, bool, bool>(&AlarmControl::sensorValid), view,
            &AlarmView::setSensorValid);
    connect(control, &AlarmControl::resetState, view, &AlarmView::resetState);
    connect(control, &AlarmControl::clearState, view, &AlarmView::clearState);
}

// Mirrors the supervisor's flags into the Modbus flag server. Unlike the strip, it takes channel
// and sensor validity from the ID-carrying signals.
void MainWindow::connectAlarmFlags()
{
    AlarmControl *control = alarmControl;
    AlarmModbusServer *server = alarmModbusServer;
    using Flag = void (AlarmControl::*)(bool);
    using Setter = void (AlarmModbusServer::*)(bool);
    const std::pair<Flag, Setter> flags[] = {
            {&AlarmControl::deviceConnected, &AlarmModbusServer::setDeviceConnected},
            {&AlarmControl::commandConnected, &AlarmModbusServer::setCommandConnected},
            {&AlarmControl::deviceValid, &AlarmModbusServer::setDeviceValid},
            {&AlarmControl::switchesValid, &AlarmModbusServer::setSwitchesValid},
            {&AlarmControl::acquisitionState, &AlarmModbusServer::setAcquisitionState},
            {&AlarmControl::dataWriting, &AlarmModbusServer::setDataWriting},
            {&AlarmControl::dataReceived, &AlarmModbusServer::setDataReceived},
            {&AlarmControl::spectrumWriting, &AlarmModbusServer::setSpectrumWriting},
            // Always published: a display setting must not report that no
            // spectra arrive while they do.
            {&AlarmControl::spectrumReceived, &AlarmModbusServer::setSpectrumReceived},
            {&AlarmControl::modbusWriting, &AlarmModbusServer::setModbusWriting},
            {&AlarmControl::extDbWriting, &AlarmModbusServer::setExtDbWriting},
            {&AlarmControl::channelsValid, &AlarmModbusServer::setChannelsValid},
            {&AlarmControl::sensorsFound, &AlarmModbusServer::setSensorsFound},
            {&AlarmControl::sensorsCalculated, &AlarmModbusServer::setSensorsCalculated},
            {&AlarmControl::sensorsValid, &AlarmModbusServer::setSensorsValid},
            {&AlarmControl::tcpAbort, &AlarmModbusServer::setTcpAbort},
    };
    for (const auto &flag : flags)
        connect(control, flag.first, server, flag.second);
    connect(control, &AlarmControl::intChannelValidID, server,
            &AlarmModbusServer::setIntChannelValid);
    connect(control, &AlarmControl::switchChannelValidID, server,
            &AlarmModbusServer::setSwitchChannelValid);
    connect(control, &AlarmControl::sensorValidID, server, &AlarmModbusServer::setSensorValid);
    connect(control, &AlarmControl::resetState, server, &AlarmModbusServer::resetState);
    connect(control, &AlarmControl::clearState, server, &AlarmModbusServer::clearState);
}

// Called both when supervision is built and when an acquisition starts, since either may come
// first; it returns early until both exist.
void MainWindow::connectAlarmInputs()
{
    if (!alarmControl || !interrogator)
        return;
    connect(interrogator, &Interrogator::valuesReceived, alarmControl, &AlarmControl::setValues);
    connect(interrogator, &Interrogator::rawDataReceived, alarmControl, &AlarmControl::setRawData);
    connect(interrogator, &Interrogator::error, alarmControl, &AlarmControl::tcpError);
}

// A disabled Start Acquisition action is taken to mean a running acquisition. The recorder flags
// come from the last status reports, and the export server counts only while it is connected.
void MainWindow::reportRunningToAlarmService()
{
    if (!ui->actionStart_Acquisition->isEnabled())
        alarmControl->startAcquisition(true);
    if (traceWorking)
        emit alarmControl->spectrumWriting(true);
    if (trackWorking)
        emit alarmControl->dataWriting(true);
    if (dbDataSender)
        alarmControl->startExtDbServer(true);
    if (modbusServerState == QModbusDevice::ConnectedState)
        alarmControl->startModbusServer();
}

// toggleToolTab opens or closes the tab. Wiring follows only when a new widget has appeared, not
// on close and not when the same tab stays open.
void MainWindow::onTriggeredModBusServerTab()
{
    ModBusServerWidget *const wasOpen = modBusServerTab;
    toggleToolTab<ModBusServerWidget>(
            ui->actionModBusServer, modBusServerTab, tr("ModBus Server"),
            [this] { return new ModBusServerWidget(this, loadedVersion, prompt); });
    if (!modBusServerTab || modBusServerTab == wasOpen)
        return;
    // Wired once it is in the tab widget. The server's state is the last one
    // it reported (it lives in its own thread); every call into it is queued.
    ModBusServerWidget *tab = modBusServerTab;
    // Without a server the tab shows the unconnected state instead of the cached one.
    tab->onServerStateChanged(modBusServer ? modbusServerState : QModbusDevice::UnconnectedState);
    if (modBusServer) {
        connect(tab, &ModBusServerWidget::supervisersUpdated, modBusServer,
                &ModBusServer::setSupervisers);
    }
    connect(tab, &ModBusServerWidget::logMessage, this, &MainWindow::onLogMessage);
    connect(tab, &ModBusServerWidget::errorMessage, this, &MainWindow::onErrorMessage);
    connect(configurationManager, &ConfigurationManager::versionChanged, tab,
            &ModBusServerWidget::setVersion);
    if (modBusServer) {
        connect(tab, &ModBusServerWidget::varsRepresUpdated, modBusServer,
                &ModBusServer::setVarsRepresentation);
        connect(modBusServer, &QModbusDevice::stateChanged, tab,
                &ModBusServerWidget::onServerStateChanged);
        connect(tab, &ModBusServerWidget::modbusServerToggleDevice, modBusServer,
                &ModBusServer::toggleDevice);
    }
}

void MainWindow::onTriggeredAlarmModbusSettingsTab()
{
    // The factory runs only when the tab is created. It wires the tab to a flag server only if one
    // exists; setAlarmService calls connectAlarmTab for a server built later.
    toggleToolTab<AlarmModbusSettingsWidget>(
            ui->actionAlarmModbusSettings, alarmModbusSettingsTab, tr("Alarm ModBus"), [this] {
                auto *tab = new AlarmModbusSettingsWidget(this, loadedVersion);
                tab->setUserPrompt(prompt);
                connect(tab, &AlarmModbusSettingsWidget::logMessage, this,
                        &MainWindow::onLogMessage);
                connect(tab, &AlarmModbusSettingsWidget::errorMessage, this,
                        &MainWindow::onErrorMessage);
                connect(configurationManager, &ConfigurationManager::versionChanged, tab,
                        &AlarmModbusSettingsWidget::setVersion);
                if (alarmModbusServer)
                    connectAlarmTab(tab);
                return tab;
            });
}

// Routes each edited superviser list to the current flag server. Connections to a deleted server
// lapse, so a rebuilt server needs this call again.
void MainWindow::connectAlarmTab(AlarmModbusSettingsWidget *tab)
{
    connect(tab, &AlarmModbusSettingsWidget::sensorSupervisersUpdated, alarmModbusServer,
            &AlarmModbusServer::setSensorSupervisers);
    connect(tab, &AlarmModbusSettingsWidget::intchannelSupervisersUpdated, alarmModbusServer,
            &AlarmModbusServer::setIntChannelSupervisers);
    connect(tab, &AlarmModbusSettingsWidget::swchannelSupervisersUpdated, alarmModbusServer,
            &AlarmModbusServer::setSwChannelSupervisers);
    connect(tab, &AlarmModbusSettingsWidget::systemSupervisersUpdated, alarmModbusServer,
            &AlarmModbusServer::setSystemSupervisers);
}

void MainWindow::onAbout()
{
    // Rich text for the prompt's about box. Translatable phrases go through tr; the markup and the
    // version number do not.
    const QString text = QStringLiteral("<font color=red><b><big>") + tr("Varnex")
            + QStringLiteral("</big></b></font><br />") + QStringLiteral("<font color=green><i> ")
            + tr("Version: ") + QStringLiteral("2.13.3") + tr(", (Калибровка датчиков)")
            + QStringLiteral("</i></font><br />") + QStringLiteral("<hr>")
            + tr("Application for interrogator's data acquisition") + QStringLiteral("<br />")
            + tr("731.ЛМРК.00912-47") + QStringLiteral("<br />") + QStringLiteral("<hr>")
            + tr("Varnex developers, 2014-2026");
    prompt->about(this, tr("About Application"), text);
}

// Runs once an interrogator exists. It connects the supervision inputs, feeds received values to
// the export server and tells supervision about a database sender that is already set.
void MainWindow::connectServicesToAcquisition()
{
    connectAlarmInputs();
    connect(interrogator, &Interrogator::valuesReceived, modBusServer,
            &ModBusServer::setSensorDataRated);
    // Reported directly, because a sender's started signal is connected to the supervisor only if
    // the sender existed when supervision was built.
    if (alarmControl && dbDataSender)
        alarmControl->startExtDbServer(true);
}
