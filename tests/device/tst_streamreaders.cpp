/*
 * Tests the stream readers in two layers, first the extractors alone and then the readers running
 * against a scripted peer. The extractors are SpectrumFrameExtractor, which finds marker-headed
 * frames, and LineExtractor, which cuts CR LF lines. The helper feed() plays a byte stream through
 * an extractor in pieces of chosen sizes. The TCP tests then run a QcmTcpStreamReader inside a
 * StreamReaderThread against a FakeInterrogator, and Chunks collects what it emits in the test
 * thread. They check reconnection, throttled retries, stopping within the latency and a thread
 * that outlives its owner. The UDP tests cover whole datagrams, a failed bind and how the receive
 * buffer size is bounded.
 */
#include "device/commandfactory.h"
#include "device/lineextractor.h"
#include "device/qcmtcpstreamreader.h"
#include "device/qcmudpstreamreader.h"
#include "device/spectrumframeextractor.h"
#include "device/streamreaderthread.h"
#include "tests/peers/fakeinterrogator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <pthread.h>

namespace {

constexpr int waitMs = 20000; // upper bound of every wait for data

// Counts the reader's reports of dropped connections, from any thread.
std::atomic<int> dropReports{0};
// Holds the handler replaced in droppingDeviceIsRetriedOnABeat, so countDropReports can pass every
// message on and restore it afterwards.
QtMessageHandler previousHandler = nullptr;

void countDropReports(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Counts a message only when both the logging category and the text match; all other messages
    // just pass through.
    if (qstrcmp(context.category, "QcmTcpStreamReader") == 0
        && text.contains(QLatin1String("closed the data connection")))
        ++dropReports;
    // Forwarding every message keeps the test framework's own handling, including ignoreMessage
    // and failing on unexpected messages.
    previousHandler(type, context, text);
}

// One frame on the wire: the header of `channels` channels and a payload
// without zero bytes, so the marker never shows up inside it.
QByteArray frameBytes(int channels, int seed, QByteArray *payload = nullptr)
{
    // Uninitialized is harmless here because the loop below writes every byte.
    QByteArray values(channels * SpectrumFrameExtractor::channelBytes, Qt::Uninitialized);
    for (int i = 0; i < values.size(); ++i)
        values[i] = static_cast<char>(1 + (i * 7 + seed) % 251);
    if (payload)
        *payload = values;
    // The wire layout is the marker, one filler byte, then the payload. The tests expect an
    // extracted chunk to equal the payload alone.
    return SpectrumFrameExtractor::markerFor(channels) + QByteArray(1, '\x5a') + values;
}

// Feeds `stream` to an extractor in pieces of the given sizes, taken in turn;
// returns every chunk and the largest buffer left between pieces.
template<class Extractor>
QList<QByteArray> feed(Extractor &extract, const QByteArray &stream, const QList<int> &sizes,
                       int *largestRest = nullptr)
{
    QList<QByteArray> chunks;
    QByteArray buffer;
    QByteArray chunk;
    int largest = 0;
    // The piece sizes are used in turn and wrap around. With sizes {3, 1<<20}, the stream arrives
    // as 3 bytes, then up to 1 MiB, then 3 bytes again, and so on until it is used up.
    for (int at = 0, i = 0; at < stream.size(); ++i) {
        const int size = sizes.at(i % sizes.size());
        buffer += stream.mid(at, size);
        at += size;
        // Drains every complete chunk the buffer holds before the next piece is appended, as a
        // reader would after each read.
        while (extract(buffer, chunk))
            chunks.append(chunk);
        // The sentinel goes into the result, so the comparison in the test fails if a false return
        // left data in the chunk.
        if (!chunk.isEmpty()) // an unsuccessful call must leave the chunk empty
            chunks.append("<chunk after false>");
        // Measured after draining, so it is the number of bytes the extractor keeps between two
        // reads.
        largest = qMax(largest, buffer.size());
    }
    if (largestRest)
        *largestRest = largest;
    return chunks;
}

// The chunks of a reader, received queued in the test thread (QSignalSpy
// would record them in the reader's thread).
struct Chunks
{
    // The connections target context, which lives in the thread that builds Chunks. The lambdas
    // therefore run queued there, and the QTRY macros deliver them while they wait.
    explicit Chunks(QcmTcpStreamReader *reader)
    {
        QObject::connect(reader, &QcmTcpStreamReader::newData, &context,
                         [this](const QByteArray &chunk) { received.append(chunk); });
        QObject::connect(reader, &QcmTcpStreamReader::finished, &context, [this] { ++finished; });
    }

