/*
 * Drives the port-selector module against an emulated switch on a pty through a SwitchRig, and
 * checks the module's log lines, signals and answers and the bytes the emulator received. Each
 * test builds a rig, joins the emulator's line (and sometimes a reading source), sets options and
 * calls init, then either advances supervision with tick or sends requests through the rig's
 * propagators. takeLogs drains the log between phases, so each comparison sees only the latest
 * phase. Most rigs share the classic emulator started in initTestCase; setFault switches it
 * between normal, silent, garbage and error behaviour. Expected log lines start with a level
 * digit: 5 for progress and 2 for failures.
 */
#include "tests/plugins/bittext.h"
#include "tests/plugins/switchrig.h"
#include "tests/widgettestmain.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>

// The optical-switch module against an emulated switch on a pty, joined by
// the framework's propagators: how it finds and watches its switch, applies
// its options, runs read runs and serves position, switching, the i2c
// pass-through and manual switches.
class TestPortSelector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectAttempt_data();
    void connectAttempt();
    void supervision();
    void applyOptions_data();
    void applyOptions();
    void readRun_data();
    void readRun();
    void readRunAcrossThreads();
    void services_data();
    void services();

private:
    // A classic switch of 8 channels that the rigs share: it takes seconds
    // to start.
    std::unique_ptr<SwitchEmulator> classic;
};

namespace {

// Settle delay given to the module as its "delay" option; the read tests wait a little longer than
// this after init before a run.
constexpr int delayMs = 20;

// Turns a read answer into comma-joined text, writing "-" for an invalid value, so {"r1", invalid}
// gives "r1,-" and an empty list gives an empty string.
QString readings(const QVariantList &list)
{
    QStringList texts;
    for (const QVariant &value : list)
        texts << (value.isValid() ? value.toString() : QStringLiteral("-"));
    return texts.join(QLatin1Char(','));
}

// Looks up the module's checkable ".connected" action by its key in the module's action table.
QAction *connectedAction(PortSelector &module)
{
    return module.actions.value(QStringLiteral(".connected"));
}

} // namespace

void TestPortSelector::initTestCase()
{
    classic = std::make_unique<SwitchEmulator>(QStringLiteral("classic"), 8);
    // If the pty emulator can't start, the whole test case stops here with its error text.
    QVERIFY2(classic->start(), qPrintable(classic->errorString()));
}

void TestPortSelector::connectAttempt_data()
{
    QTest::addColumn<QString>("kind"); // empty: nothing joined on "interface"
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("log");

    // The first log line that every classic-type row expects from its connection attempt.
    const QString classic = QStringLiteral("5 Trying connect to 'classic' switch...");
    // With no emulator started or joined, the module still announces an attempt and then fails on
    // the channel count.
    QTest::newRow("nothing joined")
            << QString() << 8 << "none"
            << QStringList{classic, QStringLiteral("2 can't read number of channels")};
    // A switch that never answers fails at the same step as an absent one.
    QTest::newRow("silent switch")
            << "classic" << 8 << "silent"
            << QStringList{classic, QStringLiteral("2 can't read number of channels")};
    QTest::newRow("leoni") << "leoni" << 4 << "none"
                           << QStringList{
                                      QStringLiteral("5 Trying connect to 'leoni' switch..."),
                                      QStringLiteral("5 Connected. Idn:'eol 1x4' Channum:'4'.")};
    QTest::newRow("sercalo errors")
            << "sercalo" << 4 << "err"
            << QStringList{QStringLiteral("5 Trying connect to 'sercalo' switch..."),
                           QStringLiteral("2 can't identify switch device")};
    // Garbage on the line must not build a grid row per "channel".
    QTest::newRow("count past the cap")
            << "classic" << 1025 << "none"
            << QStringList{classic, QStringLiteral("2 can't read number of channels")};
    // Rows at 1024 and 1025 show the cap is inclusive: 1024 channels connect, 1025 are refused as
    // unreadable.
    QTest::newRow("count at the cap")
            << "classic" << 1024 << "none"
            << QStringList{classic,
                           QStringLiteral("5 Connected. Idn:'Varnex emulated optical switch "
                                          "1x1024, classic' Channum:'1024'.")};
}

