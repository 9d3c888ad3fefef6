// Algorithm 6 and the Whittaker smoother against their former implementation:
// the smoothed values and every record must agree to the bit.
#include "app/metatypes.h"
#include "differentialtests.h"
#include "finders/mmsensorfinder.h"
#include "finders/tracecache.h"
#include "finders/whittakersmoother.h"
#include "reference/mmreference.h"
#include "syntheticpeaks.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace synthetic;

namespace differential {

namespace {

using Values = std::vector<double>;

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QString describe(double a, double b)
{
    return QStringLiteral("%1 vs %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17);
}

// How the peaks of a test spectrum are laid out.
struct Layout
{
    int windows = 8;
    int maxPeaks = 1; // per window, 1 .. maxPeaks at random
    double noiseDb = 0.0;
    bool edges = false; // the first and last windows touch the channel's ends
    int samples = sampleCount;
};

} // namespace
} // namespace differential

Q_DECLARE_METATYPE(differential::Layout)

namespace differential {
namespace {

// Windows of 2 nm, 2.5 nm apart from 1500.25 nm (the benchmark's), or with
// edges spread so that the first starts at the first sample and the last
// ends at the last one.
std::vector<std::pair<double, double>> windowsOf(const Layout &layout)
{
    std::vector<std::pair<double, double>> windows;
    const double last = wavelengthAt(layout.samples - 1);
    const double pitch
            = layout.edges ? (last - firstNm - 2.0) / std::max(layout.windows - 1, 1) : 2.5;
    const double first = layout.edges ? firstNm : firstNm + 0.25;
    for (int w = 0; w < layout.windows; ++w)
        windows.emplace_back(first + pitch * w, first + pitch * w + 2.0);
    return windows;
}

// Gaussian peaks placed at random inside the windows (heights -10 to
// -40 dBm, 0.05 to 0.3 nm wide) on a -50 dBm floor, with uniform noise.
QVector<double> randomPowers(const Layout &layout, quint32 seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> peakCount(1, layout.maxPeaks);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Gauss
    {
        double centre, linear, width;
    };
    std::vector<Gauss> peaks;
    for (const auto &window : windowsOf(layout)) {
        const int count = peakCount(random);
        for (int p = 0; p < count; ++p) {
            const double centre = window.first + 2.0 * unit(random);
            const double dbm = -10.0 - 30.0 * unit(random);
            peaks.push_back({centre, std::pow(10.0, dbm / 10.0), 0.05 + 0.25 * unit(random)});
        }
    }
    const double k = 4.0 * std::log(2.0);
    QVector<double> powers(layout.samples);
    for (int i = 0; i < layout.samples; ++i) {
        const double x = wavelengthAt(i);
        double linear = 1e-5;
        for (const Gauss &g : peaks) {
            const double u = (x - g.centre) / g.width;
            if (std::abs(u) < 10.0)
                linear += g.linear * std::exp(-k * u * u);
        }
        powers[i] = 10.0 * std::log10(linear) + layout.noiseDb * (2.0 * unit(random) - 1.0);
    }
    return powers;
}

TraceVector toTrace(const ChannelSensors &channel)
{
    TraceVector trace;
    TraceCache::toSpectrum(channel, trace);
    return trace;
}

// Channels 1 .. count, each with the layout's windows for algorithm 6 and a
// sensor on every window.
void configureChannels(int count, const Layout &layout, SearchParamsVector &params,
                       ConfigurationSensors &configs)
{
    for (int c = 1; c <= count; ++c) {
        SearchParams sp;
        sp.intChannelId = c;
        for (const auto &bounds : windowsOf(layout)) {
            sp.peaks.push_back(window(bounds.first, bounds.second, FinderAlgMm));
            configs.append(sensor(configs.size() + 1, sp.peaks.back(), c));
        }
        params.append(sp);
    }
}

// Two acquisitions through one finder: each sensor's status, wavelength
// (to the bit) and power as the former code found them.
void compareTwoAcquisitions(MmSensorFinder &finder, const ChannelsVector &channels,
                            const std::vector<RFBS> &expected)
{
    QSignalSpy spy(&finder, &RuntimeSensorFinder::sensorsFound);
    for (int acquisition = 0; acquisition < 2; ++acquisition) {
        finder.findSensors(channels);
        QCOMPARE(spy.count(), acquisition + 1);
        const SensorDefVector found = spy.at(acquisition).at(0).value<SensorDefVector>();
        QCOMPARE(found.size(), int(expected.size()));
        for (int i = 0; i < found.size(); ++i) {
            const RFBS &r = expected[std::size_t(i)];
            const SensorDef &s = found.at(i);
            if (std::isfinite(r.wavelength)) {
                QCOMPARE(s.status, SensorDef::Found);
                QVERIFY2(sameBits(s.wavelength, r.wavelength),
                         qPrintable(QString::number(i) + ": "
                                    + describe(s.wavelength, r.wavelength)));
                QCOMPARE(s.power, r.power);
            } else {
                QCOMPARE(s.status, SensorDef::NotFound);
            }
        }
    }
}

class MmDifferentialTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    void smoother_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("lambda");
        QTest::addColumn<double>("noiseDb");

