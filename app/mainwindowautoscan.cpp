// The main window's autoscan: the checks before a scan, the scanner for the
// interrogator family, the report of its result and the writing of the
// sensors (and, for the dynamic families, the channels' recommended search
// parameters) the operator accepted. GUI thread.

#include "app/mainwindow.h"
#include "app/userprompt.h"
#include "autoscan/autoscandynamicdevicebuilder.h"
#include "autoscan/autoscandynwavedevicebuilder.h"
#include "autoscan/autoscanolderstaticdevicebuilder.h"
#include "autoscan/autoscansettingsdialog.h"
#include "autoscan/autoscanstaticdevicebuilder.h"
#include "autoscan/interrogatorscanner.h"
#include "autoscan/sensorautoscandialog.h"
#include "config/channelparams.h"
#include "config/dbconfigprovider.h"
#include "config/deviceoptions.h"
#include "config/devops.h"
#include "sensors/sensorsconfigurator.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <memory>
#include <utility>

namespace {

// The suffix added to every SQL error that onAutoscanAccepted and writeSearchParams log.
const QString dbErrorTail = QStringLiteral(" [Sensors Configurator].");

// A query with its values bound, executed; the caller reads the outcome.
QSqlQuery runQuery(const QString &sql, const QVariantList &values, bool *ok)
{
    // A default-constructed query runs on Qt's default database connection. Values bind
    // positionally in list order. If prepare fails, exec is skipped, and the query is still
    // returned so the caller can read lastError.
    QSqlQuery query;
    *ok = query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    *ok = *ok && query.exec();
    return query;
}

// A value as the stored rows have always had it: the text a format gives,
// read back as a number.
double formatted(double value, char format, int precision)
{
    // For 1550.12345: format 'f' with 3 gives 1550.123, and 'g' with 6 gives 1550.12.
    return QString::number(value, format, precision).toDouble();
}

// The stored parameter text with the recommended threshold and gain; its
// other keys are kept.
QByteArray mergedParams(const QByteArray &stored, int threshold, int gain)
{
    QJsonObject root = ChannelParams::rootObject(stored);
    root.insert(QLatin1String("threshold"), threshold);
    root.insert(QLatin1String("gain"), gain);
    // The indented JSON text is what ends up in finder_params.params.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace

// The sensor configurator's scan action always lands in onStartAutoscan, which starts a scan or,
// when one is already running, aborts it. autoscanDone carries the outcome to the configurator so
// that it can refresh its sensors.
void MainWindow::setUpAutoscan()
{
    connect(sensorsConfigurator->scanSensorsAction(), &QAction::triggered, this,
            &MainWindow::onStartAutoscan);
    connect(this, &MainWindow::autoscanDone, sensorsConfigurator,
            &SensorsConfigurator::onUpdateSensors);
}

// onStartAcquisition calls this right after its own re-entry guard. While a scanner object exists,
// the start is refused and the reason is logged.
bool MainWindow::autoscanBlocksAcquisition()
{
    // Both use configProvider, and either end would delete it under the other.
    if (!interrogatorScanner)
        return false;
    onLogMessage(tr("Autoscan is running. Start Acquisition was failed."));
    return true;
}

// Deletes the scanner without going through onAutoscanAborted, so autoscanDone is not emitted and
// configProvider is left in place.
void MainWindow::tearDownAutoscan()
{
    delete std::exchange(interrogatorScanner, nullptr);
    restoreAutoscanCursor();
}

// The exchange pairs each restore with the single setOverrideCursor in onAutoscanStarted. A second
// call then does nothing, which keeps QApplication's cursor stack balanced.
void MainWindow::restoreAutoscanCursor()
{
    if (std::exchange(autoscanWaitCursor, false))
        QApplication::restoreOverrideCursor();
}

void MainWindow::onStartAutoscan()
{
    // A second trigger during a scan only asks for an abort. The cleanup is then done by
    // onAutoscanAborted when the scanner signals it.
    if (interrogatorScanner) {
        interrogatorScanner->abort();
        return;
    }
    // The mirror of autoscanBlocksAcquisition: the two never run at once, because each deletes
    // configProvider when it ends.
    if (interrogator) {
        onLogMessage(tr("Acquisition is running. Start Autoscan was failed."));
        return;
    }
    const devops options = deviceOptions->getDeviceOptions();
    if (options.ip.isEmpty() || options.port == -1) {
        onLogMessage(tr("Invalid device parameters. Start Autoscan was failed."));
        return;
    }
    // Works like loadConfigProvider, but the log message differs. An invalid provider is kept, so
    // the next attempt checks it again.
    if (!configProvider) {
        if (loadedVersion < 0)
            return;
        configProvider = new DbConfigProvider(loadedVersion, this);
        connect(configProvider, &ConfigProvider::logMessage, this, &MainWindow::onLogMessage);
    }
    if (!configProvider->isValid()) {
        onLogMessage(tr("Data provider is not valid."));
        return;
    }
    const DeviceType type = configProvider->deviceType;
    // A non-empty channelsDefinition is what marks a Wave Dynamic device as having switches.
    if (type == DeviceWaveDynamic && !configProvider->channelsDefinition.isEmpty()) {
        onLogMessage(tr("Wave Dynamic interrogator with switches is not supported. Start "
                        "Autoscan was failed."));
        return;
    }

    // Threshold 0.0 is what the dynamic families get, since they show no dialog. Only the static
    // families ask the operator, and cancelling returns before anything is built.
    AutoscanInputSettings sensitivity;
    sensitivity.threshold = 0.0;
    if (type == DeviceStatic || type == DeviceOlderStatic) {
        AutoscanSettingsDialog dialog(this, Qt::Dialog);
        connect(&dialog, &AutoscanSettingsDialog::logMessage, this, &MainWindow::onLogMessage);
        connect(&dialog, &AutoscanSettingsDialog::errorMessage, this, &MainWindow::onErrorMessage);
        if (prompt->exec(&dialog) != QDialog::Accepted)
            return;
        sensitivity = dialog.getSettings();
    }

    // Families without a case here (Modbus, WebSocket, the 5 Hz ones) cannot be scanned. The
    // builder only has to live through createDevice.
    std::unique_ptr<DeviceBuilder> builder;
    switch (type) {
    case DeviceStatic:
        builder = std::make_unique<AutoscanStaticDeviceBuilder>(configProvider, sensitivity);
        break;
    case DeviceDynamic:
        builder = std::make_unique<AutoscanDynamicDeviceBuilder>(configProvider, options.rate);
        break;
    case DeviceOlderStatic:
        builder = std::make_unique<AutoscanOlderStaticDeviceBuilder>(configProvider, sensitivity);
        break;
    case DeviceWaveDynamic:
        builder = std::make_unique<AutoscanDynWaveDeviceBuilder>(configProvider, options.rate);
        break;
    default:
        onLogMessage(tr("Device is not supported. Start Autoscan was failed."));
        return;
    }
    connect(builder.get(), &DeviceBuilder::logMessage, this, &MainWindow::onLogMessage);
    connect(builder.get(), &DeviceBuilder::errorMessage, this, &MainWindow::onErrorMessage);

    // The scanner is parented to the window. All its signals are wired before scan(), so signals
    // emitted synchronously inside scan() still reach the handlers.
    interrogatorScanner = new InterrogatorScanner(this);
    connect(interrogatorScanner, &InterrogatorScanner::logMessage, this, &MainWindow::onLogMessage);
    connect(interrogatorScanner, &InterrogatorScanner::errorMessage, this,
            &MainWindow::onErrorMessage);
    connect(interrogatorScanner, &InterrogatorScanner::started, this,
            &MainWindow::onAutoscanStarted);
    connect(interrogatorScanner, &InterrogatorScanner::finished, this,
            &MainWindow::onAutoscanFinished);
    connect(interrogatorScanner, &InterrogatorScanner::aborted, this,
            &MainWindow::onAutoscanAborted);
    interrogatorScanner->createDevice(builder.get());
    builder.reset();
    // May end the scan, and delete the scanner, before it returns.
    interrogatorScanner->scan();
}

void MainWindow::onAutoscanStarted()
{
    // Guards against stacking a second wait cursor if started() arrives twice.
    if (!std::exchange(autoscanWaitCursor, true))
        QApplication::setOverrideCursor(Qt::WaitCursor);
    onLogMessage(tr("START AUTOSCAN"));
}

void MainWindow::onAutoscanAborted()
{
    // Both the scanner and the provider are dropped. The next scan or acquisition then builds a
    // fresh provider from loadedVersion.
    delete std::exchange(interrogatorScanner, nullptr);
    restoreAutoscanCursor();
    onLogMessage(tr("ABORT AUTOSCAN"));
    delete std::exchange(configProvider, nullptr);
    emit autoscanDone(false);
}

void MainWindow::onAutoscanFinished()
{
    // Copies are taken before the scanner, which owns these vectors, is deleted.
    const SensorDefVector found = interrogatorScanner->foundSensors;
    const SensorDefVector unconfigured = interrogatorScanner->unconfiguredSensors;
    const SearchParamsVector params = interrogatorScanner->recommendedParams;
    delete std::exchange(interrogatorScanner, nullptr);
    restoreAutoscanCursor();
    onLogMessage(tr("STOP AUTOSCAN"));
    onLogMessage(tr("Sensor scanning is finished successfully, %1 sensors has been found, %2 "
                    "present only in spectrum")
                         .arg(found.size())
                         .arg(unconfigured.size()));

    // Three outcomes are possible. Nothing found gives a warning. Everything found but already
    // configured gives information. Otherwise the dialog opens, and its acceptedData runs
    // onAutoscanAccepted inside exec, while configProvider still exists.
    if (found.isEmpty()) {
        prompt->warning(this, tr("Scanning is complete!"),
                        tr("There are no sensors has been found."), QMessageBox::Ok,
                        QMessageBox::NoButton);
    } else if (unconfigured.isEmpty()) {
        prompt->information(this, tr("Scanning is complete!"),
                            tr("%1 sensors have been found, all of them are already exist in "
                               "current configuration.")
                                    .arg(found.size()),
                            QMessageBox::Ok, QMessageBox::NoButton);
    } else {
        SensorAutoscanDialog dialog(unconfigured, params, this, Qt::Dialog);
        connect(&dialog, &SensorAutoscanDialog::logMessage, this, &MainWindow::onLogMessage);
        connect(&dialog, &SensorAutoscanDialog::errorMessage, this, &MainWindow::onErrorMessage);
        connect(&dialog, &SensorAutoscanDialog::acceptedData, this,
                &MainWindow::onAutoscanAccepted);
        prompt->exec(&dialog);
    }
    // Still here when nothing was written, or a write failed.
    delete std::exchange(configProvider, nullptr);
}

void MainWindow::onAutoscanAccepted(SensorDefVector _sensors, SearchParamsVector _spv,
                                    bool _accept_spv)
{
    // Every inserted row is tied to the configuration version that is loaded now.
    const int version = loadedVersion;
    int number = 0;
    for (const SensorDef &sensor : qAsConst(_sensors)) {
        // Names number the accepted sensors from 1 in list order, followed by the floored
        // wavelength. For example, a third sensor at 1550.7 becomes S3_1550.
        ++number;
        const QString name
                = QStringLiteral("S%1_%2").arg(number).arg(std::floor(sensor.wavelength));
        QVariantList values{name, formatted(sensor.bottom, 'f', 3), formatted(sensor.top, 'f', 3),
                            formatted(sensor.wlWindow, 'g', 6),
                            formatted(sensor.alertThreshold, 'g', 6)};
        QString sql;
        // The insert references a switch and its channel when the sensor uses a switch, and an
        // interrogator channel otherwise. use_switch is written as a literal 1 or 0.
        if (sensor.useSwitch) {
            sql = QStringLiteral("INSERT INTO sensors (name, bottom, top, wl_window, "
                                 "alertthreshold, use_switch, fk_switch, fk_channel, fk_version) "
                                 "VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?)");
            values << sensor.switchId << sensor.switchChannelId << version;
        } else {
            sql = QStringLiteral("INSERT INTO sensors (name, bottom, top, wl_window, "
                                 "alertthreshold, use_switch, fk_intchannel, fk_version) "
                                 "VALUES (?, ?, ?, ?, ?, 0, ?, ?)");
            values << sensor.intChannelId << version;
        }
        bool ok = false;
        const QSqlQuery insert = runQuery(sql, values, &ok);
        // Stops at the first failed insert. Rows inserted before it stay written, no autoscanDone
        // is emitted, and the provider is left for onAutoscanFinished to delete.
        if (!ok) {
            onLogMessage(insert.lastError().text() + dbErrorTail);
            return;
        }
    }
    onLogMessage(
            tr("%1 sensors has been included in the current configuration.").arg(_sensors.size()));

    // A null provider gives DeviceNotValid, which skips the search parameters.
    const DeviceType type = configProvider ? configProvider->deviceType : DeviceNotValid;
    // Only the dynamic families have recommended parameters, and they are written only if the
    // operator accepted them.
    if (_accept_spv && (type == DeviceDynamic || type == DeviceWaveDynamic)) {
        if (!writeSearchParams(_spv))
            return;
        onLogMessage(tr("Search parameters have been successfully updated"));
    }
    // Deleting it here leaves nothing for the delete after exec in onAutoscanFinished.
    delete std::exchange(configProvider, nullptr);
    emit autoscanDone(true);
}

bool MainWindow::writeSearchParams(const SearchParamsVector &params)
{
    // Each channel's parameter id and stored text are read first. Because of the LEFT JOIN, a
    // channel without a finder_params row still yields a row whose params column is null.
    for (const SearchParams &channel : params) {
        bool ok = false;
        QSqlQuery row = channel.useSwitch
                ? runQuery(QStringLiteral("SELECT channels.fk_param, finder_params.params "
                                          "FROM channels LEFT JOIN finder_params "
                                          "ON finder_params.idparam = channels.fk_param "
                                          "WHERE channels.fk_switch = ? "
                                          "AND channels.idchannel = ?"),
                           {channel.switchId, channel.switchChannelId}, &ok)
                : runQuery(QStringLiteral("SELECT intchannels.fk_param, finder_params.params "
                                          "FROM intchannels LEFT JOIN finder_params "
                                          "ON finder_params.idparam = intchannels.fk_param "
                                          "WHERE intchannels.idchannel = ?"),
                           {channel.intChannelId}, &ok);
        // A query that succeeds but matches no channel also ends up here. Its lastError text is
        // then empty, so only the tail is logged.
        if (!ok || !row.next()) {
            onLogMessage(row.lastError().text() + dbErrorTail);
            return false;
        }
        // The provider reads only `params`; the two columns are kept as well.
        const QVariant id = row.value(0);
        const QByteArray text
                = mergedParams(row.value(1).toByteArray(), channel.threshold, channel.gain);
        // The whole params text is replaced with the merged JSON, keyed by the id read above. Rows
        // updated before a failure stay updated.
        const QSqlQuery update = runQuery(QStringLiteral("UPDATE finder_params SET threshold = ?, "
                                                         "gain = ?, params = ? WHERE idparam = ?"),
                                          {channel.threshold, channel.gain, text, id}, &ok);
        if (!ok) {
            onLogMessage(update.lastError().text() + dbErrorTail);
            return false;
        }
    }
    return true;
}
