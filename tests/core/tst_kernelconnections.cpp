/*
 * Checks how ZoKernel::makeConnections handles the lines of the [connections] section, using the
 * probe plug-ins that KernelFixture loads. Each test writes a configuration made of a module table
 * and numbered connection lines and loads a fresh kernel from it. It then runs makeConnections and
 * checks the debug lines captured by KernelDebugCapture, the "C" level entries the logger prints,
 * or the objects and connections that were made. The later tests drive those connections by
 * emitting module signals or triggering actions, covering option synchronisers, queued action and
 * start lines, and quit counting that ends in the delayed quit of a QuitTarget.
 */
#include "kernelfixture.h"

#include "core/logger.h"
#include "core/optisync.h"
#include "core/zokernel.h"
#include "core/zomifound.h"
#include "core/zomistream.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A stream probe, an extended probe and a plug-in that failed, all in the
// kernel's thread.
const QByteArray threeModules = "[modules]\nid_0\\.name=ProbeStream\nid_1\\.name=ProbeExtended\n"
                                "id_2\\.name=Absent\n";

// Numbers the lines from 1 in list order. Each value is quoted so that QSettings keeps a line that
// contains commas as one string instead of splitting it into a list.
QByteArray connections(const QStringList &lines)
{
    QByteArray text = "[connections]\n";
    for (int i = 0; i < lines.size(); ++i)
        text += QByteArray::number(i + 1) + "=\"" + lines.at(i).toUtf8() + "\"\n";
    return text;
}

// Looks up a named action of the module with that index. A name the module does not have gives a
// null pointer through value.
QAction *action(ZoKernel *kernel, int id, const QString &name)
{
    return kernel->modules.at(id).module->getActions()->value(name);
}

} // namespace

// The kernel's connection lines on the probe plug-ins: how each line is
// classified and reported, key order, option synchronisers and their rings,
// the logger, action and start lines, and quit counting.
class TestKernelConnections : public QObject
{
    Q_OBJECT

private slots:
    // The fixture is set up once, and every test loads its own kernel from it.
    void initTestCase() { QVERIFY(fixture.setUp()); }

    void classification_data();
    void classification();
    void keyOrder();
    void synchronisers_data();
    void synchronisers();
    void synchroniserRings();
    void loggerLineOnce();
    void actionAndStartLinesAreQueued();
    void quitCounting_data();
    void quitCounting();

private:
    KernelFixture fixture;
};

