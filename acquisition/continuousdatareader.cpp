/*
 * Drives an interrogator through acknowledged text commands on its command port and reads its
 * continuous data from a second port. restart() ends any open stream and sends the stop command;
 * once that is answered it sends the start command, and an acknowledged start opens the stream.
 * The stream's reader runs in its own StreamReaderThread with a ContinuousFrameDecoder, and the
 * decoded records are re-emitted here only while streamGeneration still names that stream. stop()
 * ends the stream and sends the stop command once, with more tries. Every failure goes through
 * endWithError.
 */
#include "acquisition/continuousdatareader.h"

#include "device/commandfactory.h"
#include "device/qcmtcpstreamreader.h"
#include "device/streamreaderthread.h"

#include "acquisition/continuousframedecoder.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(logContinuousDataReader, "ContinuousDataReader", QtDebugMsg)

namespace {

// Answers of the acknowledged steps, seen without their framing.
bool stopBeforeStartAccepted(const QByteArray &answer)
{
    // Before a start, a refused stop still counts as answered, so the sequence goes on to the
    // start command; only a start needs a real ACK.
    return answer.startsWith(":ACK") || answer.startsWith(":NACK");
}

bool startAccepted(const QByteArray &answer)
{
    return answer.startsWith(":ACK");
}

bool stopAccepted(const QByteArray &answer)
{
    // The final stop accepts ":ACK" anywhere in the answer, not only at its start.
    return answer.contains(":ACK");
}

// Tries and pause (ms) of each step.
constexpr int restartStopAttempts = 5;
constexpr int restartStopDelayMs = 200;
constexpr int startAttempts = 1;
constexpr int startDelayMs = 200;
// The final stop gets up to 20 tries 500 ms apart, against 5 tries 200 ms apart for the stop
// inside restart().
constexpr int stopAttempts = 20;
constexpr int stopDelayMs = 500;

} // namespace

ContinuousDataReader::ContinuousDataReader(QHostAddress host, quint16 port, quint16 auxPort,
                                           DeviceType type, const QVector<int> &channelIds,
                                           QVector<SearchParams> searchParams,
                                           const QByteArray &startCommand,
                                           const QByteArray &stopCommand, QObject *parent)
    : DataReader(parent)
    , host(std::move(host))
    , port(port)
    , dataPort(auxPort)
    , type(type)
    , channels(channelIds)
    , searchParams(std::move(searchParams))
    , startCmd(startCommand)
    , stopCmd(stopCommand)
{ }

ContinuousDataReader::~ContinuousDataReader()
{
    // endStream runs first, so the open stream's thread is among the children handled below and
    // its queued records are dropped.
    endStream();
    // Stream threads still ending are handed to the application, so that
    // the owner's thread does not wait for them: each deletes itself as its
    // thread ends, or is joined as the application goes. Nothing of theirs
    // refers to this reader once it is gone.
    QObject *application = QCoreApplication::instance();
    for (StreamReaderThread *ending :
         findChildren<StreamReaderThread *>(QString(), Qt::FindDirectChildrenOnly)) {
        // A QObject's parent must live in the same thread as the object, so reparenting to the
        // application is done only from the application's thread; otherwise the thread object is
        // deleted here.
        if (application && application->thread() == thread())
            ending->setParent(application);
        else
            delete ending;
    }
}

void ContinuousDataReader::endWithError(const char *logText, const QString &message)
{
    qCCritical(logContinuousDataReader) << logText;
    emit errorMessage(message);
    emit stopped(true);
}

void ContinuousDataReader::restart()
{
    // A second restart must not leave the first stream reading unseen.
    endStream();

    // The stop step runs first, and only its succeed signal runs the start step, so the two
    // commands are never out together.
    QcmAsciiAckCommand *stopStep = CommandFactory::createInterroAckCommand(
            stopCmd, host, port, 0, type, stopBeforeStartAccepted, restartStopAttempts,
            restartStopDelayMs, QByteArray());
    if (!stopStep) {
        endWithError("Can not create stop command",
                     tr("Can not start data reader, internal error"));
        return;
    }
    QcmAsciiAckCommand *startStep
            = CommandFactory::createInterroAckCommand(startCmd, host, port, 0, type, startAccepted,
                                                      startAttempts, startDelayMs, QByteArray());
    if (!startStep) {
        // The stop step was made but never run, so it is released before the error, because
        // stopped(true) may delete this reader.
        stopStep->deleteLater();
        endWithError("Can not create start command",
                     tr("Can not start data reader, internal error"));
        return;
    }

    connect(stopStep, &QcmAsciiAckCommand::succeed, startStep, &QcmAsciiAckCommand::executeAsync);
    // A denied or failed stop is shown to the user as a failed start, since it happened while
    // starting.
    connect(stopStep, &QcmAsciiAckCommand::denied, this, [this] {
        endWithError("Device has denied acquisition stoping",
                     tr("Device has denied acquisition starting"));
    });
    connect(stopStep, &QcmAsciiAckCommand::failed, this, [this] {
        endWithError("Can not send stop acquisition command to the device. Check the connection",
                     tr("Can not send start acquisition command to the device. Check the "
                        "connection"));
    });
    // A start step that will never run is released with the failed stop.
    connect(stopStep, &QcmAsciiAckCommand::denied, startStep, &QObject::deleteLater);
    connect(stopStep, &QcmAsciiAckCommand::failed, startStep, &QObject::deleteLater);
    // Only an acknowledged start opens the stream; a denied or failed start ends through
    // endWithError with no stream.
    connect(startStep, &QcmAsciiAckCommand::succeed, this, &ContinuousDataReader::openStream);
    connect(startStep, &QcmAsciiAckCommand::denied, this, [this] {
        endWithError("Device has denied acquisition starting",
                     tr("Device has denied acquisition starting"));
    });
    connect(startStep, &QcmAsciiAckCommand::failed, this, [this] {
        endWithError("Can not send start acquisition command to the device. Check the connection",
                     tr("Can not send start acquisition command to the device. Check the "
                        "connection"));
    });
    stopStep->executeAsync();
}

