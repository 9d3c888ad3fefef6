/*
 * Tests how the kernel wires one module to another through connMod2Mod, using a fixed set of probe
 * modules loaded by KernelFixture. Each data row first wires some lines that must succeed, then
 * wires one more line. The test checks that line's return value, a Summary string of the
 * propagators left behind, and the last captured kernel debug message. Summary reads the kernel's
 * recorded propagators and each extended module's installed names, and describes each propagator
 * by family, type, thread, locker owners and child. Two further tests cover a cleared propagator
 * thread and a host process that runs a wired system across pool threads.
 */
#include "kernelfixture.h"

#include "core/modlocker.h"
#include "core/propagator.h"
#include "core/threadlauncher.h"
#include "core/zokernel.h"
#include "core/zomiextended.h"
#include "tests/widgettestmain.h"

#include <QProcess>
#include <QThread>
#include <QtTest>

namespace {

// Extended modules 0 and 1 share pool thread 0, 2 is in thread 1 and 5 in
// thread 2; stream modules 3 and 7 are in thread 0, 4 in thread 1; 6 failed.
const QByteArray modulesConfig = "[modules]\n"
                                 "id_0\\.name=ProbeExtended\nid_0\\.thread=0\n"
                                 "id_1\\.name=ProbeExtended\nid_1\\.thread=0\n"
                                 "id_2\\.name=ProbeExtended\nid_2\\.thread=1\n"
                                 "id_3\\.name=ProbeStream\nid_3\\.thread=0\n"
                                 "id_4\\.name=ProbeStream\nid_4\\.thread=1\n"
                                 "id_5\\.name=ProbeExtended\nid_5\\.thread=2\n"
                                 "id_6\\.name=Absent\n"
                                 "id_7\\.name=ProbeStream\nid_7\\.thread=0\n";

// What the wiring left behind, in one line: the recorded propagators in
// order ("P<n>"), then every installed name ("<module>.<name>="), each
// propagator as family (s stream, f feedback), type (D direct, C
// concurrent), thread (k the kernel's, p the propagator thread, else the
// pool thread), the module ids of its lockers and its child. A propagator
// that is not recorded is written out where it is first named.
class Summary
{
public:
    // Only the pointer is kept, and the kernel's state is read when text() runs, so the summary
    // reflects all wiring done before that call.
    explicit Summary(ZoKernel *kernel)
        : kernel(kernel)
    { }

    QString text()
    {
        // Recorded propagators come first in kernel list order, so a propagator's position in that
        // list doubles as the "P<n>" label that reference() hands out later.
        QStringList parts;
        for (int i = 0; i < kernel->propagators.size(); ++i)
            parts << QString("P%1 ").arg(i) + describe(kernel->propagators.at(i));
        // A module's id is its index in kernel->modules. qobject_cast yields null both for a null
        // entry and for a non-extended module, so the failed id 6 and the stream modules add
        // nothing.
        for (int id = 0; id < kernel->modules.size(); ++id) {
            auto *module = qobject_cast<ZoMIExtended *>(kernel->modules.at(id).module);
            if (!module)
                continue;
            // out and in are looked up with false, ask and serve with true. The loop order fixes
            // the order in the line, as in "0.ask=P0 | 1.serve=P0" or "1.in=P1 | 2.out=P0".
            for (const char *name : {"out", "in"})
                add(parts, id, name, module->getPropagator(name, false));
            for (const char *name : {"ask", "serve"})
                add(parts, id, name, module->getPropagator(name, true));
        }
        // With nothing recorded or installed the list is empty and joins to "", which is what rows
        // expecting no wiring compare against.
        return parts.join(" | ");
    }

private:
    // Names without an installed propagator are left out, so only wired names show up.
    void add(QStringList &parts, int id, const char *name, Propagator *p)
    {
        if (p)
            parts << QString("%1.%2=%3").arg(id).arg(name).arg(reference(p));
    }