void TestKernelConnections::classification_data()
{
    QTest::addColumn<QString>("line");
    // The debug lines expected after the echo of the line itself.
    QTest::addColumn<QStringList>("debug"); // after the line itself
    // An empty value means no "C" entry may appear.
    QTest::addColumn<QString>("logged"); // the level-1 entry, if any

    const QString wrong = "actions not connected, unknown identifer";
    // clang-format off
    QTest::newRow("synchroniser") << "id_0;signal_sendOptions(ModuleOptions);id_1;slot_recvOptions(ModuleOptions)"
            << QStringList{"connected"} << QString();
    QTest::newRow("module signal") << "id_0;signal_state(QString);id_1;slot_updateWMain()"
            << QStringList{"connected"} << QString();
    QTest::newRow("module signal, no such slot") << "id_0;signal_state(QString);id_1;slot_absent()"
            << QStringList{"not connect"} << QString();
    QTest::newRow("module signal, id beyond the table") << "id_0;signal_state(QString);id_9;slot_updateWMain()"
            << QStringList{"not connect"} << QString();
    // Not a signal line: whole to the wiring, which wants a signal item.
    QTest::newRow("propagator, bare names") << "id_0;state(QString);id_1;updateWMain()"
            << QStringList{"unknown identifer \"state(QString)\"", "not connect"}
            << "unknown identifer: state(QString)";
    QTest::newRow("propagator, bare slot") << "id_0;signal_ImReady(QVariantList);id_1;in"
            << QStringList{"connected"} << QString();
    // An id that is not a number reads as 0, so the line connects module 0.
    QTest::newRow("id not a number names module 0") << "id_ab;signal_ImReady(QVariantList);id_1;in"
            << QStringList{"connected"} << QString();
    // A number too large for an int names no module, not module 0.
    QTest::newRow("module signal, overflowing id") << "id_0;signal_state(QString);id_99999999999;slot_updateWMain()"
            << QStringList{"not connect"} << QString();
    QTest::newRow("propagator, overflowing id") << "id_99999999999;signal_ImReady(QVariantList);id_1;in"
            << QStringList{"module with id 99999999999 is NULL", "not connect"} << QString();
    // A logger line connects a module signal to the kernel's logger.
    QTest::newRow("logger") << "id_0;signal_state(QString);logger;slot_append(QString)"
            << QStringList{"connected"} << QString();
    QTest::newRow("unknown second party") << "id_0;signal_state(QString);alias;slot_x()"
            << QStringList{"unknown identifer \"alias\""} << "unknown identifer: alias";
    QTest::newRow("action") << "actid_1,start;signal_triggered();actid_1,stop;slot_trigger()"
            << QStringList{} << QString();
    QTest::newRow("action the module lacks") << "actid_1,absent;signal_triggered();actid_1,stop;slot_trigger()"
            << QStringList{} << QString();
    // An action line fails when one of its modules is the plug-in that failed to load (id 2), or
    // when the id overflows.
    QTest::newRow("action of a failed module") << "actid_1,start;signal_triggered();actid_2,stop;slot_trigger()"
            << QStringList{"actions not connected"} << QString();
    QTest::newRow("action of an overflowing id") << "actid_1,start;signal_triggered();actid_4294967296,stop;slot_trigger()"
            << QStringList{"actions not connected"} << QString();
    QTest::newRow("action without receiver") << "actid_1,start;signal_triggered();id_0;slot_x()"
            << QStringList{"actions not connected, receiver not defined"} << QString();
    // Start lines are handled by the kind of the receiving module: an extended module, a failed
    // module, or a stream module given a signal item each give a different message.
    QTest::newRow("start, extended module") << "actstart;;id_1;slot_start()"
            << QStringList{"actions not connected, not implemented yet"} << QString();
    QTest::newRow("start, failed module") << "actstart;;id_2;slot_start()"
            << QStringList{"Error, try connect to undefined module"} << QString();
    QTest::newRow("start, stream module, signal item") << "actstart;;id_0;signal_ImReady(QVariantList)"
            << QStringList{wrong + " \"signal_ImReady(QVariantList)\""}
            << wrong + ": signal_ImReady(QVariantList)";
    QTest::newRow("start, action, slot item") << "actstart;;actid_1,start;slot_trigger()"
            << QStringList{wrong + " \"slot_trigger()\""} << wrong + ": slot_trigger()";
    // The quit line's message differs from the cancel-quit one by an extra colon and space before
    // the quoted item; both log the same "C" entry.
    QTest::newRow("quit, neither reference") << "actquit;;kernel;signal_x()"
            << QStringList{wrong + ":  \"kernel\""} << wrong + ": kernel";
    QTest::newRow("cancel-quit, neither reference") << "actcancelquit;;kernel;signal_x()"
            << QStringList{wrong + " \"kernel\""} << wrong + ": kernel";
    QTest::newRow("unknown") << "connect;a;b;c"
            << QStringList{"unknown identifer \"connect\""} << "unknown identifer: connect";
    QTest::newRow("empty") << ""
            << QStringList{"unknown identifer \"\""} << "unknown identifer: ";
    // Lines lacking an item their kind reads.
    QTest::newRow("module line of two items") << "id_0;signal_state(QString)"
            << QStringList{"unknown identifer \"id_0\""} << "unknown identifer: id_0";
    QTest::newRow("propagator line of three items") << "id_0;signal_ImReady(QVariantList);id_1"
            << QStringList{"unknown identifer \"id_0\""} << "unknown identifer: id_0";
    QTest::newRow("logger line of three items") << "id_0;signal_state(QString);logger"
            << QStringList{"unknown identifer \"id_0\""} << "unknown identifer: id_0";
    QTest::newRow("action without name") << "actid_1;signal_triggered();actid_1,stop;slot_trigger()"
            << QStringList{"unknown identifer \"actid_1\""} << "unknown identifer: actid_1";
    QTest::newRow("action line of three items") << "actid_1,start;signal_triggered();actid_1,stop"
            << QStringList{"unknown identifer \"actid_1,start\""} << "unknown identifer: actid_1,start";
    QTest::newRow("quit line of three items") << "actquit;;id_0"
            << QStringList{"unknown identifer \"actquit\""} << "unknown identifer: actquit";
    QTest::newRow("start line of two items") << "actstart;x"
            << QStringList{"unknown identifer \"actstart\""} << "unknown identifer: actstart";
    // clang-format on
}

