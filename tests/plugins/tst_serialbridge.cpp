/*
 * Runs the RS-232 bridge module against a socat pseudo-terminal pair started by PtyPair. The
 * module opens the device end, while the test talks on the peer end through its own
 * SerialBridgeImplPosix. makeModule joins the module's "io" channel to a PropagatorFeedbackDirect,
 * so io.read and io.write go through the module to the line; the module's state messages collect
 * in logs as "level text" and are taken with takeLogs. init starts a new pty and opens the peer
 * end for every test, and cleanup tears down module, channel, peer and pty in that order.
 * gatherRead is also tested alone against RecordingPort, and three tests drive the options window.
 */
#include "core/propagatordirect.h"
#include "plugins/serialbridge/deadlineread.h"
#include "plugins/serialbridge/serialbridge.h"
#include "plugins/serialbridge/serialbridgeimplposix.h"
#include "plugins/serialbridge/woptions.h"
#include "tests/peers/ptypair.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

// The RS-232 module serving its "io" channel on a socat pty, its port opening
// and closing, and its options window.
class TestSerialBridge : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ioRequests_data();
    void ioRequests();
    void closedPort_data();
    void closedPort();
    void readsInChunks();
    void rawDebug();
    void openAndClose();
    void openError();
    void refusedRateLeavesLine();
    void lineLostMidRead();

    void windowDefaults();
    void windowValuesWithoutItems();
    void windowCancel();

private:
    // A module on the pty's device end (not opened yet), "io" joined to `io`.
    void makeModule(const ModuleOptions &extra = {});
    QString stty(const QStringList &arguments);
    // Log lines of the module since the last call, as "level text".
    QStringList takeLogs() { return std::exchange(logs, {}); }

    std::unique_ptr<PtyPair> pty;
    SerialBridgeImplPosix peerPort;
    DevDes_t peer = 0;
    PropagatorFeedbackDirect io;
    std::unique_ptr<SerialBridge> module;
    QStringList logs;
};

namespace {

// Hands out `size` bytes at once per read and records every size asked for.
class RecordingPort : public SerialBridgeImpl
{
public:
    // Never waits: the descriptor and time-out are ignored. Each call hands out up to `size` bytes
    // of 'x' from `available`, and once that is spent it returns 0.
    int read(DevDes_t, char *buffer, int size, int) override
    {
        const int n = int(std::min<qint64>(size, available));
        std::fill(buffer, buffer + n, 'x');
        available -= n;
        // Records the size asked even when nothing is left, so the list shows every call
        // gatherRead made.
        asked.append(size);
        return n;
    }

    qint64 available = 0;
    QList<int> asked;
};

} // namespace

void TestSerialBridge::init()
{
    pty = std::make_unique<PtyPair>();
    // A failed start fails the test before it runs, with the pair's error text as the message.
    QVERIFY2(pty->start(), qPrintable(pty->errorString()));
    // A zero descriptor means the open failed; cleanup closes only a nonzero one.
    peer = peerPort.open(pty->peerPort(), 3);
    QVERIFY(peer != 0);
}

void TestSerialBridge::cleanup()
{
    // The module goes first, while its line still exists; its "was close" message is dropped when
    // logs is cleared below.
    module.reset();
    io.disconnect();
    if (peer != 0)
        peerPort.close(peer);
    peer = 0;
    pty.reset();
    logs.clear();
}

void TestSerialBridge::makeModule(const ModuleOptions &extra)
{
    // A fresh module per call; setup() runs before any option is changed.
    module = std::make_unique<SerialBridge>(0);
    module->setup();
    module->withOptions([&](ModuleOptions &table) {
        // devname goes in before the extras, so an extra devname such as "COM1" replaces the pty's
        // device.
        table.insert(QStringLiteral("devname"), pty->devicePort());
        for (auto it = extra.begin(); it != extra.end(); ++it)
            table.insert(it.key(), it.value());
    });
    // A failing QVERIFY here returns only from makeModule; the test is already marked failed, but
    // the calling test function runs on.
    QVERIFY(module->setPropagator(QStringLiteral("io"), &io, true));
    // Connected after setup(), so only messages from init onward are collected; the level is
    // written as its number, which is 5 in every expected line.
    connect(module.get(), &ZoMIFound::state, this, [this](const QString &text, Logger::Level l) {
        logs.append(QStringLiteral("%1 %2").arg(int(l)).arg(text));
    });
}

