// Module wiring: one propagator line joins module A (items 0 and 1) to
// module B (items 2 and 3) by direct signal connections, by new propagators
// installed in the modules' name tables, or by reusing, chaining, relaying or
// mirroring the ones earlier lines installed. Runs in the kernel's thread
// before the modules are initialised, so no module code runs into the
// tables yet. Every propagator is made without parent and lives until the
// process ends; `propagators` only records them.
#include "core/zokernel.h"

#include "core/logger.h"
#include "core/propagatorconcurrent.h"
#include "core/propagatordirect.h"
#include "core/threadlauncher.h"
#include "core/zomiextended.h"
#include "core/zomistream.h"
#include "core/zomoduleid.h"

#include <QDebug>
#include <QThread>

namespace {

// Member strings in the form SIGNAL() and SLOT() produce: a leading '1' marks a slot and '2' a
// signal, so QObject::connect takes them as they are.
const char sendListSlot[] = "1sendList(QVariantList)";
const char recvSendSlot[] = "1recvSend(QByteArray)";
const char recvSendListSlot[] = "1recvSendList(QVariantList)";
const char trySendSignal[] = "2trySend(QByteArray)";
const char trySendListSignal[] = "2trySendList(QVariantList)";
const char streamSendListSignal[] = "2streamSendList(QVariantList)";

bool isSignalItem(const QString &item)
{
    return item.startsWith(QLatin1String("signal_"));
}

bool isSlotItem(const QString &item)
{
    return item.startsWith(QLatin1String("slot_"));
}

// Qt's string form of a signal or slot item; empty for any other item.
QByteArray memberOf(const QString &item)
{
    // mid(7) drops "signal_": "signal_ready(QVariantList)" becomes "2ready(QVariantList)".
    if (isSignalItem(item))
        return '2' + item.mid(7).toLatin1();
    // mid(5) drops "slot_": "slot_take(QVariantList)" becomes "1take(QVariantList)".
    if (isSlotItem(item))
        return '1' + item.mid(5).toLatin1();
    return {};
}

// The returned QMetaObject::Connection converts to true only when the connection was made.
bool connectMember(const QObject *from, const char *signal, const QObject *to, const char *member,
                   Qt::ConnectionType type)
{
    return bool(QObject::connect(from, signal, to, member, type));
}

// One line's wiring, case by case.
class Wiring
{
public:
    // Keeps the kernel by reference, since it writes into its propagators list and reads its
    // modules, logger and thread launcher.
    Wiring(ZoKernel &kernel, const QStringList &items)
        : kernel(kernel)
        , items(items)
    { }

    // Resolves both modules, checks their types, fills target, then picks one case method by
    // module types, threads and item 4. Returns false on the first failure. Steps already done
    // stay as they are.
    bool run();

private:
    bool streamToStream();
    bool streamToExtended();
    bool extendedToStream();
    bool extendedToExtended();
    bool sameThreadExtended(PropagatorStream *pa, PropagatorStream *pb);
    bool otherThreadExtended(PropagatorStream *pa, PropagatorStream *pb);
    bool feedback();
    // A new direct propagator for A's end in A's thread, with A's former
    // propagator pa (if any) chained to it; null when that fails.
    PropagatorStream *directFromA(PropagatorStream *pa);

    void say(const char *words, int id) const { qDebug() << kernel.objectName() << words << id; }
    bool identifierError(const QString &item) const;
    // Logs and returns false, so a case method can end with return fail(...).
    bool fail(const char *words, int id) const
    {
        say(words, id);
        return false;
    }
    // With recorded false the caller appends the propagator to kernel.propagators itself, only
    // after chaining it has worked.
    template<typename P>
    P *create(const char *words = nullptr, bool recorded = true);
    // The propagator then lives in A's thread, so A's direct connections into it run in the thread
    // that emits.
    void moveToA(QObject *p) const { p->moveToThread(a->thread()); }
    bool installA(Propagator *p, bool fb = false) { return install(a, idA, items.at(1), p, fb); }
    bool installB(Propagator *p, bool fb = false) { return install(b, idB, items.at(3), p, fb); }
    bool install(ZoMIFound *m, int id, const QString &name, Propagator *p, bool fb);
    bool chain(Propagator *child, Propagator *parent) const;
    // Lockers counts the modules a propagator delivers to. A count above one marks it as shared by
    // sameThreadExtended and otherThreadExtended.
    void addLockerB(Propagator *p) const { p->lockers.append(&b->locker); }
    // from's outgoing traffic enters to's receive slots, so to handles it as its own input.
    bool relay(Propagator *from, Propagator *to) const;
    // from's outgoing signals are re-emitted as to's own outgoing signals, so whoever listens to
    // to also gets from's traffic.
    bool mirror(Propagator *from, Propagator *to) const;
    // B's end: item 3 a slot or signal item joins `signal` of p to it;
    // otherwise item 3 is a name and forName() puts a propagator under it.
    template<typename F>
    bool endAtB(Propagator *p, const char *signal, Qt::ConnectionType type, F forName)
    {
        if (!target.isEmpty())
            return connectMember(p, signal, b, target, type);
        return forName();
    }