        QTest::newRow("5 values") << 5 << 5e9 << 0.5;
        QTest::newRow("7 values, weak") << 7 << 3.0 << 0.5;
        QTest::newRow("channel, algorithm 6's lambda") << sampleCount << 5e9 << 0.05;
        QTest::newRow("channel, no noise") << sampleCount << 5e9 << 0.0;
        QTest::newRow("channel, a hybrid's lambda") << sampleCount << 1e5 << 0.05;
        QTest::newRow("odd length, lambda 1e7") << 7919 << 1e7 << 0.2;
    }

    void smoother()
    {
        QFETCH(int, n);
        QFETCH(double, lambda);
        QFETCH(double, noiseDb);

        Layout layout;
        layout.samples = n;
        layout.windows = n > 2000 ? 20 : 1;
        layout.maxPeaks = 3;
        layout.noiseDb = noiseDb;
        const QVector<double> powers = randomPowers(layout, quint32(n));
        const Values y(powers.cbegin(), powers.cend());
        const Values expected = reference::WhittakerSmoother(n, lambda).smooth(y);

        // Once through the returning form, then twice through the caller's
        // buffers (the second time with the factorisation kept and the
        // buffers already sized by a longer series).
        const Values first = WhittakerSmoother(n, lambda).smooth(y);
        Values z(std::size_t(n) + 9, 1.0);
        Values work(std::size_t(n) + 9, 2.0);
        WhittakerSmoother(n, lambda).smooth(y, z, work);
        QCOMPARE(first.size(), expected.size());
        QCOMPARE(z.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QVERIFY2(sameBits(first[i], expected[i]),
                     qPrintable(QString::number(i) + ": " + describe(first[i], expected[i])));
            QVERIFY2(sameBits(z[i], expected[i]),
                     qPrintable(QString::number(i) + ": " + describe(z[i], expected[i])));
        }
    }

    // Series smoothed together against the former solve one by one: lengths
    // from the shortest solved to a whole channel, lambdas from weak to the
    // billions and past the vector solve's range, ordinary spectra and the
    // inputs its exactness tests must turn away (zeros, signs, extremes,
    // non-finite values, exact fits), in batches partly filled and longer
    // than one batch.
    void batch_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("lambda");
        QTest::addColumn<int>("count");

        const int lengths[] = {5, 6, 7, 9, 17, 64, 1001, 7919, sampleCount};
        const double lambdas[] = {0.3, 3.0, 1e5, 5e7, 1.5e9, 5e9, 3.7e10, 1e-40, 1e40};
        int row = 0;
        for (int n : lengths) {
            for (double lambda : lambdas) {
                if (n == sampleCount && row % 2 == 1) {
                    ++row;
                    continue; // half of the longest, to keep the run short
                }
                const int count = 1 + (row * 5) % 12;
                QTest::newRow(qPrintable(QStringLiteral("%1 values, lambda %2, %3 series")
                                                 .arg(n)
                                                 .arg(lambda)
                                                 .arg(count)))
                        << n << lambda << count;
                ++row;
            }
        }
    }