QString TestSerialBridge::stty(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("stty"),
                  QStringList{QStringLiteral("-F"), pty->devicePort()} + arguments);
    // An stty that hangs gives an empty string, which no comparison expects.
    if (!process.waitForFinished(5000))
        return QString();
    // Only standard output is kept, trimmed, so "speed" yields a bare rate such as "9600".
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

void TestSerialBridge::ioRequests_data()
{
    QTest::addColumn<ModuleOptions>("options");
    QTest::addColumn<QByteArray>("peerSends");
    QTest::addColumn<QString>("request"); // "read" or "write"
    QTest::addColumn<qint64>("count"); // read size
    QTest::addColumn<QByteArray>("payload"); // written bytes
    QTest::addColumn<QByteArray>("answer"); // read answer, or what the peer receives
    QTest::addColumn<qint64>("written");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    const ModuleOptions plain;
    const ModuleOptions verbose{{".verbose", true}};
    const ModuleOptions zeroTimeout{{"timeout", 0}};
    const ModuleOptions nonblocking{{".nonblocking", true}};
    const QStringList none;
    // An open-ended read logs -1 as the byte count it asked for.
    const QString timedOutAll = QStringLiteral("5 read timeout -1 bytes (0 read)");
    QTest::newRow("read all") << plain << QByteArray("abcd") << "read" << qint64(4) << QByteArray()
                              << QByteArray("abcd") << qint64(0) << none << 0 << 90;
    // A read of 0 answers at once with nothing and leaves the waiting bytes at the port.
    QTest::newRow("read zero, bytes waiting")
            << plain << QByteArray("xy") << "read" << qint64(0) << QByteArray() << QByteArray()
            << qint64(0) << none << 0 << 20;
    // Ten bytes are asked and four arrive; the read returns them after the time-out (100 ms by
    // default, as windowDefaults shows), and a partial read is logged only with .verbose.
    QTest::newRow("read short, quiet")
            << plain << QByteArray("abcd") << "read" << qint64(10) << QByteArray()
            << QByteArray("abcd") << qint64(0) << none << 100 << 250;
    QTest::newRow("read short, verbose")
            << verbose << QByteArray("abcd") << "read" << qint64(10) << QByteArray()
            << QByteArray("abcd") << qint64(0) << QStringList{"5 read timeout 10 bytes (4 read)"}
            << 100 << 250;
    // A read that gets nothing is logged even without .verbose.
    QTest::newRow("read nothing") << plain << QByteArray() << "read" << qint64(3) << QByteArray()
                                  << QByteArray() << qint64(0)
                                  << QStringList{"5 read timeout 3 bytes (0 read)"} << 100 << 250;
    // With no count, the read keeps collecting until the time-out ends, so it lasts about 100 ms
    // even though all five bytes were already there.
    QTest::newRow("read open-ended spends the time-out")
            << plain << QByteArray("hello") << "read" << qint64(-1) << QByteArray()
            << QByteArray("hello") << qint64(0) << none << 95 << 250;
    QTest::newRow("read open-ended, nothing")
            << plain << QByteArray() << "read" << qint64(-1) << QByteArray() << QByteArray()
            << qint64(0) << QStringList{timedOutAll} << 95 << 250;
    // A time-out of 0 with no count returns nothing at once, even with bytes waiting, and logs the
    // time-out.
    QTest::newRow("read open-ended, time-out 0")
            << zeroTimeout << QByteArray("late") << "read" << qint64(-1) << QByteArray()
            << QByteArray() << qint64(0) << QStringList{timedOutAll} << 0 << 20;
    // Nonblocking reads return what is waiting at once and log nothing, even when nothing is
    // there.
    QTest::newRow("nonblocking, waiting bytes")
            << nonblocking << QByteArray("now") << "read" << qint64(-1) << QByteArray()
            << QByteArray("now") << qint64(0) << none << 0 << 40;
    QTest::newRow("nonblocking, nothing")
            << nonblocking << QByteArray() << "read" << qint64(-1) << QByteArray() << QByteArray()
            << qint64(0) << none << 0 << 40;
    QTest::newRow("write") << plain << QByteArray() << "write" << qint64(0) << QByteArray("abc")
                           << QByteArray("abc") << qint64(3) << none << 0 << 1000;
    // An empty write is answered with -1, and nothing reaches the peer.
    QTest::newRow("empty write flushes")
            << plain << QByteArray() << "write" << qint64(0) << QByteArray() << QByteArray()
            << qint64(-1) << none << 0 << 1000;
}