    int count() const { return received.size(); }

    QObject context;
    QList<QByteArray> received;
    int finished = 0;
};

// Runs a reader in its own thread and measures the bytes it keeps between
// reads.
struct RunningReader
{
    // Wraps the extractor to watch its buffer, then starts the reader only after Chunks is
    // connected, so no early chunk is lost.
    RunningReader(const QHostAddress &host, quint16 port, StreamExtractor extractor)
    {
        // Records the buffer size after each unsuccessful call, which is the rest kept until the
        // next read. It runs in the reader's thread, hence the atomic counter.
        auto watched = [inner = std::move(extractor),
                        rest = restAfterRead](QByteArray &buffer, QByteArray &chunk) mutable {
            const bool found = inner(buffer, chunk);
            if (!found && buffer.size() > rest->load())
                rest->store(buffer.size());
            return found;
        };
        runner = std::make_unique<StreamReaderThread>(new QcmTcpStreamReader(host, port, watched));
        chunks = std::make_unique<Chunks>(runner->reader());
        runner->start();
    }

    // Declared before runner and chunks, so it is already set when the constructor body copies it
    // into the extractor. Shared ownership lets the extractor keep the counter alive.
    std::shared_ptr<std::atomic<int>> restAfterRead = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<StreamReaderThread> runner;
    std::unique_ptr<Chunks> chunks;
};

} // namespace

// Each slot is one test case. The _data slots supply rows that QFETCH reads in the matching slot.
class tst_StreamReaders : public QObject
{
    Q_OBJECT

private slots:
    void frameMarker_data();
    void frameMarker();
    void frameExtraction_data();
    void frameExtraction();
    void garbageKeepsOnlyMarkerTail();
    void lineExtraction_data();
    void lineExtraction();
    void overlongLineIsDropped();

    void factoryPicksExtractor_data();
    void factoryPicksExtractor();

    void framesOverTcp_data();
    void framesOverTcp();
    void linesOverTcp();
    void garbageStreamKeepsMemoryFlat();
    void reconnectMidFrameStartsAfresh();
    void droppingDeviceIsRetriedOnABeat();
    void stopWithinLatency_data();
    void stopWithinLatency();
    void stopIsSafeTwiceAndBeforeStart();
    void threadThatOutlivesTermination();
    void finishLaterDoesNotWait_data();
    void finishLaterDoesNotWait();

    void datagramsAreWhole();
    void failedBindLeavesReaderSilent();
    void receiveBuffer_data();
    void receiveBuffer();
};

void tst_StreamReaders::frameMarker_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<char>("countByte");

    QTest::newRow("1") << 1 << '\x01';
    QTest::newRow("4") << 4 << '\x04';
    QTest::newRow("16") << 16 << '\x10';
    QTest::newRow("255") << 255 << '\xff';
    // The count byte is the channel count modulo 256, so 256 channels give a zero byte.
    QTest::newRow("256 wraps to 00") << 256 << '\x00';
}

void tst_StreamReaders::frameMarker()
{
    QFETCH(int, channels);
    QFETCH(char, countByte);

    const SpectrumFrameExtractor extractor(channels);
    // The marker is 7 bytes: three zeros, the count byte, two zeros and 'N'.
    QCOMPARE(extractor.marker(), QByteArray("\0\0\0", 3) + countByte + QByteArray("\0\0N", 3));
    // For 2 channels this gives 320016 bytes.
    QCOMPARE(extractor.frameSize(), channels * 160008);
}

