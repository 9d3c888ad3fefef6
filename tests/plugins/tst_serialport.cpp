/*
 * Tests the POSIX port layer SerialBridgeImplPosix on a socat pseudo-terminal pair from PtyPair.
 * init starts the pair for each test, and cleanup drops it after closing whichever ends were
 * opened. Most tests open only the device end and read back what the terminal driver holds through
 * stty; tests that need traffic open both ends with openBothEnds and write from the peer.
 * LineSettings is checked on its own record, and deadlineRead and gatherRead run on real lines,
 * including one whose socat has gone. The last test runs the port against a SwitchEmulator instead
 * of a plain pty.
 */
#include "plugins/serialbridge/deadlineread.h"
#include "plugins/serialbridge/linesettings.h"
#include "plugins/serialbridge/serialbridgeimplposix.h"
#include "tests/peers/ptypair.h"
#include "tests/peers/switchemulator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <termios.h>
#include <unistd.h>

// The POSIX port layer on socat pseudo-terminals: opening, line settings as the
// terminal driver reports them, and reads and writes that end in bounded time.
class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedOpens_data();
    void refusedOpens();
    void secondOpenRefusedUntilClose();
    void neverHandsOutStandardDescriptors();
    void openMakesCookedLineRaw();
    void closedAndBasePorts();

    void rates_data();
    void rates();
    void sttyShowsSettings_data();
    void sttyShowsSettings();
    void composedFrame_data();
    void composedFrame();

    void readTimeouts_data();
    void readTimeouts();
    void readEndsAfterBurst();
    void deadlineRead_data();
    void deadlineRead();
    void lostLine_data();
    void lostLine();
    void stalledWritesReturn_data();
    void stalledWritesReturn();
    void i2cPassThroughOnEmulator();

private:
    using Options = QHash<QString, QVariant>;
    // `stty -F <device end> -a`, as the terminal driver reports the line.
    QString stty(const QStringList &arguments = {QStringLiteral("-a")});

    // Opens both ends of the line through the port layer; cleanup() closes them.
    bool openBothEnds();

    std::unique_ptr<PtyPair> pty;
    SerialBridgeImplPosix port;
    SerialBridgeImplPosix peerPort;
    DevDes_t dev = 0;
    DevDes_t peer = 0;
};

void TestSerialPort::init()
{
    pty = std::make_unique<PtyPair>();
    QVERIFY2(pty->start(), qPrintable(pty->errorString()));
}

void TestSerialPort::cleanup()
{
    // Zero means not open, so only opened ends are closed; the pty goes last.
    if (peer != 0)
        peerPort.close(peer);
    if (dev != 0)
        port.close(dev);
    peer = dev = 0;
    pty.reset();
}

bool TestSerialPort::openBothEnds()
{
    // Both opens are tried even if the first fails, and cleanup closes whichever succeeded.
    dev = port.open(pty->devicePort(), 3);
    peer = peerPort.open(pty->peerPort(), 3);
    return dev != 0 && peer != 0;
}

QString TestSerialPort::stty(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("stty"),
                  QStringList{QStringLiteral("-F"), pty->devicePort()} + arguments);
    if (!process.waitForFinished(5000))
        return QString();
    // Standard error is kept and nothing is trimmed, so a refused setting shows its message and a
    // successful "stty sane" returns an empty string.
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

void TestSerialPort::refusedOpens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("regularFile");
    // No device by that name exists on this system.
    QTest::newRow("no such port") << "COM1" << 3 << false;
    QTest::newRow("no such path") << "/nonexistent/ttyS0" << 3 << false;
    QTest::newRow("regular file") << QString() << 3 << true;
    // A real pty opened with mode 0 is refused as well; no error text is required in that case.
    QTest::newRow("no mode bit") << QString() << 0 << false;
}

void TestSerialPort::refusedOpens()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(bool, regularFile);
    QTemporaryFile file;
    if (regularFile) {
        QVERIFY(file.open());
        // The regular file exists and can be opened by the system, yet the port layer refuses it.
        name = file.fileName();
    } else if (name.isEmpty()) {
        name = pty->devicePort();
    }
    QCOMPARE(port.open(name, mode), DevDes_t(0));
    if (mode != 0)
        QVERIFY(!port.getLastError().isEmpty());
}

