// Peak search per acquisition: 8 channels x 20001 points (1500 nm + i x
// 0.005 nm), 40 windows per channel, every window of one algorithm (or all
// seven mixed), through the dispatcher as the processing chain calls it. Also
// the cavity-length scan of one window, the Whittaker solve and the Gaussian
// filters of one channel.
//
// bench_finders --write-spectra=DIR writes the benchmark's spectra, true
// centres and kernel inputs/outputs as raw little-endian doubles into DIR
// (described by DIR/meta.txt) and exits; bench/scipy_finders.py reads them
// so that both sides work on identical data.
#include "app/channelsensors.h"
#include "app/metatypes.h"
#include "finders/aggregatedsensorfinder.h"
#include "finders/ddvosensorfinder.h"
#include "finders/gaussianfilters.h"
#include "finders/whittakersmoother.h"

#include <qcustomplot.h>

#include "app/heaptuning.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int channelCount = 8;
constexpr int windowCount = 40;
// Samples i = 0 .. 20000 at 0.005 nm put the grid at 1500.000 .. 1600.000 nm, so the last window
// (w = 39, 1597.75 .. 1599.75 nm) still lies inside it.
constexpr int sampleCount = 20001;
constexpr double speedNoiseDb = 0.05; // the spectrum of the speed runs
// BM_Precision's noise arguments of 0, 5 and 20 hundredths of a dB must match these entries, and
// writeSpectra numbers its powers-k files by their order here.
const std::vector<double> precisionNoiseDb = {0.0, 0.05, 0.2};

double wavelengthAt(int i)
{
    return 1500.0 + i * 0.005;
}

// Gaussian peaks of 0.2 nm FWHM and -10 dBm, one per window, on a -50 dBm
// floor with uniform noise of +-noiseDb. centres[c][w] is the peak of window
// w of channel c.
ChannelsVector makeChannels(const std::vector<std::vector<double>> &centres, double noiseDb)
{
    // The fixed seed makes every call with the same centres and noise produce the same spectrum,
    // which is what lets writeSpectra hand the Python side exactly the spectra the benchmarks
    // measure.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // With u in units of 0.2 nm, exp(-4 ln2 u²) is 0.5 at u = ±0.5, that is 0.1 nm on either side
    // of the centre: a FWHM of 0.2 nm.
    const double k = 4.0 * std::log(2.0);
    ChannelsVector channels;
    for (std::size_t c = 0; c < centres.size(); ++c) {
        QVector<QCPGraphData> data;
        for (int i = 0; i < sampleCount; ++i) {
            const double x = wavelengthAt(i);
            // Powers are summed linearly in mW: 1e-5 mW is the -50 dBm floor, and a peak's 0.1 mW
            // gives about -10 dBm at its centre.
            double linear = 1e-5;
            for (double centre : centres[c]) {
                const double u = (x - centre) / 0.2;
                // Beyond 10 widths (2 nm) the Gaussian is below exp(-277), so skipping exp there
                // changes nothing visible and saves most of the 40 evaluations per sample.
                if (std::abs(u) < 10.0)
                    linear += 0.1 * std::exp(-k * u * u);
            }
            // The noise is added in dB after the conversion, uniform within ±noiseDb.
            data.append(QCPGraphData(x, 10.0 * std::log10(linear) + noiseDb * noise(random)));
        }
        ChannelSensors channel;
        // Ids 1 .. 8 match the intChannelId that makeConfiguration gives the search parameters and
        // sensors of channel c.
        channel.intChannelId = int(c) + 1;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        // The second argument tells QCustomPlot the keys are already sorted, which holds because
        // wavelengthAt increases with i.
        channel.points->set(data, true);
        channels.append(channel);
    }
    return channels;
}

// Window w spans 1500.25 + 2.5 w .. + 2.0 nm; its peak sits off-centre by
// up to +-0.5 nm, at no particular sample.
std::vector<std::vector<double>> makeCentres(bool random)
{
    // A fixed seed of its own, so the centres do not depend on the noise generator; the offsets
    // are drawn channel by channel, window by window.
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    std::vector<std::vector<double>> centres(channelCount);
    for (auto &channel : centres) {
        for (int w = 0; w < windowCount; ++w)
            channel.push_back(1501.25 + 2.5 * w + (random ? offset(generator) : 0.0));
    }
    return centres;
}