void tst_StreamReaders::frameExtraction_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<QList<QByteArray>>("expected");

    QByteArray first;
    QByteArray second;
    const QByteArray frame1 = frameBytes(2, 1, &first);
    const QByteArray frame2 = frameBytes(2, 2, &second);
    const QByteArray both = frame1 + frame2;
    const QList<QByteArray> two{first, second};

    QTest::newRow("garbage then a frame")
            << QByteArray("0123456789") + frame1 << QList<int>{1 << 20} << QList<QByteArray>{first};
    QTest::newRow("two frames in one read") << both << QList<int>{1 << 20} << two;
    // The first read holds only 3 bytes of the marker, so the extractor must wait for more bytes
    // without dropping them.
    QTest::newRow("marker split in two") << both << QList<int>{3, 1 << 20} << two;
    QTest::newRow("one byte short, then the rest")
            << both << QList<int>{frame1.size() - 1, 1, 1 << 20} << two;
    QTest::newRow("odd pieces") << both << QList<int>{7, 1000, 65536, 13} << two;
    QTest::newRow("garbage between frames with a lone zero run")
            << frame1 + QByteArray("\0\0\0\x02\0\0", 6) + QByteArray("xyz") + frame2
            << QList<int>{5, 4096} << two;
    QTest::newRow("header of another channel count")
            << frameBytes(3, 1) << QList<int>{4096} << QList<QByteArray>{};
}

void tst_StreamReaders::frameExtraction()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, pieces);
    QFETCH(QList<QByteArray>, expected);

    // Every row is parsed for 2 channels, matching the frames built in frameExtraction_data.
    SpectrumFrameExtractor extractor(2);
    const QList<QByteArray> chunks = feed(extractor, stream, pieces);
    QCOMPARE(chunks.size(), expected.size());
    for (int i = 0; i < chunks.size(); ++i)
        QVERIFY2(chunks[i] == expected[i], qPrintable(QString("chunk %1 differs").arg(i)));
}

void tst_StreamReaders::garbageKeepsOnlyMarkerTail()
{
    // Zeros and 'N' everywhere, but never the marker of four channels.
    QByteArray garbage;
    // 400000 blocks of 8 bytes make 3.2 MB. No byte 0x04 ever appears, so the four-channel marker
    // cannot form anywhere, even across blocks.
    for (int i = 0; i < 400000; ++i)
        garbage += QByteArray("\0\0\0\x05\0\0N\0", 8);
    SpectrumFrameExtractor extractor(4);
    int largestRest = 0;
    QVERIFY(feed(extractor, garbage, {9, 65536, 1}, &largestRest).isEmpty());
    // Six is the marker length minus one, the most that could still be the start of a marker.
    QVERIFY2(largestRest <= 6, qPrintable(QString::number(largestRest)));
}

void tst_StreamReaders::lineExtraction_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("word then an empty line")
            << QByteArray("abc\r\n\r\n") << QList<int>{100} << QList<QByteArray>{"abc", ""};
    QTest::newRow("line end split")
            << QByteArray(":1530.1,1545.2\r\n:1550\r\n") << QList<int>{15, 1}
            << QList<QByteArray>{":1530.1,1545.2", ":1550"};
    // A lone CR or a lone LF is not a line end, so only CR LF splits the stream.
    QTest::newRow("byte by byte") << QByteArray("a\rb\r\n\nc\r\n") << QList<int>{1}
                                  << QList<QByteArray>{"a\rb", "\nc"};
    // "two" never gets its CR LF, so it stays in the buffer and is not emitted.
    QTest::newRow("open line stays")
            << QByteArray("one\r\ntwo") << QList<int>{2} << QList<QByteArray>{"one"};
    // Many lines cut from one read, the last one open across the next reads.
    QByteArray many;
    QList<QByteArray> manyLines;
    for (int i = 0; i < 500; ++i) {
        manyLines << QByteArray::number(i);
        many += manyLines.last() + "\r\n";
    }
    // The first read of 1000 bytes holds many lines. Reads of 7 and 3 bytes then carry the open
    // line across several pieces.
    QTest::newRow("many lines per read") << many << QList<int>{1000, 7, 3} << manyLines;
}

void tst_StreamReaders::lineExtraction()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, pieces);
    QFETCH(QList<QByteArray>, expected);

    LineExtractor extractor;
    QCOMPARE(feed(extractor, stream, pieces), expected);
}

