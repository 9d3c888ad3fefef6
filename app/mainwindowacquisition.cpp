// The main window's acquisition control: start, pause, resume, stop and
// teardown of the one acquisition, the auto-start and the choice of the
// device builder. GUI thread.

#include "acquisition/dbdatasender.h"
#include "acquisition/devicebuilder.h"
#include "acquisition/dynamic/dynamicdevicebuilder.h"
#include "acquisition/dynamic/dynwaveasstaticdevicebuilder.h"
#include "acquisition/dynamic/dynwavedevicebuilder.h"
#include "acquisition/interrogator.h"
#include "acquisition/modbus/modbusdevicebuilder.h"
#include "acquisition/olderstaticdevicebuilder.h"
#include "acquisition/staticdevicebuilder.h"
#include "acquisition/tarsk/tarskdevicebuilder.h"
#include "acquisition/testrestoringstaticdevicebuilder.h"
#include "acquisition/websocket/websocketdevicebuilder.h"
#include "app/mainwindow.h"
#include "app/qfsdockwidget.h"
#include "app/settingsfile.h"
#include "config/dbconfigprovider.h"
#include "config/deviceoptions.h"
#include "config/devicetype.h"
#include "config/devops.h"
#include "modules/ferulosaver/ferulosaver.h"
#include "modules/tracesaver/tracesaver.h"
#include "sensors/sensorsconfigurator.h"
#include "services/alarmcontrol.h"
#include "views/amplitudetime.h"
#include "views/dynamicpowerwavelength.h"
#include "views/fft.h"
#include "views/powerwavelength.h"
#include "views/sensorscurrentdata.h"

#include "ui_mainwindow.h"

#include <QAction>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace {

// Passes a builder's parts on and notes whether a reader and a processing
// chain came out: an Interrogator without them stays empty and never runs.
class BuiltPartsProbe : public DeviceBuilder
{
public:
    explicit BuiltPartsProbe(DeviceBuilder *builder)
        : builder(builder)
    { }

    DataReader *buildReader() override
    {
        DataReader *reader = builder->buildReader();
        readerBuilt = reader != nullptr;
        return reader;
    }
    DataEngineering *buildEngineering() override
    {
        DataEngineering *engineering = builder->buildEngineering();
        chainBuilt = engineering != nullptr;
        return engineering;
    }
    DeviceStarter *buildStarter() override { return builder->buildStarter(); }
    SpectrumInverter *buildInverter() override { return builder->buildInverter(); }

    bool complete() const { return readerBuilt && chainBuilt; }

private:
    DeviceBuilder *builder;
    bool readerBuilt = false;
    bool chainBuilt = false;
};

// Used when the settings ask for no interval or a negative one, which
// would make the repeating timer fire at every pass of the event loop.
constexpr int fallbackAutostartMs = 1000;

} // namespace

std::unique_ptr<DeviceBuilder> MainWindow::createDeviceBuilder(DeviceType type,
                                                               const devops &options,
                                                               bool emulation) const
{
    const SettingsFile settings;
    // The replay emulator stands in for the families read from spectra or
    // peak streams; the Modbus and WebSocket families keep their own.
    if (emulation && type >= DeviceStatic && type <= DeviceEmu5HzLog) {
        return std::make_unique<TestRestoringStaticDeviceBuilder>(
                configProvider,
                settings.value(QStringLiteral("/interrogator_emulation/default_path"), QString())
                        .toString(),
                settings.value(QStringLiteral("/interrogator_emulation/cyclic"), true).toBool(),
                settings.value(QStringLiteral("/interrogator_emulation/rate_mul"), 200.0)
                        .toDouble());
    }
    switch (type) {
    case DeviceStatic:
        return std::make_unique<StaticDeviceBuilder>(configProvider);
    case DeviceDynamic:
        return std::make_unique<DynamicDeviceBuilder>(configProvider, options.rate);
    case DeviceOlderStatic:
        return std::make_unique<OlderStaticDeviceBuilder>(configProvider);
    case DeviceWaveDynamic:
        if (options.dynwaveAsStatic)
            return std::make_unique<DynWaveAsStaticDeviceBuilder>(configProvider,
                                                                  options.asStaticChannel);
        return std::make_unique<DynWaveDeviceBuilder>(configProvider, options.rate);
    case DeviceEmu5Hz:
    case DeviceEmu5HzLog: {
        // One entry per device channel: the options may list fewer.
        QVector<int> active = options.activeChannels;
        active.resize(std::max(options.channels, 0));
        return std::make_unique<TarskDeviceBuilder>(configProvider, active, options.logSpectrum);
    }
    case DeviceModbus1Hz:
    case DeviceModbus100Hz:
        // The rate is the polling period in ms.
        return std::make_unique<ModbusDeviceBuilder>(configProvider, quint16(options.rate));
    case DeviceWebSocket:
        // -1: peak mode; else the one channel whose spectrum is streamed.
        return std::make_unique<WebSocketDeviceBuilder>(
                configProvider,
                options.dynwaveAsStatic ? static_cast<signed char>(options.asStaticChannel)
                                        : static_cast<signed char>(-1));
    default:
        return nullptr;
    }
}