void TestSerialPort::secondOpenRefusedUntilClose()
{
    const DevDes_t first = port.open(pty->devicePort(), 3);
    QVERIFY(first != 0);
    SerialBridgeImplPosix other;
    // While the device end is open, another instance is refused, and so is a second open from the
    // same instance with mode 1.
    QCOMPARE(other.open(pty->devicePort(), 3), DevDes_t(0));
    QCOMPARE(port.open(pty->devicePort(), 1), DevDes_t(0));
    QVERIFY(port.close(first));
    // Once the first descriptor is closed, another instance can open the device.
    const DevDes_t again = other.open(pty->devicePort(), 3);
    QVERIFY(again != 0);
    QVERIFY(other.close(again));
}

void TestSerialPort::neverHandsOutStandardDescriptors()
{
    // With standard input closed, the next descriptor the system hands out is 0.
    const int savedStdin = dup(0);
    QVERIFY(savedStdin >= 0);
    ::close(0);
    // With stdin closed, a plain open would get descriptor 0; the port layer must hand out 3 or
    // above.
    const DevDes_t line = port.open(pty->devicePort(), 3);
    // stdin is restored before the check, so a failing QVERIFY cannot leave the process without
    // it.
    dup2(savedStdin, 0);
    ::close(savedStdin);
    QVERIFY(line >= 3);
    QVERIFY(port.close(line));
}

void TestSerialPort::openMakesCookedLineRaw()
{
    // "sane" puts the line back into cooked mode and prints nothing on success.
    QVERIFY(stty({QStringLiteral("sane")}).isEmpty());
    QVERIFY(stty().contains(QLatin1String(" icanon ")));
    const DevDes_t line = port.open(pty->devicePort(), 3);
    QVERIFY(line != 0);
    QVERIFY(port.close(line));
    // The settings stay with the line after the close.
    const QStringList flags = stty().split(QRegularExpression(QStringLiteral("\\s+")));
    // Each raw-mode flag must appear negated in stty's list after the port has been opened and
    // closed.
    for (const char *raw : {"-icanon", "-echo", "-icrnl", "-inlcr", "-igncr", "-opost", "-isig"})
        QVERIFY2(flags.contains(QLatin1String(raw)), raw);
}

void TestSerialPort::closedAndBasePorts()
{
    // Descriptor 0 is treated as not open: close, flush and setCOMOptions fail, read and write
    // return 0, while getCOMOptions(0) still returns true.
    QVERIFY(!port.close(0));
    QVERIFY(!port.flush(0));
    Options options{{QStringLiteral("baudrate"), 9600}};
    QVERIFY(!port.setCOMOptions(0, &options));
    QVERIFY(port.getCOMOptions(0, &options));
    char byte = 0;
    QCOMPARE(port.read(0, &byte, 1, 10), 0);
    QCOMPARE(port.write(0, &byte, 1), 0);

    // A descriptor that was closed fails and leaves the system's text.
    const DevDes_t line = port.open(pty->devicePort(), 3);
    QVERIFY(port.close(line));
    // flush on a descriptor that was closed fails and leaves the system's error text.
    QVERIFY(!port.flush(line));
    QVERIFY(!port.getLastError().isEmpty());

    SerialBridgeImpl base;
    // The base class opens nothing and reports its fixed text; its close(0) returns true, unlike
    // the POSIX one.
    QCOMPARE(base.open(pty->devicePort(), 3), DevDes_t(0));
    QVERIFY(base.close(0));
    QCOMPARE(base.getLastError(), QStringLiteral("This method isn't implemented in this class"));
}

void TestSerialPort::rates_data()
{
    QTest::addColumn<QVariant>("rate");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("sttySpeed"); // empty: stty cannot name it
    QTest::newRow("110") << QVariant(110) << true << "speed 110 baud";
    QTest::newRow("9600") << QVariant(9600) << true << "speed 9600 baud";
    QTest::newRow("19200 as text")
            << QVariant(QStringLiteral("19200")) << true << "speed 19200 baud";
    QTest::newRow("115200") << QVariant(115200) << true << "speed 115200 baud";
    // 14400 and 128000 are accepted but stty cannot name them, so only the read-back rate is
    // checked; 56000, 230400, 921600 and non-numeric text are refused. As "19200 as text" shows, a
    // rate may also come as a string.
    QTest::newRow("14400") << QVariant(14400) << true << QString();
    QTest::newRow("128000") << QVariant(128000) << true << QString();
    QTest::newRow("56000") << QVariant(56000) << false << QString();
    QTest::newRow("230400") << QVariant(230400) << false << QString();
    QTest::newRow("921600") << QVariant(921600) << false << QString();
    QTest::newRow("not a number") << QVariant(QStringLiteral("fast")) << false << QString();
}

