#include "differentialtests.h"
#include "finders/hybridmmfbgfinder.h"
#include "finders/tavrisensorfinder.h"
#include "reference/hybridtavrireference.h"
#include "syntheticpeaks.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>

namespace differential {

// One random channel: windows, peaks in and between them, and the finders'
// parameters. Everything comes from the seed.
struct HybridTavriCase
{
    quint32 seed = 1;
    int samples = synthetic::sampleCount;
    int windows = 12;
    double noiseDb = 0.05;
    bool edgeWindows = false; // the first and last windows reach past the channel's ends
    bool overlapping = false; // windows twice as wide as their pitch, in reverse order
    bool benchmarkShape = false; // one 0.2 nm peak of -10 dBm in each 2 nm window
    int nanPowerAt = -1;
    int nanWavelengthAt = -1;
    // fall finder
    double mantissa = 0.5;
    int exponent = 8;
    // slope finder
    int filterSigma = 5;
    int slopeSigma = 5;
    // both
    double sigma = 1.1;
};

} // namespace differential

Q_DECLARE_METATYPE(differential::HybridTavriCase)

namespace differential {

namespace {

using synthetic::firstNm;
using synthetic::stepNm;

// The finders' per-channel search, reachable from the test.
class FallProbe : public hybrid_mmfbg_finder
{
public:
    FallProbe()
        : hybrid_mmfbg_finder({}, {})
    { }
    using hybrid_mmfbg_finder::searchChannel;
};

class SlopeProbe : public tavriSensorFinder
{
public:
    SlopeProbe()
        : tavriSensorFinder({}, {})
    { }
    using tavriSensorFinder::searchChannel;
};

struct Channel
{
    TraceVector spectrum;
    RSearchParams params;
};

Channel makeChannel(const HybridTavriCase &c)
{
    std::mt19937 random(c.seed);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const double lastNm = firstNm + (c.samples - 1) * stepNm;
    const double pitch = (lastNm - firstNm) / std::max(c.windows, 1);

    Channel ch;
    ch.params.mantissa = c.mantissa;
    ch.params.exponent = c.exponent;
    ch.params.filterSigma = c.filterSigma;
    ch.params.slopeSigma = c.slopeSigma;
    ch.params.sigma = c.sigma;
    struct Peak
    {
        double centre, linear, fwhm;
    };
    std::vector<Peak> peaks;
    for (int w = 0; w < c.windows; ++w) {
        RSearchParamsPeak window;
        if (c.benchmarkShape) {
            window.bottom = firstNm + 0.25 + 2.5 * w;
            window.top = window.bottom + 2.0;
            peaks.push_back({window.bottom + 1.0 + uniform(-0.5, 0.5), 0.1, 0.2});
        } else {
            const double start = firstNm + w * pitch;
            window.bottom = start + uniform(0.05, 0.3) * pitch;
            window.top = window.bottom + (c.overlapping ? 2.0 : uniform(0.3, 0.65)) * pitch;
            if (c.edgeWindows && w == 0)
                window.bottom = firstNm - 1.0;
            if (c.edgeWindows && w == c.windows - 1)
                window.top = lastNm + 1.0;
            const int count = 1 + int(random() % 8);
            for (int k = 0; k < count; ++k) {
                peaks.push_back({uniform(window.bottom, window.top),
                                 std::pow(10.0, uniform(-4.0, -0.5)), uniform(0.02, 0.3)});
            }
            // Now and then a peak between the windows, for the references.
            if (random() % 3 == 0)
                peaks.push_back({window.top + uniform(0.1, 0.3) * pitch,
                                 std::pow(10.0, uniform(-4.0, -1.0)), uniform(0.05, 0.3)});
        }
        window.finderAlgId = FinderAlgHybrid;
        ch.params.peaks.push_back(window);
    }
    if (c.edgeWindows) {
        peaks.push_back({firstNm + 0.02, 0.1, 0.1});
        peaks.push_back({lastNm - 0.02, 0.1, 0.1});
    }
    if (c.overlapping)
        std::reverse(ch.params.peaks.begin(), ch.params.peaks.end());

    const double k = 4.0 * std::log(2.0);
    for (int i = 0; i < c.samples; ++i) {
        const double x = synthetic::wavelengthAt(i);
        double linear = 1e-5;
        for (const Peak &p : peaks) {
            const double u = (x - p.centre) / p.fwhm;
            if (std::abs(u) < 10.0)
                linear += p.linear * std::exp(-k * u * u);
        }
        const double noise = c.noiseDb > 0.0 ? uniform(-c.noiseDb, c.noiseDb) : 0.0;
        ch.spectrum.push_back({x, 10.0 * std::log10(linear) + noise});
    }
    if (c.nanPowerAt >= 0)
        ch.spectrum[std::size_t(c.nanPowerAt)].y = std::nan("");
    if (c.nanWavelengthAt >= 0)
        ch.spectrum[std::size_t(c.nanWavelengthAt)].x = std::nan("");
    return ch;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field of every window's record, bit for bit; the frame derives the
// status and the sensor record from these alone.
void compareResults(const AlgorithmSensorFinder::WindowResults &fast,
                    const AlgorithmSensorFinder::WindowResults &former)
{
    QCOMPARE(fast.size(), former.size());
    for (std::size_t w = 0; w < fast.size(); ++w) {
        QCOMPARE(fast[w].has_value(), former[w].has_value());
        if (!fast[w])
            continue;
        const RFBS &a = *fast[w];
        const RFBS &b = *former[w];
        const QString where = QStringLiteral("window %1: %2 nm, %3 instead of %4 nm, %5")
                                      .arg(w)
                                      .arg(a.wavelength, 0, 'g', 17)
                                      .arg(a.power, 0, 'g', 17)
                                      .arg(b.wavelength, 0, 'g', 17)
                                      .arg(b.power, 0, 'g', 17);
        QVERIFY2(sameBits(a.wavelength, b.wavelength) && sameBits(a.power, b.power)
                         && sameBits(a.leftFlank, b.leftFlank)
                         && sameBits(a.rightFlank, b.rightFlank)
                         && sameBits(a.reserved1, b.reserved1)
                         && sameBits(a.reserved2, b.reserved2),
                 qPrintable(where));
        for (std::size_t k = 0; k < a.optical.size(); ++k)
            QCOMPARE(a.optical[k], b.optical[k]);
    }
}

int foundCount(const AlgorithmSensorFinder::WindowResults &results)
{
    int found = 0;
    for (const auto &r : results)
        found += r && std::isfinite(r->wavelength);
    return found;
}

// The current row's channel through the probe's finder and through the
// former code.
template<typename Probe>
void compareRow(Probe &probe,
                AlgorithmSensorFinder::WindowResults (*former)(const TraceVector &,
                                                               const RSearchParams &))
{
    QFETCH(HybridTavriCase, c);
    QFETCH(bool, finds);
    const Channel ch = makeChannel(c);
    const auto fast = probe.searchChannel(ch.spectrum, ch.params);
    compareResults(fast, former(ch.spectrum, ch.params));
    if (finds && !QTest::currentTestFailed())
        QVERIFY(foundCount(fast) > 0);
}

// The spectra both tables run: random windows with 1 to 8 peaks each, noise,
// windows at the ends, the benchmark's shape and the awkward inputs.
// `tune` sets the row's finder parameters.
template<typename Tune>
void addSpectra(Tune tune)
{
    QTest::addColumn<HybridTavriCase>("c");
    // Whether some window must be found, so that the row compares real
    // decisions (in the others the finders' parameters may reject them all).
    QTest::addColumn<bool>("finds");
    const auto row = [&](const char *name, HybridTavriCase c, bool finds = true) {
        tune(c);
        QTest::newRow(name) << c << finds;
    };
    HybridTavriCase bench;
    bench.benchmarkShape = true;
    bench.windows = 40;
    bench.seed = 7;
    row("benchmark shape", bench);
    for (quint32 seed : {1u, 2u, 3u}) {
        HybridTavriCase c;
        c.seed = seed;
        c.windows = 8 + int(seed) * 6;
        c.noiseDb = 0.05 * seed;
        row(qPrintable(QStringLiteral("random %1").arg(seed)), c, seed < 3);
    }
    HybridTavriCase quiet;
    quiet.seed = 4;
    quiet.noiseDb = 0.0;
    row("no noise", quiet, false);
    HybridTavriCase edges;
    edges.seed = 5;
    edges.edgeWindows = true;
    row("windows at the ends", edges, false);
    HybridTavriCase overlapping;
    overlapping.seed = 6;
    overlapping.overlapping = true;
    row("overlapping windows in reverse order", overlapping, false);
    HybridTavriCase nanPower;
    nanPower.seed = 8;
    nanPower.nanPowerAt = 7000;
    row("a NaN power", nanPower, false);
    HybridTavriCase nanStart = nanPower;
    nanStart.nanPowerAt = 0;
    row("a NaN first power", nanStart, false);
    HybridTavriCase nanWavelength;
    nanWavelength.seed = 9;
    nanWavelength.nanWavelengthAt = 12000;
    row("a NaN wavelength", nanWavelength, false);
    HybridTavriCase shortChannel;
    shortChannel.seed = 10;
    shortChannel.samples = 300;
    shortChannel.windows = 3;
    row("300 samples", shortChannel, false);
    HybridTavriCase tiny;
    tiny.samples = 2;
    tiny.windows = 1;
    row("2 samples", tiny, false);
    HybridTavriCase none;
    none.samples = 0;
    none.windows = 2;
    row("no samples", none, false);
}

} // namespace

class HybridTavriTest : public QObject
{
    Q_OBJECT

private slots:
    void fallDecisions_data();
    void fallDecisions();
    void slopeDecisions_data();
    void slopeDecisions();
    void fallAcquisition();

private:
    // One finder of each for the whole table: each search reuses the
    // buffers the searches before it left, of other lengths and widths.
    FallProbe m_fall;
    SlopeProbe m_slope;
};

void HybridTavriTest::fallDecisions_data()
{
    // Smoothing strengths by row: heavy (the default, few peaks), medium and
    // light (a peak every few samples); acceptance ratios around 1.
    int row = 0;
    addSpectra([&](HybridTavriCase &c) {
        static const int exponents[] = {8, 4, 1};
        static const double sigmas[] = {1.1, 0.5, 2.0, 1.1};
        c.exponent = exponents[row % 3];
        c.sigma = sigmas[row % 4];
        ++row;
    });
}

void HybridTavriTest::fallDecisions()
{
    compareRow(m_fall, &reference::fallSearch);
}

void HybridTavriTest::slopeDecisions_data()
{
    // Filter widths by row: the default, narrow (many slope peaks), wide
    // and uneven, wider than a short channel allows; acceptance ratios from
    // keeping every ranked peak to a strict one.
    int row = 0;
    addSpectra([&](HybridTavriCase &c) {
        static const int filters[] = {5, 1, 12, 400};
        static const int slopes[] = {5, 1, 3, 60};
        static const double sigmas[] = {1.1, 1.02, -1e9, 1.5, 1.1};
        c.filterSigma = filters[row % 4];
        c.slopeSigma = slopes[row % 4];
        c.sigma = sigmas[row % 5];
        ++row;
    });
}

void HybridTavriTest::slopeDecisions()
{
    compareRow(m_slope, &reference::slopeSearch);
}

// Four channels of one length, three of one strength, through the frame:
// the channels of equal length and strength are smoothed together. Each
// sensor against the former search of its channel, two acquisitions running.
void HybridTavriTest::fallAcquisition()
{
    SearchParamsVector params;
    ConfigurationSensors configs;
    ChannelsVector channels;
    std::vector<AlgorithmSensorFinder::WindowResults> expected;
    const int exponents[] = {8, 8, 4, 8};
    for (int c = 0; c < 4; ++c) {
        HybridTavriCase k;
        k.seed = 20u + quint32(c);
        k.windows = 10;
        k.exponent = exponents[c];
        const Channel ch = makeChannel(k);
        SearchParams sp;
        sp.intChannelId = c + 1;
        sp.mantissa = ch.params.mantissa;
        sp.exponent = ch.params.exponent;
        sp.sigma = ch.params.sigma;
        for (const RSearchParamsPeak &w : ch.params.peaks) {
            sp.peaks.push_back(w);
            configs.append(synthetic::sensor(configs.size() + 1, w, c + 1));
        }
        params.append(sp);
        QVector<double> powers;
        for (const TracePoint &p : ch.spectrum)
            powers.append(p.y);
        channels.append(synthetic::channel(powers, c + 1));
        expected.push_back(reference::fallSearch(ch.spectrum, ch.params));
    }
    hybrid_mmfbg_finder finder(params, configs);
    SensorDefVector found;
    QObject::connect(&finder, &RuntimeSensorFinder::sensorsFound,
                     [&](const SensorDefVector &v) { found = v; });
    int foundCount = 0;
    for (int acquisition = 0; acquisition < 2; ++acquisition) {
        found.clear();
        finder.findSensors(channels);
        QCOMPARE(found.size(), configs.size());
        for (int j = 0; j < found.size(); ++j) {
            const auto &r = expected[std::size_t(j / 10)][std::size_t(j % 10)];
            const SensorDef &s = found.at(j);
            if (r && std::isfinite(r->wavelength) && std::isfinite(r->power)) {
                QCOMPARE(s.status, SensorDef::Found);
                QVERIFY(sameBits(s.wavelength, r->wavelength) && sameBits(s.power, r->power));
                ++foundCount;
            } else {
                QCOMPARE(s.status, SensorDef::NotFound);
            }
        }
    }
    QVERIFY(foundCount > 0);
}

QObject *newHybridTavriTest()
{
    return new HybridTavriTest;
}

} // namespace differential

#include "differential_hybridtavri.moc"