// Each request gets one answer on "io", in time, with the messages it owes.
void TestSerialBridge::ioRequests()
{
    QFETCH(ModuleOptions, options);
    QFETCH(QByteArray, peerSends);
    QFETCH(QString, request);
    QFETCH(qint64, count);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, answer);
    QFETCH(qint64, written);
    QFETCH(QStringList, log);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    makeModule(options);
    QVERIFY(module->init());
    QVERIFY(module->isOpen());
    takeLogs();
    if (!peerSends.isEmpty()) {
        QCOMPARE(peerPort.write(peer, peerSends.data(), peerSends.size()), peerSends.size());
        QThread::msleep(30); // the bytes wait at the port before the request
    }
    // The clock starts after the peer's bytes and the pause, so it measures the request alone.
    QElapsedTimer clock;
    clock.start();
    if (request == QLatin1String("read")) {
        QCOMPARE(io.read(count), answer);
    } else {
        QCOMPARE(io.write(payload), written);
        // The peer reads exactly the expected length within 500 ms; a length of 0, as for the
        // flush, returns at once with nothing.
        QCOMPARE(deadlineRead(peerPort, peer, answer.size(), 500), answer);
    }
    const qint64 ms = clock.elapsed();
    // The measured time is printed if it falls outside the row's bounds.
    QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms)));
    QCOMPARE(takeLogs(), log);
}

void TestSerialBridge::closedPort_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("read") << true << QByteArray();
    QTest::newRow("write") << false << QByteArray("abc");
    QTest::newRow("flush") << false << QByteArray();
}

void TestSerialBridge::closedPort()
{
    QFETCH(bool, read);
    QFETCH(QByteArray, payload);

    // With autoconnect off, init succeeds but leaves the port closed.
    makeModule({{"autoconnect", false}});
    QVERIFY(module->init());
    QVERIFY(!module->isOpen());
    // Reads and writes on a closed port return nothing and log one error each; an empty write, the
    // flush, gets the send message too.
    if (read) {
        QCOMPARE(io.read(5), QByteArray());
        QCOMPARE(takeLogs(), QStringList{"5 error recv: device not open"});
    } else {
        QCOMPARE(io.write(payload), qint64(0));
        QCOMPARE(takeLogs(), QStringList{"5 error send: device not open"});
    }
}

// A large request goes to the port in chunks of 102400 bytes at most.
void TestSerialBridge::readsInChunks()
{
    RecordingPort port;
    port.available = 250000;
    GatherOutcome outcome;
    // 250000 bytes are asked at once: 102400 + 102400 + 45200, the last chunk only what is left.
    // The descriptor 1 is only passed through.
    QCOMPARE(gatherRead(port, 1, 250000, 1000, false, &outcome).size(), 250000);
    QCOMPARE(port.asked, (QList<int>{102400, 102400, 45200}));
    QVERIFY(!outcome.timedOut && !outcome.overflow);
}