void tst_StreamReaders::overlongLineIsDropped()
{
    // The tail of the long line, once its end comes, is not taken as a line.
    const QByteArray longLine(LineExtractor::maxLineBytes + 10, 'x');
    const QByteArray stream = "before\r\n" + longLine + "\r\nafter\r\n";
    // Runs once with 64 KiB reads and once with the whole stream in a single read.
    for (const QList<int> &pieces : {QList<int>{65536}, QList<int>{stream.size()}}) {
        LineExtractor extractor;
        int largestRest = 0;
        // Set inside the loop because each run logs the critical message once.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("longer than"));
        QCOMPARE(feed(extractor, stream, pieces, &largestRest),
                 (QList<QByteArray>{"before", "after"}));
        // The kept buffer may reach the line limit plus one 64 KiB piece, but no more.
        QVERIFY(largestRest <= LineExtractor::maxLineBytes + 65536);
    }
}

void tst_StreamReaders::factoryPicksExtractor_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("made");

    // Types 0 to 9; only types 1 to 4 are expected to produce a reader.
    for (int type = 0; type <= 9; ++type)
        QTest::addRow("type %d", type) << type << (type >= 1 && type <= 4);
}

void tst_StreamReaders::factoryPicksExtractor()
{
    QFETCH(int, type);
    QFETCH(bool, made);

    std::unique_ptr<QcmTcpStreamReader> reader(CommandFactory::createInterroReader(
            QHostAddress::LocalHost, 1, static_cast<DeviceType>(type), 2));
    QCOMPARE(reader != nullptr, made);
    if (reader) {
        // The reader has no parent; here the unique_ptr is its only owner.
        QCOMPARE(reader->parent(), nullptr);
        // With the last argument 2, the expected latency is 2500 ms.
        QCOMPARE(reader->latencyTime(), 2500);
    }
}

void tst_StreamReaders::framesOverTcp_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("pieces");

    QTest::newRow("static, whole") << int(DeviceStatic) << QList<int>{1 << 20};
    QTest::newRow("static, 64 KiB") << int(DeviceStatic) << QList<int>{65536};
    // Splits the marker over the first two reads, 3 then 4 bytes.
    QTest::newRow("older static, marker split")
            << int(DeviceOlderStatic) << QList<int>{3, 4, 100000};
    QTest::newRow("static, odd") << int(DeviceStatic) << QList<int>{1, 9999, 160009, 77};
}

void tst_StreamReaders::framesOverTcp()
{
    QFETCH(int, type);
    QFETCH(QList<int>, pieces);

    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QByteArray first;
    QByteArray second;
    // The leading "junk" has to be skipped before the first marker is found.
    const QByteArray stream = "junk" + frameBytes(2, 3, &first) + frameBytes(2, 4, &second);

    StreamReaderThread runner(CommandFactory::createInterroReader(
            device.address(), device.port(), static_cast<DeviceType>(type), 2));
    Chunks chunks(runner.reader());
    runner.start();
    // Waits for the reader's connection, so the bytes sent next reach it.
    QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);
    device.sendInPieces(stream, pieces);
    QTRY_COMPARE_WITH_TIMEOUT(chunks.count(), 2, waitMs);
    QVERIFY(chunks.received[0] == first);
    QVERIFY(chunks.received[1] == second);
}

void tst_StreamReaders::linesOverTcp()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    StreamReaderThread runner(
            CommandFactory::createInterroReader(device.address(), device.port(), DeviceDynamic, 0));
    Chunks lines(runner.reader());
    runner.start();
    QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);

    // The empty line in the middle must come out as an empty chunk.
    device.sendInPieces(":1530.1,1545.2:1550.0\r\n\r\n:ACK\r\n", {1, 2, 5}, 2);
    QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 3, waitMs);
    QCOMPARE(lines.received, (QList<QByteArray>{":1530.1,1545.2:1550.0", QByteArray(), ":ACK"}));
}

void tst_StreamReaders::garbageStreamKeepsMemoryFlat()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    RunningReader reader(device.address(), device.port(), SpectrumFrameExtractor(4));
    QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);

    // 16 MiB of a wrong header (three channels) repeated: no marker of four.
    QByteArray garbage;
    // Each copy is the 7-byte three-channel marker plus a zero, 8 bytes in all, so the loop adds
    // 2,097,152 copies.
    const QByteArray wrongHeader = SpectrumFrameExtractor::markerFor(3) + '\0';
    while (garbage.size() < 16 * 1024 * 1024)
        garbage += wrongHeader;
    QSignalSpy sent(&device, &FakeInterrogator::piecesSent);
    device.sendInPieces(garbage, {65536}, 1);
    // piecesSent confirms that the whole 16 MiB were written before the reader is stopped.
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, waitMs);
    // Stopping first ends the reader's reads, so the counters checked next no longer change.
    QVERIFY(reader.runner->stop());
    QCOMPARE(reader.chunks->count(), 0);
    QVERIFY2(reader.restAfterRead->load() <= 6,
             qPrintable(QString::number(reader.restAfterRead->load())));
}