void TestSerialPort::rates()
{
    QFETCH(QVariant, rate);
    QFETCH(bool, accepted);
    QFETCH(QString, sttySpeed);
    const DevDes_t line = port.open(pty->devicePort(), 3);
    QVERIFY(line != 0);
    // 57600 is set first so that a refused rate can be seen to leave it in place.
    Options options{{QStringLiteral("baudrate"), 57600}};
    QVERIFY(port.setCOMOptions(line, &options));
    options.insert(QStringLiteral("baudrate"), rate);
    QCOMPARE(port.setCOMOptions(line, &options), accepted);
    Options read;
    QVERIFY(port.getCOMOptions(line, &read));
    // getCOMOptions reports the new rate when it was accepted and 57600 otherwise.
    QCOMPARE(read.value(QStringLiteral("baudrate")).toInt(), accepted ? rate.toInt() : 57600);
    QVERIFY(port.close(line));
    if (!sttySpeed.isEmpty())
        QVERIFY2(stty().startsWith(sttySpeed), qPrintable(stty()));
}

void TestSerialPort::sttyShowsSettings_data()
{
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("handshake");
    QTest::addColumn<QStringList>("flags");
    // Stop bits 2 give cstopb, and 0, 1 or 3 give -cstopb. Parity 1 gives parodd, 2 gives -parodd.
    // Handshake bit 1 turns on ixon and ixoff, bit 2 turns on crtscts, and 3 turns on both.
    QTest::newRow("plain") << 1 << 0 << 0
                           << QStringList{"-cstopb", "-parodd", "-crtscts", "-ixon", "-ixoff"};
    QTest::newRow("two stop bits, odd") << 2 << 1 << 0 << QStringList{"cstopb", "parodd"};
    QTest::newRow("even") << 0 << 2 << 0 << QStringList{"-cstopb", "-parodd"};
    QTest::newRow("xon/xoff") << 1 << 0 << 1 << QStringList{"ixon", "ixoff", "-crtscts"};
    QTest::newRow("hardware") << 1 << 0 << 2 << QStringList{"crtscts", "-ixon", "-ixoff"};
    QTest::newRow("both") << 3 << 3 << 3 << QStringList{"crtscts", "ixon", "ixoff", "-cstopb"};
}

void TestSerialPort::sttyShowsSettings()
{
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(int, handshake);
    QFETCH(QStringList, flags);
    const DevDes_t line = port.open(pty->devicePort(), 3);
    QVERIFY(line != 0);
    Options options{{QStringLiteral("baudrate"), 38400},
                    {QStringLiteral("stopbits"), stopBits},
                    {QStringLiteral("parity"), parity},
                    {QStringLiteral("handshake"), handshake}};
    QVERIFY(port.setCOMOptions(line, &options));
    // stty reads the line after the close, since the settings stay with it.
    QVERIFY(port.close(line));
    const QString shown = stty();
    QVERIFY2(shown.startsWith(QLatin1String("speed 38400 baud")), qPrintable(shown));
    const QStringList words = shown.split(QRegularExpression(QStringLiteral("\\s+")));
    for (const QString &flag : flags)
        QVERIFY2(words.contains(flag), qPrintable(flag + QLatin1String(" in ") + shown));
    if (handshake & 1) {
        // With software handshake, the start and stop characters are ^Q and ^S.
        QVERIFY2(shown.contains(QLatin1String("start = ^Q; stop = ^S;")), qPrintable(shown));
    }
}

void TestSerialPort::composedFrame_data()
{
    // The pty driver forces 8 data bits without parity, so the frame is checked
    // on the record that goes to the driver.
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<uint>("size");
    QTest::addColumn<uint>("parityFlags");
    QTest::newRow("5 none") << 5 << 0 << uint(CS5) << 0u;
    QTest::newRow("6 odd") << 6 << 1 << uint(CS6) << uint(PARENB | PARODD);
    QTest::newRow("7 even") << 7 << 2 << uint(CS7) << uint(PARENB);
    QTest::newRow("8 none") << 8 << 0 << uint(CS8) << 0u;
    // Data bits of 4 or 9 become 8, and parity 3 gives no parity bits.
    QTest::newRow("4 gives 8, parity 3 none") << 4 << 3 << uint(CS8) << 0u;
    QTest::newRow("9 gives 8") << 9 << 1 << uint(CS8) << uint(PARENB | PARODD);
}

