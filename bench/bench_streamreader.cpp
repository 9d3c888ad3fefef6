// Spectrum stream over loopback: a sender at full speed pushes 4-channel
// frames (8 + 4 x 160008 bytes) in 64 KiB writes. Measured: frames per second
// delivered to a slot in the owner's thread by the stream reader, and the
// same bytes read raw from a socket and thrown away (what socat to /dev/null
// does), in one run.
#include "device/qcmtcpstreamreader.h"
#include "device/spectrumframeextractor.h"
#include "device/streamreaderthread.h"

#include "app/heaptuning.h"
#include "bench/loopbacklistener.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Four channels per frame and 400 frames per iteration. Each send is capped at 64 KiB.
constexpr int channelCount = 4;
constexpr int frameCount = 400;
constexpr int writeSize = 64 * 1024;

QByteArray makeFrame()
{
    // The frame is the marker for the channel count, one zero byte, then channelCount ×
    // valuesPerChannel doubles of 8 bytes each.
    QByteArray frame = SpectrumFrameExtractor::markerFor(channelCount);
    frame.append('\0');
    const int values = channelCount * SpectrumFrameExtractor::valuesPerChannel;
    frame.reserve(frame.size() + values * 8);
    for (int i = 0; i < values; ++i) {
        // i % 97 makes the values cycle from −40.0 up to −30.4 in steps of 0.1.
        const double power = -40.0 + (i % 97) * 0.1;
        quint64 bits;
        std::memcpy(&bits, &power, sizeof bits);
        // Writes the double's bit pattern most significant byte first, since b counts down from 7.
        for (int b = 7; b >= 0; --b)
            frame.append(char((bits >> (b * 8)) & 0xff));
    }
    return frame;
}

// Listens on an ephemeral loopback port; once a client connects, writes
// `frames` frames in 64 KiB pieces as fast as the socket takes them.
class Sender
{
public:
    // The listening socket, and with it port, is set before the worker starts. A caller can
    // therefore connect as soon as the constructor returns; the worker blocks in accept until it
    // does.
    explicit Sender(const QByteArray &frame)
        : frame(frame)
    {
        listener = listenOnLoopback(port);
        worker = std::thread([this] { run(); });
    }
    // join waits for run() to end. That happens when a send fails or the client closes its end
    // after the drain, so the destructor returns only once the client has disconnected.
    ~Sender()
    {
        worker.join();
        ::close(listener);
    }

    quint16 port = 0;

private:
    void run()
    {
        const int client = ::accept(listener, nullptr, nullptr);
        for (int f = 0; f < frameCount; ++f) {
            for (int offset = 0; offset < frame.size();) {
                // For a frame of 640040 bytes this gives nine sends of 65536 bytes and one of
                // 50216.
                const int size = std::min(writeSize, int(frame.size()) - offset);
                // With MSG_NOSIGNAL, a closed client shows up as a failed send instead of SIGPIPE
                // ending the process.
                const ssize_t sent = ::send(client, frame.constData() + offset, size, MSG_NOSIGNAL);
                if (sent <= 0) {
                    ::close(client);
                    return;
                }
                // A partial send moves the offset on by what the socket took. The rest goes in the
                // next send.
                offset += int(sent);
            }
        }
        ::shutdown(client, SHUT_WR);
        // After the write side is shut, the worker reads and discards until the client closes,
        // then closes its own end.
        char drain[256];
        while (::recv(client, drain, sizeof drain, 0) > 0) { }
        ::close(client);
    }

    QByteArray frame;
    int listener = -1;
    std::thread worker;
};

long maxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB and is the peak over the whole process. The difference
    // therefore grows only if this benchmark raises that peak.
    return usage.ru_maxrss;
}

void BM_StreamReaderFrames(benchmark::State &state)
{
    const QByteArray frame = makeFrame();
    const long rssBefore = maxRssKiB();
    for (auto _ : state) {
        // A new sender, connection and reader thread each iteration, so connecting is part of the
        // measured time.
        Sender sender(frame);
        StreamReaderThread readerThread(new QcmTcpStreamReader(
                QHostAddress::LocalHost, sender.port, SpectrumFrameExtractor(channelCount)));
        int received = 0;
        QEventLoop loop;
        QObject::connect(readerThread.reader(), &QcmTcpStreamReader::newData, &loop,
                         [&](const QByteArray &chunk) {
                             benchmark::DoNotOptimize(chunk.constData());
                             // The loop is stopped on the 400th frame.
                             if (++received == frameCount)
                                 loop.quit();
                         });
        // A bound, so that lost frames end the iteration instead of hanging it.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        readerThread.start();
        loop.exec();
        readerThread.stop();
        if (received != frameCount)
            state.SkipWithError("frames lost");
    }
    // Every iteration moves frameCount full frames, so bytes and frames per second come from the
    // iteration count.
    state.SetBytesProcessed(state.iterations() * frameCount * frame.size());
    state.counters["frames/s"] = benchmark::Counter(double(frameCount) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
    state.counters["peak_rss_growth_MiB"] = double(maxRssKiB() - rssBefore) / 1024.0;
}
BENCHMARK(BM_StreamReaderFrames)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawLoopback(benchmark::State &state)
{
    const QByteArray frame = makeFrame();
    for (auto _ : state) {
        Sender sender(frame);
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(sender.port);
        ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Static, so the 64 KiB buffer is not on the stack. Its contents are never read.
        static char sink[writeSize];
        qint64 total = 0;
        // recv returns 0 once the sender has sent everything and shut its write side, which ends
        // the loop.
        for (ssize_t got; (got = ::recv(socket, sink, sizeof sink, 0)) > 0;)
            total += got;
        ::close(socket);
        // Anything other than exactly 400 frames' worth of bytes marks the run as failed.
        if (total != qint64(frameCount) * frame.size())
            state.SkipWithError("bytes lost");
    }
    state.SetBytesProcessed(state.iterations() * frameCount * frame.size());
    state.counters["frames/s"] = benchmark::Counter(double(frameCount) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawLoopback)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    tuneHeapForSpectra(); // as the program does
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