void TestPortSelector::connectAttempt()
{
    QFETCH(QString, kind);
    QFETCH(int, channels);
    QFETCH(QString, fault);
    QFETCH(QStringList, log);

    // A separate emulator per row, so faults and odd channel counts never touch the shared classic
    // switch.
    SwitchEmulator emulator(kind, channels);
    // An empty kind leaves the emulator unstarted and the line unjoined.
    if (!kind.isEmpty())
        QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    SwitchRig rig(&emulator);
    rig.setOption(QStringLiteral("switchtype"), kind);
    // The switch type is applied before init, so the first tick already tries the row's device
    // type.
    rig.module->applyOptions();
    if (!kind.isEmpty()) {
        QVERIFY(rig.joinLine());
        // The fault is set after joining, so the attempt on the next tick meets it.
        QVERIFY(emulator.setFault(fault));
    }
    rig.init();
    // Drops what init logged, leaving only the tick's lines for the comparison.
    rig.takeLogs();
    rig.tick();
    QCOMPARE(rig.takeLogs(), log);
}

// A first connection publishes the switch's count once; a lost switch is
// reported and unchecks ".connected"; the reconnection publishes nothing.
void TestPortSelector::supervision()
{
    SwitchRig rig(classic.get());
    QVERIFY(rig.joinLine());
    // Picks channel 0 before connection; it is announced again as "chanUpdated 0" once the switch
    // is found.
    rig.module->chanManualChange(0);
    QStringList events;
    PortSelector *module = rig.module.get();
    // sendOptions comes from the ZoMIFound base; recording it shows the channel count going out
    // with the options.
    connect(module, &ZoMIFound::sendOptions, this, [&](const ModuleOptions &options) {
        events << QStringLiteral("sendOptions channum=%1").arg(options.value("channum").toInt());
    });
    connect(module, &PortSelector::chanNumUpdated, this,
            [&](int n) { events << QStringLiteral("chanNumUpdated %1").arg(n); });
    connect(module, &PortSelector::chanUpdated, this,
            [&](int ch) { events << QStringLiteral("chanUpdated %1").arg(ch); });
    connect(connectedAction(*module), &QAction::toggled, this,
            [&](bool on) { events << QStringLiteral("connected %1").arg(on); });

    rig.init();
    // Before any switch is known, init announces a count of 1.
    QCOMPARE(events, QStringList{"chanNumUpdated 1"});
    events.clear();
    rig.takeLogs();

    rig.tick();
    const QString attempt = QStringLiteral("5 Trying connect to 'classic' switch...");
    const QString connected = QStringLiteral(
            "5 Connected. Idn:'Varnex emulated optical switch 1x8, classic' Channum:'8'.");
    QCOMPARE(rig.takeLogs(), (QStringList{attempt, connected}));
    // The first connection emits, in this order: the options with the count, the new count, the
    // current channel and the checked action.
    QCOMPARE(events,
             (QStringList{"sendOptions channum=8", "chanNumUpdated 8", "chanUpdated 0",
                          "connected 1"}));
    events.clear();

    rig.tick(); // a valid state answer: nothing to say
    QVERIFY(rig.takeLogs().isEmpty());
    QVERIFY(events.isEmpty());

    // A silent switch makes the state read fail on the next tick, which logs the disconnection and
    // unchecks ".connected".
    QVERIFY(rig.emulator->setFault(QStringLiteral("silent")));
    rig.tick();
    QCOMPARE(rig.takeLogs(), (QStringList{"2 can't read switch state", "5 Disconnected"}));
    QCOMPARE(events, QStringList{"connected 0"});
    events.clear();

    QVERIFY(rig.emulator->setFault(QStringLiteral("none")));
    // On reconnection only the channel and the connected state are announced again; the count of 8
    // is not republished.
    rig.tick();
    QCOMPARE(rig.takeLogs(), (QStringList{attempt, connected}));
    QCOMPARE(events, (QStringList{"chanUpdated 0", "connected 1"}));
    QVERIFY(connectedAction(*module)->isChecked());
}

