/*
 * Tests the option synchronisers: OptiSync passes a whole option table, OptiSyncSame keeps the
 * listed names, and OptiSyncDiffer renames options by position. passes() checks each kind's output
 * and how a destination module takes it. The ring tests join two modules through two
 * synchronisers, once in one thread and once across a pool thread. changeOnly checks that repeated
 * tables are dropped.
 */
#include "core/optisync.h"
#include "core/optisyncdiffer.h"
#include "core/optisyncsame.h"
#include "core/zomiextended.h"
#include "tests/widgettestmain.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// A module with the one option "v"; counts how often its options changed.
class Module : public ZoMIExtended
{
    Q_OBJECT

public:
    // initial is set in the initialiser list before setup() runs, so initOptions sees the value
    // passed in.
    explicit Module(int id, int v)
        : ZoMIExtended(id)
        , initial(v)
    {
        setup();
    }
    // Atomic because applyOptions can run in a pool thread while the test thread reads the count.
    QAtomicInt applied = 0;

public slots:
    void applyOptions() override { applied.fetchAndAddRelaxed(1); }

protected:
    void initOptions() override { options.insert("v", initial); }

private:
    int initial;
};

enum Kind { Whole, Same, Differ };

// An item such as " channels" keeps its leading blank. Whole ignores both lists.
std::unique_ptr<OptiSync> make(int kind, const QString &first, const QString &second)
{
    // Items split as the kernel splits them: at ",", empty parts kept.
    const QStringList from = first.split(',');
    const QStringList to = second.split(',');
    switch (kind) {
    case Same:
        return std::make_unique<OptiSyncSame>(from);
    case Differ:
        return std::make_unique<OptiSyncDiffer>(from, to);
    default:
        return std::make_unique<OptiSync>();
    }
}

// Joins a -> toB -> b -> toA -> a as the kernel joins synchroniser lines.
bool connectRing(Module &a, OptiSync &toB, Module &b, OptiSync &toA)
{
    // String-based connects match how the kernel joins synchroniser lines, and each returns false
    // if a signature does not match.
    const char *send = SIGNAL(sendOptions(ModuleOptions));
    const char *recv = SLOT(recvOptions(ModuleOptions));
    // The && stops at the first failed connect, and the ring is only usable if all four succeed.
    return QObject::connect(&a, send, &toB, recv) && QObject::connect(&toB, send, &b, recv)
            && QObject::connect(&b, send, &toA, recv) && QObject::connect(&toA, send, &a, recv);
}

ModuleOptions received(const QSignalSpy &spy, int i)
{
    // Returns the first argument of the i-th emission.
    return spy.at(i).at(0).value<ModuleOptions>();
}

} // namespace

class TestOptiSync : public QObject
{
    Q_OBJECT

private slots:
    void passes_data();
    void passes();
    void sameThreadRingEnds();
    void changeOnly();
    void ringAcrossThreadsSettles();
};

void TestOptiSync::passes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<ModuleOptions>("in");
    QTest::addColumn<ModuleOptions>("out");

    const ModuleOptions ab{{"a", 1}, {"b", 2}};
    // Whole passes framework names such as ".name" unchanged.
    QTest::newRow("whole, framework names included")
            << int(Whole) << ""
            << "" << ModuleOptions{{".name", "PortSelector"}, {"delay", 500}}
            << ModuleOptions{{".name", "PortSelector"}, {"delay", 500}};
    QTest::newRow("same: listed names only")
            << int(Same) << "delay,channels"
            << "" << ModuleOptions{{"delay", 500}, {"x", 1}} << ModuleOptions{{"delay", 500}};
    // " channels" does not equal "channels", so only delay passes.
    QTest::newRow("same: blank begins the next name")
            << int(Same) << "delay, channels"
            << "" << ModuleOptions{{"delay", 500}, {"channels", 4}}
            << ModuleOptions{{"delay", 500}};
    QTest::newRow("same: none present, empty table") << int(Same) << "p,q"
                                                     << "" << ab << ModuleOptions{};
    // A name listed twice is passed once, and "B" does not match "b".
    QTest::newRow("same: listed twice, case exact")
            << int(Same) << "a,a,B,.alias"
            << "" << ModuleOptions{{"a", 1}, {"b", 2}, {".alias", "sw"}}
            << ModuleOptions{{"a", 1}, {".alias", "sw"}};
    const ModuleOptions abc{{"a", 1}, {"b", 2}, {"c", 3}};
    // Names pair up by index only as far as the shorter list reaches: a->x, b->y, and c is
    // dropped.
    QTest::newRow("differ: longer list cut") << int(Differ) << "a,b,c"
                                             << "x,y" << abc << ModuleOptions{{"x", 1}, {"y", 2}};
    QTest::newRow("differ: second list cut") << int(Differ) << "a,b"
                                             << "x,y,z" << ab << ModuleOptions{{"x", 1}, {"y", 2}};
    // Both a and b map to x, and the lower index wins, giving x=1.
    QTest::newRow("differ: equal targets, lower index wins")
            << int(Differ) << "a,b"
            << "x,x" << ab << ModuleOptions{{"x", 1}};
    QTest::newRow("differ: exchange") << int(Differ) << "a,b"
                                      << "b,a" << ab << ModuleOptions{{"b", 1}, {"a", 2}};
    // a is absent, so only b->y passes, giving y=2.
    QTest::newRow("differ: missing source")
            << int(Differ) << "a,b"
            << "x,y" << ModuleOptions{{"b", 2}} << ModuleOptions{{"y", 2}};
}