    ZoKernel &kernel;
    const QStringList items;
    int idA = 0;
    int idB = 0;
    ZoMIFound *a = nullptr;
    ZoMIFound *b = nullptr;
    QByteArray target; // B's member, when item 3 is a slot or signal item
};

// Goes to the logger as well, at level CC, when the kernel has one. Returns false so callers can
// return it.
bool Wiring::identifierError(const QString &item) const
{
    qDebug() << kernel.objectName() << "unknown identifer" << item;
    if (kernel.logger)
        kernel.logger->append(QLatin1String("unknown identifer: ") + item, Logger::CC);
    return false;
}

template<typename P>
P *Wiring::create(const char *words, bool recorded)
{
    auto *p = new P;
    if (words)
        qDebug() << kernel.objectName() << words << p;
    if (recorded)
        kernel.propagators.append(p);
    return p;
}

// qobject_cast yields null for a stream-type module, so installing into one fails the same way an
// undeclared name does.
bool Wiring::install(ZoMIFound *m, int id, const QString &name, Propagator *p, bool fb)
{
    auto *extended = qobject_cast<ZoMIExtended *>(m);
    if (extended && extended->setPropagator(name, p, fb))
        return true;
    return fail("can't set propagator to module with id", id);
}

// Argument order is child first: chain(pa, d) makes the new d the parent of the former pa. The
// error always quotes idA.
bool Wiring::chain(Propagator *child, Propagator *parent) const
{
    if (parent->setChild(child))
        return true;
    return fail("can't set child for propagator to module with id", idA);
}

bool Wiring::relay(Propagator *from, Propagator *to) const
{
    // Both connections are tried even when the first fails. The result is true only when both were
    // made.
    const bool bytes = connectMember(from, trySendSignal, to, recvSendSlot, Qt::DirectConnection);
    const bool lists
            = connectMember(from, trySendListSignal, to, recvSendListSlot, Qt::DirectConnection);
    return bytes && lists;
}

bool Wiring::mirror(Propagator *from, Propagator *to) const
{
    const bool bytes = connectMember(from, trySendSignal, to, trySendSignal, Qt::DirectConnection);
    const bool lists
            = connectMember(from, trySendListSignal, to, trySendListSignal, Qt::DirectConnection);
    return bytes && lists;
}

// d is recorded only once chaining has worked. It stays recorded even if installA then fails.
PropagatorStream *Wiring::directFromA(PropagatorStream *pa)
{
    auto *d = create<PropagatorStreamDirect>("pgfrom", false);
    moveToA(d);
    if (pa && !chain(pa, d))
        return nullptr;
    kernel.propagators.append(d);
    return installA(d) ? d : nullptr;
}

bool Wiring::run()
{
    // mid(3) drops the first three characters of items 0 and 2 before they are turned into module
    // ids.
    idA = zoModuleIdOf(items.at(0).mid(3));
    idB = zoModuleIdOf(items.at(2).mid(3));
    const ComplexModule recordA = kernel.modules.value(idA);
    const ComplexModule recordB = kernel.modules.value(idB);
    a = recordA.module;
    b = recordB.module;
    // A number that names no module is quoted as the line wrote it.
    auto idText = [this](int id, int item) {
        return id >= 0 ? QString::number(id) : items.at(item).mid(3);
    };
    if (!a) {
        qDebug() << kernel.objectName() << "module with id" << qUtf8Printable(idText(idA, 0))
                 << "is NULL";
        return false;
    }
    if (!b) {
        qDebug() << kernel.objectName() << "module with id" << qUtf8Printable(idText(idB, 2))
                 << "is NULL";
        return false;
    }
    // Type 0 takes the stream paths and type 1 the extended ones, whose modules are cast to
    // ZoMIExtended below. Any other type stops the line.
    if (recordA.type != 0 && recordA.type != 1)
        return fail("unknown type of module with id", idA);
    if (recordB.type != 0 && recordB.type != 1)
        return fail("unknown type of module with id", idB);
    // Computed once for every case: empty when item 3 is a plain name rather than a signal or slot
    // item.
    target = memberOf(items.at(3));

    if (recordA.type == 0)
        return recordB.type == 0 ? streamToStream() : streamToExtended();
    if (recordB.type == 0)
        return extendedToStream();
    // Feedback is wired only between two extended modules. The stream cases refuse it or never
    // look at it.
    if (items.size() > 4 && items.at(4) == QLatin1String("feedback"))
        return feedback();
    return extendedToExtended();
}

// In one thread, A's signal goes straight to B's member. Across threads, a concurrent propagator
// carrying B's locker sits between them: A feeds it directly and its list signal reaches B by
// AutoConnection.
bool Wiring::streamToStream()
{
    const bool same = a->thread() == b->thread();
    if (same) {
        if (!isSignalItem(items.at(1)))
            return identifierError(items.at(1));
        if (target.isEmpty())
            return identifierError(items.at(3));
        return connectMember(a, memberOf(items.at(1)), b, target, Qt::DirectConnection);
    }
    // The propagator is made and recorded before the identifier checks below, so it stays recorded
    // when one of them fails.
    auto *p = create<PropagatorStreamConcurrent>();
    addLockerB(p);
    if (!isSignalItem(items.at(1)))
        return identifierError(items.at(1));
    if (target.isEmpty())
        return identifierError(items.at(3));
    const bool in = connectMember(a, memberOf(items.at(1)), p, sendListSlot, Qt::DirectConnection);
    const bool out = connectMember(p, trySendListSignal, b, target, Qt::AutoConnection);
    return in && out;
}

// A's signal is joined to B's named entry. In one thread, an existing direct propagator under that
// name takes it as it is; otherwise a new direct propagator replaces the entry. Across threads, a
// new concurrent propagator moved to A's thread is installed only when the entry is empty, and
// otherwise forwards into the existing one.
bool Wiring::streamToExtended()
{
    if (items.size() > 4) {
        if (items.at(4) == QLatin1String("feedback"))
            return fail("error connect stream to feedback with feedback options", idB);
        // An item 4 other than "feedback" is only reported, and the wiring goes on.
        identifierError(items.at(4));
    }
    if (!isSignalItem(items.at(1)))
        return identifierError(items.at(1));
    const QByteArray signal = memberOf(items.at(1));
    auto *pb = static_cast<ZoMIExtended *>(b)->getPropagator(items.at(3), false);

    if (a->thread() == b->thread()) {
        if (pb && pb->type == Propagator::Direct)
            return connectMember(a, signal, pb, recvSendListSlot, Qt::DirectConnection);
        auto *p = create<PropagatorStreamDirect>();
        addLockerB(p);
        moveToA(p);
        if (!installB(p))
            return false;
        const bool in = connectMember(a, signal, p, sendListSlot, Qt::DirectConnection);
        if (!pb)
            return in;
        // The replaced propagator still feeds B's name through the new one.
        return connectMember(pb, trySendListSignal, p, trySendListSignal, Qt::AutoConnection) && in;
    }
    auto *p = create<PropagatorStreamConcurrent>();
    addLockerB(p);
    moveToA(p);
    if (!pb) {
        if (!installB(p))
            return false;
        return connectMember(a, signal, p, recvSendListSlot, Qt::DirectConnection);
    }
    const bool in = connectMember(a, signal, p, recvSendListSlot, Qt::DirectConnection);
    const bool out = connectMember(p, trySendListSignal, pb, trySendListSignal, Qt::AutoConnection);
    return in && out;
}

// A's named entry is joined to B's member. In one thread, A must hold a direct propagator, and
// directFromA supplies one if needed. Across threads, a missing or concurrent propagator is queued
// to B directly. A direct one gets a concurrent child that is queued to B.
bool Wiring::extendedToStream()
{
    if (items.size() > 4 && items.at(4) == QLatin1String("feedback"))
        return fail("error connect feedback to stream with feedback options", idB);
    auto *pa = qobject_cast<PropagatorStream *>(
            static_cast<ZoMIExtended *>(a)->getPropagator(items.at(1), false));

    if (a->thread() == b->thread()) {
        if (!pa || pa->type != Propagator::Direct) {
            pa = directFromA(pa);
            if (!pa)
                return false;
        }
        addLockerB(pa);
        // By this point the propagator may already be installed in A; an empty target still ends
        // the line as false.
        return !target.isEmpty()
                && connectMember(pa, streamSendListSignal, b, target, Qt::DirectConnection);
    }
    if (!pa) {
        auto *p = create<PropagatorStreamConcurrent>("pgfrom");
        addLockerB(p);
        if (!installA(p))
            return false;
        return !target.isEmpty()
                && connectMember(p, trySendListSignal, b, target, Qt::QueuedConnection);
    }
    if (pa->type == Propagator::Concurrent) {
        addLockerB(pa);
        return !target.isEmpty()
                && connectMember(pa, streamSendListSignal, b, target, Qt::QueuedConnection);
    }
    if (pa->type != Propagator::Direct)
        return fail("unknown ptopagator type to module with id", idA);
    auto *k = create<PropagatorStreamConcurrent>("pgto", false);
    if (!chain(k, pa))
        return false;
    kernel.propagators.append(k);
    addLockerB(k);
    // A slot at B takes the child's stream list signal; a signal item takes its list signal.
    if (isSlotItem(items.at(3)))
        return connectMember(k, streamSendListSignal, b, target, Qt::QueuedConnection);
    return !target.isEmpty()
            && connectMember(k, trySendListSignal, b, target, Qt::QueuedConnection);
}

// Looks up both names in the stream tables only. Propagators of the other family come back null
// from the cast, like empty entries.
bool Wiring::extendedToExtended()
{
    auto *pa = qobject_cast<PropagatorStream *>(
            static_cast<ZoMIExtended *>(a)->getPropagator(items.at(1), false));
    auto *pb = qobject_cast<PropagatorStream *>(
            static_cast<ZoMIExtended *>(b)->getPropagator(items.at(3), false));
    if (a->thread() == b->thread())
        return sameThreadExtended(pa, pb);
    return otherThreadExtended(pa, pb);
}

// Example: pa direct and pb null with item 3 a name. pa takes B's locker and is installed under
// B's name too, so one object sits in both tables.
bool Wiring::sameThreadExtended(PropagatorStream *pa, PropagatorStream *pb)
{
    if (pa && pa->type == Propagator::Direct) {
        if (!pb) {
            addLockerB(pa);
            return endAtB(pa, trySendListSignal, Qt::DirectConnection,
                          [&] { return installB(pa); });
        }
        // pb already serves more than one module, so B's name gets its own direct propagator: pb's
        // traffic is relayed into it and pa is mirrored onto it.
        if (pb->lockers.size() > 1) {
            auto *r = create<PropagatorStreamDirect>("replace pgto");
            if (!installB(r))
                return false;
            return relay(pb, r) && mirror(pa, r);
        }
        return mirror(pa, pb);
    }

    // pa is missing or not direct: a new direct propagator takes A's name and chains the former pa
    // below it.
    PropagatorStream *d = directFromA(pa);
    if (!d)
        return false;

    if (!pb) {
        addLockerB(d);
        return endAtB(d, trySendListSignal, Qt::DirectConnection, [&] {
            auto *e = create<PropagatorStreamDirect>("pgto", false);
            if (!installB(e))
                return false;
            // With a former pa, d's traffic is relayed into e. Without one, d is mirrored, so e
            // re-emits it.
            return pa ? relay(d, e) : mirror(d, e);
        });
    }
    if (!pa) {
        if (pb->lockers.size() > 1) {
            auto *r = create<PropagatorStreamConcurrent>("replace pgto");
            if (!installB(r))
                return false;
            return relay(pb, r) && mirror(d, r);
        }
        return mirror(d, pb);
    }
    // pb is direct: d's traffic enters pb's receive slots. Otherwise d replaces pb under B's name,
    // and pb's traffic is fed back into d.
    if (pb->type == Propagator::Direct)
        return relay(d, pb);
    if (!installB(d))
        return false;
    const bool lists
            = connectMember(pb, trySendListSignal, d, recvSendListSlot, Qt::AutoConnection);
    const bool bytes = connectMember(pb, trySendSignal, d, recvSendSlot, Qt::AutoConnection);
    return lists && bytes;
}

bool Wiring::otherThreadExtended(PropagatorStream *pa, PropagatorStream *pb)
{
    // B's propagator, replaced by a concurrent relay when it already
    // delivers to more than one module, so that B's traffic has its own.
    auto replaceShared = [&](PropagatorStream *&shared) {
        // Shared is a reference: after a replacement the caller's pb points at the new relay, so
        // the final relay goes there.
        if (shared->lockers.size() <= 1)
            return true;
        auto *r = create<PropagatorStreamConcurrent>("replace pgto");
        if (!installB(r))
            return false;
        const bool relayed = relay(shared, r);
        shared = r;
        return relayed;
    };

    // A has no propagator: a new concurrent one takes A's name, and goes to B's member or B's
    // name, or is relayed into pb.
    if (!pa) {
        auto *k = create<PropagatorStreamConcurrent>("pgfrom");
        if (!installA(k))
            return false;
        if (!pb) {
            addLockerB(k);
            return endAtB(k, trySendListSignal, Qt::QueuedConnection, [&] { return installB(k); });
        }
        // A concurrent pb takes B's lock itself; any other pb leaves the locking to k.
        if (pb->type != Propagator::Concurrent)
            addLockerB(k);
        return relay(k, pb);
    }
    if (pa->type == Propagator::Concurrent) {
        if (!pb) {
            addLockerB(pa);
            return endAtB(pa, trySendListSignal, Qt::QueuedConnection,
                          [&] { return installB(pa); });
        }
        if (pb->type != Propagator::Concurrent)
            addLockerB(pa);
        if (!replaceShared(pb))
            return false;
        return relay(pa, pb);
    }
    if (pa->type != Propagator::Direct)
        return fail("unknown propagator type to module with id", idA);

    // Null when pa has no child, or when its child is not a stream propagator; a new concurrent
    // child is then chained.
    auto *k = qobject_cast<PropagatorStream *>(pa->child);
    if (k) {
        qDebug() << kernel.objectName() << "pgchild reused" << k;
    } else {
        k = create<PropagatorStreamConcurrent>("pgchild", false);
        if (!chain(k, pa))
            return false;
        kernel.propagators.append(k);
    }
    if (!pb) {
        addLockerB(k);
        // With a member at B, pa's own list signal is joined to it, queued, while k takes B's
        // locker. With a name, k is installed under it.
        return endAtB(pa, trySendListSignal, Qt::QueuedConnection, [&] { return installB(k); });
    }
    // K delivers into B's propagator in A's thread: it takes B's lock unless
    // B's propagator takes it itself.
    if (pb->type != Propagator::Concurrent)
        addLockerB(k);
    if (!replaceShared(pb))
        return false;
    return relay(k, pb);
}

// Both names must have empty feedback entries. One feedback propagator is then installed under
// both names: direct in A's thread when A and B share it, otherwise concurrent in a propagator
// thread from the launcher.
bool Wiring::feedback()
{
    auto *extendedA = static_cast<ZoMIExtended *>(a);
    auto *extendedB = static_cast<ZoMIExtended *>(b);
    if (extendedA->getPropagator(items.at(1), true)) {
        qDebug() << kernel.objectName() << "can't set propagator to module with id" << idA
                 << ", already exist";
        return false;
    }
    if (extendedB->getPropagator(items.at(3), true)) {
        qDebug() << kernel.objectName() << "can't set propagator to module with id" << idB
                 << ", already exist";
        return false;
    }
    PropagatorFeedback *f = nullptr;
    if (a->thread() == b->thread()) {
        f = create<PropagatorFeedbackDirect>();
        moveToA(f);
    } else {
        // Without its thread a concurrent feedback propagator would never
        // run a request, and the requester would block for good.
        QThread *ppg = kernel.threadLauncher ? kernel.threadLauncher->waitPpgThread() : nullptr;
        if (!ppg)
            return fail("can't set propagator to module with id", idA);
        f = create<PropagatorFeedbackConcurrent>();
        f->moveToThread(ppg);
    }
    // Short-circuit: when A's install fails, B's is not tried. The propagator stays recorded
    // either way.
    return installA(f, true) && installB(f, true);
}

} // namespace

// Example: a list of two items gains two empty ones. Item 3 is then empty, so target is empty and
// the cases treat it as a name.
bool ZoKernel::connMod2Mod(QStringList items)
{
    // The forms read items 0 to 3; a shorter list reads as empty items.
    while (items.size() < 4)
        items.append(QString());
    return Wiring(*this, items).run();
}