    // A propagator outside the kernel list is written out in place. For example, "same, none,
    // none" gives "1.in=sD@k[]" for a direct propagator in the kernel thread with no lockers.
    QString reference(Propagator *p)
    {
        const int recorded = kernel->propagators.indexOf(p);
        return recorded >= 0 ? QString("P%1").arg(recorded) : describe(p);
    }

    // The kernel thread is tried first, then the propagator thread, then each pool thread by
    // index. Pool thread 0 gives "0" as in "sD@0", and a thread matching none of them gives "?".
    QString thread(QObject *p) const
    {
        if (p->thread() == kernel->thread())
            return "k";
        if (p->thread() == kernel->threadLauncher->getPpgThread())
            return "p";
        for (int n = 0; n < kernel->threadLauncher->poolSize(); ++n) {
            if (p->thread() == kernel->threadLauncher->threadAt(n))
                return QString::number(n);
        }
        return "?";
    }

    // Lockers are listed in order by owner id, and one module can appear twice. For example,
    // "sC@k[4,4]" is a concurrent stream propagator in the kernel thread holding two lockers owned
    // by module 4.
    QString describe(Propagator *p)
    {
        QStringList lockers;
        for (ModLocker *locker : qAsConst(p->lockers))
            lockers << QString::number(locker->owner->id);
        QString text = QString("%1%2@%3[%4]")
                               .arg(qobject_cast<PropagatorFeedback *>(p) ? "f" : "s")
                               .arg(p->type == Propagator::Direct ? "D" : "C")
                               .arg(thread(p))
                               .arg(lockers.join(','));
        // The child goes through reference(), so a recorded child prints as its label, as in
        // "sD@0[3]>P1", and an unrecorded one is described inline.
        if (p->child)
            text += ">" + reference(p->child);
        return text;
    }

    ZoKernel *kernel;
};

} // namespace

// The kernel's module wiring, line by line on the probe plug-ins: what each
// combination of module kinds, threads and installed propagators creates,
// reuses, chains or relays, what it reports and returns; and a host that
// runs a wired system across pool threads.
class TestKernelWiring : public QObject
{
    Q_OBJECT

private slots:
    // The fixture must be set up once before any test loads a kernel from it.
    void initTestCase() { QVERIFY(fixture.setUp()); }

    void wiring_data();
    void wiring();
    void propagatorThreadNeverAnnounced();
    void hostExchangesAcrossThreads();

private:
    KernelFixture fixture;
};