void tst_StreamReaders::reconnectMidFrameStartsAfresh()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    RunningReader reader(device.address(), device.port(), SpectrumFrameExtractor(1));
    QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);

    // Half a frame goes out, then the device closes the connection, leaving the reader with a
    // partial frame in its buffer.
    const QByteArray broken = frameBytes(1, 5);
    device.sendToAll(broken.left(broken.size() / 2));
    device.closeConnections();
    // A second connection shows that the reader has reconnected.
    QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 2, waitMs);

    // Joined to the half frame, this one would give a chunk of old and new
    // bytes; on the new connection it must give exactly its own values.
    QByteArray payload;
    device.sendToAll(frameBytes(1, 6, &payload));
    QTRY_COMPARE_WITH_TIMEOUT(reader.chunks->count(), 1, waitMs);
    QVERIFY(reader.chunks->received.first() == payload);
}

void tst_StreamReaders::droppingDeviceIsRetriedOnABeat()
{
    // A device that accepts the data connection and closes it at once.
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress::LocalHost));
    int accepted = 0;
    // Each accepted connection is closed at once, so the reader sees a drop right after every
    // connect.
    connect(&device, &QTcpServer::newConnection, &device, [&] {
        while (QTcpSocket *connection = device.nextPendingConnection()) {
            ++accepted;
            connection->close();
            connection->deleteLater();
        }
    });
    // Reset and installed before the reader starts, so the first drop report is counted.
    dropReports = 0;
    previousHandler = qInstallMessageHandler(countDropReports);
    {
        StreamReaderThread runner(new QcmTcpStreamReader(QHostAddress::LocalHost,
                                                         device.serverPort(), LineExtractor()));
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(accepted >= 1, waitMs);
        // Gives the reader 2 seconds in which to retry while the test counts accepts and reports.
        QTest::qWait(2000);
        QVERIFY(runner.stop());
    }
    // Restored only after the inner scope, once the runner and its thread are gone and no report
    // can race the handler change.
    qInstallMessageHandler(previousHandler);

    // One attempt a second: the first and at most two more, never thousands.
    QVERIFY2(accepted <= 4, qPrintable(QString::number(accepted)));
    // Reported at once, then held back for the report interval.
    QCOMPARE(dropReports.load(), 1);
}

void tst_StreamReaders::stopWithinLatency_data()
{
    QTest::addColumn<QString>("situation");

    QTest::newRow("connected, device silent") << "silent";
    QTest::newRow("connected, device streaming") << "streaming";
    QTest::newRow("connection refused") << "refused";
    QTest::newRow("connection never answered") << "unanswered";
}

void tst_StreamReaders::stopWithinLatency()
{
    QFETCH(QString, situation);

    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    QHostAddress host = device.address();
    quint16 port = device.port();
    QTcpServer closed;
    // Listening and then closing takes a free port, so connecting to it is refused.
    if (situation == "refused") {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
        closed.close();
    } else if (situation == "unanswered") {
        host = QHostAddress("192.0.2.1"); // TEST-NET-1: never routed
    }

    StreamReaderThread runner(new QcmTcpStreamReader(host, port, SpectrumFrameExtractor(1)));
    runner.start();
    if (situation == "silent" || situation == "streaming")
        QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);
    if (situation == "streaming")
        device.sendInPieces(frameBytes(1, 1).repeated(20), {4096}, 1);
    QTest::qWait(300); // let the loop settle into its waits

    QElapsedTimer clock;
    clock.start();
    QVERIFY2(runner.stop(), "the thread had to be terminated");
    // stop() returning true means within 2500 ms; the bound here only
    // catches a stop that hangs on something else.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // After stop() the runner no longer hands out its reader.
    QCOMPARE(runner.state(), StreamReaderThread::Stopped);
    QCOMPARE(runner.reader(), nullptr);
}