void TestKernelConnections::classification()
{
    QFETCH(QString, line);
    QFETCH(QStringList, debug);
    QFETCH(QString, logged);

    // Each row gets a new kernel holding only its own line.
    auto kernel = fixture.load(threeModules + connections({line}));
    QSignalSpy entries(kernel->logger.data(), &Logger::print);
    KernelDebugCapture capture;
    // makeConnections returns 0 for every row, including the rejected ones; the differences show
    // only in the captured output.
    QCOMPARE(kernel->makeConnections(), 0);

    // The first captured line is the connection line, quoted, followed by the row's expected lines
    // and nothing else.
    QCOMPARE(capture.lines(), QStringList{'"' + line + '"'} + debug);
    QStringList levelOne;
    for (const QList<QVariant> &entry : qAsConst(entries)) {
        // Each print entry carries the text first and the level second; only "C" entries are
        // counted.
        if (entry.at(1).toString() == "C")
            levelOne << entry.at(0).toString();
    }
    if (logged.isEmpty()) {
        QCOMPARE(levelOne, QStringList());
    } else {
        QCOMPARE(levelOne.size(), 1);
        // Only the end of the entry is compared, so whatever the logger puts before the message
        // text is not part of the check.
        QVERIFY2(levelOne.first().endsWith(" " + logged), qPrintable(levelOne.first()));
    }
    // None of these lines may register as a quit source.
    QCOMPARE(kernel->quitCount, 0);
}

void TestKernelConnections::keyOrder()
{
    // Keys are taken in numeric order (1, 2, 10), not text order (1, 10, 2). The key that is not a
    // number produces no line at all.
    auto kernel = fixture.load(threeModules
                               + "[connections]\n2=second\n10=ten\n1=first\n%23hidden=hidden\n");
    KernelDebugCapture capture;
    kernel->makeConnections();
    QCOMPARE(capture.lines().filter("unknown identifer"),
             QStringList({"unknown identifer \"first\"", "unknown identifer \"ten\"",
                          "unknown identifer \"second\""}));
}

void TestKernelConnections::synchronisers_data()
{
    QTest::addColumn<QString>("tail"); // after the four items
    QTest::addColumn<QString>("className"); // empty: none made, later lines skipped
    QTest::addColumn<QStringList>("passed"); // keys passed of {"", "gain", ".name"}

    // Four items make a plain OptiSync that passes every key.
    QTest::newRow("4 items") << ""
                             << "OptiSync" << QStringList{"", "gain", ".name"};
    // A fifth item makes an OptiSyncSame that passes the keys listed in it. An empty list passes
    // only the "" key.
    QTest::newRow("5 items, trailing ;") << ";"
                                         << "OptiSyncSame" << QStringList{""};
    QTest::newRow("5 items") << ";gain,.name"
                             << "OptiSyncSame" << QStringList{"gain", ".name"};
    // A sixth item makes an OptiSyncDiffer. Given "gain" and ".name", it passes only ".name".
    QTest::newRow("6 items") << ";gain;.name"
                             << "OptiSyncDiffer" << QStringList{".name"};
    // Seven items are invalid: no synchroniser is made and the following "later" line is never
    // read.
    QTest::newRow("7 items") << ";a;b;c" << QString() << QStringList();
}

