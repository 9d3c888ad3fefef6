#include "acquisition/testspectrumdatapusher.h"

#include "acquisition/emulatorscheme.h"
#include "app/settingsfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <limits>

#include <qcustomplot.h>

Q_LOGGING_CATEGORY(logTestSpectrumDataPusher, "TestSpectrumDataPusher", QtDebugMsg)

namespace {

const QString stampPattern = QStringLiteral("([12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-2][0-9]-"
                                            "[0-6][0-9]-[0-6][0-9].[0-9][0-9][0-9])");

// Digits of the longest channel number a title is read for: far beyond any
// channel scheme, and within an int. A longer number names no channel of
// the scheme.
constexpr int maxChannelDigits = 6;
// Characters of a faulty title quoted in a report: a title line may be a
// whole file of text.
constexpr int maxTitleShown = 40;

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

int TestSpectrumDataPusher::channelOfTitle(const QString &title)
{
    // Exported files title a column with the channel's position alone or
    // after a name, and may quote every title: the position is the number
    // the title ends with, inside its quotes.
    QStringView text = QStringView(title).trimmed();
    if (text.startsWith(QLatin1Char('"')))
        text = text.mid(1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    text = text.trimmed();
    int digits = 0;
    while (digits <= maxChannelDigits && digits < text.size()
           && isAsciiDigit(text.at(text.size() - 1 - digits)))
        ++digits;
    if (digits == 0)
        return noChannel;
    if (digits > maxChannelDigits)
        return std::numeric_limits<int>::max();
    return text.right(digits).toInt();
}

TestSpectrumDataPusher::TestSpectrumDataPusher(const ConfigProvider *provider,
                                               const QString &directory, bool cyclic,
                                               double periodMs, QObject *parent)
    : QObject(parent)
    , cyclic(cyclic)
    , periodMs(periodMs)
    , tick(new QTimer(this))
{
    tick->setSingleShot(true);
    connect(tick, &QTimer::timeout, this, &TestSpectrumDataPusher::onRawDataGenerate);
    scheme = EmulatorScheme::schemeOf(provider);
    dir.setPath(directory);
    files = dir.entryList(replayFilePatterns(), QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty())
        return;
    SettingsFile settings;
    delimiter = settings.csvDelimiter(QStringLiteral("/auxiliary/spectrum_csv_delimiter"));
    this->periodMs = settings.value("/interrogator_emulation/delay", 200).toInt();
    step = settings.value("/interrogator_emulation/thinning", 1).toInt();
}

QStringList TestSpectrumDataPusher::replayFilePatterns()
{
    return {QStringLiteral("*.csv"), QStringLiteral("*.CSV"), QStringLiteral("*.bin"),
            QStringLiteral("*.BIN")};
}

QDateTime TestSpectrumDataPusher::timeFromName(const QString &fileName)
{
    // The suffix's letter case does not matter for the time stamp either.
    static const QRegularExpression stamp("^(.*)" + stampPattern + "([.](csv|bin))$",
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = stamp.match(fileName);
    if (!match.hasMatch())
        return QDateTime();
    return QDateTime::fromString(match.captured(2), "yyyy-MM-dd_hh-mm-ss.zzz");
}

void TestSpectrumDataPusher::start()
{
    running = true;
    schedule(0);
}

void TestSpectrumDataPusher::stop()
{
    running = false;
    tick->stop();
    // The counts owed go to the log and the pane; no box at the stop.
    for (const MessageThrottle::Tail &tail : reports.takeAll()) {
        qCWarning(logTestSpectrumDataPusher).noquote() << tail.line;
        emit logMessage(tail.line);
    }
}

void TestSpectrumDataPusher::schedule(int delayMs)
{
    tick->setTimerType(delayMs < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    tick->start(delayMs);
}

void TestSpectrumDataPusher::reportSkipped(const QString &name, const QString &why)
{
    report(QStringLiteral("skipped"), tr("Spectrum file %1 skipped: %2").arg(name, why));
}

void TestSpectrumDataPusher::report(const QString &kind, const QString &text)
{
    const QString line = reports.line(kind, text);
    if (!line.isEmpty())
        deliverReport(kind, line);
}

void TestSpectrumDataPusher::deliverReport(const QString &kind, const QString &line)
{
    qCWarning(logTestSpectrumDataPusher).noquote() << line;
    emit logMessage(line);
    if (kind != QLatin1String("skipped"))
        emit errorMessage(line);
}

void TestSpectrumDataPusher::reportOwedCounts()
{
    if (!reports.owesCounts())
        return;
    for (const MessageThrottle::Tail &tail : reports.takeDue())
        deliverReport(tail.kind, tail.line);
}

void TestSpectrumDataPusher::onRawDataGenerate()
{
    reportOwedCounts();
    if (files.isEmpty())
        return;
    inFlight.erase(std::remove_if(inFlight.begin(), inFlight.end(),
                                  [](const auto &held) { return held.isNull(); }),
                   inFlight.end());
    if (inFlight.size() >= maxInFlight) {
        schedule(1); // the receivers are behind: wait for them
        return;
    }
    // A restart after a replay that ran off the end begins anew.
    if (position < 0 || position >= files.size())
        position = 0;
    const QString name = files.at(position);
    const QString path = dir.absolutePath() + "/" + name;
    const QString suffix = QFileInfo(name).suffix().toLower();
    const QDateTime time = timeFromName(name);
    ChannelsVector records;
    bool read = false;
    if (QFileInfo(path).size() > maxFileBytes) {
        reportSkipped(name, tr("the file is larger than %1 MB").arg(maxFileBytes / (1024 * 1024)));
    } else if (suffix == "csv") {
        read = readText(path, time, records);
    } else if (suffix == "bin") {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return; // the replay stops here, silently
        probe.close();
        read = readBinary(path, time, records);
    }
    if (read) {
        if (!records.isEmpty())
            inFlight.append(records.first().points.toWeakRef());
        emit getRawSensors(records);
    }
    advanceAndSchedule();
}

void TestSpectrumDataPusher::advanceAndSchedule()
{
    if (step != 0) {
        for (unsigned i = 0; i < unsigned(step) && position < files.size(); ++i)
            ++position;
    }
    if (position >= files.size()) {
        if (cyclic) {
            position = 0;
            if (running)
                schedule(int(periodMs));
        }
        return;
    }
    static const QRegularExpression stamp("(.*)" + stampPattern + "([.]*)");
    if (!stamp.match(files.at(position)).hasMatch())
        return; // a name without a time stamp ends the replay
    if (running)
        schedule(int(periodMs));
}

bool TestSpectrumDataPusher::readText(const QString &path, const QDateTime &time,
                                      ChannelsVector &records)
{
    // A file that cannot be opened reads as empty: no points, every channel
    // reported missing, one acquisition of empty spectra.
    QFile file(path);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&file);
    const QStringList titles = in.readLine().split(delimiter, Qt::KeepEmptyParts);

    // One flag per scheme entry: the channel positions the titles name. A
    // title that names no position of the scheme marks nothing.
    QVector<char> present(scheme.size(), 0);
    for (int i = 1; i < titles.size(); ++i) {
        const int channel = channelOfTitle(titles.at(i));
        if (channel == noChannel) {
            report(QStringLiteral("title"),
                   tr("Spectrum file %1: column %2 has a title that names no channel: %3")
                           .arg(QFileInfo(path).fileName(), QString::number(i + 1),
                                titles.at(i).left(maxTitleShown)));
        } else if (channel < present.size()) {
            present[channel] = 1;
        }
    }

    records = EmulatorScheme::records(scheme, time);
    for (const IntChannelDef &entry : scheme) {
        if (entry.id <= 0 || entry.switchId > 0)
            continue;
        if (entry.number >= 0 && entry.number < present.size() && present.at(entry.number))
            continue;
        // Each channel a kind of its own: every missing one is named.
        const QString text = QString::fromUtf8("Нет спектра на %1-м канале").arg(entry.id);
        report(text, text);
    }

    int line = 1;
    while (!in.atEnd()) {
        ++line;
        QStringList fields = in.readLine().split(delimiter, Qt::KeepEmptyParts);
        QVector<double> numbers;
        numbers.reserve(fields.size() + present.size());
        for (const QString &field : fields) {
            bool ok = false;
            numbers.append(field.toDouble(&ok)); // always with a decimal point
            if (!ok) {
                reportSkipped(QFileInfo(path).fileName(),
                              tr("line %1 holds a field that is not a number").arg(line));
                return false;
            }
        }
        if (numbers.size() - 1 != records.size()) {
            // Channels the titles do not name read as 0; a position past the
            // line's end stays missing.
            for (int i = 0; i < present.size() && i + 1 <= numbers.size(); ++i) {
                if (!present.at(i))
                    numbers.insert(i + 1, 0.0);
            }
        }
        // Missing channels get no point, surplus fields are ignored.
        const int channels = qMin(records.size(), numbers.size() - 1);
        for (int c = 0; c < channels; ++c)
            records[c].points->add(QCPGraphData(numbers.at(0), numbers.at(c + 1)));
    }
    return true;
}

bool TestSpectrumDataPusher::readBinary(const QString &path, const QDateTime &time,
                                        ChannelsVector &records)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        reportSkipped(QFileInfo(path).fileName(), tr("the file is empty"));
        return false;
    }
    const uchar *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int blocks = data[0];
    const int points = (bytes.size() - 1) / (4 * blocks + 4);
    records = EmulatorScheme::records(scheme, time);
    if (blocks > records.size()) {
        qCWarning(logTestSpectrumDataPusher).noquote()
                << QFileInfo(path).fileName() << "holds" << blocks << "channels for"
                << records.size() << "records; the surplus is ignored";
    }
    const uchar *keys = data + 1;
    const int used = qMin(blocks, records.size());
    for (int c = 0; c < used; ++c) {
        const uchar *values = keys + 4 * points * (c + 1);
        QVector<QCPGraphData> block(points);
        for (int j = 0; j < points; ++j) {
            block[j].key = qFromLittleEndian<float>(keys + 4 * j);
            block[j].value = qFromLittleEndian<float>(values + 4 * j);
        }
        records[c].points->add(block, false);
    }
    return true;
}
