// Peak search per acquisition: 8 channels x 20001 points (1500 nm + i x
// 0.005 nm), 40 windows per channel, every window of one algorithm, through
// the dispatcher as the processing chain calls it. Also the cavity-length
// scan of one window and the Whittaker solve of one channel.
#include "app/channelsensors.h"
#include "app/metatypes.h"
#include "finders/aggregatedsensorfinder.h"
#include "finders/ddvosensorfinder.h"
#include "finders/whittakersmoother.h"

#include <qcustomplot.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int channelCount = 8;
constexpr int windowCount = 40;
constexpr int sampleCount = 20001;

double wavelengthAt(int i)
{
    return 1500.0 + i * 0.005;
}

// Gaussian peaks of 0.2 nm FWHM and -10 dBm, one per window, on a -50 dBm
// floor with uniform noise of +-noiseDb. centres[c][w] is the peak of window
// w of channel c.
ChannelsVector makeChannels(const std::vector<std::vector<double>> &centres, double noiseDb)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double k = 4.0 * std::log(2.0);
    ChannelsVector channels;
    for (std::size_t c = 0; c < centres.size(); ++c) {
        QVector<QCPGraphData> data;
        for (int i = 0; i < sampleCount; ++i) {
            const double x = wavelengthAt(i);
            double linear = 1e-5;
            for (double centre : centres[c]) {
                const double u = (x - centre) / 0.2;
                if (std::abs(u) < 10.0)
                    linear += 0.1 * std::exp(-k * u * u);
            }
            data.append(QCPGraphData(x, 10.0 * std::log10(linear) + noiseDb * noise(random)));
        }
        ChannelSensors channel;
        channel.intChannelId = int(c) + 1;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        channel.points->set(data, true);
        channels.append(channel);
    }
    return channels;
}

// Window w spans 1500.25 + 2.5 w .. + 2.0 nm; its peak sits off-centre by
// up to +-0.5 nm, at no particular sample.
std::vector<std::vector<double>> makeCentres(bool random)
{
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    std::vector<std::vector<double>> centres(channelCount);
    for (auto &channel : centres) {
        for (int w = 0; w < windowCount; ++w)
            channel.push_back(1501.25 + 2.5 * w + (random ? offset(generator) : 0.0));
    }
    return centres;
}

void makeConfiguration(int algorithm, SearchParamsVector &params, ConfigurationSensors &sensors)
{
    for (int c = 0; c < channelCount; ++c) {
        SearchParams sp;
        sp.intChannelId = c + 1;
        sp.smoothing = 10;
        for (int w = 0; w < windowCount; ++w) {
            RSearchParamsPeak window;
            window.bottom = 1500.25 + 2.5 * w;
            window.top = window.bottom + 2.0;
            window.finderAlgId = algorithm;
            sp.peaks.push_back(window);
            ConfigSensor sensor;
            sensor.sensorId = sensors.size() + 1;
            sensor.bottom = window.bottom;
            sensor.top = window.top;
            sensor.intChannelId = c + 1;
            sensors.append(sensor);
        }
        params.append(sp);
    }
}

void BM_Dispatch(benchmark::State &state)
{
    const int algorithm = int(state.range(0));
    SearchParamsVector params;
    ConfigurationSensors sensors;
    makeConfiguration(algorithm, params, sensors);
    const ChannelsVector channels = makeChannels(makeCentres(false), 0.05);
    AggregatedSensorFinder finder(params, sensors);
    int found = 0;
    QObject::connect(&finder, &RuntimeSensorFinder::sensorsFound, [&](const SensorDefVector &v) {
        found = 0;
        for (const SensorDef &s : v)
            found += s.status == SensorDef::Found;
    });
    for (auto _ : state)
        finder.findSensors(channels);
    state.counters["found"] = found;
    state.SetLabel("per 8-channel spectrum");
}
BENCHMARK(BM_Dispatch)->DenseRange(1, 4)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

// RMS error of the found wavelength against the true centre, in pm, per
// algorithm and noise level (one dispatch, reported as counters).
void BM_Precision(benchmark::State &state)
{
    const int algorithm = int(state.range(0));
    const double noiseDb = state.range(1) / 100.0;
    SearchParamsVector params;
    ConfigurationSensors sensors;
    makeConfiguration(algorithm, params, sensors);
    const std::vector<std::vector<double>> centres = makeCentres(true);
    const ChannelsVector channels = makeChannels(centres, noiseDb);
    AggregatedSensorFinder finder(params, sensors);
    SensorDefVector last;
    QObject::connect(&finder, &RuntimeSensorFinder::sensorsFound,
                     [&](const SensorDefVector &v) { last = v; });
    for (auto _ : state)
        finder.findSensors(channels);
    double sum = 0.0;
    int found = 0;
    for (int j = 0; j < last.size(); ++j) {
        if (last[j].status != SensorDef::Found)
            continue;
        const double error = last[j].wavelength - centres[j / windowCount][j % windowCount];
        sum += error * error;
        ++found;
    }
    state.counters["rms_pm"] = found ? 1000.0 * std::sqrt(sum / found) : 0.0;
    state.counters["found"] = found;
    state.SetLabel("noise +-" + std::to_string(noiseDb).substr(0, 4) + " dB");
}
BENCHMARK(BM_Precision)
        ->ArgsProduct({{1, 2, 3}, {0, 5, 20}})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

void BM_CavityWindow(benchmark::State &state)
{
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i < sampleCount; ++i) {
        x.push_back(wavelengthAt(i));
        y.push_back(-30.0 + 10.0 * std::cos(4.0 * M_PI * 123456.0 / x.back()));
    }
    const double span = 1.0 / 1520.0 - 1.0 / 1560.0;
    const double low = 2.0 * 50000.0 * span;
    const double step = (2.0 * 300000.0 * span - low) / 1000.0;
    for (auto _ : state) {
        const std::vector<double> s = DDVOSensorFinder::resample(x, y, 1520.0, 1560.0);
        benchmark::DoNotOptimize(DDVOSensorFinder::bestTrial(s, low, step));
    }
    state.SetLabel("one window, 1000 trials");
}
BENCHMARK(BM_CavityWindow)->Unit(benchmark::kMillisecond);

void BM_Whittaker(benchmark::State &state)
{
    std::vector<double> y(sampleCount);
    for (int i = 0; i < sampleCount; ++i)
        y[i] = std::sin(i * 0.01);
    for (auto _ : state) {
        const WhittakerSmoother smoother(sampleCount, 5e9);
        benchmark::DoNotOptimize(smoother.smooth(y));
    }
    state.SetLabel("20001 values, factorise and solve");
}
BENCHMARK(BM_Whittaker)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
