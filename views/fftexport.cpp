// The CSV exports of the FFT tab: the spectrum files and the peak-parameter
// file, and the controls that drive them. GUI thread, between update ticks.
#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "ui_fft.h"
#include "views/fft.h"
#include "views/graphsensorstree.h"
#include "views/tracefiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int fractionDigits = 8; // of every number in the files
const QString periodTimeFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
const QString lineTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Hz between two bins of an N-point frame: the files have always used
// rate / (N - 1), not rate / N, and the tools that read them expect it.
double binStep(int rate, int n)
{
    return double(rate) / (n - 1);
}

// Fixed notation with eight decimals, "nan" for NaN. Appends to `out`.
void appendFixedNumber(QByteArray &out, double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, fractionDigits);
    if (result.ec == std::errc())
        out.append(buffer, int(result.ptr - buffer));
    else
        out.append(QByteArray::number(value, 'g', 17));
}

// The settings file is opened at every access: the CSV format keys are
// edited in the file by hand while the program runs.
QVariant readExportSetting(const QString &key, const QVariant &defaultValue)
{
    return SettingsFile().value(key, defaultValue);
}

// Through the one save, which logs a failure: a plain write that failed
// would stay pending in Qt's shared view of the file, and a later sync would
// store it over a newer value another writer gave the key.
void writeExportSetting(const QString &key, const QVariant &value)
{
    writeSettingsFile(settingsFilePath(), {},
                      [&key, &value](QSettings &settings, bool) { settings.setValue(key, value); });
}

// "<dir>/<prefix>_<local time>.csv", both keys read now.
QString periodFileName(const QString &dirKey, const QString &prefixKey,
                       const QString &defaultPrefix)
{
    return QStringLiteral("%1/%2_%3.csv")
            .arg(readExportSetting(dirKey, QStringLiteral("./")).toString(),
                 readExportSetting(prefixKey, defaultPrefix).toString(),
                 QDateTime::currentDateTime().toString(periodTimeFormat));
}

} // namespace

void Fft::changeFFT()
{
    engine = std::make_unique<FFTransform<double>>(count);
    for (const auto &sensor : sensors) {
        FftData<double> &series = *sensor->fftData;
        for (QVector<double> *v :
             {&series.values, &series.wavelengths, &series.maxima, &series.auxiliary}) {
            v->clear();
            v->reserve(count);
        }
        series.spectrum.clear();
        series.spectrum.reserve(count / 2);
    }
}

void Fft::readCsvFormat()
{
    csvQuoted = readExportSetting(QStringLiteral("/FFT/fft_csv_quoted"), false).toBool();
    csvTitle = readExportSetting(QStringLiteral("/FFT/fft_csv_title"), true).toBool();
    csvDelimiter = SettingsFile().csvDelimiter(QStringLiteral("/FFT/fft_csv_delimiter"));
}

