/*
 * Runs a cycle over switch positions. querySwitchToNext commands every driver to the next
 * position. onChannelSwitched counts one report per driver for that position, and once all have
 * reported, it sets the current position and starts the dwell timer; the timer's timeout queries
 * the next position. Results from the wrapped reader are stored per position only while a current
 * position is set, that is from the last report until the next query. A later result for the same
 * position replaces the earlier one. When the cycle wraps to position 0, the stores are assembled
 * into one vector per kind, emitted and cleared.
 */
#include "acquisition/switches/continuousdataagregator.h"

#include "acquisition/switches/leonicomopticalswitch.h"
#include "acquisition/switches/nonamecomopticalswitch.h"
#include "acquisition/switches/sercalocomopticalswitch.h"
#include "acquisition/switches/tcpopticalswitch.h"

#include <QPointer>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>

Q_LOGGING_CATEGORY(logContinuousDataAgregator, "ContinuousDataAgregator", QtDebugMsg)

namespace {

// 20001 points at 0.005 nm steps from 1500 nm end at 1500 + 20000 × 0.005 = 1600 nm.
constexpr int fillInPoints = 20001;
constexpr double fillInFirstNm = 1500.0;
constexpr double fillInStepNm = 0.005;

// A fresh container per call, so no two fill-in channels share their points.
QSharedPointer<QCPGraphDataContainer> fillInSpectrum()
{
    QVector<QCPGraphData> data(fillInPoints, QCPGraphData());
    for (int i = 0; i < fillInPoints; ++i) {
        data[i].key = fillInFirstNm + i * fillInStepNm;
        data[i].value = ContinuousDataAgregator::fillInPower;
    }
    auto points = QSharedPointer<QCPGraphDataContainer>::create();
    // The keys rise with i by construction, so the data can be passed as already sorted.
    points->set(data, true);
    return points;
}

} // namespace

ContinuousDataAgregator::ContinuousDataAgregator(DataReader *reader,
                                                 const QVector<IntChannelDef> &channels,
                                                 const QVector<SwitchConfig> &switchConfigs,
                                                 int dwellMs, QObject *parent)
    : DataReader(parent)
    , reader(reader)
    , channels(channels)
    , dwellMs(std::max(dwellMs, 0))
    , switches(channels.size(), nullptr)
    , switched(channels.size(), false)
    , reported(channels.size(), false)
    , switchStates(channels.size(), true)
    , dwellTimer(new QTimer(this))
{
    reader->setParent(this);
    // k indexes switchConfigs and advances once per channel with a switch, whether or not a driver
    // comes of it. This keeps configs aligned with switched channels in order: channels [no
    // switch, switch A, switch B] take configs 0 and 1.
    int k = 0;
    for (int s = 0; s < channels.size(); ++s) {
        const IntChannelDef &channel = channels.at(s);
        if (channel.switchId <= 0)
            continue;
        switched[s] = true;
        // A switched channel past the end of switchConfigs also gets no driver and is reported
        // below like an unknown kind.
        OpticalSwitch *driver = k < switchConfigs.size()
                ? createDriver(switchConfigs.at(k), channel.switchChannels.size())
                : nullptr;
        ++k;
        if (!driver) {
            // Counting it would stall every cycle; its positions get fill-ins.
            qCCritical(logContinuousDataAgregator)
                    << "The switch" << channel.switchName << "on interrogator channel"
                    << channel.number << "is of an unknown kind; its channels are not read";
            configurationError = tr("The optical switch \"%1\" is of an unknown kind; its "
                                    "channels are not read")
                                         .arg(channel.switchName);
            continue;
        }
        switches[s] = driver;
        connect(driver, &OpticalSwitch::channelSwitched, this,
                &ContinuousDataAgregator::onChannelSwitched);
        ++switchCount;
    }
    // The cycle length is the largest position count over all channels, and at least 1 from its
    // initial value. With switches of 4 and 8 positions the cycle has 8 steps, and every driver is
    // still asked for each step.
    for (const IntChannelDef &channel : channels)
        positionCount = std::max(positionCount, int(channel.switchChannels.size()));

    // Single shot: the next query starts only from this timeout, and the timer restarts only once
    // every driver has reported. A driver that never reports holds the cycle at its position.
    dwellTimer->setSingleShot(true);
    connect(dwellTimer, &QTimer::timeout, this, &ContinuousDataAgregator::querySwitchToNext);

    connect(reader, &DataReader::getSensors, this, &ContinuousDataAgregator::onGetSensors);
    connect(reader, &DataReader::getRawSensors, this, &ContinuousDataAgregator::onGetRawSensors);
    connect(reader, &DataReader::stopped, this, &DataReader::stopped);
    connect(reader, &DataReader::error, this, &DataReader::error);
    connect(reader, &DataReader::logMessage, this, &DataReader::logMessage);
    connect(reader, &DataReader::errorMessage, this, &DataReader::errorMessage);
}