void TestSerialPort::composedFrame()
{
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(uint, size);
    QFETCH(uint, parityFlags);
    LineSettings line;
    // The record starts with every parity bit and input parity checking set, so the checks show
    // what applyOptions clears.
    line.cflag = CS8 | PARENB | PARODD | CMSPAR;
    line.iflag = INPCK;
    const Options options{{QStringLiteral("baudrate"), 9600},
                          {QStringLiteral("databits"), dataBits},
                          {QStringLiteral("parity"), parity}};
    QVERIFY(line.applyOptions(options));
    QCOMPARE(line.cflag & CSIZE, size);
    QCOMPARE(line.cflag & (PARENB | PARODD | CMSPAR), parityFlags);
    // INPCK is cleared in every case, even with parity on.
    QCOMPARE(line.iflag & INPCK, 0u);
    Options back;
    line.storeOptions(&back);
    // storeOptions reads the record back: data bits outside 5 to 8 come back as 8, and parity
    // other than 1 or 2 comes back as 0.
    QCOMPARE(back.value(QStringLiteral("databits")).toInt(),
             dataBits >= 5 && dataBits <= 8 ? dataBits : 8);
    QCOMPARE(back.value(QStringLiteral("parity")).toInt(), parity == 1 || parity == 2 ? parity : 0);
}

void TestSerialPort::readTimeouts_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    // A time-out of 0 still waits about 1 ms, as the row name says, and returns 0 when nothing was
    // sent.
    QTest::newRow("0 waits 1 ms") << 0 << 0 << 100;
    QTest::newRow("1") << 1 << 0 << 100;
    // 250 ms with nothing to read must last at least 240 ms; the 10 ms below leave room for timer
    // grain.
    QTest::newRow("250") << 250 << 240 << 1000;
}

void TestSerialPort::readTimeouts()
{
    QFETCH(int, timeout);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    const DevDes_t line = port.open(pty->devicePort(), 3);
    QVERIFY(line != 0);
    char buffer[16];
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(port.read(line, buffer, sizeof buffer, timeout), 0);
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= atLeastMs && elapsed < belowMs, qPrintable(QString::number(elapsed)));
    QVERIFY(port.close(line));
}

void TestSerialPort::readEndsAfterBurst()
{
    QVERIFY(openBothEnds());
    char burst[] = "0123456789";
    QCOMPARE(peerPort.write(peer, burst, 10), 10);
    char buffer[100];
    QElapsedTimer clock;
    clock.start();
    // 100 bytes are asked with 3 s allowed; the read returns the 10 bytes of the burst well before
    // the time-out, once no more arrive.
    QCOMPARE(port.read(dev, buffer, sizeof buffer, 3000), 10);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(QByteArray(buffer, 10), QByteArray(burst));
}

void TestSerialPort::deadlineRead_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QByteArray>("expected");
    // The peer sends "abc", pauses beyond the port's 10 ms gap, then sends "def".
    QTest::newRow("count across the pause") << qint64(5) << QByteArray("abcde");
    // Ten are asked and six sent, so the read runs to its 300 ms deadline and returns all six.
    QTest::newRow("count larger than sent") << qint64(10) << QByteArray("abcdef");
    QTest::newRow("everything in time") << qint64(-1) << QByteArray("abcdef");
    // A count of 0 asks for nothing and gets nothing.
    QTest::newRow("nothing asked") << qint64(0) << QByteArray();
}

void TestSerialPort::deadlineRead()
{
    QFETCH(qint64, count);
    QFETCH(QByteArray, expected);
    QVERIFY(openBothEnds());
    char first[] = "abc";
    char second[] = "def";
    QCOMPARE(peerPort.write(peer, first, 3), 3);
    bool secondSent = false;
    QTimer::singleShot(50, [&] {
        peerPort.write(peer, second, 3);
        secondSent = true;
    });
    // The read waits without an event loop, so the second part has to be on
    // its way before it starts (a fixed wait can end just before the timer).
    QTRY_VERIFY(secondSent);
    // The :: selects the free function; inside this class, the member named deadlineRead would
    // hide it.
    QCOMPARE(::deadlineRead(port, dev, count, 300), expected);
}

