/*
 * Checks the FBG sensor finder against a reference search, bit for bit. Each data row builds a
 * seeded synthetic dB spectrum with its search windows: benchmark-shaped, random, or very short,
 * optionally with NaN, infinite and flat-topped powers. Each row then runs three searches: the
 * reference, `searchChannel` on one finder kept across all rows, and the static
 * `FindSensorsInOpticalSpectrum`. Every window's record must render to identical text. Rows other
 * than the short ones must also find more than half their windows.
 */
#include "differentialtests.h"
#include "finders/fbgsensorfinder.h"
#include "reference/fbgreference.h"

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace differential {

namespace {

// The finder's per-channel entry point, on a finder object whose buffers
// carry over from one row to the next.
class ExposedFbgFinder : public FbgSensorFinder
{
public:
    // Empty parameters and sensor configurations: each test row hands its own channel parameters
    // straight to `searchChannel`.
    ExposedFbgFinder()
        : FbgSensorFinder({}, {})
    { }
    using FbgSensorFinder::searchChannel;
};

struct Channel
{
    TraceVector spectrum;
    RSearchParams rsp;
};

// Sample i lies at 1500 + 0.005·i nm, so 20001 samples span 1500 to 1600 nm.
constexpr double firstNm = 1500.0;
constexpr double stepNm = 0.005;

// Gaussian peaks (in linear power) added to `linear` around the samples they reach.
void addPeak(std::vector<double> &linear, double centreNm, double top, double fwhmNm)
{
    // With k = 4 ln 2, exp(-k·u²) is 0.5 at u = ±0.5, so `fwhmNm` is the full width at half
    // maximum.
    const double k = 4.0 * std::log(2.0);
    const long n = long(linear.size());
    // Only samples within 6 FWHM of the centre are touched, clamped to the channel. For example,
    // centre 1501.25 with FWHM 0.2 gives from = 10 and to = 491.
    const long from = std::max(0L, long((centreNm - 6.0 * fwhmNm - firstNm) / stepNm));
    const long to = std::min(n, long((centreNm + 6.0 * fwhmNm - firstNm) / stepNm) + 1);
    for (long i = from; i < to; ++i) {
        const double u = (firstNm + double(i) * stepNm - centreNm) / fwhmNm;
        linear[size_t(i)] += top * std::exp(-k * u * u);
    }
}

// The engine continues the seed's sequence after peak placement, so the noise is reproducible too.
// The linear floor keeps `log10` away from zero.
TraceVector toDb(const std::vector<double> &linear, double noiseDb, std::mt19937 &random)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    TraceVector spectrum(linear.size());
    for (size_t i = 0; i < linear.size(); ++i)
        spectrum[i] = {firstNm + double(i) * stepNm,
                       10.0 * std::log10(linear[i]) + noiseDb * noise(random)};
    return spectrum;
}

// Every window is tagged for the FBG algorithm, since the searches act on their own algorithm's
// windows.
RSearchParamsPeak window(double bottom, double top)
{
    RSearchParamsPeak w;
    w.bottom = bottom;
    w.top = top;
    w.finderAlgId = FinderAlgFbg;
    return w;
}

// The benchmark's channel: one 0.2 nm peak of 0.1 (linear) per 2 nm window,
// off-centre by up to 0.5 nm, on a floor of 1e-5, with the given noise.
Channel benchmarkChannel(quint32 seed, int smoothing, double noiseDb)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    // A floor of 1e-5 is -50 dB. Peaks of 0.1 reach about -10 dB.
    std::vector<double> linear(20001, 1e-5);
    Channel c;
    c.rsp.smoothing = smoothing;
    for (int w = 0; w < 40; ++w) {
        // Window w spans 1500.25 + 2.5w to 1502.25 + 2.5w, and the peak sits within ±0.5 nm of its
        // middle. For w = 39 the window is 1597.75 to 1599.75.
        addPeak(linear, 1501.25 + 2.5 * w + offset(random), 0.1, 0.2);
        c.rsp.peaks.push_back(window(1500.25 + 2.5 * w, 1502.25 + 2.5 * w));
    }
    c.spectrum = toDb(linear, noiseDb, random);
    return c;
}