ContinuousDataAgregator::~ContinuousDataAgregator() = default;

OpticalSwitch *ContinuousDataAgregator::createDriver(const SwitchConfig &config, int channelCount)
{
    switch (config.kind) {
    case SwitchConfig::KindClassic:
        return new NonameComOpticalSwitch(channelCount, config.port, config.address, this);
    case SwitchConfig::KindSercalo:
        return new SercaloComOpticalSwitch(channelCount, config.port, config.address, this);
    case SwitchConfig::KindLeoni:
        return new LeoniComOpticalSwitch(channelCount, config.port, config.address, this);
    case SwitchConfig::KindTcp:
        return new TcpOpticalSwitch(channelCount, config.address, this);
    default:
        return nullptr;
    }
}

void ContinuousDataAgregator::restart()
{
    // The configuration error is emitted once and then cleared, so later restarts stay silent.
    if (!configurationError.isEmpty()) {
        emit errorMessage(configurationError);
        configurationError.clear();
    }
    // Stopping the timer keeps a pending timeout from issuing a second query next to the one this
    // restart makes.
    dwellTimer->stop();
    // With -1, the next query computes (-1 + 1) % n = 0. Reaching position 0 emits whatever the
    // interrupted cycle stored before the new cycle starts.
    currentPosition = -1;
    // The wrapped reader may end at once with stopped(), whose receiver may
    // delete this multiplexer.
    QPointer<ContinuousDataAgregator> alive(this);
    reader->restart();
    if (alive)
        querySwitchToNext();
}

void ContinuousDataAgregator::stop()
{
    reader->stop();
}

void ContinuousDataAgregator::querySwitchToNext()
{
    // With 8 positions, after 7 comes (7 + 1) % 8 = 0, so the completed cycle is emitted before
    // position 0 is requested. With 1 position, every step emits.
    const int next = (currentPosition + 1) % positionCount;
    if (next == 0)
        emitStored();
    qCDebug(logContinuousDataAgregator) << "Query all switches switch to channel " << next;

    // Results that arrive while the switches move are dropped by the handlers below.
    currentPosition = -1;
    requestedPosition = next;
    reportCount = 0;
    for (int s = 0; s < switches.size(); ++s) {
        // A switch without a driver never rests on a position.
        switchStates[s] = !switched.at(s) || switches.at(s);
        reported[s] = false;
    }
    // No driver will report, so the position counts as reached at once and the dwell starts here.
    if (switchCount == 0) {
        currentPosition = next;
        dwellTimer->start(dwellMs);
        return;
    }
    for (OpticalSwitch *driver : qAsConst(switches)) {
        if (driver)
            driver->switchToChannel(next);
    }
}

void ContinuousDataAgregator::onChannelSwitched(int currChannel, bool ok)
{
    // A failed cast gives null, which indexOf could match with a driverless slot; the second check
    // rules that out.
    const int s = switches.indexOf(qobject_cast<OpticalSwitch *>(sender()));
    if (s < 0 || !switches.at(s))
        return;
    // Drops a report for an earlier position that arrives after the next request, and a second
    // report from the same driver.
    if (currChannel != requestedPosition || reported.at(s)) {
        qCDebug(logContinuousDataAgregator)
                << "Late report from the switch on channel " << s << " ignored";
        return;
    }
    reported[s] = true;
    switchStates[s] = ok;
    qCDebug(logContinuousDataAgregator) << "Get switched signal from the switch on channel " << s
                                        << ", status = " << (ok ? "true" : "false");
    // Only drivers are counted, which matches switchCount. Driverless switches never report.
    if (++reportCount == switchCount) {
        qCDebug(logContinuousDataAgregator) << "All switches are on the channel " << currChannel;
        currentPosition = currChannel;
        dwellTimer->start(dwellMs);
    }
}

void ContinuousDataAgregator::onGetSensors(SensorDefVector sensors)
{
    if (currentPosition < 0)
        return;
    // Inserting replaces any earlier entry, so the last result per position is kept. The switch
    // states are saved with it, so assembly knows which switches really rested on that position.
    sensorsByPosition.insert(currentPosition, qMakePair(std::move(sensors), switchStates));
}