void TestPortSelector::applyOptions_data()
{
    QTest::addColumn<int>("chanNum");
    QTest::addColumn<int>("chanNumMax");
    QTest::addColumn<QString>("switchType");
    QTest::addColumn<QString>("announced"); // counts of two applyOptions in a row
    QTest::addColumn<int>("storedMax");
    QTest::addColumn<QString>("toggles"); // of ".connected"
    QTest::addColumn<QStringList>("nextTick");

    // Applying 3 as count with a max of 5 announces 3 and stores 5; the classic rows toggle
    // ".connected" off and on inside the apply, so the next tick has nothing to log.
    QTest::newRow("count bounds available") << 3 << 5 << "classic"
                                            << "3" << 5 << "0,1" << QStringList();
    // A max of 0 is announced and stored as 1.
    QTest::newRow("none available") << 8 << 0 << "classic"
                                    << "1" << 1 << "0,1" << QStringList();
    // A type the module does not know is the classic set, rebuilt at every
    // apply, each time leaving the connected state (".connected" stays).
    QTest::newRow("capital Leoni")
            << 8 << 2 << "Leoni"
            << "2" << 2 << ""
            << QStringList{"5 Trying connect to 'classic' switch...",
                           "5 Connected. Idn:'Varnex emulated optical switch 1x8, classic' "
                           "Channum:'8'."};
    // The emulator speaks classic: the Leoni device fails, ".connected" stays.
    QTest::newRow("other set") << 8 << 2 << "leoni"
                               << "2" << 2 << ""
                               << QStringList{"5 Trying connect to 'leoni' switch...",
                                              "2 can't identify switch device"};
}

void TestPortSelector::applyOptions()
{
    QFETCH(int, chanNum);
    QFETCH(int, chanNumMax);
    QFETCH(QString, switchType);
    QFETCH(QString, announced);
    QFETCH(int, storedMax);
    QFETCH(QString, toggles);
    QFETCH(QStringList, nextTick);

    // Each row starts from a connected classic switch, so the toggles recorded come from
    // applyOptions alone.
    SwitchRig rig(classic.get());
    QVERIFY(rig.joinLine());
    rig.module->chanManualChange(0);
    rig.init();
    rig.tick();
    QAction *action = connectedAction(*rig.module);
    QVERIFY(action->isChecked());
    rig.takeLogs();

    QStringList counts;
    QStringList toggled;
    QList<QBitArray> selections;
    connect(rig.module.get(), &PortSelector::chanNumMaxUpdated, this,
            [&](int n) { counts << QString::number(n); });
    connect(action, &QAction::toggled, this, [&](bool on) { toggled << QString::number(on); });
    connect(rig.module.get(), &PortSelector::channelsSelected, this,
            [&](const QBitArray &b) { selections << b; });
    rig.setOption(QStringLiteral("channum"), chanNum);
    rig.setOption(QStringLiteral("channummax"), chanNumMax);
    rig.setOption(QStringLiteral("switchtype"), switchType);
    // The selection is given as text; bits turns it into the QBitArray the module stores.
    rig.setOption(QStringLiteral("chanselected"), bits("011"));
    rig.module->applyOptions();
    // Applying twice shows which announcements repeat: the count is announced once, the selection
    // on both applies.
    rig.module->applyOptions();

    QCOMPARE(counts.join(QLatin1Char(',')), announced);
    QCOMPARE(rig.module->getOption(QStringLiteral("channummax")), QVariant(storedMax));
    QCOMPARE(toggled.join(QLatin1Char(',')), toggles);
    QCOMPARE(selections, (QList<QBitArray>{bits("011"), bits("011")}));
    // Applying logs nothing; any new connection attempt waits for the next tick.
    QVERIFY(rig.takeLogs().isEmpty());
    rig.tick();
    QCOMPARE(rig.takeLogs(), nextTick);
    // In every row ".connected" ends checked, including when the next tick fails to identify the
    // device.
    QVERIFY(action->isChecked());
}