void TestSerialBridge::rawDebug()
{
    makeModule({{".rawdebug", true}});
    QVERIFY(module->init());
    takeLogs();
    QCOMPARE(io.write(QByteArray::fromHex("01abff")), qint64(3));
    // Sent bytes are logged as one "Tx: 0x" hex line.
    QCOMPARE(takeLogs(), QStringList{"5 Tx: 0x01abff"});

    QByteArray bytes(150, '\0');
    // Bytes 0 to 149, so every byte differs and the split of the hex is visible.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    QCOMPARE(peerPort.write(peer, bytes.data(), bytes.size()), bytes.size());
    QCOMPARE(io.read(150), bytes);
    const QStringList lines = takeLogs();
    QCOMPARE(lines.size(), 1);
    // One log message covers the whole read: a header, then hex lines of at most 100 bytes each,
    // here 100 and 50, each ending with a newline.
    QCOMPARE(lines.at(0),
             "5 --- Rx: HEX  ---\n" + bytes.left(100).toHex() + "\n" + bytes.mid(100).toHex()
                     + "\n");
}

// At init, by "connect" and at destruction, with ".connected" following.
void TestSerialBridge::openAndClose()
{
    makeModule();
    const QString name = pty->devicePort();
    // Both actions exist before init; ".connected" only follows the port's state.
    QAction *connectAct = module->actions.value("connect");
    QAction *connected = module->actions.value(".connected");
    QVERIFY(connectAct && connected && !connected->isChecked());
    QVERIFY(module->init());
    QVERIFY(connectAct->isChecked() && connected->isChecked());
    QCOMPARE(takeLogs(), QStringList{"5 port " + name + " open success"});
    // Opening with no baudrate option leaves the line at 9600, as the driver reports it.
    QCOMPARE(stty({"speed"}), QStringLiteral("9600"));

    connectAct->setChecked(false);
    QVERIFY(!module->isOpen() && !connected->isChecked());
    QCOMPARE(takeLogs(), QStringList{"5 port " + name + " was close"});
    // A closed port answers reads with nothing; the error it logs is dropped by the next takeLogs.
    QCOMPARE(io.read(1), QByteArray());
    takeLogs();

    connectAct->setChecked(true);
    QVERIFY(module->isOpen() && connected->isChecked());
    QCOMPARE(takeLogs(), QStringList{"5 port " + name + " open success"});

    module.reset();
    // Destroying the module closes an open port and says so.
    QCOMPARE(takeLogs(), QStringList{"5 port " + name + " was close"});
}

void TestSerialBridge::openError()
{
    // No such device exists here, so init still succeeds but opens nothing.
    makeModule({{"devname", "COM1"}});
    QVERIFY(module->init());
    QVERIFY(!module->isOpen());
    // A failed open leaves both actions unchecked.
    QVERIFY(!module->actions.value("connect")->isChecked());
    QVERIFY(!module->actions.value(".connected")->isChecked());
    QCOMPARE(takeLogs(), QStringList{"5 port COM1 open error"});
}

// Rates past 115200 are offered by the window but refused by the port layer.
void TestSerialBridge::refusedRateLeavesLine()
{
    makeModule();
    QVERIFY(module->init());
    module->withOptions([](ModuleOptions &t) { t.insert("baudrate", QStringLiteral("19200")); });
    // applyOptions reaches the open line at once, as stty shows.
    module->applyOptions();
    QCOMPARE(stty({"speed"}), QStringLiteral("19200"));
    takeLogs();
    module->withOptions([](ModuleOptions &t) { t.insert("baudrate", QStringLiteral("921600")); });
    // The refused rate leaves 19200 on the line and produces no message.
    module->applyOptions();
    QCOMPARE(stty({"speed"}), QStringLiteral("19200"));
    QCOMPARE(takeLogs(), QStringList());
}

