// The two file viewers, the spectrum file viewer and the saved-graph viewer,
// on CSV files of many columns (100 rows each): loading one through the open
// dialog until its curves are shown, clearing the curves, and closing the
// viewer (closed and destroyed). The argument is the number of value
// columns; a file the viewer refuses is reported as an error, not timed.
// A load also reports `stall_ms`, the longest the window went unanswered.
// The limit cases open the largest files the viewers take in, made of empty
// cells, and report the load time (to the curves or to the refusal) and the
// process's peak resident memory during the load.
#include "app/userprompt.h"
#include "views/graphic.h"
#include "views/osatracer.h"
#include "views/sensordata.h"
#include "views/viewgraphics.h"
#include "views/viewtraces.h"

#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int rowCount = 100;
// A load still unfinished after this long counts as hung.
constexpr int loadBoundMs = 600000;

// Answers the open dialog with one file and counts the boxes it is asked
// to show instead of showing them.
class OpenPrompt : public QtUserPrompt
{
public:
    QString path;
    int boxes = 0;

    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return path;
    }
    QMessageBox::StandardButton warning(QWidget *, const QString &, const QString &,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override
    {
        ++boxes;
        return QMessageBox::Ok;
    }
};

QString filePath(const QString &name)
{
    return QDir::temp().absoluteFilePath(name);
}

// A spectrum CSV as the curve view exports it: wavelength, then one power
// per spectrum.
QString spectrumFile(int columns)
{
    const QString path = filePath(QStringLiteral("bench_fileviewers_spectra_%1.csv").arg(columns));
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray line = "WaveLength";
    for (int c = 0; c < columns; ++c)
        line += ";Channel " + QByteArray::number(c);
    file.write(line + '\n');
    for (int r = 0; r < rowCount; ++r) {
        line = QByteArray::number(1500.0 + 0.005 * r, 'f', 3);
        for (int c = 0; c < columns; ++c)
            line += ';' + QByteArray::number(-60.0 + 0.01 * ((r * 7 + c) % 5000), 'f', 4);
        file.write(line + '\n');
    }
    return path;
}

// A graph CSV: a time, then the value columns.
QString graphFile(int columns)
{
    const QString path = filePath(QStringLiteral("bench_fileviewers_graphs_%1.csv").arg(columns));
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray line = "Time";
    for (int c = 0; c < columns; ++c)
        line += ";S" + QByteArray::number(c);
    file.write(line + '\n');
    const QDateTime start(QDate(2024, 3, 1), QTime(12, 0));
    for (int r = 0; r < rowCount; ++r) {
        line = start.addSecs(r).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toLatin1();
        for (int c = 0; c < columns; ++c)
            line += ';' + QByteArray::number(20.0 + 0.01 * ((r * 7 + c) % 500), 'f', 4);
        file.write(line + '\n');
    }
    return path;
}

// The byte limits of the two viewers, in MiB: files of this size are the
// largest each opens.
constexpr qint64 graphLimitBytes = 128 * 1024 * 1024;
constexpr qint64 spectrumLimitBytes = 64 * 1024 * 1024;

// Writes `header`, then `row` as often as the file stays within `bytes`
// (or `rows` times when given).
QString cellsFile(const QString &name, const QByteArray &header, const QByteArray &row,
                  qint64 bytes, qint64 rows)
{
    const QString path = filePath(name);
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(header);
    const qint64 count = rows > 0 ? rows : (bytes - header.size()) / row.size();
    for (qint64 r = 0; r < count; ++r)
        file.write(row);
    return path;
}

// A graph file of 3072 value columns whose cells are all empty (each reads
// as 0): as many rows as fit in the byte limit, or `rows`.
QString emptyGraphFile(qint64 rows)
{
    QByteArray header = "Time";
    for (int c = 0; c < 3072; ++c)
        header += ";S" + QByteArray::number(c);
    header += '\n';
    const QByteArray row = "2024-03-01T12:00:00.000" + QByteArray(3072, ';') + '\n';
    return cellsFile(QStringLiteral("bench_fileviewers_emptygraph_%1.csv").arg(rows), header, row,
                     graphLimitBytes, rows);
}

// A spectrum CSV of 4096 spectra whose rows are separators only.
QString emptySpectrumFile(qint64 rows)
{
    QByteArray header = "WaveLength";
    for (int c = 0; c < 4096; ++c)
        header += ";S" + QByteArray::number(c);
    header += '\n';
    const QByteArray row = QByteArray(4096, ';') + '\n';
    return cellsFile(QStringLiteral("bench_fileviewers_emptyspectra_%1.csv").arg(rows), header, row,
                     spectrumLimitBytes, rows);
}

// The process's peak resident memory in MiB since the last reset (Linux).
double peakRssMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

// Starts the peak over at the present resident memory (Linux 4.0 and later).
void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

QCustomPlot *plotOf(ViewTraces &view)
{
    return view.findChild<OSATracer *>()->plot;
}

QCustomPlot *plotOf(ViewGraphics &view)
{
    return view.findChild<Graphic *>()->plot();
}

