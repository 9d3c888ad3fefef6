/*
 * Watches the latest sensor results and the arrival of spectra, and raises one operator alert at a
 * time. The one-second timer and each push call onCheckAlarms. It does nothing unless the module
 * is working, no alert is pending and the dead time after the last acknowledgement has passed.
 * Otherwise alarmText chooses the first lost sensor or a spectra timeout, and raiseAlarm logs the
 * text at once and opens the alert window after the delay. Accepting the window clears the pending
 * flag and starts the dead time. The status and the three settings are shared under moduleMutex.
 */
#include "modules/operatoralarms/operatoralarms.h"

#include "app/appsettings.h"
#include "modules/operatoralarms/operatoralarmsalertdialog.h"

#include <limits>

Q_LOGGING_CATEGORY(logOperatorAlarms, "OperatorAlarms")

QVariant OperatorAlarmsKeys::value(const char *key, const QVariant &defaultValue)
{
    return AppSettings::instance().value(QLatin1String(group), QLatin1String(key), defaultValue);
}

SettingsFileSave OperatorAlarmsKeys::setValue(const char *key, const QVariant &value)
{
    return AppSettings::instance().setValue(QLatin1String(group), QLatin1String(key), value);
}

OperatorAlarms::OperatorAlarms(QObject *parent)
    : VarnModule(parent)
    , clock([] { return QDateTime::currentDateTime(); })
{
    connect(&checkTimer, &QTimer::timeout, this, &OperatorAlarms::onCheckAlarms);
    // Started here, before setWorking(true), so the early ticks return at the status test in
    // onCheckAlarms.
    checkTimer.start(checkIntervalMs);
}

OperatorAlarms::~OperatorAlarms()
{
    // alertDialog is a QPointer, so this is null once an acknowledged window has deleted itself;
    // deleting null does nothing.
    delete alertDialog.data();
}

MODULE_STATUS OperatorAlarms::status()
{
    QMutexLocker lock(&moduleMutex);
    return moduleStatus;
}

OperatorAlarmsAlertDialog *OperatorAlarms::alertWindow() const
{
    return alertDialog.data();
}

void OperatorAlarms::setClock(Clock newClock)
{
    clock = std::move(newClock);
}

void OperatorAlarms::restoreSettings()
{
    using namespace OperatorAlarmsKeys;
    QMutexLocker lock(&moduleMutex);
    delayTimeSec = value(OperatorAlarmsKeys::delayTimeSec, 0).toInt();
    deadTimeSec = value(OperatorAlarmsKeys::deadTimeSec, 60).toInt();
    spectrumsTimeoutSec = value(OperatorAlarmsKeys::spectrumsTimeoutSec, 30).toInt();
}

void OperatorAlarms::saveSettings()
{
    const auto key = [](const char *name) { return QLatin1String(name); };
    QMutexLocker lock(&moduleMutex);
    // One save, all or none; a failure is logged with its cause.
    AppSettings::instance().setValues(
            key(OperatorAlarmsKeys::group),
            {{key(OperatorAlarmsKeys::delayTimeSec), delayTimeSec},
             {key(OperatorAlarmsKeys::deadTimeSec), deadTimeSec},
             {key(OperatorAlarmsKeys::spectrumsTimeoutSec), spectrumsTimeoutSec}});
}

void OperatorAlarms::restoreData() { }

void OperatorAlarms::saveData() { }

void OperatorAlarms::setWorking(bool working)
{
    const MODULE_STATUS wanted = working ? MODULE_WORKING : MODULE_STOPPED;
    {
        QMutexLocker lock(&moduleMutex);
        if (moduleStatus == wanted)
            return;
        moduleStatus = wanted;
    }
    // Outside the lock: a receiver may ask for status().
    emit statusChanged(wanted);
}

void OperatorAlarms::pushSensorData(const SensorDefVector &data)
{
    // Each push replaces the previous set, so a timer tick re-checks the same sensors until the
    // next push.
    lastSensors = data;
    onCheckAlarms();
}

void OperatorAlarms::pushSpectrumData(const ChannelsVector &data)
{
    Q_UNUSED(data)
    lastSpectrumTime = clock();
    onCheckAlarms();
}

void OperatorAlarms::onAlarmAcknowledged()
{
    // Clearing the flag lets checks run again, but the dead time holds them back. For example,
    // with deadTimeSec 60 and an acknowledgement at 12:00:00, a check at 12:00:59.5 measures 59500
    // ms, which is under 60000, and returns.
    lastAcknowledgeTime = clock();
    alarmPending = false;
}

void OperatorAlarms::onCheckAlarms()
{
    // The settings are written only in this thread, so reading them here
    // needs no lock.
    if (moduleStatus != MODULE_WORKING || alarmPending)
        return;
    const QDateTime now = clock();
    if (lastAcknowledgeTime.isValid()
        && lastAcknowledgeTime.msecsTo(now) < qint64(deadTimeSec) * 1000)
        return;
    const QString text = alarmText(now);
    if (!text.isEmpty())
        raiseAlarm(text);
}

QString OperatorAlarms::alarmText(const QDateTime &now) const
{
    const QString at = now.toString(Qt::ISODateWithMs);
    // Exact comparisons: NaN never counts as lost. A sensor not found has
    // the error value as its wavelength; its value may then be NaN (exact
    // averaging), so both are looked at.
    for (const SensorDef &sensor : lastSensors) {
        // The first lost sensor in push order gives the text, and a lost sensor outranks a spectra
        // timeout.
        if (sensor.value == sensor.errorValue || sensor.wavelength == sensor.errorValue)
            return tr("Sensor \"%1\" has been lost at %2").arg(sensor.name, at);
    }
    if (lastSpectrumTime.isValid()
        && lastSpectrumTime.msecsTo(now) > qint64(spectrumsTimeoutSec) * 1000)
        return tr("Can not get spectrums for %1 seconds at %2")
                .arg(QString::number(spectrumsTimeoutSec), at);
    return QString();
}

void OperatorAlarms::raiseAlarm(const QString &text)
{
    auto *dialog = new OperatorAlarmsAlertDialog(text);
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    // Only accepted ends the window, because the alert dialog ignores reject. Deletion and
    // acknowledgement therefore come from the same button press.
    connect(dialog, &QDialog::accepted, dialog, &QObject::deleteLater);
    connect(dialog, &QDialog::accepted, this, &OperatorAlarms::onAlarmAcknowledged);
    alertDialog = dialog;
    // Application-modal without a nested event loop: the acquisition's
    // queued deliveries and the main window's teardown go on around it.
    dialog->setWindowModality(Qt::ApplicationModal);
    // The clamp keeps the product within int, and a negative delay becomes 0. For example, 5 s
    // gives 5000 ms.
    const int delayMs = qBound(0, delayTimeSec, std::numeric_limits<int>::max() / 1000) * 1000;
    // The dialog is the context object, so if it is deleted before the delay ends, show is never
    // called.
    QTimer::singleShot(delayMs, dialog, &QWidget::show);
    emit userLogMessage(text, USR_LOG_WARNING);
    // Set at once, not when the window shows, so checks during the delay raise no second alert.
    alarmPending = true;
}