// algorithm 0 mixes all seven: window w of every channel uses w % 7 + 1.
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
            // For the mix, w = 0 uses 1, w = 6 uses 7 and w = 7 uses 1 again.
            window.finderAlgId = algorithm > 0 ? algorithm : w % 7 + 1;
            sp.peaks.push_back(window);
            ConfigSensor sensor;
            // Sensor ids run 1 .. 320 in channel-major order, so sensor j + 1 belongs to channel j
            // / 40 and window j % 40; BM_Precision relies on this order.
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
    const ChannelsVector channels = makeChannels(makeCentres(true), speedNoiseDb);
    // The finder is built once outside the timed loop, so only findSensors is measured.
    AggregatedSensorFinder finder(params, sensors);
    int found = 0;
    // The count is reset on each emission, so the counter reports the last dispatch's found
    // sensors.
    QObject::connect(&finder, &RuntimeSensorFinder::sensorsFound, [&](const SensorDefVector &v) {
        found = 0;
        for (const SensorDef &s : v)
            found += s.status == SensorDef::Found;
    });
    for (auto _ : state)
        finder.findSensors(channels);
    state.counters["found"] = found;
    state.SetLabel(algorithm > 0 ? "per 8-channel spectrum"
                                 : "per 8-channel spectrum, all seven mixed");
}
// Argument 0: the windows of each channel cycle through all seven algorithms.
BENCHMARK(BM_Dispatch)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// RMS error of the found wavelength against the true centre, in pm, per
// algorithm and noise level (one dispatch, reported as counters).
void BM_Precision(benchmark::State &state)
{
    const int algorithm = int(state.range(0));
    // The second argument is in hundredths of a dB: 5 gives 0.05 dB.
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
        // Entry j is compared with the centre of its window: j = 85 gives channel 2, window 5.
        const double error = last[j].wavelength - centres[j / windowCount][j % windowCount];
        sum += error * error;
        ++found;
    }
    // Wavelengths are in nm, so the factor 1000 gives pm; with nothing found the counter is 0
    // instead of a division by zero.
    state.counters["rms_pm"] = found ? 1000.0 * std::sqrt(sum / found) : 0.0;
    state.counters["found"] = found;
    // to_string prints six decimals, so the first four characters read 0.00, 0.05 or 0.20.
    state.SetLabel("noise +-" + std::to_string(noiseDb).substr(0, 4) + " dB");
}
BENCHMARK(BM_Precision)
        ->ArgsProduct({{1, 2, 3}, {0, 5, 20}}) // noise in 1/100 dB: precisionNoiseDb
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

// The worked example's fringe spectrum and its coarse trial grid.
struct CavityCase
{
    std::vector<double> s; // resampled window
    double low = 0.0;
    double step = 0.0;
};

CavityCase cavityCase()
{
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i < sampleCount; ++i) {
        x.push_back(wavelengthAt(i));
        // The fringe's phase is 2π · 2 · 123456 / λ, so across 1520 .. 1560 nm it completes 2 ·
        // 123456 · (1/1520 − 1/1560) ≈ 4.16 cycles.
        y.push_back(-30.0 + 10.0 * std::cos(4.0 * M_PI * 123456.0 / x.back()));
    }
    CavityCase c;
    c.s = DDVOSensorFinder::resample(x, y, 1520.0, 1560.0);
    // The span of 1/λ over the window is about 1.687e-5 per nm.
    const double span = 1.0 / 1520.0 - 1.0 / 1560.0;
    // Trials are counted in cycles per window: length 50000 gives about 1.69 cycles and 300000
    // about 10.12, which brackets the fringe's 4.16.
    c.low = 2.0 * 50000.0 * span;
    c.step = (2.0 * 300000.0 * span - c.low) / DDVOSensorFinder::trialCount;
    return c;
}

void BM_CavityWindow(benchmark::State &state)
{
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i < sampleCount; ++i) {
        x.push_back(wavelengthAt(i));
        y.push_back(-30.0 + 10.0 * std::cos(4.0 * M_PI * 123456.0 / x.back()));
    }
    // Only low and step are taken from the case; the loop times the resampling as well as the
    // trial search.
    const CavityCase c = cavityCase();
    for (auto _ : state) {
        const std::vector<double> s = DDVOSensorFinder::resample(x, y, 1520.0, 1560.0);
        benchmark::DoNotOptimize(DDVOSensorFinder::bestTrial(s, c.low, c.step));
    }
    // The reported trial is computed outside the timed loop, so it adds nothing to the timing.
    state.counters["trial"] = DDVOSensorFinder::bestTrial(c.s, c.low, c.step);
    state.SetLabel("one window, resample + 1000 trials");
}
BENCHMARK(BM_CavityWindow)->Unit(benchmark::kMillisecond);

