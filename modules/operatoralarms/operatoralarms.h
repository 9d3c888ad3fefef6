#pragma once

#include "app/apppaths.h"
#include "app/channelsensors.h"
#include "app/sensordef.h"
#include "app/varnmodule.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(logOperatorAlarms)

class OperatorAlarmsAlertDialog;

// Keys of the module's group in AppSettings (whole seconds), shared with
// its dialog.
namespace OperatorAlarmsKeys {
constexpr char group[] = "OperatorAlarms";
constexpr char delayTimeSec[] = "delay_time_sec"; // default 0
constexpr char deadTimeSec[] = "dead_time_sec"; // default 60
constexpr char spectrumsTimeoutSec[] = "spectrums_timeout_sec"; // default 30

QVariant value(const char *key, const QVariant &defaultValue);
// Stores `value` under `key` in one save of the file.
SettingsFileSave setValue(const char *key, const QVariant &value);
} // namespace OperatorAlarmsKeys

// Alerts the operator when a sensor of the latest results is lost (its value
// is its error value) or when spectra stop arriving: a message at once and,
// after the set delay, a modal red window with a looping sound until
// "Acknowledge". One alert at a time; silent for the dead time after an
// acknowledgement. Checks every second and on every arrival.
//
// Lives in the GUI thread; the acquisition's signals reach it queued.
class OperatorAlarms : public VarnModule
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr int checkIntervalMs = 1000;

    explicit OperatorAlarms(QObject *parent = nullptr);
    // Deletes an alert window still open.
    ~OperatorAlarms() override;

    MODULE_STATUS status() override;
    // The local date and time the checks read; the system clock by default.
    void setClock(Clock clock);
    bool isAlarmPending() const { return alarmPending; }
    // The window of the pending alert, before and after it opens; null when
    // none is pending.
    OperatorAlarmsAlertDialog *alertWindow() const;

public slots:
    void restoreSettings() override;
    void restoreData() override;
    void saveSettings() override;
    void saveData() override;
    void setWorking(bool working);
    void pushSensorData(const SensorDefVector &data);
    void pushSpectrumData(const ChannelsVector &data);
    void onAlarmAcknowledged();
    void onCheckAlarms();

private:
    // The alert text for the moment `now`, or empty when nothing is wrong.
    QString alarmText(const QDateTime &now) const;
    void raiseAlarm(const QString &text);

    QMutex moduleMutex; // guards moduleStatus and the three settings
    MODULE_STATUS moduleStatus = MODULE_STOPPED;
    int delayTimeSec = 0; // from raising to showing the window
    int deadTimeSec = 60; // silence after an acknowledgement
    int spectrumsTimeoutSec = 30; // longest gap between spectra without an alert

    SensorDefVector lastSensors; // replaced whole by each push
    QDateTime lastSpectrumTime; // arrival of the latest spectra; null before any
    QTimer checkTimer;
    QDateTime lastAcknowledgeTime; // null before the first acknowledgement
    bool alarmPending = false;
    QPointer<OperatorAlarmsAlertDialog> alertDialog;
    Clock clock;
};