void ContinuousDataReader::openStream()
{
    qCInfo(logContinuousDataReader) << "Acquisition has been started successfully";
    emit logMessage(tr("Acquisition has been started successfully"));

    // Keeps at most one stream open if a start is acknowledged while an earlier stream is still
    // open.
    endStream();
    QcmTcpStreamReader *reader
            = CommandFactory::createInterroReader(host, dataPort, type, channels.size());
    if (!reader)
        return; // only for a family the factory has no command for either
    // A child of the stream reader: it moves to the stream's thread with it,
    // decodes there each chunk as it is cut, and ends with it.
    auto *decoder = new ContinuousFrameDecoder(type, channels, searchParams, reader);
    connect(reader, &QcmTcpStreamReader::newData, decoder, &ContinuousFrameDecoder::decode);
    // Example: restart() makes the generation 1, endStream here makes it 2, and this stream takes
    // 3. A later stop() raises it to 4, so spectra of stream 3 still queued for this reader are
    // dropped by the checks below.
    const quint64 generation = ++streamGeneration;
    connect(decoder, &ContinuousFrameDecoder::spectraDecoded, this,
            [this, generation](const ChannelsVector &spectra) {
                if (generation == streamGeneration)
                    emit getRawSensors(spectra);
            });
    connect(decoder, &ContinuousFrameDecoder::peaksDecoded, this,
            [this, generation](const SensorDefVector &peaks) {
                if (generation == streamGeneration)
                    emit getSensors(peaks);
            });
    // A child of this reader, so the destructor can find it among the stream threads still ending.
    stream = new StreamReaderThread(reader, this);
    stream->start();
}

void ContinuousDataReader::endStream()
{
    // Advanced before the null check, so queued records of an earlier stream stay dropped even
    // when no stream is open.
    ++streamGeneration;
    if (!stream)
        return;
    // The thread ends within the stream reader's latency and then deletes
    // itself; the GUI thread does not wait for it.
    stream->finishLater();
    stream = nullptr;
}

void ContinuousDataReader::stop()
{
    // A second stop while one is out sends no command and emits no second stopped(true).
    if (stopping)
        return;
    // Ending the stream before the command goes out means no record of it is delivered after
    // stop().
    endStream();

    QcmAsciiAckCommand *stopStep = CommandFactory::createInterroAckCommand(
            stopCmd, host, port, 0, type, stopAccepted, stopAttempts, stopDelayMs, QByteArray());
    if (!stopStep) {
        endWithError("Can not create stop command",
                     tr("Can not stop device properly, internal error"));
        return;
    }
    stopping = true;
    // These flag-clearing connections are made before the outcome handlers, and Qt runs a signal's
    // slots in connection order, so the flag is already false when stopped(true) is emitted and
    // its receiver may delete this reader.
    for (auto outcome : {&QcmAsciiAckCommand::succeed, &QcmAsciiAckCommand::denied})
        connect(stopStep, outcome, this, [this] { stopping = false; });
    connect(stopStep, &QcmAsciiAckCommand::failed, this, [this] { stopping = false; });
    connect(stopStep, &QcmAsciiAckCommand::succeed, this, [this] {
        qCInfo(logContinuousDataReader) << "Acquisition has been stoped successfully";
        emit logMessage(tr("Acquisition has been stoped successfully"));
        emit stopped(true);
    });
    connect(stopStep, &QcmAsciiAckCommand::denied, this, [this] {
        endWithError("Device has denied acquisition stopping",
                     tr("Device has denied acquisition stopping"));
    });
    connect(stopStep, &QcmAsciiAckCommand::failed, this, [this] {
        endWithError("Can not send stop acquisition command to the device. Check the connection",
                     tr("Can not send stop acquisition command to the device. Check the "
                        "connection"));
    });
    stopStep->executeAsync();
}

TraceVector ContinuousDataReader::RSmoothing(const TraceVector &points, int window)
{
    if (window < 0)
        return points;
    const size_t length = ContinuousFrameDecoder::oddWindowLength(window);
    // Window 0 gives length 1, a mean of one point, so the points come back as they are. Window 4
    // gives length 5, so 3 points come back unchanged because the window cannot fit.
    if (points.size() < length || length == 1)
        return points;

    TraceVector out(points);
    // Reads from the untouched input and writes into the copy, so every sum uses the original
    // powers; e.g. window 2 (length 3) over y = 1, 2, 6 gives 1.5, 3, 4.
    ContinuousFrameDecoder::runningMean(
            points.size(), length, [&points](size_t i) { return points[i].y; },
            [&out](size_t j, double mean) { out[j].y = mean; });
    return out;
}