void TestPortSelector::readRun_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("source");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("commands"); // after the channel count query
    QTest::addColumn<QList<int>>("positions"); // announced by chanUpdated
    QTest::addColumn<QStringList>("log");

    // With 0 and 2 selected and the switch on 0, the run reads in place, switches to 2, reads,
    // then returns to 0: two readings and positions 2 then 0.
    QTest::newRow("0 and 2 on 0") << "101" << 0 << true << "none"
                                  << "r1,r2"
                                  << QByteArray(
                                             "*state?\n:switch:chan 2\n*state?\n:switch:chan 0\n")
                                  << QList<int>{2, 0} << QStringList();
    // The reading of the channel the switch stood on comes first.
    QTest::newRow("3 on 1") << "0001" << 1 << true << "none"
                            << "r1,r2"
                            << QByteArray("*state?\n:switch:chan 3\n*state?\n:switch:chan 3\n")
                            << QList<int>{3, 3} << QStringList();
    // With nothing selected the run still takes one reading and sends the switch back to its
    // start, channel 2.
    QTest::newRow("none selected")
            << "" << 2 << true << "none"
            << "r1" << QByteArray("*state?\n:switch:chan 2\n") << QList<int>{2} << QStringList();
    // Without a reading source each reading is invalid and shows as "-", but the switch is still
    // moved and restored.
    QTest::newRow("device not joined")
            << "101" << 0 << false << "none"
            << "-,-" << QByteArray("*state?\n:switch:chan 2\n*state?\n:switch:chan 0\n")
            << QList<int>{2, 0} << QStringList();
    // An unreadable count queues nothing; the one step still reads and
    // reports the failed switch.
    const QByteArray failedStep("*state?\n:switch:chan 0\n*error?\n");
    QTest::newRow("switch silent") << "101" << 0 << true << "silent"
                                   << "r1" << failedStep << QList<int>{-1} << QStringList();
    QTest::newRow("garbage on the line") << "101" << 0 << true << "garbage"
                                         << "r1" << failedStep << QList<int>{-1} << QStringList();
}

// Through a direct propagator the requester shares the module's thread: the
// answer, settle waits included, is there when the request returns.
void TestPortSelector::readRun()
{
    QFETCH(QString, selected);
    QFETCH(int, start);
    QFETCH(bool, source);
    QFETCH(QString, fault);
    QFETCH(QString, answer);
    QFETCH(QByteArray, commands);
    QFETCH(QList<int>, positions);
    QFETCH(QStringList, log);

    SwitchRig rig(classic.get());
    QVERIFY(rig.joinLine());
    // The source answers each reading with the next of r1, r2 and so on.
    if (source)
        rig.joinSource();
    PropagatorFeedback *read = rig.request("read");
    rig.setOption(QStringLiteral("delay"), delayMs);
    rig.setOption(QStringLiteral("chanselected"), bits(selected));
    rig.init();
    // Sets the run's starting channel; the emulator must already stand there.
    rig.module->chanManualChange(start);
    QCOMPARE(rig.emulator->position(), start);
    QVERIFY(rig.emulator->setFault(fault));
    // Empties the emulator's record of received bytes, so the later comparison holds only the
    // run's commands.
    rig.emulator->received();
    rig.takeLogs();
    // Waits out the settle delay before the run.
    QTest::qWait(delayMs + 10);

    QList<int> announced;
    connect(rig.module.get(), &PortSelector::chanUpdated, this, [&](int ch) { announced << ch; });
    QCOMPARE(readings(read->readList(1)), answer);
    // Every run begins by asking the switch for its channel count.
    QCOMPARE(rig.emulator->received(), "*channum?\n" + commands);
    QCOMPARE(announced, positions);
    QCOMPARE(rig.takeLogs(), log);
}

// The answers a serving module gives on a concurrent propagator, in order.
class AnswerRecorder : public PropagatorFeedbackConcurrent
{
public:
    // Records the answer under the lock and then hands it on to the base class, so the waiting
    // request still receives it.
    void readListReturn(const QVariantList &list) override
    {
        {
            QMutexLocker lock(&mutex);
            answers << readings(list);
        }
        PropagatorFeedbackConcurrent::readListReturn(list);
    }
    // Returns a copy taken under the lock, so the test can poll while the module's thread appends.
    QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return answers;
    }

private:
    QMutex mutex; // guards answers: the module's thread appends, the test reads
    QStringList answers;
};