// Windows of random width tiling the channel, each with minPeaks..maxPeaks
// peaks of random height and width somewhere in or near it, plus windows
// across both ends of the channel, beyond it and reversed.
Channel randomChannel(quint32 seed, int samples, int minPeaks, int maxPeaks, double noiseDb,
                      int smoothing)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> peakCount(minPeaks, maxPeaks);
    // For 12345 samples this is 1500 + 12344 × 0.005 = 1561.72 nm.
    const double lastNm = firstNm + (samples - 1) * stepNm;
    // One floor per channel, drawn between 1e-5 and 1e-7.
    std::vector<double> linear(size_t(samples), std::pow(10.0, -5.0 - 2.0 * unit(random)));
    Channel c;
    c.rsp.smoothing = smoothing;
    c.rsp.peaks.push_back(window(firstNm - 0.3, firstNm + 0.4));
    for (double bottom = firstNm + 0.5; bottom < lastNm - 0.5;) {
        const double width = 0.4 + 2.6 * unit(random);
        for (int k = peakCount(random); k > 0; --k) {
            // Centres fall from 0.1 nm below the window to 0.1 nm above it, so some peaks straddle
            // or miss the window. Heights range over 1e-4 to 1, and FWHMs over 0.02 to 0.52 nm.
            addPeak(linear, bottom - 0.1 + (width + 0.2) * unit(random),
                    std::pow(10.0, -4.0 * unit(random)), 0.02 + 0.5 * unit(random));
        }
        // The top is clamped so the tiling windows stay below the end window that starts at
        // `lastNm` - 0.4.
        c.rsp.peaks.push_back(window(bottom, std::min(bottom + width, lastNm - 0.45)));
        // Consecutive windows are 0.05 nm apart.
        bottom += width + 0.05;
    }
    addPeak(linear, firstNm + 0.02, 0.5, 0.1); // cut by the channel's first sample
    addPeak(linear, lastNm - 0.01, 0.3, 0.1); // and by its last
    c.rsp.peaks.push_back(window(lastNm - 0.4, lastNm + 0.3));
    c.rsp.peaks.push_back(window(lastNm + 1.0, lastNm + 2.0)); // beyond the last sample
    c.rsp.peaks.push_back(window(firstNm - 2.0, firstNm - 1.0)); // below the first
    c.rsp.peaks.push_back(window(firstNm + 0.9, firstNm + 0.6)); // reversed
    c.spectrum = toDb(linear, noiseDb, random);
    return c;
}

// Random dB values, a few of them shared by neighbours, one window over all:
// channels shorter than the filters' reach.
Channel shortChannel(quint32 seed, int samples, int smoothing)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> power(-60.0, -10.0);
    Channel c;
    c.rsp.smoothing = smoothing;
    for (int i = 0; i < samples; ++i) {
        // Every third sample from i = 3 repeats its predecessor, giving exact two-sample plateaus.
        const double y = i > 0 && i % 3 == 0 ? c.spectrum.back().y : power(random);
        // Short channels step by 0.1 nm, not by `stepNm`.
        c.spectrum.push_back({firstNm + 0.1 * i, y});
    }
    c.rsp.peaks.push_back(window(firstNm - 1.0, firstNm + 0.1 * samples));
    // This window covers only the samples at 1500.2 and 1500.3. With fewer than three samples it
    // lies past the channel.
    c.rsp.peaks.push_back(window(firstNm + 0.15, firstNm + 0.35));
    return c;
}

// What the dB scan can get wrong: NaN and infinite powers, powers that are
// exactly 0 in linear units, flat tops and neighbours a few ulps apart.
void addOddities(Channel &c, quint32 seed)
{
    // A fresh engine on the row's seed, independent of the one that drew the spectrum.
    std::mt19937 random(seed);
    const long n = long(c.spectrum.size());
    std::uniform_int_distribution<long> at(0, n - 1);
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), -inf, -4000.0};
    for (int k = 0; k < 30; ++k) {
        const long i = at(random);
        // The three odd values cycle by k, ten of each. Later picks may overwrite earlier ones.
        c.spectrum[size_t(i)].y = odd[k % 3];
    }
    for (int k = 0; k < 30; ++k) {
        const long i = at(random);
        double y = c.spectrum[size_t(i)].y;
        // Runs of four copy the picked value, clipped at the channel's end. For odd k each next
        // value is one ulp higher instead of equal.
        for (long j = i; j < std::min(n, i + 4); ++j) {
            c.spectrum[size_t(j)].y = y;
            if (k % 2)
                y = std::nextafter(y, inf);
        }
    }
}

// Hex of the IEEE bits plus 17 significant digits, so -0, different NaNs and one-ulp differences
// all show as different text in the failure message.
QByteArray bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return QByteArray::number(qulonglong(u), 16) + " (" + QByteArray::number(v, 'g', 17) + ")";
}

QByteArray describe(const std::optional<RFBS> &r)
{
    if (!r)
        return "none";
    QByteArray text = "wl " + bits(r->wavelength) + " power " + bits(r->power) + " flanks "
            + bits(r->leftFlank) + " " + bits(r->rightFlank);
    for (const QVariant &v : r->optical)
        text += v.isNull() ? " -" : " " + QByteArray::number(v.toDouble(), 'g', 17);
    return text;
}

} // namespace