void TestSerialPort::lostLine_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("single");
    QTest::newRow("counted") << qint64(10) << false;
    QTest::newRow("open-ended") << qint64(-1) << false;
    QTest::newRow("bytes waiting") << qint64(-1) << true;
}

// With socat gone both ends are hung up: a port read answers the loss at once,
// and the read loop ends with it instead of reading again until its time-out.
void TestSerialPort::lostLine()
{
    QFETCH(qint64, count);
    QFETCH(bool, single);
    // Far beyond what the reads may take: only the loss ends them in time.
    constexpr int timeoutMs = 30000;
    QVERIFY(openBothEnds());
    // Dropping the PtyPair ends socat and hangs up both ends, while the descriptors stay open.
    pty.reset();
    GatherOutcome outcome;
    // Every case comes back empty, with lost set and timedOut clear, long before the 30 s
    // time-out.
    QCOMPARE(gatherRead(port, dev, count, timeoutMs, single, &outcome), QByteArray());
    QVERIFY(outcome.lost);
    QVERIFY(!outcome.timedOut);
    char byte = 0;
    // A later read reports lineLost at once, with EIO's system text as the error.
    QCOMPARE(port.read(dev, &byte, 1, timeoutMs), SerialBridgeImpl::lineLost);
    QCOMPARE(port.getLastError(), QString::fromLocal8Bit(std::strerror(EIO)));
}

void TestSerialPort::stalledWritesReturn_data()
{
    QTest::addColumn<bool>("xoff");
    QTest::newRow("peer never reads") << false;
    QTest::newRow("peer sent XOFF") << true;
}

void TestSerialPort::stalledWritesReturn()
{
    QFETCH(bool, xoff);
    QVERIFY(openBothEnds());
    Options options{{QStringLiteral("baudrate"), 115200},
                    {QStringLiteral("handshake"), xoff ? 1 : 0}};
    QVERIFY(port.setCOMOptions(dev, &options));
    if (xoff) {
        char stop = 0x13;
        QCOMPARE(peerPort.write(peer, &stop, 1), 1);
        char nothing;
        // The read is for its effect on the line; its result is ignored.
        port.read(dev, &nothing, 1, 50); // lets the line discipline act on it
    }
    // Chunks of 8 KiB: each write may take 1 s plus its line time (0.7 s here);
    // the pseudo-terminal's buffers fill after some of them.
    QByteArray chunk(8192, 'x');
    int written = 0;
    int calls = 0;
    int last = chunk.size();
    // Stops at the first short write or after 64 chunks (512 KiB); the check below fails if every
    // chunk went through whole.
    while (last == chunk.size() && calls < 64) {
        last = port.write(dev, chunk.data(), chunk.size());
        written += last;
        ++calls;
    }
    QVERIFY2(last < chunk.size(), qPrintable(QString::number(written)));
    // After the peer's stop byte, not one byte of the first write goes out.
    if (xoff)
        QCOMPARE(written, 0);
    QElapsedTimer clock;
    clock.start();
    // flush must return within 5 s even with the line stalled.
    port.flush(dev);
    QVERIFY(clock.elapsed() < 5000);
}

void TestSerialPort::i2cPassThroughOnEmulator()
{
    // The classic controller also carries i2c transfers on its line.
    SwitchEmulator emulator(QStringLiteral("classic"));
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    const DevDes_t line = port.open(emulator.devicePort(), 3);
    QVERIFY(line != 0);
    char writeCommand[] = ":i2c:write 0x12ab\n";
    // sizeof counts the terminating NUL, hence the - 1 in each length.
    QCOMPARE(port.write(line, writeCommand, int(sizeof writeCommand) - 1),
             int(sizeof writeCommand) - 1);
    // The write command is answered with "1\n" within 1 s.
    QCOMPARE(::deadlineRead(port, line, 2, 1000), QByteArray("1\n"));
    char readCommand[] = ":i2c:read 3\n";
    QCOMPARE(port.write(line, readCommand, int(sizeof readCommand) - 1),
             int(sizeof readCommand) - 1);
    // The read of 3 answers with the nine bytes "0x12ab02\n".
    QCOMPARE(::deadlineRead(port, line, 9, 1000), QByteArray("0x12ab02\n"));
    QVERIFY(port.close(line));
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
