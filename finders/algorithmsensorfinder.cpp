/*
 * Implements the shared search frame. For each acquisition it first lets the algorithm prepare, in
 * one pass, every channel it will search. It then walks the channels and their windows with a
 * single cursor into the sensor records, so the configured sensors must follow the windows' order,
 * one record per window. Each window's answer is copied into its record, which is marked found or
 * lost. Lost records are rebuilt whenever the sensors or their bounds change, and
 * updateSensorsBounds recentres adjustable windows but drops the whole update on any overlap.
 */
#include "finders/algorithmsensorfinder.h"

#include "finders/sensorwindows.h"
#include "finders/tracecache.h"

#include <algorithm>
#include <cmath>

namespace {

// Copies the ten optical fields by their RFBS index; called only when copiesOpticalParameters()
// returns true.
void copyOpticalParameters(const RFBS &r, SensorDef &s)
{
    s.peakWavelength = r.optical[RFBS::PeakWavelength];
    s.peakPower = r.optical[RFBS::PeakPower];
    s.leftHalfWavelength = r.optical[RFBS::LeftHalfWavelength];
    s.rightHalfWavelength = r.optical[RFBS::RightHalfWavelength];
    s.leftHalfPower = r.optical[RFBS::LeftHalfPower];
    s.rightHalfPower = r.optical[RFBS::RightHalfPower];
    s.leftLobeWavelength = r.optical[RFBS::LeftLobeWavelength];
    s.rightLobeWavelength = r.optical[RFBS::RightLobeWavelength];
    s.leftLobePower = r.optical[RFBS::LeftLobePower];
    s.rightLobePower = r.optical[RFBS::RightLobePower];
}

// A found peak lies inside the sensor's window and is strong enough; a
// non-finite wavelength or power is never a peak.
bool isFound(const SensorDef &s)
{
    if (!std::isfinite(s.wavelength) || !std::isfinite(s.power))
        return false;
    // Example: with window [1540, 1550] and threshold -40, a peak at 1545 nm with power -35 is
    // found, while the same peak at -45 is not.
    return !(s.bottom > s.wavelength || s.wavelength > s.top || s.alertThreshold > s.power);
}

} // namespace

AlgorithmSensorFinder::AlgorithmSensorFinder(int algorithmId, const SearchParamsVector &params,
                                             const ConfigurationSensors &configs, QObject *parent)
    : RuntimeSensorFinder(parent)
    , m_params(params)
    , m_configs(configs)
    , m_algorithmId(algorithmId)
{
    // The lost records must exist before the first findSensors(), which starts from a copy of
    // them.
    makeNotFoundRecords();
}

void AlgorithmSensorFinder::makeNotFoundRecords()
{
    m_notFound = SensorWindows::notFoundSensors(m_configs);
}

bool AlgorithmSensorFinder::searchesChannel(const SearchParams &params) const
{
    // Only the first window decides. A channel whose later windows name another algorithm is still
    // searched in full by this one.
    return !params.peaks.empty() && params.peaks.front().finderAlgId == m_algorithmId;
}

void AlgorithmSensorFinder::findSensors(ChannelsVector _channels)
{
    // A sensor this finder does not search stays in the lost form: a record
    // found at 0 nm would let a formula publish a wrong value marked valid.
    SensorDefVector result = m_notFound;
    TraceCache ownSpectra;
    // Without a shared cache, the conversions made in this call are dropped when it returns.
    TraceCache &spectra = m_spectra ? *m_spectra : ownSpectra;
    int cursor = 0;
    // Channels or parameter sets beyond the shorter of the two lists are ignored.
    const int channelCount = qMin(_channels.size(), m_params.size());
    const bool points = preparesPoints();
    if (preparesSpectra() || points) {
        // The spectra stay held by the cache until the searches are done.
        std::vector<const TraceVector *> prepared;
        std::vector<const ChannelSensors *> preparedChannels;
        std::vector<const SearchParams *> preparedParams;
        for (int i = 0; i < channelCount; ++i) {
            const SearchParams &sp = m_params.at(i);
            if (!sp.peaks.empty() && searchesChannel(sp)
                && std::any_of(sp.peaks.cbegin(), sp.peaks.cend(), &SensorWindows::isSearchable)) {
                // When a finder wants both kinds of preparation, only the points are prepared
                // here.
                if (points)
                    preparedChannels.push_back(&_channels.at(i));
                else
                    prepared.push_back(spectra.spectrumOf(_channels.at(i)).get());
                preparedParams.push_back(&sp);
            }
        }
        if (points)
            preparePoints(preparedChannels, preparedParams);
        else
            prepareSpectra(prepared, preparedParams);
    }
    // Cursor example: if channel 0 has three windows that this algorithm does not search, the
    // cursor jumps to 3, so channel 1's first window fills record 3.
    for (int i = 0; i < channelCount && cursor < result.size(); ++i) {
        const SearchParams &sp = m_params.at(i);
        const int windowCount = int(sp.peaks.size());
        // A channel without windows owns no records, so the cursor stays where it is.
        if (windowCount == 0)
            continue;
        if (!searchesChannel(sp)) {
            cursor += windowCount;
            continue;
        }
        const ChannelSensors &channel = _channels.at(i);
        // The algorithm still sees every window, since some hand out their
        // peaks by rank; only the answers for unsearchable windows are dropped.
        WindowResults &results = m_windowResults;
        // When no window is searchable the algorithm is not run, and the answers left from the
        // previous channel are cleared.
        if (std::any_of(sp.peaks.cbegin(), sp.peaks.cend(), &SensorWindows::isSearchable))
            searchChannelPoints(channel, sp, spectra, results);
        else
            results.clear();
        for (int k = 0; k < windowCount && cursor < result.size(); ++k, ++cursor) {
            SensorDef &s = result[cursor];
            const RSearchParamsPeak &window = sp.peaks[size_t(k)];
            s.measureTime = channel.time;
            s.alertThreshold = window.alertthreshold;
            // The answer list may be shorter than the window count; missing entries count as no
            // peak.
            const bool hasResult = SensorWindows::isSearchable(window) && size_t(k) < results.size()
                    && results[size_t(k)].has_value();
            if (hasResult) {
                const RFBS &r = *results[size_t(k)];
                s.wavelength = r.wavelength;
                s.power = r.power;
                if (copiesOpticalParameters())
                    copyOpticalParameters(r, s);
            }
            const bool finite = std::isfinite(s.wavelength) && std::isfinite(s.power);
            // When testsWindow() is false, a finite wavelength and power are enough, even outside
            // the window or below the threshold.
            if (hasResult && (testsWindow() ? isFound(s) : finite)) {
                s.valid = true;
                s.status = SensorDef::Found;
                // The physical value is computed later by the calculator.
                s.value = s.errorValue;
            } else {
                SensorWindows::markNotFound(s);
            }
        }
    }
    // Nothing prepared outlives the acquisition.
    if (preparesSpectra())
        prepareSpectra({}, {});
    if (points)
        preparePoints({}, {});
    emit sensorsFound(result);
}