void TestKernelConnections::synchronisers()
{
    QFETCH(QString, tail);
    QFETCH(QString, className);
    QFETCH(QStringList, passed);

    const QString sync = "id_0;signal_sendOptions(ModuleOptions);id_1;slot_recvOptions("
                         "ModuleOptions)";
    // The "later" line shows whether processing went on after the synchroniser line.
    auto kernel = fixture.load(threeModules + connections({sync + tail, "later"}));
    KernelDebugCapture capture;
    kernel->makeConnections();

    if (className.isEmpty()) {
        QVERIFY(kernel->optiSyncs.isEmpty());
        QCOMPARE(capture.lines().last(), QString("invalid arguments"));
        QVERIFY(capture.lines().filter("later").isEmpty());
        return;
    }
    // When the synchroniser line is accepted, the unknown "later" line is still read and reported
    // last.
    QCOMPARE(capture.lines().last(), QString("unknown identifer \"later\""));
    QCOMPARE(kernel->optiSyncs.size(), 1);
    OptiSync *made = kernel->optiSyncs.first();
    QCOMPARE(made->metaObject()->className(), qPrintable(className));
    // The kernel is the synchroniser's QObject parent, so the kernel owns it.
    QCOMPARE(made->parent(), kernel.get());
    // A synchroniser outside a ring is not change-only.
    QVERIFY(!made->isChangeOnly());
    QSignalSpy out(made, &OptiSync::sendOptions);
    // Emitting the module's options with three keys and reading the one forwarded map shows which
    // keys the synchroniser lets through.
    emit kernel->modules.at(0).module->sendOptions({{"", 1}, {"gain", 2}, {".name", 3}});
    QCOMPARE(out.count(), 1);
    QStringList keys = out.at(0).at(0).value<ModuleOptions>().keys();
    // Both key lists are sorted so the comparison does not depend on key order.
    keys.sort();
    passed.sort();
    QCOMPARE(keys, passed);
}

void TestKernelConnections::synchroniserRings()
{
    // 0 -> 1 -> 2 -> 0 is a ring; 2 -> 3 leads out of it; the line to the
    // failed module 4 passes nothing.
    const QString sync = "id_%1;signal_sendOptions(ModuleOptions);id_%2;slot_recvOptions("
                         "ModuleOptions)";
    auto kernel = fixture.load(
            "[modules]\nid_0\\.name=ProbeStream\nid_1\\.name=ProbeExtended\n"
            "id_2\\.name=ProbeStream\nid_3\\.name=ProbeStream\nid_4\\.name=Absent\n"
            + connections({sync.arg(0).arg(1), sync.arg(1).arg(2), sync.arg(2).arg(0),
                           sync.arg(2).arg(3), sync.arg(4).arg(4)}));
    // The spy is connected before makeConnections so the ring report is recorded.
    QSignalSpy entries(kernel->logger.data(), &Logger::print);
    kernel->makeConnections();

    QList<bool> changeOnly;
    for (OptiSync *made : qAsConst(kernel->optiSyncs))
        changeOnly << made->isChangeOnly();
    // Only the three synchronisers on the ring become change-only. The branch out to module 3 and
    // the line to the failed module stay unchanged.
    QCOMPARE(changeOnly, QList<bool>({true, true, true, false, false}));
    // The ring is reported once, as a single "C" entry listing its members in order.
    QCOMPARE(entries.count(), 1);
    QCOMPARE(entries.at(0).at(1).toString(), QString("C"));
    QVERIFY2(entries.at(0).at(0).toString().contains("ring id_0, id_1, id_2 "),
             qPrintable(entries.at(0).at(0).toString()));
}

void TestKernelConnections::loggerLineOnce()
{
    const QString line = "id_0;signal_state(QString);logger;slot_append(QString)";
    auto kernel = fixture.load(threeModules + connections({line, line}));
    KernelDebugCapture capture;
    kernel->makeConnections();
    // The second identical logger line is refused as obsolete instead of connecting twice.
    QCOMPARE(capture.lines().filter("connect"),
             QStringList({"connected", "not connect, obsoleted"}));

    // Loading connected state(QString, Logger::Level) already; the line's
    // own connection adds exactly one more line.
    QSignalSpy lines(kernel->logger.data(), &Logger::print);
    emit kernel->modules.at(0).module->state("hello");
    QCOMPARE(lines.count(), 2);
}