// A request from another thread crosses through a concurrent propagator;
// requests that arrive during a run are each answered by a run of their own,
// in order, and nothing of the earlier runs follows.
void TestPortSelector::readRunAcrossThreads()
{
    // This rig is built for requests from another thread, which inModuleThread and the concurrent
    // recorder depend on.
    SwitchRig rig(classic.get(), true);
    QVERIFY(rig.joinLine());
    rig.joinSource();
    auto *read = static_cast<AnswerRecorder *>(
            rig.request("read", std::make_unique<AnswerRecorder>()));
    rig.setOption(QStringLiteral("delay"), delayMs);
    rig.setOption(QStringLiteral("chanselected"), bits("101"));
    rig.init();
    QTest::qWait(delayMs + 10);

    // One full run as the emulator sees it for selection "101": count query, then reading and
    // switching to 2, reading and returning to 0.
    const QByteArray run("*channum?\n*state?\n:switch:chan 2\n*state?\n:switch:chan 0\n");
    // readList blocks across threads until the first answer arrives.
    QCOMPARE(readings(read->readList(1)), QStringLiteral("r1,r2"));
    QCOMPARE(rig.emulator->received(), run);

    // Two requests in one go, as a second requester would send one mid-run.
    rig.inModuleThread([&rig] {
        rig.module->readDataList(1);
        rig.module->readDataList(1);
    });
    // The recorder also kept the first answer, so three are expected; the source keeps counting,
    // giving r3 to r6 for the two queued runs.
    QTRY_COMPARE(read->taken(), (QStringList{"r1,r2", "r3,r4", "r5,r6"}));
    // Waits three more delays to show that no answer arrives late.
    QTest::qWait(3 * delayMs);
    QCOMPARE(read->taken().size(), 3);
    // Exactly two more full runs went to the switch, one per queued request.
    QCOMPARE(rig.emulator->received(), run + run);
    QCOMPARE(rig.takeLogs(), QStringList());
}

void TestPortSelector::services_data()
{
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QList<qint64>>("counts"); // asked on "interface"
    QTest::addColumn<QStringList>("log");

    using Counts = QList<qint64>;
    // Reading with argument 1 gives the current position, 3, after one state query.
    QTest::newRow("position") << true << "none"
                              << "select read 1"
                              << "3" << QByteArray("*state?\n") << Counts{7} << QStringList();
    // Reading with argument 0 gives the usable count: the switch's 8 limited by a max of 6.
    QTest::newRow("usable count") << true << "none"
                                  << "select read 0"
                                  << "6" << QByteArray("*channum?\n") << Counts{-1}
                                  << QStringList();
    // When the count can't be read, -1 is returned.
    QTest::newRow("unreadable count")
            << true << "silent"
            << "select read 0"
            << "-1" << QByteArray("*channum?\n") << Counts{-1} << QStringList();
    // Channel 2 is selected, so the switch moves and 1 is returned; the log counts channels from
    // one, so 2 appears as 3.
    QTest::newRow("switch on request") << true << "none"
                                       << "select write 2"
                                       << "1" << QByteArray(":switch:chan 2\n") << Counts{2}
                                       << QStringList{"5 Try switch to channel 3... Ok."};
    // Channel 4 isn't selected: nothing is sent, 0 is returned and a failure is logged.
    QTest::newRow("not selected") << true << "none"
                                  << "select write 4"
                                  << "0" << QByteArray() << Counts{}
                                  << QStringList{"5 Try switch to channel 5... Fail."};
    // Channel 8 is selected but the switch only knows 0 to 7; it refuses, the error is queried and
    // its code logged.
    QTest::newRow("refused") << true << "none"
                             << "select write 8"
                             << "0" << QByteArray(":switch:chan 8\n*error?\n") << Counts{2, 2}
                             << QStringList{"2 Code 4: Not in range",
                                            "5 Try switch to channel 9... Fail."};
    // A write with no argument sends nothing, logs nothing and returns 0.
    QTest::newRow("empty request") << true << "none"
                                   << "select write"
                                   << "0" << QByteArray() << Counts{} << QStringList();
    // '0x0001' fills the 6 bytes asked; the line end takes one more read.
    QTest::newRow("i2c read") << true << "none"
                              << "ds2482 read 2"
                              << "0001" << QByteArray(":i2c:read 2\n") << Counts{6, 1}
                              << QStringList();
    // On garbage the read gives no bytes, and the failure log carries the raw reply.
    QTest::newRow("i2c read fails") << true << "garbage"
                                    << "ds2482 read 2"
                                    << "" << QByteArray(":i2c:read 2\n") << Counts{6}
                                    << QStringList{"2 i2c read failed. ?#!&%\n"};
    // The hex text "12ab" becomes two bytes, sent as 0x12ab; the two written bytes are returned.
    QTest::newRow("i2c write") << true << "none"
                               << "ds2482 write 12ab"
                               << "2" << QByteArray(":i2c:write 0x12ab\n") << Counts{2}
                               << QStringList();
    QTest::newRow("i2c write silent") << true << "silent"
                                      << "ds2482 write 12ab"
                                      << "0" << QByteArray(":i2c:write 0x12ab\n") << Counts{2, -1}
                                      << QStringList{"2 i2c write failed. "};
    // With no line joined, the pass-through reads nothing and writes 0 bytes, and nothing reaches
    // a switch.
    QTest::newRow("i2c read unjoined") << false << "none"
                                       << "ds2482 read 2"
                                       << "" << QByteArray() << Counts{} << QStringList();
    QTest::newRow("i2c write unjoined") << false << "none"
                                        << "ds2482 write 12ab"
                                        << "0" << QByteArray() << Counts{} << QStringList();
    // A manual switch to 4 sends a single byte of 4 on the manual stream, shown as "04", and logs
    // channel 5.
    QTest::newRow("manual switch") << true << "none"
                                   << "manual switch 4"
                                   << "04" << QByteArray(":switch:chan 4\n") << Counts{2}
                                   << QStringList{"5 Switched to channel 5"};
    // A refused manual switch puts nothing on the manual stream and logs both the failure and the
    // switch's error.
    QTest::newRow("manual switch refused")
            << true << "none"
            << "manual switch 9"
            << "" << QByteArray(":switch:chan 9\n*error?\n") << Counts{2, 2}
            << QStringList{"2 can't switch to chan 10", "2 Code 4: Not in range"};
}