// The other end hangs up while a read waits for its answer: the read ends at
// once with the loss, the port is closed and "connect" unchecked, so that
// checking it again, once a line is back, opens the port anew.
void TestSerialBridge::lineLostMidRead()
{
    // Far beyond what the test waits for: only the loss ends the read in time.
    makeModule({{"timeout", 30000}});
    QVERIFY(module->init());
    QAction *connectAct = module->actions.value("connect");
    QAction *connected = module->actions.value(".connected");
    const QString name = pty->devicePort();
    takeLogs();

    // The peer pulls the line when the request reaches it, so while the module
    // waits for the answer (or just before it starts to: the outcome is the same).
    const pid_t socat = pid_t(pty->processId());
    // Runs on its own thread because io.write and io.read block the test thread. It waits up to 30
    // s for the module's "?", and only then kills socat.
    std::thread peerSide([this, socat] {
        if (deadlineRead(peerPort, peer, 1, 30000) == "?")
            ::kill(socat, SIGTERM);
    });
    const qint64 written = io.write("?");
    // Without the write the peer never pulls the line, so a read would sit out its whole 30 s
    // time-out.
    const QByteArray answer = written == 1 ? io.read(4) : QByteArray();
    // Destroying a std::thread that is still joinable calls std::terminate.
    peerSide.join(); // before any check can leave the function
    QCOMPARE(written, qint64(1));
    QCOMPARE(answer, QByteArray());
    QVERIFY(!module->isOpen());
    QVERIFY(!connectAct->isChecked());
    QVERIFY(!connected->isChecked());
    // The loss message carries the system's text for EIO and comes before the close message.
    const QString lost = "5 port " + name + " lost: " + QString::fromLocal8Bit(std::strerror(EIO));
    QCOMPARE(takeLogs(), (QStringList{lost, "5 port " + name + " was close"}));

    // Later requests find the port closed.
    QCOMPARE(io.read(4), QByteArray());
    QCOMPARE(takeLogs(), QStringList{"5 error recv: device not open"});

    // A line is back: "connect" opens it, and bytes flow again.
    peerPort.close(peer);
    // The new pty has its own device name, so devname has to be updated before "connect" is
    // checked.
    pty = std::make_unique<PtyPair>();
    QVERIFY2(pty->start(), qPrintable(pty->errorString()));
    peer = peerPort.open(pty->peerPort(), 3);
    QVERIFY(peer != 0);
    module->withOptions([&](ModuleOptions &t) { t.insert("devname", pty->devicePort()); });
    connectAct->setChecked(true);
    QVERIFY(module->isOpen());
    QVERIFY(connected->isChecked());
    QCOMPARE(takeLogs(), QStringList{"5 port " + pty->devicePort() + " open success"});
    char ok[] = "ok";
    QCOMPARE(peerPort.write(peer, ok, 2), 2);
    QCOMPARE(io.read(2), QByteArray("ok"));
}

void TestSerialBridge::windowDefaults()
{
    makeModule({{"devname", "COM1"}});
    std::unique_ptr<QWidget> window(module->getWOptions(nullptr));
    // The title the window sets for itself, compared as it stands.
    QCOMPARE(window->windowTitle(), QStringLiteral("NetBridge options"));
    auto combo = [&](const char *name) { return window->findChild<QComboBox *>(name); };
    QCOMPARE(combo("cbdev")->currentText(), QStringLiteral("COM1"));
    // The device box lists no ports, yet shows the configured name as its text.
    QCOMPARE(combo("cbdev")->count(), 0);
    QCOMPARE(combo("cbbaud")->currentText(), QStringLiteral("9600"));
    // Thirteen rates are offered, 9600 selected.
    QCOMPARE(combo("cbbaud")->count(), 13);
    QCOMPARE(combo("cbdatabits")->currentText(), QStringLiteral("8"));
    QCOMPARE(combo("cbparity")->currentText(), QStringLiteral("None"));
    QCOMPARE(combo("cbstopbits")->currentText(), QStringLiteral("1"));
    QCOMPARE(combo("cbhandshake")->currentText(), QStringLiteral("None"));
    QVERIFY(window->findChild<QCheckBox *>("cbautoconn")->isChecked());
    QCOMPARE(window->findChild<QSpinBox *>("sbtimeout")->value(), 100);

    auto *options = static_cast<WOptions *>(window.get());
    options->buttonBox.button(QDialogButtonBox::Ok)->click();
    const ModuleOptions table = *module->getOptions();
    // Ok stores the rate as text, not as a number.
    QCOMPARE(table.value("baudrate").userType(), int(QMetaType::QString));
    QCOMPARE(table.value("baudrate").toString(), QStringLiteral("9600"));
    for (const char *key : {"databits", "parity", "stopbits", "handshake", "timeout"})
        QCOMPARE(table.value(key).toInt(), module->getOption(key).toInt());
    QCOMPARE(table.value("databits").toInt(), 8);
    QCOMPARE(table.value("autoconnect").toBool(), true);
}