bool MainWindow::showsPeakBars(DeviceType type, const devops &options)
{
    switch (type) {
    case DeviceDynamic:
    case DeviceModbus1Hz:
    case DeviceModbus100Hz:
        return true;
    case DeviceWaveDynamic:
    case DeviceWebSocket:
        return !options.dynwaveAsStatic;
    default:
        return false;
    }
}

int MainWindow::rateHz(const devops &options)
{
    if (options.type == DeviceModbus1Hz || options.type == DeviceModbus100Hz)
        return options.rate > 0 ? 1000 / options.rate : 0;
    return std::max(options.rate, 0);
}

void MainWindow::onStartAcquisition()
{
    // A box of a start runs a nested event loop: neither a timer tick nor a
    // second trigger may start over it.
    if (startInProgress)
        return;
    const QScopedValueRollback<bool> starting(startInProgress, true);
    if (autoscanBlocksAcquisition())
        return;

    onChangeDeviceInfo();
    // A sensor row marked invalid keeps every acquisition from starting.
    if (!sensorsConfigurator->AllowAcqusition()) {
        onErrorMessage(tr("В конфигурации датчиков есть ошибки. Старт опроса невозможен."));
        return;
    }
    if (acquisitionPaused) {
        resumeAcquisition();
        return;
    }
    if (interrogator)
        return;
    removeSpectrumView();

    const devops options = deviceOptions->getDeviceOptions();
    if (options.ip.isEmpty() || options.port == -1) {
        onErrorMessage(QStringLiteral("Invalid device parameters. Start Acquisition was failed."));
        return;
    }
    if (!loadConfigProvider())
        return;

    const DeviceType type = configProvider->deviceType;
    const bool emulation = SettingsFile()
                                   .value(QStringLiteral("/interrogator_emulation/status"), false)
                                   .toBool();
    std::unique_ptr<DeviceBuilder> builder = createDeviceBuilder(type, options, emulation);
    if (!builder) {
        onErrorMessage(tr("Interrogator type \"%1\" has no acquisition. Start Acquisition was "
                          "failed.")
                               .arg(deviceTypeName(type)));
        return;
    }
    // The Interrogator does not pass a builder's messages on, and a builder
    // that refuses says why only through them.
    connect(builder.get(), &DeviceBuilder::logMessage, this, &MainWindow::onLogMessage);
    connect(builder.get(), &DeviceBuilder::errorMessage, this, &MainWindow::onErrorMessage);
    auto created = std::make_unique<Interrogator>(this);
    BuiltPartsProbe probe(builder.get());
    created->createDevice(&probe, true);
    builder.reset();
    if (!probe.complete())
        return;
    interrogator = created.release();
    connect(interrogator, &Interrogator::stopped, this, &MainWindow::onDeleteAcquisition);
    emit acquisitionStarted();

    createSpectrumView(showsPeakBars(type, options));
    if (runDatabaseSender && setDatabaseSender(configProvider))
        dbDataSender->start();
    wireTraceSaver(options);
    connectOutputs();
    placeSpectrumView(powerWavelength ? static_cast<QWidget *>(powerWavelength)
                                      : dynamicPowerWavelength);
    if (dataToScreen) {
        connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::checkActiveTab,
                Qt::UniqueConnection);
        sensorsCurrentData->setConfigurationSensors(configProvider->getConfigSensors());
        sensorsCurrentData->setChannelModel(configProvider->channelsDefinition);
    }
    const int hz = rateHz(options);
    // Both divide by the rate they are given.
    if (fftTab && hz > 0)
        fftTab->setFrequency(hz);
    if (hz > 0)
        amplitudeTime->setMaxFrequency(quint64(hz));

    connectServicesToAcquisition();
    interrogator->start();
    acquisitionRunning = true;
    if (alarmControl)
        alarmControl->startAcquisition(true);
    setAcquisitionActions(true);
    setEnableStatusTabs(false);
    checkActiveTab(0);
}