void AlgorithmSensorFinder::searchChannelPoints(const ChannelSensors &channel,
                                                const SearchParams &params, TraceCache &spectra,
                                                WindowResults &results)
{
    const std::shared_ptr<const TraceVector> spectrum = spectra.spectrumOf(channel);
    results = searchChannel(*spectrum, RSearchParams(params));
}

void AlgorithmSensorFinder::setSearchParams(const SearchParamsVector &_params)
{
    // Skips the assignment when both containers already share the same data.
    if (!m_params.isSharedWith(_params))
        m_params = _params;
}

void AlgorithmSensorFinder::setConfigurationSensors(const ConfigurationSensors &_configs)
{
    if (m_configs.isSharedWith(_configs))
        return;
    m_configs = _configs;
    // Rebuilding keeps the lost records in step with the new sensor list.
    makeNotFoundRecords();
}

void AlgorithmSensorFinder::updateSensorsBounds(SensorDefVector _sdv)
{
    const QLoggingCategory &log = category();
    qCInfo(log) << "updateSensorsBounds has been started...";
    const bool anyAdjustable
            = std::any_of(m_configs.cbegin(), m_configs.cend(),
                          [](const ConfigSensor &c) { return c.adjustableBounds; });
    if (!anyAdjustable) {
        qCInfo(log) << "updateSensorsBounds: no sensors to refit";
        return;
    }
    qCInfo(log) << "updateSensorsBounds -> updating bounds...";
    // The refit works on a copy, so a refused refit leaves m_configs and m_params untouched.
    ConfigurationSensors next = m_configs;
    const int count = qMin(_sdv.size(), next.size());
    for (int j = 0; j < count; ++j) {
        const SensorDef &s = _sdv.at(j);
        ConfigSensor &c = next[j];
        // Only a found sensor with a finite, non-error wavelength moves its window.
        if (!c.adjustableBounds || s.status != SensorDef::Found || s.wavelength == s.errorValue
            || !std::isfinite(s.wavelength))
            continue;
        // Example: window [1540, 1550] with a peak at 1546 gives half = 5 and the new window
        // [1541, 1551], the same width recentred.
        const double half = (c.top - c.bottom) * 0.5;
        c.bottom = s.wavelength - half;
        c.top = s.wavelength + half;
        qCDebug(log).noquote().nospace()
                << "updateSensorsBounds -> bounds for sensor " << c.name << " has been updated to ["
                << c.bottom << ", " << c.top << "]";
    }
    qCInfo(log) << "updateSensorsBounds -> checking bounds...";
    for (int j = 1; j < next.size(); ++j) {
        const ConfigSensor &previous = next.at(j - 1);
        const ConfigSensor &current = next.at(j);
        // Only neighbours in configuration order on one channel are compared. Touching bounds,
        // where previous.top equals current.bottom, already refuse the update.
        if (SensorWindows::sharesChannel(previous, current) && previous.top >= current.bottom) {
            qWarning() << "updateSensorsBounds -> error: (it_prev->top >= it->bottom)";
            emit logMessage(tr("Bounds refit warning: intersection"));
            qCInfo(log) << "updateSensorsBounds: updating has been discarded";
            return;
        }
    }
    qCInfo(log) << "updateSensorsBounds: bounds has been updated";
    m_configs = next;
    makeNotFoundRecords();
    // Writes the new bounds into the search parameters, so the next acquisition searches the moved
    // windows.
    SensorWindows::applyBounds(m_params, m_configs);
}
