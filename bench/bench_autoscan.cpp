// Static autoscan discovery per channel, for 1, 4 and 16 channels of 20001
// points: the plain form of the tests (every trial from scratch), ours on the
// thread pool, and ours on one core; plus the quality at sensitivity 60
// against the known centres.
//
// bench_autoscan --write-spectra=DIR writes the spectra and their true
// centres into DIR (described by DIR/meta.txt) and exits;
// bench_autoscan --spectra=DIR [benchmark flags] reads them back, times the
// finders on them and leaves ours' peaks in DIR/found-ours.f64, so that
// bench/scipy_autoscan.py works on identical data and scores both sides
// with one rule.
#include "app/channelsensors.h"
#include "app/heaptuning.h"
#include "app/metatypes.h"
#include "autoscan/autoscansensorfinder.h"
#include "tests/autoscan/literalautoscan.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int channelCount = 16;
constexpr int sampleCount = AutoscanSensorFinder::sampleCount;
constexpr double threshold = 0.4; // sensitivity 60
constexpr double matchNm = 0.1; // a found peak this close to a centre finds it

struct Truth
{
    double centreNm;
    bool isolated; // no other peak within 1 nm
    int channel;
};

std::string g_dir;
std::vector<std::vector<double>> g_spectra; // [channel][sample], dB
std::vector<Truth> g_truth;

double wavelengthAt(int i)
{
    return 1500.0 + i * 0.005;
}

// Per channel 20-40 Gaussian peaks of -25 to -50 dB and 0.15-0.3 nm FWHM
// on a -70 dB floor with +-0.1 dB noise; about one peak in eight gets a
// partner 0.2-0.5 nm away.
void makeSpectra(std::vector<std::vector<double>> &spectra, std::vector<Truth> &truth)
{
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double k = 4.0 * std::log(2.0);
    for (int c = 0; c < channelCount; ++c) {
        struct Peak
        {
            double centre, db, fwhm;
        };
        std::vector<Peak> peaks;
        const int count = 20 + int(unit(random) * 21);
        const double pitch = 98.0 / count;
        for (int p = 0; p < count; ++p) {
            const double centre = 1501.0 + pitch * (p + 0.2 + 0.6 * unit(random));
            peaks.push_back({centre, -25.0 - 25.0 * unit(random), 0.15 + 0.15 * unit(random)});
            if (unit(random) < 0.125)
                peaks.push_back({centre + 0.2 + 0.3 * unit(random), -25.0 - 25.0 * unit(random),
                                 0.15 + 0.15 * unit(random)});
        }
        for (const Peak &p : peaks) {
            bool isolated = true;
            for (const Peak &q : peaks)
                isolated &= &p == &q || std::abs(p.centre - q.centre) > 1.0;
            truth.push_back({p.centre, isolated, c});
        }
        std::vector<double> s(sampleCount);
        for (int i = 0; i < sampleCount; ++i) {
            const double x = wavelengthAt(i);
            double linear = std::pow(10.0, -7.0);
            for (const Peak &p : peaks) {
                const double u = (x - p.centre) / p.fwhm;
                if (std::abs(u) < 10.0)
                    linear += std::pow(10.0, p.db / 10.0) * std::exp(-k * u * u);
            }
            s[i] = 10.0 * std::log10(linear) + 0.1 * (2.0 * unit(random) - 1.0);
        }
        spectra.push_back(s);
    }
}

bool writeDoubles(const std::string &path, const std::vector<double> &values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(values.data()),
              std::streamsize(values.size() * sizeof(double)));
    return bool(out);
}

std::vector<double> readDoubles(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<double> values(in ? std::size_t(in.tellg()) / sizeof(double) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char *>(values.data()),
            std::streamsize(values.size() * sizeof(double)));
    return values;
}

int writeSpectra(const std::string &dir)
{
    std::vector<std::vector<double>> spectra;
    std::vector<Truth> truth;
    makeSpectra(spectra, truth);
    std::vector<double> flat;
    for (const auto &s : spectra)
        flat.insert(flat.end(), s.begin(), s.end());
    std::vector<double> centres; // channel, centre nm, isolated (0/1) per peak
    for (const Truth &t : truth)
        centres.insert(centres.end(), {double(t.channel), t.centreNm, t.isolated ? 1.0 : 0.0});
    bool ok = writeDoubles(dir + "/powers.f64", flat)
            && writeDoubles(dir + "/centres.f64", centres);
    std::ofstream meta(dir + "/meta.txt");
    meta << "channels " << channelCount << "\nsamples " << sampleCount
         << "\nfirst_nm 1500\nstep_nm 0.005\nthreshold " << threshold << "\nmatch_nm " << matchNm
         << "\npowers.f64 channels x samples, dB\n"
            "centres.f64 (channel, centre nm, isolated) per true peak\n"
            "found-ours.f64 (channel, wavelength nm) per peak found by bench_autoscan\n";
    ok &= bool(meta);
    if (!ok)
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}