bool MainWindow::loadConfigProvider()
{
    if (!configProvider) {
        if (loadedVersion < 0)
            return false;
        configProvider = new DbConfigProvider(loadedVersion, this);
        connect(configProvider, &ConfigProvider::logMessage, this, &MainWindow::onLogMessage);
    }
    // Kept when not valid: the next start or autoscan finds it again.
    if (!configProvider->isValid()) {
        onLogMessage(tr("Configuration version %1 is not valid").arg(loadedVersion));
        return false;
    }
    return true;
}

void MainWindow::removeSpectrumView()
{
    // The last acquisition's spectra stay on screen until a new start.
    delete std::exchange(dynamicPowerWavelength, nullptr);
    delete std::exchange(powerWavelength, nullptr);
}

void MainWindow::createSpectrumView(bool peakBars)
{
    if (peakBars) {
        dynamicPowerWavelength = new DynamicPowerWavelength(this, prompt);
        connect(dynamicPowerWavelength, &DynamicPowerWavelength::errorMessage, this,
                &MainWindow::onErrorMessage);
        connect(dynamicPowerWavelength, &DynamicPowerWavelength::logMessage, this,
                &MainWindow::onLogMessage);
    } else {
        powerWavelength = new PowerWavelength(this);
        powerWavelength->setUserPrompt(prompt);
        connect(powerWavelength, &PowerWavelength::errorMessage, this, &MainWindow::onErrorMessage);
        connect(powerWavelength, &PowerWavelength::logMessage, this, &MainWindow::onLogMessage);
    }
}

void MainWindow::placeSpectrumView(QWidget *view)
{
    // A window of its own inside the tab, so that the dock can float and go
    // full screen; the old one takes the old dock along.
    if (spectrumWindow) {
        ui->tabSpectrum->layout()->removeWidget(spectrumWindow);
        spectrumWindow->deleteLater();
    }
    spectrumWindow = new QMainWindow;
    ui->tabWidget->setTabEnabled(2, true);
    ui->tabSpectrum->layout()->addWidget(spectrumWindow);
    spectrumDock = createTopDock(tr("Spectrums"), QStringLiteral("Spectrums"), view);
    spectrumWindow->addDockWidget(Qt::TopDockWidgetArea, spectrumDock);
}

void MainWindow::connectOutputs()
{
    auto &out = outputConnections;
    out << connect(interrogator, &Interrogator::logMessage, this, &MainWindow::onLogMessage);
    out << connect(interrogator, &Interrogator::errorMessage, this, &MainWindow::onErrorMessage);
    SensorsChannelsWidget *view = powerWavelength
            ? static_cast<SensorsChannelsWidget *>(powerWavelength)
            : dynamicPowerWavelength;
    if (spectrumsToScreen) {
        out << connect(interrogator, &Interrogator::rawDataReceived, view,
                       &SensorsChannelsWidget::channelsReceived);
        out << connect(interrogator, &Interrogator::valuesReceived, view,
                       &SensorsDataWidget::sensorDefsReceived);
    }
    if (graphsToScreen) {
        out << connect(interrogator, &Interrogator::valuesReceived, amplitudeTime,
                       &AmplitudeTime::sensorDefsReceived);
        out << connect(interrogator, &Interrogator::started, amplitudeTime,
                       &AmplitudeTime::restart);
    }
    if (dataToScreen) {
        out << connect(interrogator, &Interrogator::valuesReceived, sensorsCurrentData,
                       &SensorsCurrentData::sensorDefsReceived);
    }
    if (fftTab)
        out << connect(interrogator, &Interrogator::valuesReceived, fftTab, &Fft::addValues);
    // In the emitting thread: the module's own thread runs its loop.
    if (feruloSaverModule.module) {
        out << connect(interrogator, &Interrogator::valuesReceived, feruloSaverModule.module,
                       &FeruloSaver::pushData, Qt::DirectConnection);
    }
    if (dbDataSender) {
        out << connect(interrogator, &Interrogator::valuesReceived, dbDataSender.get(),
                       &DbDataSender::push);
    }
    // In the reader's thread: the recorder only queues there.
    if (traceSaverModule.module) {
        out << connect(interrogator, &Interrogator::rawDataReceived, traceSaverModule.module,
                       &TraceSaver::pushData, Qt::DirectConnection);
    }
    connectTrackSaver(out);
    connectOperatorAlarms(out);
}

