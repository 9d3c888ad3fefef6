/*
 * Watches an interrogator and its data with one timer that runs in one of two modes. In Poll mode
 * each tick sends a ":STAT?" command sequence and reports connection and readiness from how it
 * ends. In Acquisition mode each tick checks whether the newest spectra (rawData) and sensor
 * results (values) are younger than maxDiffTime, then reports each configured channel and sensor.
 * The channel scheme, the sensors and their report names come from the ConfigProvider in
 * onUpdate(). start() must run before the acquisition and writing controls do anything, because
 * each of them checks isStart.
 */
#include "services/alarmcontrol.h"

#include "config/configprovider.h"
#include "device/commandfactory.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(logAlarmControl, "AlarmControl")

namespace {

const QByteArray statusCommand = QByteArrayLiteral(":STAT?");
// The state that reportFreshness() reports on every acquisition check, whatever the data shows.
constexpr int stateContinuousAcquisition = 3;
constexpr int statusAttempts = 1;
constexpr int statusRetryDelayMs = 200;

// Age of `time` at `nowMs`, in ms; an unknown time is never fresh.
qint64 ageOf(const QDateTime &time, qint64 nowMs)
{
    // An invalid time gives the largest age, so the "< maxDiffTime" checks treat it as stale.
    return time.isValid() ? nowMs - time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
}

bool hasPoints(const ChannelSensors &spectrum)
{
    // A null or empty points list counts as no spectrum.
    return spectrum.points && !spectrum.points->isEmpty();
}

} // namespace