void ContinuousDataAgregator::onGetRawSensors(ChannelsVector spectra)
{
    if (currentPosition < 0)
        return;
    spectraByPosition.insert(currentPosition, qMakePair(std::move(spectra), switchStates));
}

void ContinuousDataAgregator::emitStored()
{
    if (!sensorsByPosition.isEmpty()) {
        // Assembly reads the stores, so it must happen before they are cleared.
        const SensorDefVector sensors = assembleSensors();
        sensorsByPosition.clear();
        qCDebug(logContinuousDataAgregator) << "Sending sensors data";
        emit getSensors(sensors);
    }
    if (!spectraByPosition.isEmpty()) {
        const ChannelsVector spectra = assembleSpectra();
        spectraByPosition.clear();
        qCDebug(logContinuousDataAgregator) << "Sending raw data";
        emit getRawSensors(spectra);
    }
}

ChannelsVector ContinuousDataAgregator::assembleSpectra() const
{
    ChannelsVector result;
    for (int s = 0; s < channels.size(); ++s) {
        const IntChannelDef &channel = channels.at(s);
        if (channel.id <= 0)
            continue;
        if (channel.switchId <= 0) {
            const int before = result.size();
            if (!spectraByPosition.isEmpty()) {
                // A channel without a switch takes its spectra from the lowest stored position
                // (QMap keeps keys ordered).
                for (ChannelSensors spectrum : spectraByPosition.first().first) {
                    if (spectrum.intChannelId != channel.id)
                        continue;
                    spectrum.useSwitch = false;
                    result.append(std::move(spectrum));
                }
            }
            // Nothing matched this channel, so it gets a flat fill-in spectrum, keeping one entry
            // per channel in every emitted vector.
            if (result.size() == before) {
                ChannelSensors fill;
                fill.intChannelId = channel.id;
                fill.points = fillInSpectrum();
                fill.time = QDateTime::currentDateTime();
                result.append(std::move(fill));
                qCWarning(logContinuousDataAgregator)
                        << "Zero spectrum has been used for interro channel "
                        << "\"" << channel.number;
            }
            continue;
        }
        for (const ChannelDef &position : channel.switchChannels) {
            if (position.id <= 0)
                continue;
            const int before = result.size();
            // The store key is the step index (0 to positionCount - 1). Only a position whose
            // number lies in that range can ever be found.
            const auto stored = spectraByPosition.constFind(position.number);
            // value(s) gives false past the end of the saved states. A position counts only if
            // this channel's switch reported success for it.
            if (stored != spectraByPosition.constEnd() && stored->second.value(s)) {
                for (ChannelSensors spectrum : stored->first) {
                    if (spectrum.intChannelId != channel.id)
                        continue;
                    spectrum.useSwitch = true;
                    spectrum.switchId = channel.switchId;
                    spectrum.switchChannelId = position.id;
                    result.append(std::move(spectrum));
                }
            }
            if (result.size() == before) {
                ChannelSensors fill;
                fill.switchId = channel.switchId;
                fill.switchChannelId = position.id;
                fill.useSwitch = true;
                fill.points = fillInSpectrum();
                fill.time = QDateTime::currentDateTime();
                result.append(std::move(fill));
                qCWarning(logContinuousDataAgregator)
                        << "Zero spectrum has been used for switch "
                        << "\"" << channel.switchName << "\" channel " << position.number;
            }
        }
    }
    return result;
}

SensorDefVector ContinuousDataAgregator::assembleSensors() const
{
    SensorDefVector result;
    for (int s = 0; s < channels.size(); ++s) {
        const IntChannelDef &channel = channels.at(s);
        if (channel.id <= 0)
            continue;
        if (channel.switchId <= 0) {
            // first() is only valid on a non-empty store; emitStored calls this only after
            // checking that.
            for (SensorDef sensor : sensorsByPosition.first().first) {
                if (sensor.intChannelId != channel.id)
                    continue;
                sensor.useSwitch = false;
                result.append(std::move(sensor));
            }
            continue;
        }
        for (const ChannelDef &position : channel.switchChannels) {
            if (position.id <= 0)
                continue;
            const auto stored = sensorsByPosition.constFind(position.number);
            // Unlike spectra, sensors get no fill-in: a position without data or with a failed
            // switch adds no sensors.
            if (stored == sensorsByPosition.constEnd() || !stored->second.value(s))
                continue;
            for (SensorDef sensor : stored->first) {
                if (sensor.intChannelId != channel.id)
                    continue;
                sensor.useSwitch = true;
                sensor.switchId = channel.switchId;
                sensor.switchChannelId = position.id;
                result.append(std::move(sensor));
            }
        }
    }
    return result;
}