// A reader thread held where neither the abort nor the termination reaches
// it (a receiver in its thread that blocks with cancellation off) makes
// stop() give up: the owner goes on, and the thread deletes itself once it
// ends instead of being destroyed while it runs, which aborts the program.
void tst_StreamReaders::threadThatOutlivesTermination()
{
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // held marks that the reader thread has entered the blocking slot; release lets it leave.
    std::atomic<bool> held{false};
    QSemaphore release;
    QPointer<QThread> thread;
    {
        StreamReaderThread runner(
                new QcmTcpStreamReader(device.address(), device.port(), LineExtractor()));
        // The runner's worker thread is found as its child. QPointer turns null once that thread
        // object is deleted.
        thread = runner.findChild<QThread *>();
        QVERIFY(thread);
        // With DirectConnection the slot runs inside the reader's thread and blocks it there.
        connect(
                runner.reader(), &QcmTcpStreamReader::newData, runner.reader(),
                [&] {
                    // Only the first chunk blocks; any later chunk passes straight through.
                    if (held.exchange(true))
                        return;
                    int previous = 0;
                    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
                    release.acquire();
                    pthread_setcancelstate(previous, nullptr);
                },
                Qt::DirectConnection);
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);
        device.sendInPieces("line\r\n", {6}, 1);
        QTRY_VERIFY_WITH_TIMEOUT(held, waitMs);
        // stop() reports failure because the thread could be neither aborted nor terminated.
        QVERIFY(!runner.stop());
        QCOMPARE(runner.reader(), nullptr);
        QVERIFY(thread);
        // Detached from the runner, so destroying the runner does not destroy the running thread.
        QCOMPARE(thread->parent(), nullptr);
    } // the owner is destroyed with its thread still running
    // The owner is gone, yet the thread object still exists and runs.
    QVERIFY(thread && thread->isRunning());
    release.release();
    // Once released, the thread ends and deletes itself, which nulls the QPointer.
    QTRY_VERIFY_WITH_TIMEOUT(!thread, waitMs);
}

void tst_StreamReaders::stopIsSafeTwiceAndBeforeStart()
{
    {
        // Never started: both stop() calls must succeed without any thread to end.
        StreamReaderThread never(
                new QcmTcpStreamReader(QHostAddress::LocalHost, 1, LineExtractor()));
        QVERIFY(never.stop());
        QVERIFY(never.stop());
    }
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    StreamReaderThread runner(
            new QcmTcpStreamReader(device.address(), device.port(), LineExtractor()));
    Chunks chunks(runner.reader());
    runner.start();
    QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);
    QVERIFY(runner.stop());
    QVERIFY(runner.stop());
    // finished arrives once, even though stop() was called twice.
    QTRY_COMPARE_WITH_TIMEOUT(chunks.finished, 1, waitMs);
    runner.start(); // a reader runs once
    QCOMPARE(runner.state(), StreamReaderThread::Stopped);
}

void tst_StreamReaders::finishLaterDoesNotWait_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("never started") << "idle";
    QTest::newRow("thread ends first") << "ends";
    QTest::newRow("owner goes first") << "owner";
}

// finishLater() returns with the loop asked to end; the runner deletes itself
// once its thread has ended, or its owner's deletion joins the thread.
void tst_StreamReaders::finishLaterDoesNotWait()
{
    QFETCH(QString, situation);
    FakeInterrogator device(FakeInterrogator::Tcp);
    QVERIFY(device.listen());
    // The owner is the runner's parent, so resetting it deletes the runner.
    auto owner = std::make_unique<QObject>();
    // QPointer shows when the runner has deleted itself.
    QPointer<StreamReaderThread> runner = new StreamReaderThread(
            new QcmTcpStreamReader(device.address(), device.port(), LineExtractor()), owner.get());
    Chunks chunks(runner->reader());
    if (situation != QLatin1String("idle")) {
        runner->start();
        QTRY_COMPARE_WITH_TIMEOUT(device.connectionCount(), 1, waitMs);
    }
    runner->finishLater();
    QVERIFY(runner);
    // finishLater() gives up the reader at once, before the thread has ended.
    QCOMPARE(runner->reader(), nullptr);
    if (situation == QLatin1String("owner")) {
        // Deleting the owner deletes the runner synchronously, which joins its thread, so the
        // pointer is null right after.
        owner.reset();
        QVERIFY(!runner);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!runner, waitMs);
    // A reader that never started never emits finished.
    QCOMPARE(chunks.finished, situation == QLatin1String("idle") ? 0 : 1);
}

