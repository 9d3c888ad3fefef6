/*
 * Differential tests that check the production CHH finders (algorithms 2 and 3) against frozen
 * reference functions on synthetic spectra. makeAcquisition builds search windows, one sensor per
 * window and a noisy dBm trace per channel, all reproducible from a seed. FrozenFinder subclasses
 * the production finder but swaps its per-channel search for the reference function, so both
 * answers pass through the same dispatch and record code. compareFinders feeds both finders two
 * acquisitions in turn and compares every sensor bit for bit. It then calls the production and
 * reference search functions directly and compares them window by window.
 */
#include "differentialtests.h"
#include "reference/chhreference.h"
#include "syntheticpeaks.h"

#include "app/metatypes.h"
#include "finders/fbgchhlogsensorfinder.h"
#include "finders/fbgchhsensorfinder.h"
#include "finders/tracecache.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace differential {

namespace {

// What a row's acquisitions look like.
enum class Shape {
    Peaks, // 1 to 8 Gaussian peaks per window, noise
    EdgeWindows, // windows over, beyond and across the channel's ends
    Bench, // one -10 dBm peak per 2 nm window, as bench_finders searches
    Awkward, // NaN samples, flat stretches, reversed and sample-narrow windows
};

// One acquisition: search params per channel, one configured sensor per window across all
// channels, and one spectrum per channel.
struct Acquisition
{
    SearchParamsVector params;
    ConfigurationSensors sensors;
    ChannelsVector channels;
};

constexpr int channelCount = 2;

// Adds Gaussian peaks (linear power) of 0.05 .. 0.4 nm FWHM into `linear`.
void addPeak(std::vector<double> &linear, double centreNm, double powerDbm, double fwhmNm)
{
    // With k = 4 ln 2, exp(-k u²) equals 0.5 at u = ±0.5, so fwhmNm is the full width at half
    // maximum. The amplitude converts dBm to linear mW, for example -10 dBm gives 0.1.
    const double k = 4.0 * std::log(2.0);
    const double amplitude = std::pow(10.0, powerDbm / 10.0);
    // Samples up to 10 FWHM away on each side are summed. At u = 10 the factor is 2^-400, so the
    // rest is dropped.
    const int reach = int(10.0 * fwhmNm / synthetic::stepNm) + 1;
    const int middle = int((centreNm - synthetic::firstNm) / synthetic::stepNm);
    // The range is clamped to the trace, so a centre near or beyond an end still adds just its
    // in-range tail.
    for (int i = std::max(0, middle - reach);
         i < std::min(synthetic::sampleCount, middle + reach + 1); ++i) {
        const double u = (synthetic::wavelengthAt(i) - centreNm) / fwhmNm;
        linear[std::size_t(i)] += amplitude * std::exp(-k * u * u);
    }
}

RSearchParamsPeak addWindow(Acquisition &a, SearchParams &channel, double bottom, double top,
                            int algorithm)
{
    const RSearchParamsPeak w = synthetic::window(bottom, top, algorithm, -45.0);
    channel.peaks.push_back(w);
    // Sensors are numbered from 1 in the order their windows are added, continuing across
    // channels.
    a.sensors.append(synthetic::sensor(a.sensors.size() + 1, w, channel.intChannelId));
    return w;
}

Acquisition makeAcquisition(Shape shape, int algorithm, quint32 seed)
{
    // Every random value comes from this generator in a fixed order of draws, so the same shape,
    // algorithm and seed always rebuild the same acquisition. compareFinders relies on this.
    std::mt19937 random(seed);
    auto uniform = [&random](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    // The noise amplitude is drawn once per acquisition and shared by both channels. Bench uses a
    // fixed 0.05 dB.
    const double noiseDb = shape == Shape::Bench ? 0.05 : uniform(0.0, 0.5);
    Acquisition a;
    for (int c = 1; c <= channelCount; ++c) {
        SearchParams channel;
        channel.intChannelId = c;
        std::vector<double> linear(synthetic::sampleCount, 1e-5); // -50 dBm floor
        // Windows never overlap: Bench windows are 2 nm wide at a 2.5 nm pitch, and the others are
        // at most 6 nm wide at an 8 nm pitch.
        const int windows = shape == Shape::Bench ? 40 : 12;
        const double pitch = shape == Shape::Bench ? 2.5 : 8.0;
        for (int w = 0; w < windows; ++w) {
            const double bottom = synthetic::firstNm + 0.25 + pitch * w;
            const double width = shape == Shape::Bench ? 2.0 : uniform(1.0, 6.0);
            addWindow(a, channel, bottom, bottom + width, algorithm);
            // uniform(1, 9) truncated gives 1 to 8 peaks.
            const int peaks = shape == Shape::Bench ? 1 : int(uniform(1.0, 9.0));
            for (int p = 0; p < peaks; ++p) {
                const double centre = shape == Shape::Bench
                        ? bottom + 1.0 + uniform(-0.5, 0.5)
                        : uniform(bottom - 0.3, bottom + width + 0.3);
                addPeak(linear, centre, shape == Shape::Bench ? -10.0 : uniform(-40.0, -5.0),
                        shape == Shape::Bench ? 0.2 : uniform(0.05, 0.4));
            }
        }
        // Adds peaks just inside both ends of the trace, then windows that overhang the start,
        // overhang the end, begin 0.004 nm before the last sample, lie wholly beyond the end, lie
        // wholly before the start, and span the whole trace.
        if (shape == Shape::EdgeWindows) {
            const double last = synthetic::wavelengthAt(synthetic::sampleCount - 1);
            addPeak(linear, synthetic::firstNm + 0.02, -8.0, 0.2);
            addPeak(linear, last - 0.03, -12.0, 0.3);
            addWindow(a, channel, synthetic::firstNm - 1.0, synthetic::firstNm + 0.6, algorithm);
            addWindow(a, channel, last - 0.5, last + 1.0, algorithm);
            addWindow(a, channel, last - 0.004, last + 0.5, algorithm);
            addWindow(a, channel, last + 1.0, last + 3.0, algorithm);
            addWindow(a, channel, synthetic::firstNm - 3.0, synthetic::firstNm - 1.0, algorithm);
            addWindow(a, channel, synthetic::firstNm - 1.0, last + 1.0, algorithm);
        }
        QVector<double> powers(synthetic::sampleCount);
        for (int i = 0; i < synthetic::sampleCount; ++i)
            powers[i] = 10.0 * std::log10(linear[std::size_t(i)]) + noiseDb * uniform(-1.0, 1.0);
        if (shape == Shape::Awkward) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            // 40 random indices get NaN, and repeats are possible. Truncating a draw from [0,
            // sampleCount) always gives a valid index.
            for (int k = 0; k < 40; ++k)
                powers[int(uniform(0.0, synthetic::sampleCount))] = nan;
            // The start is drawn below sampleCount - 2000, so the 2000-sample stretch at -30 dB
            // always fits inside the trace.
            const int flat = int(uniform(0.0, synthetic::sampleCount - 2000));
            std::fill(powers.begin() + flat, powers.begin() + flat + 2000, -30.0);
            addWindow(a, channel, 1560.0, 1555.0, algorithm); // reversed
            addWindow(a, channel, 1550.0011, 1550.0012, algorithm); // between two samples
            addWindow(a, channel, 1550.0, 1550.005, algorithm); // two samples
            addWindow(a, channel, nan, 1570.0, algorithm); // never searched
            // This window covers the first 1000 samples of the flat stretch.
            addWindow(a, channel, synthetic::wavelengthAt(flat),
                      synthetic::wavelengthAt(flat + 999), algorithm);
        }
        // Channels are appended in id order, so params[c - 1] belongs to channel c. compareFinders
        // indexes it this way.
        a.params.append(channel);
        a.channels.append(synthetic::channel(powers, c));
    }
    return a;
}

// The dispatcher fed by the frozen implementation, so that both sides go
// through the same record-making code.
template<typename Finder>
class FrozenFinder : public Finder
{
public:
    FrozenFinder(const SearchParamsVector &params, const ConfigurationSensors &sensors,
                 std::vector<RFBS> (*find)(const TraceVector &, const RSearchParams &))
        : Finder(params, sensors)
        , m_find(find)
    { }

protected:
    // Ignores the passed cache and builds the spectrum itself, runs the frozen function on it, and
    // copies every window result into results, which the base class turns into sensor records.
    void searchChannelPoints(const ChannelSensors &channel, const SearchParams &params,
                             TraceCache &, AlgorithmSensorFinder::WindowResults &results) override
    {
        TraceVector spectrum;
        TraceCache::toSpectrum(channel, spectrum);
        const std::vector<RFBS> found = m_find(spectrum, RSearchParams(params));
        results.assign(found.cbegin(), found.cend());
    }

private:
    std::vector<RFBS> (*m_find)(const TraceVector &, const RSearchParams &);
};

bool sameBits(double a, double b)
{
    // Compares raw bits, not values, so two identical NaNs match while +0.0 and -0.0 differ. This
    // is stricter than ==.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameParameter(const QVariant &a, const QVariant &b)
{
    // Two invalid variants match, one valid and one invalid differ, and two valid ones are
    // compared as doubles bit for bit.
    return a.isValid() == b.isValid() && (!a.isValid() || sameBits(a.toDouble(), b.toDouble()));
}

// Null when equal bit for bit, else what differs.
QString difference(const RFBS &a, const RFBS &b)
{
    // Returns the first group that differs. The message shows wavelength and power even when only
    // a flank differs.
    if (!sameBits(a.wavelength, b.wavelength) || !sameBits(a.power, b.power)
        || !sameBits(a.leftFlank, b.leftFlank) || !sameBits(a.rightFlank, b.rightFlank))
        return QStringLiteral("wavelength %1 / %2, power %3 / %4")
                .arg(a.wavelength, 0, 'g', 17)
                .arg(b.wavelength, 0, 'g', 17)
                .arg(a.power, 0, 'g', 17)
                .arg(b.power, 0, 'g', 17);
    for (int p = 0; p < RFBS::OpticalParameterCount; ++p) {
        if (!sameParameter(a.optical[size_t(p)], b.optical[size_t(p)]))
            return QStringLiteral("optical parameter %1").arg(p);
    }
    return {};
}

QString difference(const SensorDef &a, const SensorDef &b)
{
    // Pointers to the ten optional QVariant fields, so they can all be checked in one loop.
    const QVariant SensorDef::*const parameters[]
            = {&SensorDef::peakWavelength,     &SensorDef::peakPower,
               &SensorDef::leftHalfWavelength, &SensorDef::rightHalfWavelength,
               &SensorDef::leftHalfPower,      &SensorDef::rightHalfPower,
               &SensorDef::leftLobeWavelength, &SensorDef::rightLobeWavelength,
               &SensorDef::leftLobePower,      &SensorDef::rightLobePower};
    if (a.status != b.status || a.valid != b.valid || !sameBits(a.wavelength, b.wavelength)
        || !sameBits(a.power, b.power) || !sameBits(a.value, b.value))
        return QStringLiteral("status %1 / %2, wavelength %3 / %4")
                .arg(a.status)
                .arg(b.status)
                .arg(a.wavelength, 0, 'g', 17)
                .arg(b.wavelength, 0, 'g', 17);
    for (const auto parameter : parameters) {
        if (!sameParameter(a.*parameter, b.*parameter))
            return QStringLiteral("an optical parameter");
    }
    return {};
}

SensorDefVector answer(AlgorithmSensorFinder &finder, const ChannelsVector &channels)
{
    QSignalSpy spy(&finder, &RuntimeSensorFinder::sensorsFound);
    finder.findSensors(channels);
    // Only emissions made during findSensors are counted. A missing or repeated emission yields an
    // empty vector, which then fails the size checks in compareFinders.
    return spy.count() == 1 ? spy.at(0).at(0).value<SensorDefVector>() : SensorDefVector();
}

// Both finders see the same acquisitions in turn, so that the production
// finder's reused buffers carry the previous acquisition's answers.
template<typename Finder>
void compareFinders(int algorithm, Shape shape, quint32 seed,
                    std::vector<RFBS> (*reference)(const TraceVector &, const RSearchParams &),
                    std::vector<RFBS> (*production)(const TraceVector &, RSearchParams))
{
    // The finders are built from round 0's layout. Round 0 reuses the same seed, and round 1 uses
    // seed + 1000, so the second round runs on buffers left over from the first.
    const Acquisition layout = makeAcquisition(shape, algorithm, seed);
    Finder finder(layout.params, layout.sensors);
    FrozenFinder<Finder> frozen(layout.params, layout.sensors, reference);
    for (quint32 round = 0; round < 2; ++round) {
        const Acquisition a = makeAcquisition(shape, algorithm, seed + 1000 * round);
        finder.setSearchParams(a.params);
        frozen.setSearchParams(a.params);
        finder.setConfigurationSensors(a.sensors);
        frozen.setConfigurationSensors(a.sensors);
        const SensorDefVector got = answer(finder, a.channels);
        const SensorDefVector expected = answer(frozen, a.channels);
        // Each configured sensor must get exactly one answer, in the same order on both sides.
        QCOMPARE(got.size(), a.sensors.size());
        QCOMPARE(got.size(), expected.size());
        int found = 0;
        for (int j = 0; j < got.size(); ++j) {
            const QString d = difference(got[j], expected[j]);
            QVERIFY2(d.isNull(), qPrintable(QStringLiteral("sensor %1: %2").arg(j).arg(d)));
            found += got[j].status == SensorDef::Found;
        }
        QVERIFY(found > 0); // the table's spectra hold peaks to find
        // Also compares the search functions directly, window by window, so a mismatch inside a
        // window shows up even where record-making might hide it.
        for (const ChannelSensors &channel : a.channels) {
            TraceVector spectrum;
            TraceCache::toSpectrum(channel, spectrum);
            const RSearchParams rsp(a.params[channel.intChannelId - 1]);
            const std::vector<RFBS> fast = production(spectrum, rsp);
            const std::vector<RFBS> old = reference(spectrum, rsp);
            QCOMPARE(fast.size(), old.size());
            for (std::size_t w = 0; w < fast.size(); ++w) {
                const QString d = difference(fast[w], old[w]);
                QVERIFY2(d.isNull(), qPrintable(QStringLiteral("window %1: %2").arg(w).arg(d)));
            }
        }
    }
}

void shapes()
{
    // Stored as an int and cast back in the tests, so the column needs no metatype for Shape. Each
    // row has its own seed.
    QTest::addColumn<int>("shape");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("1-8 peaks per window, seed 1") << int(Shape::Peaks) << 1u;
    QTest::newRow("1-8 peaks per window, seed 2") << int(Shape::Peaks) << 2u;
    QTest::newRow("1-8 peaks per window, seed 3") << int(Shape::Peaks) << 3u;
    QTest::newRow("windows at the channel's edges") << int(Shape::EdgeWindows) << 4u;
    QTest::newRow("benchmark spectrum") << int(Shape::Bench) << 5u;
    QTest::newRow("NaN samples, flat stretch, odd windows") << int(Shape::Awkward) << 6u;
}

class ChhTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    // Algorithm 2 against its former implementation.
    void halfHeight_data() { shapes(); }
    void halfHeight()
    {
        QFETCH(int, shape);
        QFETCH(quint32, seed);
        compareFinders<FbgCHHSensorFinder>(FinderAlgFbgCHH, Shape(shape), seed, &reference::chhFind,
                                           &FbgCHHSensorFinder::FindSensorsInOpticalSpectrum);
    }

    // Algorithm 3, optical parameters included.
    void threeDb_data() { shapes(); }
    void threeDb()
    {
        QFETCH(int, shape);
        QFETCH(quint32, seed);
        compareFinders<FbgCHHLOGSensorFinder>(FinderAlgFbgCHHLOG, Shape(shape), seed,
                                              &reference::chhLogFind,
                                              &FbgCHHLOGSensorFinder::FindSensorsInOpticalSpectrum);
    }
};

} // namespace

// Exposes the test object outside the anonymous namespace. The caller takes ownership of the
// returned object.
QObject *newChhTest()
{
    return new ChhTest;
}

} // namespace differential

#include "differential_chh.moc"