// Row names follow "<direction or thread relation>, <what A's name holds>, <what B's name holds>".
// Placement comes from modulesConfig: ids 0, 1, 3 and 7 share pool thread 0, so "same" pairs come
// from them, and "other" pairs cross into thread 1 or 2.
void TestKernelWiring::wiring_data()
{
    QTest::addColumn<QStringList>("before"); // lines wired first, each must hold
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("message"); // the last kernel debug message

    // The full signal and slot signatures. The rows with bare "ImReady(...)" or
    // "StartProcessing(...)" show that bare forms fail.
    const QString ready = "signal_ImReady(QVariantList)";
    const QString start = "slot_StartProcessing(QVariantList)";
    // clang-format off
    // Stream to stream.
    QTest::newRow("stream, same thread")
            << QStringList{} << "id_3;" + ready + ";id_7;" + start << true << "" << "";
    // Stream modules 3 and 7 share thread 0 and wire with nothing recorded, while 3 to 4 crosses
    // threads and records a concurrent propagator in the kernel thread locked by 4.
    QTest::newRow("stream, other thread")
            << QStringList{} << "id_3;" + ready + ";id_4;" + start << true << "P0 sC@k[4]" << "";
    // The line fails, yet P0 stays recorded, so the return value and the summary are checked
    // independently.
    QTest::newRow("stream, other thread, bare signal")
            << QStringList{} << "id_3;ImReady(QVariantList);id_4;" + start << false
            << "P0 sC@k[4]" << "unknown identifer \"ImReady(QVariantList)\"";
    // A "feedback" item on a stream-to-stream line still returns true and records nothing.
    QTest::newRow("stream, feedback ignored")
            << QStringList{} << "id_3;" + ready + ";id_7;" + start + ";feedback" << true << "" << "";
    // Stream to extended.
    QTest::newRow("stream to extended, same, none")
            << QStringList{} << "id_3;" + ready + ";id_1;in" << true << "P0 sD@0[1] | 1.in=P0" << "";
    // A second stream sender in the same thread reuses the direct P0 already at 1.in, so no new
    // propagator is recorded.
    QTest::newRow("stream to extended, same, direct")
            << QStringList{"id_3;" + ready + ";id_1;in"} << "id_7;" + ready + ";id_1;in" << true
            << "P0 sD@0[1] | 1.in=P0" << "";
    // 1.in already held concurrent P0 from module 2. The stream gets a new direct P1 that replaces
    // 1.in, while 2.out keeps P0.
    QTest::newRow("stream to extended, same, concurrent")
            << QStringList{"id_2;out;id_1;in"} << "id_3;" + ready + ";id_1;in" << true
            << "P0 sC@k[1] | P1 sD@0[1] | 1.in=P1 | 2.out=P0" << "";
    // Sender 4 is in thread 1 and receiver 1 in thread 0. The concurrent propagator sits in pool
    // thread 1 with module 1 as its locker.
    QTest::newRow("stream to extended, other, none")
            << QStringList{} << "id_4;" + ready + ";id_1;in" << true << "P0 sC@1[1] | 1.in=P0" << "";
    // 1.in is already set, so the new concurrent P1 is recorded but 1.in keeps P0.
    QTest::newRow("stream to extended, other, set")
            << QStringList{"id_3;" + ready + ";id_1;in"} << "id_4;" + ready + ";id_1;in" << true
            << "P0 sD@0[1] | P1 sC@1[1] | 1.in=P0" << "";
    QTest::newRow("stream to extended, feedback")
            << QStringList{} << "id_3;" + ready + ";id_1;in;feedback" << false << ""
            << "error connect stream to feedback with feedback options 1";
    // An unknown fourth item is reported, but the line still wires and returns true.
    QTest::newRow("stream to extended, other item 4 goes on")
            << QStringList{} << "id_3;" + ready + ";id_1;in;fast" << true << "P0 sD@0[1] | 1.in=P0"
            << "unknown identifer \"fast\"";
    // P0 is recorded before the name turns out to be undeclared, so it remains even though nothing
    // is installed and the call returns false.
    QTest::newRow("stream to extended, undeclared name")
            << QStringList{} << "id_3;" + ready + ";id_1;nowhere" << false << "P0 sD@0[1]"
            << "can't set propagator to module with id 1";
    // Extended to stream.
    QTest::newRow("extended to stream, same, none")
            << QStringList{} << "id_0;out;id_3;" + start << true << "P0 sD@0[3] | 0.out=P0"
            << "pgfrom";
    // With bare slot syntax the call returns false without a message, yet module 7 is already
    // added to P0's lockers.
    QTest::newRow("extended to stream, same, direct, bare slot")
            << QStringList{"id_0;out;id_3;" + start} << "id_0;out;id_7;StartProcessing(QVariantList)"
            << false << "P0 sD@0[3,7] | 0.out=P0" << "";
    // 0.out held concurrent P0 to module 2. The new stream in the same thread gets direct P1,
    // which chains P0 as its child and takes over 0.out.
    QTest::newRow("extended to stream, same, concurrent")
            << QStringList{"id_0;out;id_2;in"} << "id_0;out;id_3;" + start << true
            << "P0 sC@k[2] | P1 sD@0[3]>P0 | 0.out=P1 | 2.in=P0" << "pgfrom";
    QTest::newRow("extended to stream, other, none")
            << QStringList{} << "id_0;out;id_4;" + start << true << "P0 sC@k[4] | 0.out=P0"
            << "pgfrom";
    // Reusing concurrent P0 for a second connection to module 4 adds a second locker for 4, hence
    // "[4,4]".
    QTest::newRow("extended to stream, other, concurrent")
            << QStringList{"id_0;out;id_4;" + start} << "id_0;out;id_4;signal_ImReady(QVariantList)"
            << true << "P0 sC@k[4,4] | 0.out=P0" << "";
    // 0.out already holds direct P0. The target in another thread gets a new concurrent P1, which
    // is hung below P0 as its child.
    QTest::newRow("extended to stream, other, direct")
            << QStringList{"id_0;out;id_3;" + start} << "id_0;out;id_4;" + start << true
            << "P0 sD@0[3]>P1 | P1 sC@k[4] | 0.out=P0" << "pgto";
    // P0 already has child P1, so the third line fails and leaves the summary as the second line
    // left it.
    QTest::newRow("extended to stream, other, direct, child taken")
            << QStringList{"id_0;out;id_3;" + start, "id_0;out;id_4;" + start}
            << "id_0;out;id_4;signal_ImReady(QVariantList)" << false
            << "P0 sD@0[3]>P1 | P1 sC@k[4] | 0.out=P0"
            << "can't set child for propagator to module with id 0";
    QTest::newRow("extended to stream, feedback")
            << QStringList{} << "id_0;out;id_3;" + start + ";feedback" << false << ""
            << "error connect feedback to stream with feedback options 3";
    // Extended to extended, same thread.
    QTest::newRow("same, none, none")
            << QStringList{} << "id_0;out;id_1;in" << true
            << "P0 sD@0[1] | 0.out=P0 | 1.in=sD@k[]" << "pgto";
    // A plain slot target installs only 0.out, unlike "same, none, none" where 1.in also gets an
    // unrecorded propagator.
    QTest::newRow("same, none, none, slot")
            << QStringList{} << "id_0;out;id_1;slot_updateWMain()" << true
            << "P0 sD@0[1] | 0.out=P0" << "pgfrom";
    // 1.in held concurrent P0, which 0.in shares too. 1.in is moved to a new P2 rather than
    // changing shared P0, and the message begins with "replace pgto".
    QTest::newRow("same, none, shared")
            << QStringList{"id_5;out;id_1;in", "id_5;out;id_0;in"} << "id_0;out;id_1;in" << true
            << "P0 sC@k[1,0] | P1 sD@0[] | P2 sC@k[] | 0.out=P1 | 0.in=P0 | 1.in=P2 | 5.out=P0"
            << "replace pgto";
    // 1.in's P0 is used only by module 2's out, so 1.in keeps P0 and 0.out gets a new direct P1
    // without lockers.
    QTest::newRow("same, none, other")
            << QStringList{"id_2;out;id_1;in"} << "id_0;out;id_1;in" << true
            << "P0 sC@k[1] | P1 sD@0[] | 0.out=P1 | 1.in=P0 | 2.out=P0" << "pgfrom";
    // The new direct P1 at 0.out chains the existing concurrent P0 as its child and is locked by
    // module 1.
    QTest::newRow("same, concurrent, none")
            << QStringList{"id_0;out;id_2;in"} << "id_0;out;id_1;in" << true
            << "P0 sC@k[2] | P1 sD@0[1]>P0 | 0.out=P1 | 1.in=sD@k[] | 2.in=P0" << "pgto";
    // Module 1 already sits behind direct P1 from stream 3, so 0.out's new P2 gets no lockers of
    // its own and chains P0.
    QTest::newRow("same, concurrent, direct")
            << QStringList{"id_0;out;id_2;in", "id_3;" + ready + ";id_1;in"} << "id_0;out;id_1;in"
            << true << "P0 sC@k[2] | P1 sD@0[1] | P2 sD@0[]>P0 | 0.out=P2 | 1.in=P1 | 2.in=P0"
            << "pgfrom";
    QTest::newRow("same, concurrent, concurrent")
            << QStringList{"id_0;out;id_2;in", "id_5;out;id_1;in"} << "id_0;out;id_1;in" << true
            << "P0 sC@k[2] | P1 sC@k[1] | P2 sD@0[]>P0 | 0.out=P2 | 1.in=P2 | 2.in=P0 | 5.out=P1"
            << "pgfrom";
    // 0.out's direct P0 is simply reused: module 1 joins its lockers after 3, and 1.in points to
    // P0.
    QTest::newRow("same, direct, none")
            << QStringList{"id_0;out;id_3;" + start} << "id_0;out;id_1;in" << true
            << "P0 sD@0[3,1] | 0.out=P0 | 1.in=P0" << "";
    // 1.out's P1 is shared by modules 3 and 7, so 1.out moves to a new unrecorded-thread P2 in the
    // kernel thread.
    QTest::newRow("same, direct, shared")
            << QStringList{"id_0;out;id_3;" + start, "id_1;out;id_3;" + start,
                           "id_1;out;id_7;" + start}
            << "id_0;out;id_1;out" << true
            << "P0 sD@0[3] | P1 sD@0[3,7] | P2 sD@k[] | 0.out=P0 | 1.out=P2" << "replace pgto";
    QTest::newRow("same, direct, other")
            << QStringList{"id_0;out;id_3;" + start, "id_1;out;id_3;" + start}
            << "id_0;out;id_1;out" << true
            << "P0 sD@0[3] | P1 sD@0[3] | 0.out=P0 | 1.out=P1" << "";
    // Extended to extended, different threads.
    QTest::newRow("other, none, none")
            << QStringList{} << "id_0;out;id_2;in" << true
            << "P0 sC@k[2] | 0.out=P0 | 2.in=P0" << "pgfrom";
    QTest::newRow("other, none, none, slot")
            << QStringList{} << "id_0;out;id_2;slot_updateWMain()" << true
            << "P0 sC@k[2] | 0.out=P0" << "pgfrom";
    QTest::newRow("other, none, concurrent")
            << QStringList{"id_0;out;id_2;in"} << "id_5;out;id_2;in" << true
            << "P0 sC@k[2] | P1 sC@k[] | 0.out=P0 | 2.in=P0 | 5.out=P1" << "pgfrom";
    QTest::newRow("other, none, direct")
            << QStringList{"id_3;" + ready + ";id_1;in"} << "id_2;out;id_1;in" << true
            << "P0 sD@0[1] | P1 sC@k[1] | 1.in=P0 | 2.out=P1" << "pgfrom";
    // A second receiver in another thread joins concurrent P0's lockers, and 5.in points to the
    // same P0.
    QTest::newRow("other, concurrent, none")
            << QStringList{"id_0;out;id_2;in"} << "id_0;out;id_5;in" << true
            << "P0 sC@k[2,5] | 0.out=P0 | 2.in=P0 | 5.in=P0" << "";
    QTest::newRow("other, concurrent, shared")
            << QStringList{"id_0;out;id_2;in", "id_5;out;id_2;out", "id_5;out;id_1;in"}
            << "id_0;out;id_5;out" << true
            << "P0 sC@k[2] | P1 sC@k[2,1] | P2 sC@k[] | 0.out=P0 | 1.in=P1 | 2.out=P1 | 2.in=P0"
               " | 5.out=P2" << "replace pgto";
    // 0.out's direct P0 cannot lock a module in thread 1, so a concurrent child P1 is created,
    // locked by 2 and installed at 2.in.
    QTest::newRow("other, direct, none")
            << QStringList{"id_0;out;id_3;" + start} << "id_0;out;id_2;in" << true
            << "P0 sD@0[3]>P1 | P1 sC@k[2] | 0.out=P0 | 2.in=P1" << "pgchild";
    // The child P1 from the earlier line is reused for module 5 rather than creating another.
    QTest::newRow("other, direct, child reused")
            << QStringList{"id_0;out;id_3;" + start, "id_0;out;id_2;in"} << "id_0;out;id_5;in"
            << true << "P0 sD@0[3]>P1 | P1 sC@k[2,5] | 0.out=P0 | 2.in=P1 | 5.in=P1"
            << "pgchild reused";
    // B's propagator is direct: the concurrent child takes B's lock.
    QTest::newRow("other, direct, direct")
            << QStringList{"id_0;out;id_3;" + start, "id_4;" + ready + ";id_2;in"}
            << "id_0;out;id_2;in" << true
            << "P0 sD@0[3]>P2 | P1 sD@1[2] | P2 sC@k[2] | 0.out=P0 | 2.in=P1" << "pgchild";
    // Feedback.
    QTest::newRow("feedback, same thread")
            << QStringList{} << "id_0;ask;id_1;serve;feedback" << true
            << "P0 fD@0[] | 0.ask=P0 | 1.serve=P0" << "";
    // Feedback across pool threads 0 and 1 is concurrent and runs in the propagator thread ("p"),
    // with no lockers.
    QTest::newRow("feedback, other threads")
            << QStringList{} << "id_0;ask;id_2;serve;feedback" << true
            << "P0 fC@p[] | 0.ask=P0 | 2.serve=P0" << "";
    // Both ask and serve may hold only one feedback propagator, so rewiring either side fails and
    // names the module that already has one.
    QTest::newRow("feedback, client wired")
            << QStringList{"id_0;ask;id_2;serve;feedback"} << "id_0;ask;id_5;serve;feedback"
            << false << "P0 fC@p[] | 0.ask=P0 | 2.serve=P0"
            << "can't set propagator to module with id 0 , already exist";
    QTest::newRow("feedback, server wired")
            << QStringList{"id_0;ask;id_2;serve;feedback"} << "id_5;ask;id_2;serve;feedback"
            << false << "P0 fC@p[] | 0.ask=P0 | 2.serve=P0"
            << "can't set propagator to module with id 2 , already exist";
    // P0 is recorded and installed at 0.ask before serve is found undeclared, and the call returns
    // false.
    QTest::newRow("feedback, undeclared server name")
            << QStringList{} << "id_0;ask;id_2;nowhere;feedback" << false
            << "P0 fC@p[] | 0.ask=P0" << "can't set propagator to module with id 2";
    // Parties.
    QTest::newRow("id beyond the table")
            << QStringList{} << "id_9;out;id_1;in" << false << "" << "module with id 9 is NULL";
    // Read as 0 it would wire module 0.
    QTest::newRow("id overflowing an int")
            << QStringList{} << "id_99999999999;out;id_1;in" << false << ""
            << "module with id 99999999999 is NULL";
    // Both ids are checked, and the failure message echoes the id text as given.
    QTest::newRow("second id overflowing an int")
            << QStringList{} << "id_0;out;id_-99999999999;in" << false << ""
            << "module with id -99999999999 is NULL";
    // Module 6 failed to load, so its entry counts as null even though it is inside the table.
    QTest::newRow("failed module")
            << QStringList{} << "id_0;out;id_6;in" << false << "" << "module with id 6 is NULL";
    // clang-format on
}

