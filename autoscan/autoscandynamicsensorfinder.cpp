#include "autoscan/autoscandynamicsensorfinder.h"

#include "app/samechannel.h"

#include <algorithm>
#include <map>

namespace {

bool byWavelength(const SensorDef &a, const SensorDef &b)
{
    return a.wavelength < b.wavelength;
}

// The channel's sensors in one record, in reply order.
SensorDefVector sensorsOf(const SensorDefVector &sensors, const SensorDef &channel)
{
    SensorDefVector result;
    for (const SensorDef &s : sensors) {
        if (sameChannel(s, channel))
            result.append(s);
    }
    return result;
}

// Index of the first record with the peak count most records share (the
// smaller count on a tie); records without a peak of the channel do not vote.
int chosenRecord(const DynRecognizedMatrix &matrix, const SensorDef &channel)
{
    std::map<int, int> votes; // peak count -> records with that count
    std::vector<int> counts(matrix.size());
    for (int i = 0; i < matrix.size(); ++i) {
        counts[i] = sensorsOf(matrix[i].sensors, channel).size();
        if (counts[i] > 0)
            ++votes[counts[i]];
    }
    int best = 0;
    int bestVotes = 0;
    for (const auto &[count, n] : votes) {
        if (n > bestVotes) { // ascending counts: a tie keeps the smaller
            best = count;
            bestVotes = n;
        }
    }
    return int(std::find(counts.begin(), counts.end(), best) - counts.begin());
}

RSearchParamsPeak windowAround(const SensorDef &sensor)
{
    RSearchParamsPeak w;
    w.bottom = std::max(AutoscanDynamicSensorFinder::bandBottomNm,
                        sensor.wavelength - AutoscanDynamicSensorFinder::halfWindowNm);
    w.top = std::min(AutoscanDynamicSensorFinder::bandTopNm,
                     sensor.wavelength + AutoscanDynamicSensorFinder::halfWindowNm);
    w.wl_window = 6.0;
    w.alertthreshold = sensor.power - 100.0;
    w.finderAlgId = FinderAlgFbgCHHLOG;
    return w;
}

// Overlapping or touching neighbours meet 0.01 nm apart around their
// midpoint; a non-number bound leaves the pair alone (the comparison fails).
void splitOverlaps(std::vector<RSearchParamsPeak> &windows)
{
    for (std::size_t i = 1; i < windows.size(); ++i) {
        RSearchParamsPeak &lower = windows[i - 1];
        RSearchParamsPeak &upper = windows[i];
        if (lower.top >= upper.bottom) {
            const double m = (upper.bottom + lower.top) * 0.5;
            upper.bottom = m + 0.005;
            lower.top = m - 0.005;
        }
    }
}

} // namespace

AutoscanDynamicSensorFinder::AutoscanDynamicSensorFinder(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<DynRecognizedMatrix>("DynRecognizedMatrix");
}

void AutoscanDynamicSensorFinder::findSensors(DynRecognizedMatrix _matrix)
{
    SensorDefVector found;
    SearchParamsVector params;
    SensorDefVector channels; // one representative per channel, first appearance first
    for (const DynRecognizedSensors &record : _matrix) {
        for (const SensorDef &s : record.sensors) {
            const auto same = [&](const SensorDef &c) { return sameChannel(c, s); };
            if (std::none_of(channels.begin(), channels.end(), same))
                channels.append(s);
        }
    }
    for (const SensorDef &channel : channels) {
        const DynRecognizedSensors &record = _matrix[chosenRecord(_matrix, channel)];
        SensorDefVector sensors = sensorsOf(record.sensors, channel);
        // Stable: equal wavelengths keep their reply order.
        std::stable_sort(sensors.begin(), sensors.end(), byWavelength);
        SearchParams p;
        p.switchId = channel.switchId;
        p.switchChannelId = channel.switchChannelId;
        p.intChannelId = channel.intChannelId;
        p.useSwitch = channel.useSwitch;
        p.invertion = false;
        p.smoothing = 60;
        p.threshold = record.threshold;
        p.gain = record.gain + 3;
        p.wloffset = 0;
        p.use_smoothing = false;
        for (const SensorDef &s : sensors)
            p.peaks.push_back(windowAround(s));
        splitOverlaps(p.peaks);
        for (int i = 0; i < sensors.size(); ++i) {
            sensors[i].bottom = p.peaks[i].bottom;
            sensors[i].top = p.peaks[i].top;
            sensors[i].wlWindow = p.peaks[i].wl_window;
            sensors[i].alertThreshold = p.peaks[i].alertthreshold;
        }
        found += sensors;
        params.append(p);
    }
    emit sensorsFound(found, params);
}