    void batch()
    {
        QFETCH(int, n);
        QFETCH(double, lambda);
        QFETCH(int, count);

        std::mt19937 random(quint32(n) * 31u + quint32(count));
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        // Series kinds by lane: spectra in dBm, a sine through zero, huge and
        // tiny values, a ramp and a constant (exact fits: zero residuals),
        // steps of mixed sign with zeros and -0, a NaN, an infinity.
        std::vector<Values> series;
        for (int k = 0; k < count; ++k) {
            Values y(std::size_t(n), 0.0);
            const int kind = k % 9;
            Layout layout;
            layout.samples = n;
            layout.windows = n > 2000 ? 20 : 1;
            layout.maxPeaks = 3;
            layout.noiseDb = 0.05 * (k + 1);
            const QVector<double> powers = randomPowers(layout, quint32(n + k));
            for (int i = 0; i < n; ++i) {
                const double noise = unit(random);
                switch (kind) {
                case 0:
                case 1:
                    y[i] = powers[i];
                    break;
                case 2:
                    y[i] = std::sin(i * 0.003) + 1e-3 * noise;
                    break;
                case 3:
                    y[i] = 1e300 * (1.5 + noise);
                    break;
                case 4:
                    y[i] = 1e-300 * (1.5 + noise);
                    break;
                case 5:
                    y[i] = k % 2 ? 2.5 * i - 40.0 : -30.0;
                    break;
                case 6:
                    y[i] = (i / 7) % 3 == 0 ? 0.0 : (i / 7) % 3 == 1 ? -0.0 : 1e3 * noise;
                    break;
                case 7:
                    y[i] = powers[i] + (i == n / 2 ? std::nan("") : 0.0);
                    break;
                default:
                    y[i] = i == n / 3 ? -std::numeric_limits<double>::infinity() : powers[i];
                    break;
                }
            }
            series.push_back(y);
        }

        WhittakerSmoother smoother(n, lambda);
        std::vector<Values> z(series.size(), Values(std::size_t(n), 7.0));
        std::vector<const double *> from;
        std::vector<double *> to;
        for (std::size_t k = 0; k < series.size(); ++k) {
            from.push_back(series[k].data());
            to.push_back(z[k].data());
        }
        std::vector<Values> expected;
        for (const Values &y : series)
            expected.push_back(reference::WhittakerSmoother(n, lambda).smooth(y));
        WhittakerSmoother::Batch work;
        // Each way the processor can take; twice through the same buffers,
        // the second call reusing them.
        const struct
        {
            WhittakerSmoother::Vectors widest;
            const char *name;
        } ways[] = {{WhittakerSmoother::Vectors::Avx2, "AVX2"},
                    {WhittakerSmoother::Vectors::Avx512, "AVX-512"}};
        for (const auto &way : ways) {
            smoother.limitVectors(way.widest);
            for (int pass = 0; pass < 2; ++pass) {
                for (Values &values : z)
                    std::fill(values.begin(), values.end(), 7.0);
                smoother.smooth(from.data(), to.data(), count, work);
                for (std::size_t k = 0; k < series.size(); ++k) {
                    for (int i = 0; i < n; ++i) {
                        QVERIFY2(sameBits(z[k][i], expected[k][i]),
                                 qPrintable(QStringLiteral("%1 at most, series %2, value %3: ")
                                                    .arg(way.name)
                                                    .arg(k)
                                                    .arg(i)
                                            + describe(z[k][i], expected[k][i])));
                    }
                }
            }
        }
    }

    void finder_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("nanAt"); // a sample made NaN, or -1

