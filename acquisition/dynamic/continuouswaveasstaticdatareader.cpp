/*
 * Reads a continuous-wave interrogator's line stream and turns each line into per-channel peak
 * lists, shaped as a static reader would deliver them. The constructor builds the stream reader on
 * the auxiliary port inside a child StreamReaderThread and routes each line to onNewData().
 * restart() and stop() each send one plain command on the command port, and only an acknowledged
 * start starts the stream thread. onNewData() checks the line's fields, pairs each wavelength with
 * its amplitude code, sorts the peaks by wavelength and emits one vector with an entry per
 * configured channel.
 */
#include "acquisition/dynamic/continuouswaveasstaticdatareader.h"

#include "device/commandfactory.h"
#include "device/qcmasciicommand.h"
#include "device/qcmtcpstreamreader.h"
#include "device/streamreaderthread.h"

#include <qcustomplot.h>

#include <algorithm>

Q_LOGGING_CATEGORY(logContinuousWaveAsStaticDataReader, "ContinuousWaveAsStaticDataReader",
                   QtDebugMsg)

namespace {

constexpr int codeLength = 3; // hexadecimal digits of one amplitude

// A decimal number, or 0 for an item that is not one.
double wavelengthOf(const char *begin, const char *end)
{
    // fromRawData views the bytes without copying them, so the result is used at once while the
    // chunk lives. "1550.12" gives 1550.12, and text that is not a number gives 0.
    return QByteArray::fromRawData(begin, int(end - begin)).toDouble();
}

// Three hexadecimal digits, or 0 when they are not all hexadecimal.
double amplitudeOf(const char *code)
{
    // The digits are read most significant first. For example, "1A0" gives (1*16 + 10)*16 + 0 =
    // 416. A single bad digit makes the whole amplitude 0, not a partial value.
    int value = 0;
    for (int i = 0; i < codeLength; ++i) {
        const char c = code[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0.0;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

ContinuousWaveAsStaticDataReader::ContinuousWaveAsStaticDataReader(
        QHostAddress host, quint16 port, quint16 auxPort, const QVector<int> &channelIds,
        const QByteArray &startCommand, const QByteArray &stopCommand, double fixedPower,
        int selectedChannel, QObject *parent)
    : DataReader(parent)
    , host(std::move(host))
    , port(port)
    , auxPort(auxPort)
    , channelIds(channelIds)
    , startCmd(startCommand)
    , stopCmd(stopCommand)
    , fixedPower(int(fixedPower))
    , selected(selectedChannel)
{
    // `this->host` is needed here because the parameter `host` has already been moved from. The
    // stream reader gets the auxiliary port and the channel count.
    QcmTcpStreamReader *reader = CommandFactory::createInterroReader(
            this->host, auxPort, DeviceWaveDynamic, channelIds.size());
    stream = new StreamReaderThread(reader, this);
    connect(reader, &QcmTcpStreamReader::newData, this,
            &ContinuousWaveAsStaticDataReader::onNewData);
}

ContinuousWaveAsStaticDataReader::~ContinuousWaveAsStaticDataReader()
{
    stream->stop();
}

QcmAsciiCommand *ContinuousWaveAsStaticDataReader::plainCommand(bool start)
{
    // Start and stop use the same port, framing and empty extra arguments; only the command text
    // differs. A null result is reported here, so callers only return.
    QcmAsciiCommand *command = CommandFactory::createInterroCommand(
            start ? startCmd : stopCmd, host, port, 0, DeviceWaveDynamic, {});
    if (!command) {
        qCCritical(logContinuousWaveAsStaticDataReader)
                << (start ? "Can not create start command" : "Can not create stop command");
        emit errorMessage(start ? tr("Can not start data reader, internal error")
                                : tr("Can not stop data reader, internal error"));
    }
    return command;
}

void ContinuousWaveAsStaticDataReader::restart()
{
    QcmAsciiCommand *command = plainCommand(true);
    if (!command)
        return;
    connect(command, &QcmAsciiCommand::succeed, this, [this](const QByteArray &answer) {
        // Any answer beginning with ":ACK" counts. Only then does the stream thread start, so a
        // refused or unsent start leaves no lines arriving.
        if (answer.startsWith(":ACK")) {
            qCInfo(logContinuousWaveAsStaticDataReader)
                    << "Acquisition has been started successfully";
            emit logMessage(tr("Acquisition has been started successfully"));
            stream->start();
        } else {
            qCWarning(logContinuousWaveAsStaticDataReader)
                    << "The device aborted start acquisition command";
            emit errorMessage(tr("The device aborted start acquisition command"));
        }
    });
    connect(command, &QcmAsciiCommand::failed, this, [this] {
        qCCritical(logContinuousWaveAsStaticDataReader)
                << "Can not send start acquisition command to the device. Check the connection";
        emit errorMessage(tr("Can not send start acquisition command to the device. Check the "
                             "connection"));
    });
    command->executeAsync();
}

void ContinuousWaveAsStaticDataReader::stop()
{
    QcmAsciiCommand *command = plainCommand(false);
    if (!command)
        return;
    connect(command, &QcmAsciiCommand::succeed, this, [this](const QByteArray &answer) {
        if (answer.startsWith(":ACK")) {
            qCInfo(logContinuousWaveAsStaticDataReader)
                    << "Acquisition has been stoped successfully";
            emit logMessage(tr("Acquisition has been stoped successfully"));
        } else {
            qCWarning(logContinuousWaveAsStaticDataReader)
                    << "The device aborted stop acquisition command";
            emit errorMessage(tr("The device aborted stop acquisition command"));
        }
        // stopped(true) follows every outcome: acknowledged, refused or not sent. When no command
        // can be made, stop() returns without emitting it. The stream thread keeps running either
        // way.
        emit stopped(true);
    });
    connect(command, &QcmAsciiCommand::failed, this, [this] {
        qCCritical(logContinuousWaveAsStaticDataReader)
                << "Can not send stop acquisition command to the device. Check the connection";
        emit errorMessage(tr("Can not send stop acquisition command to the device. Check the "
                             "connection"));
        emit stopped(true);
    });
    command->executeAsync();
}

void ContinuousWaveAsStaticDataReader::onNewData(const QByteArray &chunk)
{
    if (chunk.isEmpty()) {
        qCCritical(logContinuousWaveAsStaticDataReader)
                << "Data quantum do not fit device specification (empty)";
        return;
    }
    const char *const begin = chunk.constData();
    const char *const end = begin + chunk.size();
    const char *firstColon = std::find(begin, end, ':');
    const char *codes = firstColon == end ? end : firstColon + 1;
    const char *secondColon = std::find(codes, end, ':');
    const char *waves = secondColon == end ? end : secondColon + 1;
    const int codesLength = int(secondColon - codes);
    // m is the number of wavelength items, commas plus one. For example, "x:1A00FF:1550.1,1551.2"
    // gives codes "1A00FF" (6 characters) and m = 2, and 6 = 3*2 passes the check below. A fourth
    // field, an empty field or a count mismatch drops the line.
    const int m = waves == end ? 0 : int(std::count(waves, end, ',')) + 1;
    // Exactly three fields, both data fields filled, one code per wavelength.
    if (secondColon == end || std::find(waves, end, ':') != end || codesLength == 0 || waves == end
        || codesLength != codeLength * m) {
        qCCritical(logContinuousWaveAsStaticDataReader)
                << "Data quantum do not fit device specification (can not parse)";
        return;
    }

    QVector<QCPGraphData> measured;
    measured.reserve(m);
    const char *item = waves;
    for (int k = 0; k < m; ++k) {
        // The last item ends at the chunk's end. The step past it is never read, because the loop
        // stops after m items. Code group k, three characters long, belongs to wavelength k.
        const char *itemEnd = std::find(item, end, ',');
        measured.append(
                QCPGraphData(wavelengthOf(item, itemEnd), amplitudeOf(codes + codeLength * k)));
        item = itemEnd + 1;
    }
    // Sorted once here; the channels' containers then share these arrays.
    std::stable_sort(measured.begin(), measured.end(),
                     [](const QCPGraphData &a, const QCPGraphData &b) { return a.key < b.key; });
    // The stable sort keeps equal wavelengths in arrival order. `fixed` copies the sorted peaks
    // with their values replaced by fixedPower, for every channel other than the selected one.
    QVector<QCPGraphData> fixed(measured);
    for (QCPGraphData &point : fixed)
        point.value = fixedPower;

    // One clock reading for the line: each local-time reading costs a look at
    // the time zone file, which would dominate the decoding.
    const QDateTime now = QDateTime::currentDateTime();
    ChannelsVector result;
    result.reserve(channelIds.size());
    // Entries follow channelIds order. When `selected` is outside 0..size-1, no channel matches
    // and every channel gets the fixed power.
    for (int c = 0; c < channelIds.size(); ++c) {
        ChannelSensors channel;
        channel.intChannelId = channelIds.at(c);
        channel.time = now;
        channel.points = QSharedPointer<QCPGraphDataContainer>::create();
        // The second argument tells the container the points are already sorted by key, which
        // holds because both arrays were sorted above.
        channel.points->set(c == selected ? measured : fixed, true);
        result.append(std::move(channel));
    }
    // One emission per accepted line; with no channels configured, the vector is empty.
    emit getRawSensors(result);
}