void TestKernelConnections::actionAndStartLinesAreQueued()
{
    // One action-to-action line and two start lines, which route the kernel's two actStart
    // overloads to the "level" action and to module 0's start slot.
    auto kernel = fixture.load(threeModules
                               + connections({"actid_1,start;signal_triggered();actid_1,stop;"
                                              "slot_trigger()",
                                              "actstart;;actid_1,level;signal_triggered()",
                                              "actstart;;id_0;slot_start(QVariantList)"}));
    kernel->makeConnections();
    QSignalSpy stopped(action(kernel.get(), 1, "stop"), &QAction::triggered);
    QSignalSpy levelled(action(kernel.get(), 1, "level"), &QAction::triggered);
    QSignalSpy phases(kernel->modules.at(0).module, &ZoMIFound::state);

    // Triggering "start" and emitting both actStart overloads must deliver nothing right away,
    // because these connections are queued.
    action(kernel.get(), 1, "start")->trigger();
    emit kernel->actStart();
    emit kernel->actStart(QVariantList());
    QCOMPARE(stopped.count() + levelled.count() + phases.count(), 0);
    // QTRY_COMPARE runs the event loop until the queued deliveries arrive.
    QTRY_COMPARE(stopped.count(), 1);
    QCOMPARE(levelled.count(), 1);
    QCOMPARE(phases.count(), 1);
    // The probe's start slot reports that it ran by emitting this state text.
    QCOMPARE(phases.at(0).at(0).toString(), QString("phase actStart"));
}

void TestKernelConnections::quitCounting_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("count");
    // Sources in firing order: an action of module 1 or the stream module's
    // closeWMain signal.
    QTest::addColumn<QStringList>("fired");
    QTest::addColumn<int>("quits");

    const QString quitStop = "actquit;;actid_1,stop;signal_triggered()";
    const QString quitStream = "actquit;;id_0;signal_closeWMain()";
    const QString cancelStart = "actcancelquit;;actid_1,start;signal_triggered()";
    // Quits only after every counted source has reported. With two sources, firing both gives one
    // quit and firing one gives none.
    QTest::newRow("two sources") << QStringList{quitStop, quitStream} << 2
                                 << QStringList{"stop", "closeWMain"} << 1;
    QTest::newRow("one of two reports")
            << QStringList{quitStop, quitStream} << 2 << QStringList{"closeWMain"} << 0;
    // A cancel line triggered by the start action cancels the pending quit, so none happens.
    QTest::newRow("cancelled before the timer")
            << QStringList{quitStop, cancelStart} << 1 << QStringList{"stop", "start"} << 0;
    // A line whose connection is refused still adds to the count, so its source can never report
    // and no quit follows.
    QTest::newRow("refused connection counts")
            << QStringList{quitStop, "actquit;;actid_1,absent;signal_triggered()"} << 2
            << QStringList{"stop"} << 0;
    QTest::newRow("module beyond the table counts")
            << QStringList{quitStream, "actquit;;id_7;signal_closeWMain()"} << 2
            << QStringList{"closeWMain"} << 0;
    // A quit line naming the action of a module that does not exist is not counted, so the one
    // real source is enough to quit.
    QTest::newRow("action of a missing module does not count")
            << QStringList{quitStop, "actquit;;actid_7,stop;signal_triggered()"} << 1
            << QStringList{"stop"} << 1;
    QTest::newRow("no quit line") << QStringList{} << 0 << QStringList{"stop", "closeWMain"} << 0;
}

void TestKernelConnections::quitCounting()
{
    QFETCH(QStringList, lines);
    QFETCH(int, count);
    QFETCH(QStringList, fired);
    QFETCH(int, quits);

    QuitTarget host;
    // The QuitTarget is passed to the loaded kernel, and quits counts the quits that reach it.
    std::unique_ptr<ZoKernel> kernel = fixture.load(threeModules + connections(lines), &host);
    kernel->makeConnections();
    // quitCount is fixed by makeConnections, before any source fires.
    QCOMPARE(kernel->quitCount, count);

    for (const QString &source : fired) {
        if (source == "closeWMain")
            emit kernel->modules.at(0).module->closeWMain();
        else
            action(kernel.get(), 1, source)->trigger();
    }
    // The last report quits only after the kernel's delay.
    QCoreApplication::processEvents();
    // Even after pending events are processed, the quit has not happened yet.
    QCOMPARE(host.quits, 0);
    // The wait outlasts the kernel's quit delay, so any scheduled quit has arrived by the
    // comparison.
    QTest::qWait(400);
    QCOMPARE(host.quits, quits);
}

VARNEX_WIDGET_TEST_MAIN(TestKernelConnections)
#include "tst_kernelconnections.moc"