void TestOptiSync::passes()
{
    QFETCH(int, kind);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(ModuleOptions, in);
    QFETCH(ModuleOptions, out);

    auto sync = make(kind, first, second);
    QSignalSpy spy(sync.get(), &OptiSync::sendOptions);
    // A direct call: exactly one emission is expected even when the result is empty.
    sync->recvOptions(in);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(received(spy, 0), out);

    // The destination takes the values of names it has and runs its change
    // handling even for an empty table.
    Module destination(1, 0);
    // The destination has x and delay besides its own v, so it can take the values of the names it
    // shares with out.
    destination.getOptions()->insert("x", 0);
    destination.getOptions()->insert("delay", 0);
    QVERIFY(connect(sync.get(), SIGNAL(sendOptions(ModuleOptions)), &destination,
                    SLOT(recvOptions(ModuleOptions))));
    sync->recvOptions(in);
    // applyOptions runs once even when out is empty, as in "same: none present".
    QCOMPARE(int(destination.applied), 1);
    // delay takes out's value if present, and otherwise stays 0.
    QCOMPARE(destination.getOption("delay"), out.value("delay", 0));
}

void TestOptiSync::sameThreadRingEnds()
{
    // A -> B and B -> A in one thread: without a guard this recursion has no end.
    Module a(0, 1);
    Module b(1, 0);
    OptiSync toB;
    OptiSyncSame toA({"v"});
    QVERIFY(connectRing(a, toB, b, toA));
    QSignalSpy passedToB(&toB, &OptiSync::sendOptions);

    // a applies twice (its own change and the value returned through toA), while b applies once
    // and toB passes once.
    a.actForOptionsChanged();
    QCOMPARE(b.getOption("v"), QVariant(1));
    QCOMPARE(passedToB.count(), 1);
    QCOMPARE(int(b.applied), 1);
    QCOMPARE(int(a.applied), 2);

    // The guard is per call chain: the next change passes again.
    a.setOption("v", 5);
    a.actForOptionsChanged();
    QCOMPARE(b.getOption("v"), QVariant(5));
    QCOMPARE(passedToB.count(), 2);
}

void TestOptiSync::changeOnly()
{
    const ModuleOptions one{{"v", 1}, {"other", 1}};
    const ModuleOptions oneChangedElsewhere{{"v", 1}, {"other", 2}};
    const ModuleOptions two{{"v", 2}};

    OptiSync whole;
    QVERIFY(!whole.isChangeOnly());
    QSignalSpy wholeSpy(&whole, &OptiSync::sendOptions);
    whole.recvOptions(one);
    whole.recvOptions(one);
    // With change-only off, identical tables pass every time.
    QCOMPARE(wholeSpy.count(), 2);

    whole.setChangeOnly(true);
    whole.recvOptions(one);
    whole.recvOptions(oneChangedElsewhere);
    whole.recvOptions(oneChangedElsewhere);
    whole.recvOptions(one);
    // Only two of these four tables pass once change-only is on.
    QCOMPARE(wholeSpy.count(), 4);

    // Compared after filtering: a change of an unlisted name passes nothing,
    // and the first table passes even when empty.
    OptiSyncSame same({"v"});
    same.setChangeOnly(true);
    QSignalSpy sameSpy(&same, &OptiSync::sendOptions);
    same.recvOptions(ModuleOptions{});
    same.recvOptions(ModuleOptions{});
    same.recvOptions(one);
    same.recvOptions(oneChangedElsewhere);
    same.recvOptions(two);
    // Trace: the first empty table passes and the second is dropped; one filters to {v:1} and
    // passes; oneChangedElsewhere filters to the same {v:1} and is dropped; two passes. That makes
    // three.
    QCOMPARE(sameSpy.count(), 3);
    QCOMPARE(received(sameSpy, 0), ModuleOptions{});
    QCOMPARE(received(sameSpy, 1), ModuleOptions({{"v", 1}}));
    QCOMPARE(received(sameSpy, 2), two);
}

void TestOptiSync::ringAcrossThreadsSettles()
{
    // A in a pool thread, B and the synchronisers in this one: every pass is
    // queued once, so only change-only mode ends the exchange.
    QThread pool;
    pool.start();
    Module a(0, 7);
    Module b(1, 0);
    // a is moved to the pool thread after construction, so its slots then run there.
    a.moveToThread(&pool);
    OptiSync toB;
    OptiSync toA;
    toB.setChangeOnly(true);
    toA.setChangeOnly(true);
    QVERIFY(connectRing(a, toB, b, toA));
    QSignalSpy passedToB(&toB, &OptiSync::sendOptions);
    QSignalSpy passedToA(&toA, &OptiSync::sendOptions);

    // Queued, so the change starts in a's pool thread.
    QVERIFY(QMetaObject::invokeMethod(&a, "actForOptionsChanged", Qt::QueuedConnection));
    QTRY_COMPARE(int(a.applied), 2);
    // The extra wait lets any further queued passes arrive before the counts are checked.
    QTest::qWait(100);
    QCOMPARE(passedToB.count(), 1);
    QCOMPARE(passedToA.count(), 1);
    QCOMPARE(b.getOption("v"), QVariant(7));

    // Blocks until the call has run in the pool thread, before that thread is quit and waited for.
    QVERIFY(QMetaObject::invokeMethod(&a, "moveMeToTheMainThread", Qt::BlockingQueuedConnection));
    pool.quit();
    pool.wait();
}

VARNEX_WIDGET_TEST_MAIN(TestOptiSync)

#include "tst_optisync.moc"