void tst_StreamReaders::datagramsAreWhole()
{
    QUdpSocket probe;
    // Binding to port 0 takes a free port, which the reader then binds once the probe is closed.
    QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = probe.localPort();
    probe.close();

    QcmUdpStreamReader reader(port,
                              QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint,
                              LineExtractor());
    QSignalSpy chunks(&reader, &QcmUdpStreamReader::newData);
    QCOMPARE(reader.latencyTime(), 100);

    // Each datagram must come out as one unchanged chunk even with LineExtractor given. The first
    // has two line ends and the last has none.
    const QList<QByteArray> datagrams{QByteArray("a\r\nb\r\n"), QByteArray(1, 'x'),
                                      QByteArray(60000, 'y'), QByteArray("no line end")};
    QUdpSocket sender;
    for (const QByteArray &datagram : datagrams)
        QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, port),
                 qint64(datagram.size()));
    QTRY_COMPARE_WITH_TIMEOUT(chunks.count(), datagrams.size(), waitMs);
    for (int i = 0; i < datagrams.size(); ++i)
        QCOMPARE(chunks.at(i).at(0).toByteArray(), datagrams[i]);
}

void tst_StreamReaders::failedBindLeavesReaderSilent()
{
    QUdpSocket holder;
    // Bound without address reuse: the reader cannot share the port.
    QVERIFY(holder.bind(QHostAddress::Any, 0, QAbstractSocket::DontShareAddress));
    // The reader logs this critical message when its bind fails.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unable to bind address and port"));
    QcmUdpStreamReader reader(holder.localPort(), QAbstractSocket::DefaultForPlatform,
                              LineExtractor());
    QSignalSpy chunks(&reader, &QcmUdpStreamReader::newData);
    QUdpSocket sender;
    sender.writeDatagram("lost", QHostAddress::LocalHost, holder.localPort());
    // The holder receives the datagram, which proves it was delivered to the port the reader could
    // not take.
    QTRY_VERIFY_WITH_TIMEOUT(holder.hasPendingDatagrams(), waitMs);
    QCOMPARE(chunks.count(), 0);
}

void tst_StreamReaders::receiveBuffer_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected"); // what is asked of the system
    QTest::newRow("128 kB") << (128 << 10) << (128 << 10);
    // A request below the floor is raised to minReceiveBufferBytes.
    QTest::newRow("below the floor") << 1024 << QcmUdpStreamReader::minReceiveBufferBytes;
    // A request of twice the maximum is cut to maxReceiveBufferBytes.
    QTest::newRow("past the bound") << 2 * QcmUdpStreamReader::maxReceiveBufferBytes
                                    << QcmUdpStreamReader::maxReceiveBufferBytes;
}

// The size asked for is bounded; the system grants it up to its own limit,
// and says so in the log when it grants less.
void tst_StreamReaders::receiveBuffer()
{
    QFETCH(int, asked);
    QFETCH(int, expected);
    // Reads the Linux limit on socket receive buffers.
    QFile limitFile(QStringLiteral("/proc/sys/net/core/rmem_max"));
    QVERIFY(limitFile.open(QIODevice::ReadOnly));
    const qint64 systemLimit = limitFile.readAll().trimmed().toLongLong();
    // Expects the warning only when the system grants less than was asked. For example, with a
    // limit of 100000, asking 131072 logs "128 kB" and grants 100000.
    if (expected > systemLimit)
        QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("of the %1 kB asked for").arg(expected / 1024)));
    // Port 0; the last argument is the requested receive buffer size.
    QcmUdpStreamReader reader(0, QAbstractSocket::DefaultForPlatform, LineExtractor(), nullptr,
                              asked);
    QCOMPARE(qint64(reader.grantedReceiveBufferBytes()), qMin(qint64(expected), systemLimit));
}

QTEST_GUILESS_MAIN(tst_StreamReaders)
#include "tst_streamreaders.moc"