// The sums as written: one sine and cosine per sample and trial.
void BM_CavityDirect(benchmark::State &state)
{
    const CavityCase c = cavityCase();
    int best = 0;
    for (auto _ : state) {
        double strongest = -1.0;
        for (int j = 0; j < DDVOSensorFinder::trialCount; ++j) {
            const double a = DDVOSensorFinder::amplitude(c.s, c.low + j * c.step);
            // The strict comparison keeps the first trial among equal amplitudes, so its index can
            // be checked against BM_CavityWindow's trial counter.
            if (a > strongest) {
                strongest = a;
                best = j;
            }
        }
        benchmark::DoNotOptimize(best);
    }
    state.counters["trial"] = best;
    state.SetLabel("one window, 1000 trials by direct sums");
}
// A fixed count of iterations, since each one evaluates every trial by direct sums.
BENCHMARK(BM_CavityDirect)->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<double> whittakerInput()
{
    std::vector<double> y(sampleCount);
    for (int i = 0; i < sampleCount; ++i)
        y[i] = std::sin(i * 0.01);
    return y;
}

void BM_Whittaker(benchmark::State &state)
{
    const std::vector<double> y = whittakerInput();
    for (auto _ : state) {
        // Constructing the smoother inside the loop times its factorisation along with the solve.
        const WhittakerSmoother smoother(sampleCount, 5e9);
        benchmark::DoNotOptimize(smoother.smooth(y));
    }
    state.SetLabel("20001 values, factorise and solve");
}
BENCHMARK(BM_Whittaker)->Unit(benchmark::kMicrosecond);

void BM_WhittakerSolve(benchmark::State &state)
{
    const std::vector<double> y = whittakerInput();
    // Built once, so each iteration times the solve alone against the stored factorisation.
    const WhittakerSmoother smoother(sampleCount, 5e9);
    for (auto _ : state)
        benchmark::DoNotOptimize(smoother.smooth(y));
    state.SetLabel("20001 values, solve with a stored factorisation");
}
BENCHMARK(BM_WhittakerSolve)->Unit(benchmark::kMicrosecond);

// The channels of an acquisition smoothed together, as algorithms 4 and 6 do.
void BM_WhittakerBatch(benchmark::State &state)
{
    const std::vector<double> y = whittakerInput();
    const WhittakerSmoother smoother(sampleCount, 5e9);
    std::vector<std::vector<double>> z(channelCount, std::vector<double>(y.size()));
    // All eight inputs point at the same series; each output goes to its own row of z.
    std::vector<const double *> from(channelCount, y.data());
    std::vector<double *> to;
    for (std::vector<double> &channel : z)
        to.push_back(channel.data());
    // The batch workspace outlives the loop and is reused by every solve.
    WhittakerSmoother::Batch work;
    for (auto _ : state) {
        smoother.smooth(from.data(), to.data(), channelCount, work);
        benchmark::DoNotOptimize(to.front()[0]);
    }
    state.SetLabel("8 x 20001 values, solve with a stored factorisation");
}
BENCHMARK(BM_WhittakerBatch)->Unit(benchmark::kMicrosecond);

// Algorithm 7 filters each channel twice (powers, then their slope), 5
// samples wide by default.
void BM_GaussianFilters(benchmark::State &state)
{
    const ChannelsVector channels = makeChannels(makeCentres(true), speedNoiseDb);
    std::vector<double> y;
    for (const QCPGraphData &p : *channels.front().points)
        y.push_back(p.value);
    for (auto _ : state) {
        const std::vector<double> smoothed = GaussianFilters::GaussianFilter1D2(y, 5);
        // The second filter takes the first one's output.
        benchmark::DoNotOptimize(GaussianFilters::GaussianFilter1D2(smoothed, 5));
    }
    state.SetLabel("per channel, two filters of sigma 5 samples");
}
BENCHMARK(BM_GaussianFilters)->Unit(benchmark::kMicrosecond);

bool writeDoubles(const std::string &path, const std::vector<double> &values)
{
    // The doubles are written in the machine's byte order and with no header.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(values.data()),
              std::streamsize(values.size() * sizeof(double)));
    // The stream state is false when the file could not be opened or written.
    return bool(out);
}