// The checked sensors in tree order, each with the newest N samples of the
// data type (zero-padded); an unknown type leaves the frame empty.
std::vector<Fft::ExportCopy> Fft::exportCopies() const
{
    const int type = ui->comboBoxTypes->currentIndex();
    std::vector<ExportCopy> copies;
    const QVector<int> checked = ui->widgetTree->getCheckedSensors();
    for (int id : checked) {
        const SensorData *data = record(id);
        if (!data)
            continue;
        ExportCopy copy;
        copy.name = data->name;
        if (type == 0 || type == 1) {
            const QVector<double> &samples
                    = type == 0 ? data->fftData->values : data->fftData->wavelengths;
            copy.frame.assign(std::size_t(count), 0.0);
            const int taken = std::min(int(samples.size()), count);
            std::copy(samples.cend() - taken, samples.cend(), copy.frame.begin());
            copy.transformed = true;
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

namespace {

// What a spectrum file holds, computed in the GUI thread; formatted and
// written by a pool thread, so that a large N does not stall the window.
struct SpectrumFile
{
    QString name;
    QByteArray title; // with its line break; empty for none
    QByteArray delimiter;
    int n = 0;
    double df = 0; // Hz per bin
    // Per sensor: REX(0 .. N/2), then IMG(0 .. N/2).
    std::vector<std::vector<double>> parts;
};

// Empty when the file was written whole; else the message for the
// operator, with the system's reason. A file not written whole leaves an
// earlier file of that name as it was.
QString writeSpectrumFile(const SpectrumFile &spectra)
{
    const int half = spectra.n / 2;
    QByteArray text = spectra.title;
    text.reserve(int(spectra.parts.size()) * (half + 1) * 4 * 16 + spectra.title.size());
    for (int k = 0; k <= half; ++k) {
        for (std::size_t c = 0; c < spectra.parts.size(); ++c) {
            const double re = spectra.parts[c][std::size_t(k)];
            const double im = spectra.parts[c][std::size_t(half + 1 + k)];
            if (c > 0)
                text += spectra.delimiter;
            appendFixedNumber(text, re);
            text += spectra.delimiter;
            appendFixedNumber(text, im);
            text += spectra.delimiter;
            appendFixedNumber(text, k * spectra.df);
            text += spectra.delimiter;
            appendFixedNumber(text, std::hypot(re, im) / spectra.n);
        }
        text += '\n';
    }
    QSaveFile file(spectra.name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return Fft::tr("File not open") + QLatin1String(": ") + file.errorString();
    QString reason;
    if (!SpectrumFiles::commitWhole(file, text, &reason))
        return Fft::tr("File not written") + QLatin1String(": ") + reason;
    return QString();
}

} // namespace

void Fft::exportToCsv(QString name)
{
    const std::vector<ExportCopy> copies = exportCopies();
    if (copies.empty())
        return;
    SpectrumFile spectra;
    spectra.name = name;
    spectra.n = count;
    spectra.df = binStep(rate, count);
    const int half = count / 2;
    spectra.parts.reserve(copies.size());
    for (const ExportCopy &copy : copies) {
        std::vector<double> p(std::size_t(2 * (half + 1)), 0.0);
        if (copy.transformed) {
            const double *f = engine->forward(copy.frame.data());
            std::copy(f, f + half + 1, p.begin());
            for (int k = 1; k < half; ++k)
                p[std::size_t(half + 1 + k)] = f[half + k];
        }
        spectra.parts.push_back(std::move(p));
    }
    readCsvFormat();
    spectra.delimiter = csvDelimiter.toUtf8();
    if (csvTitle) {
        static const char *const plain[] = {"_REX", "_IMG", "_V", "_|A|/N"};
        static const char *const quoted[] = {" REX", " IMG", " V", " |A|/N"};
        QByteArray &title = spectra.title;
        for (const ExportCopy &copy : copies) {
            const QByteArray sensor = copy.name.toUtf8();
            for (int i = 0; i < 4; ++i) {
                if (!title.isEmpty())
                    title += spectra.delimiter;
                if (csvQuoted)
                    title += '"' + sensor + quoted[i] + '"';
                else
                    title += sensor + plain[i];
            }
        }
        title += '\n';
    }

    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, name] {
        const QString error = watcher->result();
        pendingFiles.removeOne(watcher);
        watcher->deleteLater();
        if (error.isEmpty())
            return;
        qCWarning(logFft) << "spectrum file" << name << error;
        emit logMessage(error);
    });
    pendingFiles.append(watcher);
    watcher->setFuture(QtConcurrent::run(writeSpectrumFile, std::move(spectra)));
}

void Fft::waitForExports()
{
    // Each watcher reports through an event posted to it, handled here.
    const QList<QFutureWatcher<QString> *> watchers = pendingFiles;
    for (QFutureWatcher<QString> *watcher : watchers)
        watcher->waitForFinished();
    for (QFutureWatcher<QString> *watcher : watchers)
        QCoreApplication::sendPostedEvents(watcher);
}

void Fft::exportParamsToCsv(QString name)
{
    std::vector<ExportCopy> copies = exportCopies();
    const int half = count / 2;
    const double df = binStep(rate, count);
    const double zero = ui->spinBoxZeroFreq->value();
    const double start = rate > 0 ? std::ceil(zero / df) : 0.0;
    const bool searchable = rate > 0 && start < half;
    std::vector<double> amplitude(std::size_t(count), 0.0);
    std::vector<double> phase(std::size_t(count), 0.0);
    QByteArray line = QDateTime::currentDateTime().toString(lineTimeFormat).toUtf8();
    readCsvFormat();
    const QByteArray delimiter = csvDelimiter.toUtf8();
    for (const ExportCopy &copy : copies) {
        std::fill(amplitude.begin(), amplitude.end(), 0.0);
        if (copy.transformed)
            engine->transform(copy.frame.data(), amplitude.data(), phase.data());
        double frequency = std::numeric_limits<double>::quiet_NaN();
        double peak = std::numeric_limits<double>::quiet_NaN();
        if (searchable) {
            const auto first = amplitude.cbegin() + int(start);
            const auto top = std::max_element(first, amplitude.cbegin() + half);
            frequency = int(top - amplitude.cbegin()) * df;
            peak = *top / count;
        }
        line += delimiter;
        appendFixedNumber(line, frequency);
        line += delimiter;
        appendFixedNumber(line, peak);
    }
    line += '\n';

    if (!paramsFile.isOpen()) {
        paramsFile.setFileName(name);
        if (!paramsFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            qCWarning(logFft) << "parameter file" << name
                              << "not opened:" << paramsFile.errorString();
            emit logMessage(tr("File not open"));
            return;
        }
        paramsRowWritten = false;
        if (csvTitle) {
            QByteArray title = csvQuoted ? "\"Timestamp\"" : "Timestamp";
            for (const ExportCopy &copy : copies) {
                const QByteArray sensor = copy.name.toUtf8();
                if (csvQuoted) {
                    title += delimiter + '"' + sensor + " Peak Freq, Hz\"";
                    title += delimiter + '"' + sensor + " Peak Amp, m/s2\"";
                } else {
                    title += delimiter + sensor + "_Peak_Freq_Hz";
                    title += delimiter + sensor + "_Peak_Amp_m/s2";
                }
            }
            if (!writeParamsLine(title + '\n'))
                return;
        }
    }
    paramsRowWritten = writeParamsLine(line) || paramsRowWritten;
}

// A line that does not reach the disk closes the file: the next period
// starts a new one. What a full disk took of the line is cut off again, so
// that the file ends with its last whole line, and a file that holds no line
// of values is removed: a disk that stays full leaves no empty file behind
// for each period.
bool Fft::writeParamsLine(const QByteArray &line)
{
    const qint64 before = paramsFile.pos();
    if (paramsFile.write(line) == line.size() && paramsFile.flush())
        return true;
    // A flush cut short names no reason; flushing the rest once more fails
    // with the system's own words.
    paramsFile.flush();
    const QString reason = paramsFile.errorString();
    const QString name = paramsFile.fileName();
    qCWarning(logFft) << "parameter file" << name << "not written:" << reason;
    emit logMessage(tr("File not written") + QStringLiteral(": ") + reason);
    paramsFile.close();
    if (!paramsRowWritten)
        QFile::remove(name);
    else
        QFile::resize(name, before);
    return false;
}

void Fft::onExportToCsvTriggered()
{
    QString name = prompt->getSaveFileName(this, tr("Export to file"),
                                           exportDirectory("/FFT/spectrum_export_dir"),
                                           tr("CSV files (*.csv)"));
    if (name.isEmpty())
        return;
    if (name.right(3).toLower() != QLatin1String("csv"))
        name += QStringLiteral(".csv");
    exportToCsv(name);
}

void Fft::onExportSpectrumsToggled(bool on)
{
    if (on)
        spectrumExportTimer->start();
    else
        spectrumExportTimer->stop();
}

void Fft::onExportParamsToggled(bool on)
{
    if (on) {
        paramsExportTimer->start();
        return;
    }
    paramsExportTimer->stop();
    if (paramsFile.isOpen())
        paramsFile.close();
}

QString Fft::exportDirectory(const char *key) const
{
    return readExportSetting(QLatin1String(key), QStringLiteral("./")).toString();
}

void Fft::chooseDirectory(const char *key, QLineEdit *edit)
{
    QString dir = exportDirectory(key);
    const QString chosen = prompt->getExistingDirectory(this, tr("Open Directory"), dir);
    if (!chosen.isEmpty())
        dir = chosen;
    writeExportSetting(QLatin1String(key), dir);
    edit->setText(dir);
}

void Fft::onExportSpectrumDirClicked()
{
    chooseDirectory("/FFT/spectrum_export_dir", ui->lineEditSpectrumExportDir);
}

void Fft::onExportParamsDirClicked()
{
    chooseDirectory("/FFT/params_export_dir", ui->lineEditParamsExportDir);
}

void Fft::onExportSpectrumsDelayChanged(int _delay_s)
{
    spectrumExportTimer->setInterval(_delay_s * msPerSecond);
}

void Fft::onExportParamsDelayChanged(int _delay_s)
{
    paramsExportTimer->setInterval(_delay_s * msPerSecond);
}

void Fft::onSpectrumsExportTimeout()
{
    exportToCsv(periodFileName(QStringLiteral("/FFT/spectrum_export_dir"),
                               QStringLiteral("/FFT/spectrum_export_prefix"),
                               QStringLiteral("FFT")));
}

void Fft::onParamsExportTimeout()
{
    exportParamsToCsv(periodFileName(QStringLiteral("/FFT/params_export_dir"),
                                     QStringLiteral("/FFT/params_export_prefix"),
                                     QStringLiteral("PARAMS")));
}

void Fft::onSpectrumsExportDirChanged()
{
    writeExportSetting(QStringLiteral("/FFT/spectrum_export_dir"),
                       ui->lineEditSpectrumExportDir->text());
}

void Fft::onParamsExportDirChanged()
{
    writeExportSetting(QStringLiteral("/FFT/params_export_dir"),
                       ui->lineEditParamsExportDir->text());
}

void Fft::onSpectrumsExportPrefixChanged()
{
    writeExportSetting(QStringLiteral("/FFT/spectrum_export_prefix"),
                       ui->lineEditSpectrumExportPrefix->text());
}

void Fft::onParamsExportPrefixChanged()
{
    writeExportSetting(QStringLiteral("/FFT/params_export_prefix"),
                       ui->lineEditParamsExportPrefix->text());
}