void TestPortSelector::services()
{
    QFETCH(bool, joined);
    QFETCH(QString, fault);
    QFETCH(QString, operation);
    QFETCH(QString, answer);
    QFETCH(QByteArray, commands);
    QFETCH(QList<qint64>, counts);
    QFETCH(QStringList, log);

    SwitchRig rig(classic.get());
    if (joined)
        QVERIFY(rig.joinLine());
    PropagatorFeedback *select = rig.request("select");
    PropagatorFeedback *ds2482 = rig.request("ds2482");
    QByteArray manual;
    // Collects everything the module sends on its manual stream during the test.
    connect(rig.manualStream(), &PropagatorStream::trySend, this,
            [&](const QByteArray &bytes) { manual += bytes; });
    // Channel 8 is selected, but the switch has 8 channels only.
    rig.setOption(QStringLiteral("chanselected"), bits("101100101"));
    // Caps the usable count at 6, below the switch's 8.
    rig.setOption(QStringLiteral("channummax"), 6);
    rig.init();
    if (joined) {
        // Puts the switch on channel 3, so a position read answers 3.
        rig.module->chanManualChange(3);
        QVERIFY(rig.emulator->setFault(fault));
        rig.emulator->received();
        // Drains the byte counts of the setup, so only the request's reads are compared.
        rig.line->takeCounts();
    }
    // Drops the manual-stream bytes from the setup's switch to 3.
    manual.clear();
    rig.takeLogs();

    const QStringList words = operation.split(QLatin1Char(' '));
    // The third word is the argument; value gives an empty string when the operation has only two
    // words.
    const QString argument = words.value(2);
    QString got;
    if (operation.startsWith(QLatin1String("select read"))) {
        got = readings(select->readList(argument.toInt()));
    } else if (operation.startsWith(QLatin1String("select write"))) {
        // An empty argument sends an empty request list rather than a list holding an empty
        // string.
        const QVariantList request = argument.isEmpty() ? QVariantList() : QVariantList{argument};
        got = QString::number(select->writeList(request));
    } else if (operation.startsWith(QLatin1String("ds2482 read"))) {
        got = QString::fromLatin1(ds2482->read(argument.toInt()).toHex());
    } else if (operation.startsWith(QLatin1String("ds2482 write"))) {
        got = QString::number(ds2482->write(QByteArray::fromHex(argument.toLatin1())));
    } else {
        // Any other operation is a manual switch to the argument's channel.
        rig.module->chanManualChange(argument.toInt());
        got = QString::fromLatin1(manual.toHex());
    }
    QCOMPARE(got, answer);
    if (joined)
        QCOMPARE(rig.emulator->received(), commands);
    // With no line joined rig.line is null, and no counts are expected.
    QCOMPARE(rig.line ? rig.line->takeCounts() : QList<qint64>(), counts);
    QCOMPARE(rig.takeLogs(), log);
}

VARNEX_WIDGET_TEST_MAIN(TestPortSelector)
#include "tst_portselector.moc"