// Concatenates the channels in order, so channel c's sample i sits at c × 20001 + i.
std::vector<double> powersOf(const ChannelsVector &channels)
{
    std::vector<double> y;
    for (const ChannelSensors &channel : channels) {
        for (const QCPGraphData &p : *channel.points)
            y.push_back(p.value);
    }
    return y;
}

// The benchmark's inputs, and the outputs the Python side checks, for
// bench/scipy_finders.py.
int writeSpectra(const std::string &dir)
{
    // Each write is combined with &=, so a failure still lets every later file be attempted and
    // shows up in the exit code.
    bool ok = true;
    const std::vector<std::vector<double>> centres = makeCentres(true);
    std::vector<double> x;
    for (int i = 0; i < sampleCount; ++i)
        x.push_back(wavelengthAt(i));
    ok &= writeDoubles(dir + "/wavelengths.f64", x);
    std::vector<double> flat;
    for (const auto &channel : centres)
        flat.insert(flat.end(), channel.begin(), channel.end());
    ok &= writeDoubles(dir + "/centres.f64", flat);
    std::string noiseList;
    for (std::size_t k = 0; k < precisionNoiseDb.size(); ++k) {
        const double noise = precisionNoiseDb[k];
        // Each file regenerates the channels with the same seeds, giving exactly the spectra
        // BM_Precision measures at that noise.
        ok &= writeDoubles(dir + "/powers-" + std::to_string(k) + ".f64",
                           powersOf(makeChannels(centres, noise)));
        noiseList += (k ? " " : "") + std::to_string(noise);
    }
    const std::vector<double> y = whittakerInput();
    ok &= writeDoubles(dir + "/whittaker-y.f64", y);
    ok &= writeDoubles(dir + "/whittaker-z.f64", WhittakerSmoother(sampleCount, 5e9).smooth(y));
    // A second, much smaller lambda gives the Python side a second smoothing to check.
    ok &= writeDoubles(dir + "/whittaker-small-z.f64",
                       WhittakerSmoother(sampleCount, 1e5).smooth(y));
    const CavityCase c = cavityCase();
    ok &= writeDoubles(dir + "/cavity-s.f64", c.s);
    const int coarse = DDVOSensorFinder::bestTrial(c.s, c.low, c.step);
    const std::vector<double> speed = powersOf(makeChannels(centres, speedNoiseDb));
    // Only the first channel of the speed spectrum, that is its first 20001 values, feeds the
    // single-channel checks.
    const std::vector<double> first(speed.begin(), speed.begin() + sampleCount);
    ok &= writeDoubles(dir + "/whittaker-spectrum-z.f64",
                       WhittakerSmoother(sampleCount, 5e9).smooth(first));
    ok &= writeDoubles(dir + "/gauss-y.f64", first);
    ok &= writeDoubles(dir + "/gauss-z.f64", GaussianFilters::GaussianFilter1D2(first, 5));

    std::ofstream meta(dir + "/meta.txt");
    char numbers[256];
    // %.17g prints enough digits to read each double back exactly.
    std::snprintf(numbers, sizeof numbers, "%.17g %.17g %d", c.low, c.step, coarse);
    meta << "channels " << channelCount << "\nwindows " << windowCount << "\nsamples "
         << sampleCount << "\nwindow_first_nm 1500.25\nwindow_pitch_nm 2.5\nwindow_width_nm 2.0"
         << "\nnoise_db " << noiseList << "\nspeed_noise_db " << speedNoiseDb
         << "\nwhittaker_lambda 5e9\nwhittaker_small_lambda 1e5\ncavity_low_step_best " << numbers
         << "\ncavity_trials " << DDVOSensorFinder::trialCount << "\ngauss_sigma 5\n";
    ok &= bool(meta);
    if (!ok)
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
    // Exit code 1 when any file or meta.txt could not be written.
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The heap is tuned before the application starts, so every benchmark allocates under the same
    // setting.
    tuneHeapForSpectra(); // as the program does
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    const char *writeFlag = "--write-spectra=";
    // The flag is looked for before benchmark::Initialize sees the arguments, and when it is found
    // the program writes the files and returns without running any benchmark.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], writeFlag, std::strlen(writeFlag)) == 0)
            return writeSpectra(argv[i] + std::strlen(writeFlag));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