class FbgDifferentialTest : public QObject
{
    Q_OBJECT

private slots:
    void sameResults_data();
    void sameResults();

private:
    // Shared by every row, so each search runs on buffers left by rows of other lengths and
    // smoothing.
    ExposedFbgFinder m_finder;
};

void FbgDifferentialTest::sameResults_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("minPeaks");
    QTest::addColumn<int>("maxPeaks");
    QTest::addColumn<double>("noiseDb");
    QTest::addColumn<int>("smoothing");
    QTest::addColumn<bool>("oddities");

    const auto add = [](const char *name, const char *shape, quint32 seed, int samples, int least,
                        int most, double noiseDb, int smoothing, bool odd) {
        QTest::newRow(name) << QString::fromLatin1(shape) << seed << samples << least << most
                            << noiseDb << smoothing << odd;
    };
    add("benchmark", "benchmark", 7, 20001, 1, 1, 0.05, 10, false);
    add("benchmark, no noise", "benchmark", 8, 20001, 1, 1, 0.0, 10, false);
    add("benchmark, smoothing 0", "benchmark", 9, 20001, 1, 1, 0.2, 0, false);
    add("1 peak, smoothing 10", "random", 1, 20001, 1, 1, 0.05, 10, false);
    add("1-8 peaks, smoothing 10", "random", 2, 20001, 1, 8, 0.1, 10, false);
    add("1-8 peaks, no noise, smoothing 15", "random", 3, 20001, 1, 8, 0.0, 15, false);
    add("1-8 peaks, smoothing 5", "random", 4, 20001, 1, 8, 0.3, 5, false);
    add("1-8 peaks, smoothing 100", "random", 5, 20001, 1, 8, 0.05, 100, false);
    add("8 peaks, smoothing 37", "random", 6, 12345, 8, 8, 0.2, 37, false);
    add("1-8 peaks, oddities", "random", 7, 20001, 1, 8, 0.05, 10, true);
    add("1-3 peaks, oddities, smoothing 0", "random", 8, 4001, 1, 3, 0.05, 0, true);
    // 32 short rows with seed = samples·100 + smoothing. For example, 17 samples with smoothing 50
    // gives 1750. The peak and noise columns are unused for them.
    for (int samples : {1, 2, 3, 4, 7, 16, 17, 40}) {
        for (int smoothing : {0, 5, 10, 50}) {
            const quint32 seed = quint32(samples * 100 + smoothing);
            QTest::addRow("%d samples, smoothing %d", samples, smoothing)
                    << QStringLiteral("short") << seed << samples << 0 << 0 << 0.0 << smoothing
                    << false;
        }
    }
}

void FbgDifferentialTest::sameResults()
{
    QFETCH(QString, shape);
    QFETCH(quint32, seed);
    QFETCH(int, samples);
    QFETCH(int, minPeaks);
    QFETCH(int, maxPeaks);
    QFETCH(double, noiseDb);
    QFETCH(int, smoothing);
    QFETCH(bool, oddities);

    // Any shape other than "benchmark" or "random" builds a short channel.
    Channel c = shape == QLatin1String("benchmark") ? benchmarkChannel(seed, smoothing, noiseDb)
            : shape == QLatin1String("random")
            ? randomChannel(seed, samples, minPeaks, maxPeaks, noiseDb, smoothing)
            : shortChannel(seed, samples, smoothing);
    if (oddities)
        addOddities(c, seed);

    const auto expected = reference::fbgFindSensors(c.spectrum, c.rsp);
    const auto viaFinder = m_finder.searchChannel(c.spectrum, c.rsp);
    const auto viaStatic = FbgSensorFinder::FindSensorsInOpticalSpectrum(c.spectrum, c.rsp);
    // Each search must return one entry per window, in window order, for the per-index comparison
    // below.
    QCOMPARE(viaFinder.size(), expected.size());
    QCOMPARE(viaStatic.size(), expected.size());
    int found = 0;
    for (size_t w = 0; w < expected.size(); ++w) {
        const QByteArray want = describe(expected[w]);
        QCOMPARE(describe(viaFinder[w]), want);
        QCOMPARE(describe(viaStatic[w]), want);
        found += expected[w].has_value();
    }
    // The random channels must exercise the search, not only its refusals.
    if (shape != QLatin1String("short"))
        QVERIFY(found > int(expected.size()) / 2);
}

QObject *newFbgTest()
{
    return new FbgDifferentialTest;
}

} // namespace differential

#include "differential_fbg.moc"