        // The benchmark's channel: one peak per window, 40 windows, 0.05 dB.
        QTest::newRow("benchmark shape") << Layout{40, 1, 0.05, false, sampleCount} << 11u << -1;
        QTest::newRow("one peak per window, no noise")
                << Layout{12, 1, 0.0, false, sampleCount} << 1u << -1;
        QTest::newRow("up to 8 peaks, 0.05 dB")
                << Layout{16, 8, 0.05, false, sampleCount} << 2u << -1;
        QTest::newRow("up to 8 peaks, 0.5 dB, 40 windows")
                << Layout{40, 8, 0.5, false, sampleCount} << 3u << -1;
        QTest::newRow("edge windows, up to 4 peaks")
                << Layout{6, 4, 0.05, true, sampleCount} << 4u << -1;
        QTest::newRow("two windows at the ends")
                << Layout{2, 2, 0.0, true, sampleCount} << 5u << -1;
        QTest::newRow("short channel") << Layout{3, 8, 0.2, false, 1500} << 6u << -1;
        QTest::newRow("one NaN power") << Layout{8, 2, 0.05, false, sampleCount} << 7u << 9000;
    }

    // Two acquisitions of four channels, two lengths, through one finder, so
    // its buffers are resized and reused; each channel's records against the
    // former code.
    void finder()
    {
        QFETCH(Layout, layout);
        QFETCH(quint32, seed);
        QFETCH(int, nanAt);

        QVector<double> powers = randomPowers(layout, seed);
        if (nanAt >= 0)
            powers[nanAt] = std::numeric_limits<double>::quiet_NaN();
        // Channels of one length are smoothed together.
        QVector<double> raised = powers;
        for (double &p : raised)
            p += 0.5;
        QVector<double> reversed(powers.crbegin(), powers.crend());
        const ChannelsVector channels{channel(powers, 1), channel(powers.mid(0, 2 * 3000), 2),
                                      channel(raised, 3), channel(reversed, 4)};
        SearchParamsVector params;
        ConfigurationSensors configs;
        configureChannels(channels.size(), layout, params, configs);

        std::vector<RFBS> expected;
        for (const ChannelSensors &c : channels) {
            const TraceVector trace = toTrace(c);
            const std::vector<RFBS> records = reference::mmFindSensors(trace, layout.windows);
            const std::vector<RFBS> direct = MmSensorFinder::FindSensorsInOpticalSpectrum(
                    trace, RSearchParams(params.front()));
            QCOMPARE(direct.size(), records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                QVERIFY2(sameBits(direct[i].wavelength, records[i].wavelength),
                         qPrintable(describe(direct[i].wavelength, records[i].wavelength)));
                QCOMPARE(direct[i].power, records[i].power);
            }
            expected.insert(expected.end(), records.cbegin(), records.cend());
        }
        QCOMPARE(int(expected.size()), configs.size());

        MmSensorFinder finder(params, configs);
        compareTwoAcquisitions(finder, channels, expected);
    }

    // More channels of one length than one batch smooths (a full batch, then
    // a partial one, with a NaN in each) and channels too short to smooth,
    // two acquisitions through one finder: each channel's records against
    // the former code.
    void manyChannels()
    {
        Layout layout;
        layout.windows = 8;
        layout.maxPeaks = 2;
        layout.noiseDb = 0.05;
        layout.samples = 3000;
        ChannelsVector channels;
        for (int c = 1; c <= 11; ++c) {
            QVector<double> powers = randomPowers(layout, 100u + quint32(c));
            if (c == 5 || c == 10)
                powers[1000 + c] = std::numeric_limits<double>::quiet_NaN();
            channels.append(channel(powers, c));
        }
        channels.append(channel({-30.0, -20.0, -25.0}, 12));
        channels.append(channel({-20.0, -30.0, -25.0, -40.0}, 13));

        SearchParamsVector params;
        ConfigurationSensors configs;
        configureChannels(channels.size(), layout, params, configs);
        std::vector<RFBS> expected;
        for (const ChannelSensors &c : channels) {
            const std::vector<RFBS> records = reference::mmFindSensors(toTrace(c), layout.windows);
            QCOMPARE(int(records.size()), layout.windows);
            expected.insert(expected.end(), records.cbegin(), records.cend());
        }

        MmSensorFinder finder(params, configs);
        compareTwoAcquisitions(finder, channels, expected);
    }
};

} // namespace

QObject *newMmTest()
{
    return new MmDifferentialTest;
}

} // namespace differential

#include "differential_mm.moc"