// Each row loads a fresh kernel, so propagators from one row never leak into the next.
void TestKernelWiring::wiring()
{
    QFETCH(QStringList, before);
    QFETCH(QString, line);
    QFETCH(bool, result);
    QFETCH(QString, summary);
    QFETCH(QString, message);

    auto kernel = fixture.load(modulesConfig);
    // Eight entries, including the failed id 6, so ids index the table directly.
    QCOMPARE(kernel->modules.size(), 8);
    for (const QString &earlier : qAsConst(before))
        QVERIFY2(kernel->connMod2Mod(earlier.split(';')), qPrintable(earlier));
    // The capture starts after the before lines, so only messages from the line under test count.
    KernelDebugCapture capture;
    QCOMPARE(kernel->connMod2Mod(line.split(';')), result);

    QCOMPARE(Summary(kernel.get()).text(), summary);
    const QString last = capture.lines().isEmpty() ? QString() : capture.lines().last();
    // pg and replace messages carry a tail after " Propagator" that is not compared, so only the
    // prefix is checked. Other messages must match whole, and an empty expectation is met when
    // nothing was captured.
    if (message.startsWith("pg") || message.startsWith("replace"))
        QVERIFY2(last.startsWith(message + " Propagator"), qPrintable(last));
    else
        QCOMPARE(last, message);
}