AlarmControl::AlarmControl(int acquisitionTestInterval, int pollInterval, ConfigProvider *provider,
                           QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
    , acquisitionTestInterval(acquisitionTestInterval)
    , pollInterval(pollInterval)
    , provider(provider)
    , now(&QDateTime::currentMSecsSinceEpoch)
{
    connect(timer, &QTimer::timeout, this, &AlarmControl::onTick);
    connect(this, &AlarmControl::updateProvider, this, &AlarmControl::onUpdate);
    connect(this, &AlarmControl::setVersion, this, &AlarmControl::onSetVersion);
    // Loads the configuration at once, so the scheme and the sensors are ready before the first
    // tick. The timer starts only in start().
    onUpdate();
}

AlarmControl::~AlarmControl() = default;

QString AlarmControl::stateName(int state) const
{
    // Codes that are not listed, 4 among them, give "Unknown".
    switch (state) {
    case 0:
        return QStringLiteral("Error");
    case 1:
        return QStringLiteral("Ready");
    case 2:
        return QStringLiteral("Free Acquisition");
    case stateContinuousAcquisition:
        return QStringLiteral("Continuous Acquisition");
    case 5:
        return QStringLiteral("Warming Up");
    default:
        return QStringLiteral("Unknown");
    }
}

void AlarmControl::setDiffTimeMultiply(int multiply)
{
    // Negative factors are ignored. A factor of 0 makes maxDiffTime 0, so no data is ever fresh.
    if (multiply < 0)
        return;
    this->multiply = multiply;
    updateMaxDataAge();
}

void AlarmControl::setFrequency(int _value)
{
    frequency = _value;
    updateMaxDataAge();
}

void AlarmControl::updateMaxDataAge()
{
    // Integer division with a fallback for a frequency of 0 or less. Example: coeff 1000,
    // frequency 4, shift 50 and multiply 3 give (250 + 50) * 3 = 900 ms.
    const int perSample = frequency > 0 ? coeff / frequency : coeff;
    // The sum is widened to qint64 before the multiplication, so the product cannot overflow an
    // int.
    maxDiffTime = qint64(perSample + shift) * multiply;
}

void AlarmControl::start()
{
    // An interval below 1 ms leaves the supervisor stopped, with isStart still false.
    if (acquisitionTestInterval < 1 || pollInterval < 1) {
        emit logMessage(tr("Error: Alarm timeouts not valid [Alarm Control]"));
        return;
    }
    isStart = true;
    emit clearState();
    emit started(true);
    enterMode(Poll, pollInterval);
    // Queries the status at once instead of waiting a whole poll interval for the first tick.
    onTestConnection();
}

void AlarmControl::start(int _timeout, int _con_timeout)
{
    acquisitionTestInterval = _timeout;
    pollInterval = _con_timeout;
    start();
}

void AlarmControl::stop()
{
    // The timer keeps its mode: the owner deletes the supervisor next.
    isStart = false;
    emit clearState();
    emit started(false);
}

void AlarmControl::reset() { }

void AlarmControl::enterMode(Mode next, int intervalMs)
{
    // Restarting the timer means the first tick in the new mode comes a full interval later.
    mode = next;
    timer->stop();
    timer->start(intervalMs);
}

void AlarmControl::onTick()
{
    if (mode == Poll) {
        onTestConnection();
    } else if (mode == Acquisition) {
        // The channel test runs first; both tests emit the shared connection signals through
        // reportFreshness().
        onTestChannels();
        onTestValues();
    }
}

void AlarmControl::startAcquisition(bool)
{
    // Ignored before start(), so no mode change or signal happens while stopped.
    if (!isStart)
        return;
    enterMode(Acquisition, acquisitionTestInterval);
    emit resetState(true, false, true);
    emit acquisitionState(true);
}

void AlarmControl::stopAcquisition(bool)
{
    if (!isStart)
        return;
    enterMode(Poll, pollInterval);
    emit resetState(true, false, true);
    emit acquisitionState(false);
}

void AlarmControl::startDataWrite(bool)
{
    if (isStart)
        emit dataWriting(true);
}

void AlarmControl::stopDataWrite(bool)
{
    if (isStart)
        emit dataWriting(false);
}

void AlarmControl::toggleSpectrumWrite(bool _state)
{
    if (isStart)
        emit spectrumWriting(_state);
}

void AlarmControl::startModbusServer()
{
    if (isStart)
        emit modbusWriting(true);
}

void AlarmControl::stopModbusServer()
{
    if (isStart)
        emit modbusWriting(false);
}

void AlarmControl::startExtDbServer(bool)
{
    if (isStart)
        emit extDbWriting(true);
}

void AlarmControl::stopExtDbServer(bool)
{
    if (isStart)
        emit extDbWriting(false);
}

void AlarmControl::tcpError(int _error, const QString &_message)
{
    // Code 100 marks reports that the acquisition does not log either.
    if (!isStart || _error == 100)
        return;
    emit resetState(false, false, true);
    emit tcpAbort(true);
    emit logMessage(_message);
}

void AlarmControl::onError(int, const QString &_message)
{
    emit logMessage(_message);
}

void AlarmControl::onTestConnection()
{
    // Without a provider there is no device address, so no query is sent and no status is
    // reported.
    if (!provider)
        return;
    // Builds a sequence for the single status command. Each list holds one entry for it: a
    // reply-check predicate that accepts replies starting with ":ACK", one attempt and a 200 ms
    // retry delay.
    const QVector<QcmAsciiAckCommand *> sequence = CommandFactory::createInterroAckCommandSequence(
            {statusCommand}, QHostAddress(provider->deviceIp), statusPort, 0, DeviceStatic,
            {[](const QByteArray &reply) { return reply.startsWith(":ACK"); }}, {statusAttempts},
            {statusRetryDelayMs}, {statusCommand});
    // Nothing is sent when no sequence could be built.
    if (sequence.isEmpty() || !sequence.first())
        return;
    // A status query still running when the supervisor goes ends with it
    // (and its device command with the query) instead of living on unowned.
    for (QcmAsciiAckCommand *step : sequence)
        step->setParent(this);
    QcmAsciiAckCommand *last = sequence.last();
    // Only the last step's outcome is listened to, and it ends in one of the three stat slots.
    connect(last, &QcmAsciiAckCommand::succeed, this, &AlarmControl::statSuccess);
    connect(last, &QcmAsciiAckCommand::denied, this, &AlarmControl::statDenied);
    connect(last, &QcmAsciiAckCommand::failed, this, &AlarmControl::statFailed);
    sequence.first()->executeAsync();
}

void AlarmControl::statSuccess(const QByteArray &_data, const QByteArray &)
{
    // ":ACK:<state>[:...]": the state is the third part; 1 is ready.
    const int zero = _data.indexOf('\0');
    const QString reply = QString::fromUtf8(zero < 0 ? _data : _data.left(zero));
    const QStringList parts = reply.split(QLatin1Char(':'));
    const bool ready = parts.size() >= 3 && parts.at(2) == QLatin1String("1");
    reportStatus(true, ready);
}

void AlarmControl::statDenied()
{
    // The device answered but not with an accepted reply: connected, not valid.
    reportStatus(true, false);
}

void AlarmControl::statFailed()
{
    reportStatus(false, false);
}

void AlarmControl::reportStatus(bool connected, bool valid)
{
    emit deviceConnected(connected);
    emit commandConnected(connected);
    emit deviceValid(valid);
    // tcpAbort is raised whenever the device is not ready, connected or not.
    emit tcpAbort(!valid);
}

void AlarmControl::setRawData(ChannelsVector _data)
{
    // The whole vector is replaced. Only its first element's time is used for freshness.
    rawData = std::move(_data);
    qCInfo(logAlarmControl) << "Raw data has been received";
}

void AlarmControl::setValues(SensorDefVector _data)
{
    values = std::move(_data);
    // The id index belongs to the previous values, so it is dropped here and rebuilt by
    // recordFor() when it is next needed.
    if (valueIndexBuilt) {
        valueIndex.clear();
        valueIndexBuilt = false;
    }
    qCInfo(logAlarmControl) << "Sensors data has been received";
}

void AlarmControl::onUpdate()
{
    if (!provider)
        return;
    provider->update();
    switchConfigs = provider->switchConfigs;
    scheme = provider->channelsDefinition;
    // When the provider has no channel definition, its channel ids are used as the scheme.
    if (scheme.isEmpty())
        scheme = provider->getChannelIdsAsChannels();
    sensors = provider->getConfigSensors();
    excludeEmptyChannels(scheme, sensors);

    // sensorReports is rebuilt in the same order as sensors. testValues() pairs the two lists by
    // index.
    sensorReports.clear();
    sensorReports.reserve(sensors.size());
    for (const ConfigSensor &sensor : qAsConst(sensors)) {
        SensorReport report;
        report.intChannelNumber = sensor.intChannelNumber;
        if (sensor.useSwitch) {
            report.switchChannelNumber = sensor.switchChannelNumber;
            // Example: sensor "T1" on switch "SW", position 3, gives "T1 (SW: 3)". Without a
            // switch, on channel 2, it gives "T1 (2)".
            report.displayName = QStringLiteral("%1 (%2: %3)")
                                         .arg(sensor.name, sensor.switchName)
                                         .arg(sensor.switchChannelNumber);
        } else {
            report.displayName
                    = QStringLiteral("%1 (%2)").arg(sensor.name).arg(sensor.intChannelNumber);
        }
        sensorReports.append(report);
    }
}

void AlarmControl::onSetVersion(int _version)
{
    if (!provider)
        return;
    // The provider takes the new version first; onUpdate() then rereads everything from it.
    provider->setVersion(_version);
    onUpdate();
}

void AlarmControl::excludeEmptyChannels(QVector<IntChannelDef> &scheme,
                                        const QVector<ConfigSensor> &sensors)
{
    // Marking with id -1 makes testChannels() skip those channels, so channels without sensors are
    // never reported.
    for (IntChannelDef &channel : scheme) {
        if (channel.id <= 0)
            continue;
        // On a switched channel only positions are marked; the channel's own id is kept.
        if (channel.switchId > 0) {
            for (ChannelDef &position : channel.switchChannels) {
                if (position.id <= 0)
                    continue;
                const bool used = std::any_of(
                        sensors.cbegin(), sensors.cend(), [&](const ConfigSensor &sensor) {
                            return sensor.useSwitch && sensor.switchId == channel.switchId
                                    && sensor.switchChannelId == position.id;
                        });
                if (!used)
                    position.id = -1;
            }
            continue;
        }
        const bool used
                = std::any_of(sensors.cbegin(), sensors.cend(), [&](const ConfigSensor &sensor) {
                      return !sensor.useSwitch && sensor.intChannelId == channel.id;
                  });
        if (!used)
            channel.id = -1;
    }
}

void AlarmControl::reportFreshness(bool fresh, void (AlarmControl::*received)(bool))
{
    if (!fresh)
        emit resetState(false, false, true);
    emit deviceConnected(fresh);
    emit commandConnected(fresh);
    emit deviceState(stateContinuousAcquisition);
    emit deviceState(stateName(stateContinuousAcquisition));
    emit deviceValid(fresh);
    // switchesValid is emitted only when switches are configured.
    if (!switchConfigs.isEmpty())
        emit switchesValid(fresh);
    (this->*received)(fresh);
    emit tcpAbort(!fresh);
}

void AlarmControl::onTestChannels()
{
    // Stale or missing spectra skip the per-channel test, so no channel signals are sent for that
    // tick.
    const bool fresh = !rawData.isEmpty() && ageOf(rawData.constFirst().time, now()) < maxDiffTime;
    reportFreshness(fresh, &AlarmControl::spectrumReceived);
    if (fresh)
        testChannels();
}

void AlarmControl::testChannels()
{
    if (scheme.isEmpty()) {
        emit channelsValid(false);
        return;
    }
    const ChannelsVector &spectra = rawData;
    // Only the first spectrum that matches is used, and it must have points; later matches are
    // ignored.
    const auto spectrumValid = [&spectra](auto matches) {
        const auto found = std::find_if(spectra.cbegin(), spectra.cend(), matches);
        return found != spectra.cend() && hasPoints(*found);
    };
    int tested = 0;
    int valid = 0;
    for (const IntChannelDef &channel : qAsConst(scheme)) {
        if (channel.id <= 0)
            continue;
        if (channel.switchId <= 0) {
            ++tested;
            const bool ok = spectrumValid([&channel](const ChannelSensors &spectrum) {
                return !spectrum.useSwitch && spectrum.intChannelId == channel.id;
            });
            valid += ok;
            emit intChannelValid(channel.number, ok);
            emit intChannelValidID(channel.id, ok);
            continue;
        }
        for (const ChannelDef &position : channel.switchChannels) {
            if (position.id <= 0)
                continue;
            ++tested;
            const bool ok = spectrumValid([&](const ChannelSensors &spectrum) {
                return spectrum.useSwitch && spectrum.switchId == channel.switchId
                        && spectrum.switchChannelId == position.id;
            });
            valid += ok;
            emit switchChannelValid(channel.switchName, position.number, ok);
            emit switchChannelValid(channel.number, position.number, ok);
            emit switchChannelValidID(position.id, ok);
        }
    }
    // With every channel excluded nothing is tested, and the result is false.
    emit channelsValid(tested > 0 && valid == tested);
}

void AlarmControl::onTestValues()
{
    const bool fresh
            = !values.isEmpty() && ageOf(values.constFirst().measureTime, now()) < maxDiffTime;
    if (!fresh) {
        if (values.isEmpty())
            qCWarning(logAlarmControl) << "Sensors data is overdue";
        else
            qCWarning(logAlarmControl).nospace()
                    << "Sensors data is overdue, last portion was "
                    << ageOf(values.constFirst().measureTime, now()) << " ms ago";
    }
    reportFreshness(fresh, &AlarmControl::dataReceived);
    if (fresh)
        testValues();
}

const SensorDef *AlarmControl::recordFor(int index)
{
    const int id = sensors.at(index).sensorId;
    // Fast path: values usually come in configuration order, so index i holds sensor i.
    if (index < values.size() && values.at(index).sensorId == id)
        return values.constData() + index;
    // The values no longer follow the configuration (it changed during the
    // acquisition): pair by sensor id instead.
    if (!valueIndexBuilt) {
        valueIndex.reserve(values.size());
        // Walking backwards makes the lowest index win: ids 5, 7, 5 map 5 to 0 and 7 to 1.
        for (int i = values.size() - 1; i >= 0; --i)
            valueIndex.insert(values.at(i).sensorId, i); // the first record wins
        valueIndexBuilt = true;
    }
    const int at = valueIndex.value(id, -1);
    // A sensor with no record gives nullptr, and testValues() then counts it as neither found nor
    // calculated.
    return at < 0 ? nullptr : values.constData() + at;
}

void AlarmControl::testValues()
{
    const int count = sensors.size();
    // With no sensors nothing is emitted, not even the summary signals.
    if (count == 0)
        return;
    int foundCount = 0;
    int calculatedCount = 0;
    for (int i = 0; i < count; ++i) {
        const ConfigSensor &sensor = sensors.at(i);
        const SensorDef *record = recordFor(i);
        const bool measured = record && record->valid && record->status == SensorDef::Found;
        // A measured sensor also needs a positive wavelength to count as found.
        const bool found = measured && record->wavelength > 0.0;
        // A NaN value differs from every error value.
        const bool calculated = measured && record->value != record->errorValue;
        const int id = record ? record->sensorId : sensor.sensorId;
        if (!found)
            qCWarning(logAlarmControl)
                    << "Sensor with id =" << id << "has not been found in spectrum";
        if (!calculated)
            qCWarning(logAlarmControl) << "Sensor with id =" << id << "has not been calculated";
        foundCount += found;
        calculatedCount += calculated;
        // Relies on sensorReports having been built in the same order as sensors by onUpdate().
        const SensorReport &report = sensorReports.at(i);
        emit sensorValid(report.displayName, found, calculated);
        emit sensorValid(report.intChannelNumber, report.switchChannelNumber, i, found, calculated);
        emit sensorValidID(sensor.sensorId, found, calculated);
    }
    // The summaries are all-or-nothing: one missing sensor makes each of them false.
    emit sensorsFound(foundCount == count);
    emit sensorsCalculated(calculatedCount == count);
    emit sensorsValid(foundCount == count && calculatedCount == count);
}