// Values the boxes have no item for show nothing, and Ok writes what an
// empty box stands for.
void TestSerialBridge::windowValuesWithoutItems()
{
    makeModule();
    module->withOptions([](ModuleOptions &t) {
        // 14400 baud, 5 data bits and parity 3 have no item in their boxes; handshake 2 and stop
        // bits 2 do.
        t.insert("baudrate", 14400);
        t.insert("databits", 5);
        t.insert("parity", 3);
        t.insert("handshake", 2);
        t.insert("stopbits", 2);
    });
    std::unique_ptr<QWidget> window(module->getWOptions(nullptr));
    auto combo = [&](const char *name) { return window->findChild<QComboBox *>(name); };
    QCOMPARE(combo("cbbaud")->currentIndex(), -1);
    QCOMPARE(combo("cbdatabits")->currentIndex(), -1);
    QCOMPARE(combo("cbparity")->currentIndex(), -1);
    QCOMPARE(combo("cbhandshake")->currentText(), QStringLiteral("Hardware"));
    QCOMPARE(combo("cbstopbits")->currentText(), QStringLiteral("2"));
    static_cast<WOptions *>(window.get())->writeOptions();
    // Boxes with nothing selected write an empty rate, 0 data bits and parity 255, while the two
    // boxes with items keep 2.
    QCOMPARE(module->getOption("baudrate"), QVariant(QString()));
    QCOMPARE(module->getOption("databits"), QVariant(0));
    QCOMPARE(module->getOption("parity"), QVariant(255));
    QCOMPARE(module->getOption("handshake"), QVariant(2));
    QCOMPARE(module->getOption("stopbits"), QVariant(2));
}

void TestSerialBridge::windowCancel()
{
    makeModule({{"devname", "COM1"}});
    std::unique_ptr<QWidget> window(module->getWOptions(nullptr));
    auto *options = static_cast<WOptions *>(window.get());
    auto combo = [&](const char *name) { return window->findChild<QComboBox *>(name); };
    combo("cbdev")->setEditText(QStringLiteral("ttyS7"));
    combo("cbbaud")->setCurrentText(QStringLiteral("921600"));
    window->findChild<QCheckBox *>("cbautoconn")->setChecked(false);
    // Cancel puts each edited field back to the table's values and writes nothing.
    options->buttonBox.button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(combo("cbdev")->currentText(), QStringLiteral("COM1"));
    QCOMPARE(combo("cbbaud")->currentText(), QStringLiteral("9600"));
    QVERIFY(window->findChild<QCheckBox *>("cbautoconn")->isChecked());
    QCOMPARE(module->getOption("devname").toString(), QStringLiteral("COM1"));
    // The rate is still the int 9600: only Ok turns it into text.
    QCOMPARE(module->getOption("baudrate"), QVariant(9600));
}

VARNEX_WIDGET_TEST_MAIN(TestSerialBridge)
#include "tst_serialbridge.moc"