void TestKernelWiring::propagatorThreadNeverAnnounced()
{
    // The announcement came long ago and is forgotten here, as if it never
    // arrived: the wiring waits for it in vain and refuses, rather than
    // leave requests without a thread to run in.
    auto kernel = fixture.load(modulesConfig);
    // Waiting first makes sure the thread was announced before setPpgThread(nullptr) clears it.
    QVERIFY(kernel->threadLauncher->waitPpgThread());
    kernel->threadLauncher->setPpgThread(nullptr);
    KernelDebugCapture capture;
    QVERIFY(!kernel->connMod2Mod({"id_0", "ask", "id_2", "serve", "feedback"}));
    // Exactly one message is expected, and an empty summary shows that nothing was recorded or
    // installed.
    QCOMPARE(capture.lines(), QStringList{"can't set propagator to module with id 0"});
    QCOMPARE(Summary(kernel.get()).text(), QString());
}

void TestKernelWiring::hostExchangesAcrossThreads()
{
    // Modules 0 and 1 in two pool threads exchange bytes, a list and two
    // answers; module 3 in a third thread sends a list relayed into 1's
    // channel, and the stream module 2 hands one on too. The host ends when
    // 0 has its answers and 1 all four deliveries.
    const QString config
            = fixture.writeConfig("[modules]\n"
                                  "id_0\\.name=ProbeExtended\nid_0\\.thread=0\nid_0\\sendBytes=64\n"
                                  "id_0\\sendList=3\nid_0\\askRead=16\n"
                                  "id_1\\.name=ProbeExtended\nid_1\\.thread=1\nid_1\\expect=4\n"
                                  "id_2\\.name=ProbeStream\nid_2\\.thread=2\nid_2\\sendList=4\n"
                                  "id_3\\.name=ProbeExtended\nid_3\\.thread=2\nid_3\\sendList=2\n"
                                  "[connections]\n"
                                  "1=\"id_0;out;id_1;in\"\n"
                                  "2=\"id_0;ask;id_1;serve;feedback\"\n"
                                  "3=\"id_3;out;id_1;in\"\n"
                                  "4=\"id_2;signal_ImReady(QVariantList);id_1;in\"\n"
                                  "5=\"actstart;;actid_0,start;signal_triggered()\"\n"
                                  "6=\"actstart;;actid_3,start;signal_triggered()\"\n"
                                  "7=\"actstart;;id_2;slot_start(QVariantList)\"\n"
                                  "8=\"actquit;;actid_0,stop;signal_triggered()\"\n"
                                  "9=\"actquit;;actid_1,stop;signal_triggered()\"\n");
    QProcess host;
    // The host's standard error shows up in the test output.
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The host gets the written config path and the plug-in location as its two arguments.
    host.start(KERNELHOST_PATH, {config, fixture.plugins});
    // waitForFinished returns false after 60 seconds, failing the test instead of hanging it.
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    // Deliveries come from several threads in no fixed order, so they are sorted before the
    // compare.
    QStringList received = moduleLines(fixture.logFile(), "id_1").filter("got ");
    received.sort();
    QCOMPARE(received, QStringList({"got bytes 64", "got list 2", "got list 3", "got list 4"}));
    // This list is not sorted, so the read answer must be logged before the write answer.
    QCOMPARE(moduleLines(fixture.logFile(), "id_0").filter("answered"),
             QStringList({"read answered 16", "write answered 5"}));
}

VARNEX_WIDGET_TEST_MAIN(TestKernelWiring)
#include "tst_kernelwiring.moc"