bool readSpectra(const std::string &dir)
{
    const std::vector<double> flat = readDoubles(dir + "/powers.f64");
    const std::vector<double> centres = readDoubles(dir + "/centres.f64");
    if (flat.size() != std::size_t(channelCount) * sampleCount || centres.size() % 3 != 0)
        return false;
    for (int c = 0; c < channelCount; ++c)
        g_spectra.emplace_back(flat.begin() + c * sampleCount,
                               flat.begin() + (c + 1) * sampleCount);
    for (std::size_t i = 0; i < centres.size(); i += 3)
        g_truth.push_back({centres[i + 1], centres[i + 2] != 0.0, int(centres[i])});
    return true;
}

ChannelsVector channels(int count)
{
    ChannelsVector out;
    for (int c = 0; c < count; ++c) {
        QVector<QCPGraphData> data;
        for (int i = 0; i < sampleCount; ++i)
            data.append(QCPGraphData(wavelengthAt(i), g_spectra[c][i]));
        ChannelSensors channel;
        channel.intChannelId = c + 1;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        channel.points->set(data, true);
        out.append(channel);
    }
    return out;
}

// Channels per second of the benchmark's own clock (real time where it
// uses real time); scipy_autoscan.py turns it into milliseconds per channel.
void perChannel(benchmark::State &state, int count)
{
    state.counters["channels_per_s"]
            = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Literal(benchmark::State &state)
{
    const int count = int(state.range(0));
    const ChannelsVector in = channels(count);
    for (auto _ : state) {
        for (const ChannelSensors &c : in)
            benchmark::DoNotOptimize(literal::channelSensors(c, threshold));
    }
    perChannel(state, count);
}
BENCHMARK(BM_Literal)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

// The slot as the chain calls it: channels in parallel on the global pool.
void BM_Ours(benchmark::State &state)
{
    const int count = int(state.range(0));
    const ChannelsVector in = channels(count);
    AutoscanSensorFinder finder(threshold);
    for (auto _ : state)
        finder.findSensors(in);
    perChannel(state, count);
}
BENCHMARK(BM_Ours)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same channels one after another in this thread.
void BM_OursOneCore(benchmark::State &state)
{
    const int count = int(state.range(0));
    const ChannelsVector in = channels(count);
    AutoscanSensorFinder finder(threshold);
    for (auto _ : state) {
        for (const ChannelSensors &c : in)
            benchmark::DoNotOptimize(finder.channelSensors(c));
    }
    perChannel(state, count);
}
BENCHMARK(BM_OursOneCore)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Found, missed and false peaks and the RMS error of the matched ones at
// sensitivity 60 over all channels; writes what was found for the script.
void BM_Quality(benchmark::State &state)
{
    const ChannelsVector in = channels(channelCount);
    AutoscanSensorFinder finder(threshold);
    SensorDefVector found;
    QObject::connect(&finder, &AutoscanSensorFinder::sensorsFound,
                     [&](const SensorDefVector &v) { found = v; });
    for (auto _ : state)
        finder.findSensors(in);
    std::vector<double> out;
    for (const SensorDef &s : found)
        out.insert(out.end(), {double(s.intChannelId - 1), s.wavelength});
    writeDoubles(g_dir + "/found-ours.f64", out);

    std::vector<bool> used(found.size(), false);
    int hit = 0, isolated = 0, isolatedHit = 0;
    double squares = 0.0;
    for (const Truth &t : g_truth) {
        int best = -1;
        for (int i = 0; i < found.size(); ++i) {
            const double d = std::abs(found[i].wavelength - t.centreNm);
            if (!used[i] && found[i].intChannelId - 1 == t.channel && d <= matchNm
                && (best < 0 || d < std::abs(found[best].wavelength - t.centreNm)))
                best = i;
        }
        isolated += t.isolated;
        if (best < 0)
            continue;
        used[best] = true;
        ++hit;
        isolatedHit += t.isolated;
        squares += std::pow(found[best].wavelength - t.centreNm, 2);
    }
    state.counters["true"] = double(g_truth.size());
    state.counters["found"] = hit;
    state.counters["missed"] = double(g_truth.size()) - hit;
    state.counters["false"] = double(found.size()) - hit;
    state.counters["isolated_missed"] = isolated - isolatedHit;
    state.counters["rms_pm"] = hit ? 1000.0 * std::sqrt(squares / hit) : 0.0;
}
BENCHMARK(BM_Quality)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    tuneHeapForSpectra(); // as the program does
    QCoreApplication app(argc, argv);
    registerMetaTypes();
    const char *writeFlag = "--write-spectra=";
    const char *readFlag = "--spectra=";
    g_dir = "/tmp/varnex-autoscan-spectra";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], writeFlag, std::strlen(writeFlag)) == 0)
            return writeSpectra(argv[i] + std::strlen(writeFlag));
        if (std::strncmp(argv[i], readFlag, std::strlen(readFlag)) == 0)
            g_dir = argv[i] + std::strlen(readFlag);
    }
    if (!readSpectra(g_dir)) {
        // No set there yet: write it, then read it back like the script does.
        QDir().mkpath(QString::fromStdString(g_dir));
        if (writeSpectra(g_dir) != 0 || !readSpectra(g_dir))
            return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
