/*
 * Matches the peaks an interrogator reports to the configured sensors' windows, and refits the
 * windows of adjustable sensors. validate works on a copy of configuredSensors. For each
 * configured sensor in turn, findSensors moves the peaks in its window to the tail of the
 * unclaimed range, so a peak claimed by an earlier sensor is never seen by a later one.
 * updateSensorsBounds recentres windows on the wavelengths found and resolves overlaps between
 * neighbours. It writes the result back to configuredSensors only if every check passes, so later
 * validate calls use the refitted windows.
 */
#include "formula/sensorsvalidator.h"

#include "app/samechannel.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

Q_LOGGING_CATEGORY(logSensorsValidator, "SensorsValidator")

namespace {

// Both bounds belong to the window; a NaN wavelength lies in none.
bool inWindow(const SensorDef &peak, const SensorDef &sensor)
{
    return peak.valid && sameChannel(peak, sensor) && sensor.bottom <= peak.wavelength
            && peak.wavelength <= sensor.top;
}

} // namespace

SensorsValidator::SensorsValidator(QVector<ConfigSensor> sensors, QObject *parent)
    : QObject(parent)
    , configuredSensors(sensorDefsFromConfig(sensors))
{ }

// Partitions in place by swapping each match with the last unclaimed element. For example, with
// peaks [a,b,c], end at 3 and only b matching, the range becomes [a,c,b] and the call returns end
// 2 and count 1.
std::pair<SensorDef *, int> SensorsValidator::findSensors(QVector<SensorDef> &sensors,
                                                          SensorDef *end,
                                                          const SensorDef &configured)
{
    int count = 0;
    SensorDef *it = sensors.data();
    while (it != end) {
        if (inWindow(*it, configured)) {
            // The iterator stays where it is, so the element just swapped in from the tail is
            // tested next rather than skipped.
            --end;
            std::swap(*it, *end);
            ++count;
        } else {
            ++it;
        }
    }
    return {end, count};
}

void SensorsValidator::validate(SensorDefVector _sensors)
{
    const QDateTime now = QDateTime::currentDateTime();
    SensorDefVector result = configuredSensors;
    SensorDef *end = _sensors.data() + _sensors.size();
    for (SensorDef &c : result) {
        // Peaks at or after newEnd are claimed, and the next configured sensor searches only
        // before it. When count is 1, newEnd points at that single peak.
        const auto [newEnd, count] = findSensors(_sensors, end, c);
        c.measureTime = now;
        if (count == 1) {
            c.valid = true;
            c.status = SensorDef::Found;
            c.wavelength = newEnd->wavelength;
            c.power = newEnd->power;
            c.value = c.errorValue;
        } else {
            c.valid = false;
            c.status = count == 0 ? SensorDef::NotFound : SensorDef::SeveralPeaks;
            c.value = c.errorValue;
            c.wavelength = c.errorValue;
            c.power = c.errorValue;
        }
        end = newEnd;
    }
    emit sensorsValidated(result);
}

void SensorsValidator::updateSensorsBounds(SensorDefVector _sdv)
{
    qCInfo(logSensorsValidator) << "updateSensorsBounds has been started...";
    const bool anyAdjustable = std::any_of(configuredSensors.cbegin(), configuredSensors.cend(),
                                           [](const SensorDef &s) { return s.adjustableBounds; });
    if (!anyAdjustable) {
        qCInfo(logSensorsValidator) << "updateSensorsBounds: no sensors to refit";
        return;
    }
    qCInfo(logSensorsValidator) << "updateSensorsBounds -> updating bounds...";
    SensorDefVector w = configuredSensors;
    // Only the positions both vectors have: a longer vector's extra records
    // have no window here.
    const int count = std::min(_sdv.size(), w.size());
    for (int i = 0; i < count; ++i) {
        const SensorDef &s = _sdv.at(i);
        // Only a found, adjustable record with a real wavelength moves its window; all others keep
        // their configured bounds.
        if (!s.adjustableBounds || s.status != SensorDef::Found || s.wavelength == s.errorValue)
            continue;
        SensorDef &window = w[i];
        // The window keeps its width. For example, [1549, 1551] with a peak at 1550.4 becomes
        // [1549.4, 1551.4].
        const double half = (window.top - window.bottom) * 0.5;
        window.bottom = s.wavelength - half;
        window.top = s.wavelength + half;
        qCDebug(logSensorsValidator).nospace().noquote()
                << "updateSensorsBounds -> bounds for sensor " << s.name << " has been updated to ["
                << window.bottom << ", " << window.top << "]";
    }

    qCInfo(logSensorsValidator) << "updateSensorsBounds -> checking bounds...";
    // Splits the list into runs of adjacent entries on the same channel, and compares only
    // neighbours within a run. Entries of one channel are therefore expected to be contiguous and
    // in ascending order.
    int runStart = 0;
    while (runStart < w.size()) {
        int runEnd = runStart + 1;
        while (runEnd < w.size() && sameChannel(w.at(runStart), w.at(runEnd)))
            ++runEnd;
        for (int i = runStart + 1; i < runEnd; ++i) {
            const SensorDef &prev = w.at(i - 1);
            const SensorDef &it = w.at(i);
            // If either bound fails to rise strictly, the refit is abandoned and configuredSensors
            // stays as it was.
            if (prev.bottom >= it.bottom || prev.top >= it.top) {
                qWarning() << "updateSensorsBounds -> error: (it_prev->bottom >= it->bottom || "
                              "it_prev->top >= it->top)";
                emit logMessage(tr("Bounds refit error: unsolvable intersection. Refit has been "
                                   "denied"));
                qCInfo(logSensorsValidator) << "updateSensorsBounds: updating has been denied";
                return;
            }
        }
        for (int i = runStart + 1; i < runEnd; ++i) {
            SensorDef &prev = w[i - 1];
            SensorDef &it = w[i];
            // An overlap is split at its midpoint. For example, prev.top 1551.4 and it.bottom
            // 1551.0 both become 1551.2.
            if (prev.top >= it.bottom) {
                qWarning() << "updateSensorsBounds -> error: (it_prev->top >= it->bottom)";
                const double middle = (prev.top + it.bottom) * 0.5;
                prev.top = middle;
                it.bottom = middle;
            }
        }
        runStart = runEnd;
    }
    qCInfo(logSensorsValidator) << "updateSensorsBounds: bounds has been updated";
    configuredSensors = w;
}