void MainWindow::disconnectOutputs()
{
    for (const QMetaObject::Connection &connection : std::exchange(outputConnections, {}))
        disconnect(connection);
}

void MainWindow::resumeAcquisition()
{
    acquisitionPaused = false;
    setAcquisitionActions(true);
    if (interrogator)
        connectOutputs();
}

void MainWindow::onPauseAcquisition()
{
    // Only the outputs stop: the reader and the chain go on, and a reader
    // that stops meanwhile is still torn down.
    acquisitionPaused = true;
    ui->actionStart_Acquisition->setEnabled(true);
    ui->actionPause_Acquisition->setEnabled(false);
    ui->actionStop_Acquisition->setEnabled(true);
    disconnectOutputs();
}

void MainWindow::onStopAcquisition()
{
    emit acquisitionStopped();
    onLogMessage(QStringLiteral("Interrogator is stopping. Wait..."));
    // The teardown follows the Interrogator's stopped().
    if (interrogator)
        interrogator->stop();
}

void MainWindow::onDeleteAcquisition()
{
    emit acquisitionStopped();
    if (interrogator) {
        acquisitionRunning = false;
        if (alarmControl)
            alarmControl->stopAcquisition(true);
        outputConnections.clear();
        // Every connection it is the sender of, the feeds of the views and
        // of the reference window among them. Not deleted inside its own
        // stopped() delivery; the provider its parts use goes after it.
        interrogator->disconnect();
        retiringInterrogator = std::exchange(interrogator, nullptr);
        retiringInterrogator->deleteLater();
        for (QObject *view : {static_cast<QObject *>(powerWavelength),
                              static_cast<QObject *>(dynamicPowerWavelength)}) {
            if (view)
                disconnect(view, nullptr, this, nullptr);
        }
    }
    if (configProvider) {
        retiringProvider = std::exchange(configProvider, nullptr);
        retiringProvider->deleteLater();
    }
    if (dbDataSender) {
        disconnect(dbDataSender.get(), nullptr, this, nullptr);
        // Joins the writer after it has written what is queued.
        dbDataSender.reset();
    }
    stopOperatorAlarms();
    onLogMessage(QStringLiteral("STOP ACQUISITION"));
    acquisitionPaused = false;
    acquisitionRunning = false;
    setAcquisitionActions(false);
    setEnableStatusTabs(true);
    onChangeDbSenderInfo();
    checkActiveTab(0);
}

void MainWindow::setAcquisitionActions(bool running)
{
    ui->actionStart_Acquisition->setEnabled(!running);
    ui->actionPause_Acquisition->setEnabled(running);
    ui->actionStop_Acquisition->setEnabled(running);
    // The export's lists are read at the start: not edited while it runs.
    ui->actionFeruloSaver->setEnabled(!running);
}

void MainWindow::setEnableStatusTabs(bool enable)
{
    // The sensor editor is read-only while an acquisition runs.
    sensorsConfigurator->setAllEnabled(enable);
    sensorsConfigurator->reload();
    ui->tabSettings->setEnabled(enable);
}

void MainWindow::checkActiveTab(int tab_index)
{
    Q_UNUSED(tab_index)
    if (ui->tabWidget->currentWidget() == ui->tabValues) {
        sensorsCurrentData->treeDataTable();
        sensorsCurrentData->setRefillEnabled(acquisitionRunning);
    } else {
        sensorsCurrentData->setRefillEnabled(false);
    }
}

void MainWindow::onModbusControlToggleAquisition(int flag)
{
    if (flag >= 1) {
        if (acquisitionRunning)
            onLogMessage(tr("Опрос уже запущен."));
        else
            onStartAcquisition();
    } else {
        if (acquisitionRunning)
            onStopAcquisition();
        else
            onLogMessage(tr("Опрос не запущен."));
    }
}

void MainWindow::checkAutostart()
{
    onUpdateSettings();
    if (runAlarmSender)
        setAlarmService();
    if (runModbusServer)
        startModbusServer();
    if (!autostart)
        return;
    connect(&autostartTimer, &QTimer::timeout, this, &MainWindow::tryAutostart,
            Qt::UniqueConnection);
    autostartTimer.setInterval(autostartTimeout > 0 ? autostartTimeout : fallbackAutostartMs);
    autostartTimer.start();
}

void MainWindow::tryAutostart()
{
    if (startInProgress || acquisitionRunning || !autostart)
        return;
    onLogMessage(QStringLiteral("AUTOSTART ACQUISITION"));
    onStartAcquisition();
}