// Opens the file through the viewer's open slot and runs the event loop
// until its curves are shown; false when it was refused or hung. `stallMs`
// is the longest the event loop went unanswered meanwhile: the slot itself,
// then each turn of the loop.
template<typename View>
bool load(View &view, OpenPrompt &prompt, const QString &path, int columns, qint64 &stallMs)
{
    int errors = 0;
    const QMetaObject::Connection counting
            = QObject::connect(&view, &View::errorMessage, [&errors] { ++errors; });
    prompt.path = path;
    prompt.boxes = 0;
    QElapsedTimer turn;
    turn.start();
    if constexpr (std::is_same_v<View, ViewTraces>)
        view.onLoadFile();
    else
        view.onLoadData();
    stallMs = turn.restart();
    const QDeadlineTimer deadline(loadBoundMs);
    bool shown = false;
    while (!(shown = !view.isLoading() && plotOf(view)->graphCount() == columns)) {
        if (errors > 0 || prompt.boxes > 0 || deadline.hasExpired())
            break;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        stallMs = std::max(stallMs, turn.restart());
    }
    if (shown) { // the queued drawing of the curves
        QApplication::processEvents();
        stallMs = std::max(stallMs, turn.restart());
    }
    QObject::disconnect(counting);
    return shown;
}

template<typename View>
void clearCurves(View &view)
{
    if constexpr (std::is_same_v<View, ViewTraces>)
        view.clear();
    else
        view.setData({}); // list and plot emptied, as by a new file
}

enum class Step { Load, Clear, Close };

template<typename View>
void run(benchmark::State &state, Step step)
{
    const int columns = int(state.range(0));
    const QString path
            = std::is_same_v<View, ViewTraces> ? spectrumFile(columns) : graphFile(columns);
    OpenPrompt prompt;
    qint64 stallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<View>(nullptr, &prompt);
        view->resize(800, 600);
        view->show();
        QApplication::processEvents();
        if (step == Step::Load)
            state.ResumeTiming();
        const bool loaded = load(*view, prompt, path, columns, stallMs);
        if (step == Step::Load)
            state.PauseTiming();
        if (!loaded) {
            state.SkipWithError("the file was refused or did not load");
            break;
        }
        QApplication::processEvents();
        if (step == Step::Clear) {
            state.ResumeTiming();
            clearCurves(*view);
            QApplication::processEvents();
            state.PauseTiming();
        }
        if (step == Step::Close)
            state.ResumeTiming();
        view->close();
        view.reset();
        QApplication::processEvents();
        if (step == Step::Close)
            state.PauseTiming();
        state.ResumeTiming();
    }
    state.counters["columns"] = columns;
    if (step == Step::Load)
        state.counters["stall_ms"] = double(stallMs);
}

void BM_SpectrumViewerLoad(benchmark::State &state)
{
    run<ViewTraces>(state, Step::Load);
}

void BM_SpectrumViewerClear(benchmark::State &state)
{
    run<ViewTraces>(state, Step::Clear);
}

void BM_SpectrumViewerClose(benchmark::State &state)
{
    run<ViewTraces>(state, Step::Close);
}

void BM_GraphViewerLoad(benchmark::State &state)
{
    run<ViewGraphics>(state, Step::Load);
}

void BM_GraphViewerClear(benchmark::State &state)
{
    run<ViewGraphics>(state, Step::Clear);
}

void BM_GraphViewerClose(benchmark::State &state)
{
    run<ViewGraphics>(state, Step::Close);
}

// Opens the file of empty cells once: the time to its curves or to its
// refusal, whether it was shown, and the peak resident memory meanwhile.
template<typename View>
void runLimit(benchmark::State &state, const QString &path, int columns)
{
    OpenPrompt prompt;
    qint64 stallMs = 0;
    bool shown = false;
    double baseMiB = 0.0;
    double peakMiB = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<View>(nullptr, &prompt);
        view->resize(800, 600);
        view->show();
        QApplication::processEvents();
        resetPeakRss();
        baseMiB = peakRssMiB();
        state.ResumeTiming();
        shown = load(*view, prompt, path, columns, stallMs);
        state.PauseTiming();
        peakMiB = peakRssMiB();
        view->close();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["file_MiB"] = double(QFile(path).size()) / (1024 * 1024);
    state.counters["base_rss_MiB"] = baseMiB;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["stall_ms"] = double(stallMs);
}

// Argument 0: the byte limit filled with empty cells; otherwise that many
// rows (3072 x 5461 and 4096 x 4096 empty cells: 16 Mi values).
void BM_GraphViewerEmptyCells(benchmark::State &state)
{
    runLimit<ViewGraphics>(state, emptyGraphFile(state.range(0)), 3072);
}

void BM_SpectrumViewerEmptyCells(benchmark::State &state)
{
    runLimit<ViewTraces>(state, emptySpectrumFile(state.range(0)), 4096);
}

// Spectra: 2000 and 8000 columns, and 4096; graphs: 2001 and 8001 value
// columns (the viewer takes them in threes), and 3072.
void spectrumSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(2000)->Arg(4096)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void graphSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(2001)->Arg(3072)->Arg(8001)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SpectrumViewerLoad)->Apply(spectrumSizes);
BENCHMARK(BM_SpectrumViewerClear)->Apply(spectrumSizes);
BENCHMARK(BM_SpectrumViewerClose)->Apply(spectrumSizes);
BENCHMARK(BM_GraphViewerLoad)->Apply(graphSizes);
BENCHMARK(BM_GraphViewerClear)->Apply(graphSizes);
BENCHMARK(BM_GraphViewerClose)->Apply(graphSizes);
BENCHMARK(BM_GraphViewerEmptyCells)
        ->Arg(0)
        ->Arg(5461)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
BENCHMARK(BM_SpectrumViewerEmptyCells)
        ->Arg(0)
        ->Arg(4096)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
