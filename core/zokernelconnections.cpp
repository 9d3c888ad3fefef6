// The kernel's connection lines: each line of the group "connections" names
// two parties (modules, their actions, the kernel or its logger) and the kind
// of link between them. Runs once in the kernel's thread, after the modules
// are loaded and placed in their threads and before they are initialised.
#include "core/zokernel.h"

#include "core/logger.h"
#include "core/optisync.h"
#include "core/optisyncdiffer.h"
#include "core/optisyncsame.h"
#include "core/syssettings.h"
#include "core/zomifound.h"
#include "core/zomistream.h"
#include "core/zomoduleid.h"

#include <QAction>
#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// These prefixes fix the offsets below: 7 and 5 characters for signal_ and slot_, 3 for id_, 6 for
// actid_.
const char signalPrefix[] = "signal_";
const char slotPrefix[] = "slot_";
const char modulePrefix[] = "id_";
const char actionPrefix[] = "actid_";

// Qt's string form of a signal or slot item: the prefix's characters are
// dropped whatever they are, and the code of SIGNAL or SLOT put in front.
QByteArray signalOf(const QString &item)
{
    // Example: "signal_valueChanged(int)" becomes "2valueChanged(int)", the form Qt's SIGNAL macro
    // produces; slotOf turns "slot_setValue(int)" into "1setValue(int)".
    return '2' + item.mid(7).toLatin1();
}

QByteArray slotOf(const QString &item)
{
    return '1' + item.mid(5).toLatin1();
}

int moduleIdOf(const QString &reference)
{
    // Example: "id_3" passes "3" to zoModuleIdOf.
    return zoModuleIdOf(reference.mid(3));
}

// "actid_<id>,<name>[,...]": the module's id and the action's name.
int actionModuleIdOf(const QString &reference)
{
    // Example: "actid_2,Start" passes "2" to zoModuleIdOf, and actionNameOf gives "Start".
    return zoModuleIdOf(reference.section(QLatin1Char(','), 0, 0).mid(6));
}

QString actionNameOf(const QString &reference)
{
    return reference.section(QLatin1Char(','), 1, 1);
}

QAction *actionOf(const ComplexModule &record, const QString &reference)
{
    // A failed record has no module and so yields no action.
    return record.module ? record.module->getActions()->value(actionNameOf(reference)) : nullptr;
}

} // namespace

void ZoKernel::reportItem(const char *words, const QString &item)
{
    qDebug() << objectName() << words << item;
    log(QLatin1String(words) + QLatin1String(": ") + item, Logger::CC);
}

int ZoKernel::makeConnections()
{
    const QStringList lines = sysSettings ? sysSettings->readConnections() : QStringList();
    QList<SyncEdge> syncs;
    for (const QString &line : lines) {
        qDebug() << objectName() << line;
        // Each line splits on ';' into items; the loop stops at the first line interpretLine
        // rejects, which among the kinds here is only a sync line of the wrong length.
        if (!interpretLine(line.split(QLatin1Char(';')), syncs))
            break;
    }
    // Rings are looked for only after the lines are read, since a ring closes only once all its
    // edges exist; lines before a stop still count.
    markSyncRings(syncs);
    return 0;
}

bool ZoKernel::interpretLine(const QStringList &items, QList<SyncEdge> &syncs)
{
    // split always gives at least one item, an empty one for an empty line, so item 0 exists.
    const QString &first = items.at(0);
    // A line that lacks an item its kind reads is no line of that kind.
    auto unknownLine = [&] {
        reportItem("unknown identifer", first);
        return true;
    };

    // Module lines: id_A;signal_x;id_B;slot_y between two modules, or id_A;signal_x;logger;slot_y
    // towards the log.
    if (first.startsWith(QLatin1String(modulePrefix))) {
        if (items.size() < 3)
            return unknownLine();
        const QString &second = items.at(2);
        const bool toModule = second.startsWith(QLatin1String(modulePrefix));
        const bool toLogger = !toModule && second.startsWith(QLatin1String("logger"));
        if (!toModule && !toLogger) {
            reportItem("unknown identifer", second);
            return true;
        }
        if (items.size() < 4)
            return unknownLine();
        // An id with no record gives a default one with a null module; Qt's connect then fails and
        // the line reports that it did not connect.
        const ComplexModule a = modules.value(moduleIdOf(first));
        bool connected = false;
        if (toLogger) {
            // UniqueConnection keeps a repeated line from adding a second connection.
            connected = connect(a.module, signalOf(items.at(1)), logger.data(), slotOf(items.at(3)),
                                Qt::UniqueConnection);
            if (connected)
                qDebug() << objectName() << "connected";
            else
                qDebug() << objectName() << "not connect, obsoleted";
            return true;
        }
        // Only a signal_/slot_ pair is a direct connection; any other line between two modules
        // goes to connMod2Mod as a propagator line.
        const bool signalToSlot = items.at(1).startsWith(QLatin1String(signalPrefix))
                && items.at(3).startsWith(QLatin1String(slotPrefix));
        if (!signalToSlot) {
            connected = connMod2Mod(items);
        } else if (items.at(1).contains(QLatin1String("sendOptions"))
                   && items.at(3).contains(QLatin1String("recvOptions"))) {
            // A sendOptions to recvOptions pair becomes an option synchroniser; a rejected sync
            // line ends the whole interpretation.
            if (!connectSyncLine(items, syncs))
                return false;
            return true;
        } else {
            const ComplexModule b = modules.value(moduleIdOf(second));
            connected = connect(a.module, signalOf(items.at(1)), b.module, slotOf(items.at(3)),
                                Qt::AutoConnection);
        }
        qDebug() << objectName() << (connected ? "connected" : "not connect");
        return true;
    }

    // Action lines: actid_A,name;signal_x;actid_B,name;member, the member being a slot_ or signal_
    // item.
    if (first.startsWith(QLatin1String(actionPrefix))) {
        if (items.size() < 3)
            return unknownLine();
        if (!items.at(2).startsWith(QLatin1String(actionPrefix))) {
            qDebug() << objectName() << "actions not connected, receiver not defined";
            return true;
        }
        // Both references need the comma that separates the module id from the action name.
        if (items.size() < 4 || !first.contains(QLatin1Char(','))
            || !items.at(2).contains(QLatin1Char(',')))
            return unknownLine();
        connectActionLine(items);
        return true;
    }

    // Kernel lines start with actstart, actquit or actcancelquit; item 2 is the other party and,
    // for an action or module party, item 3 its member.
    const bool kernelLine = first.startsWith(QLatin1String("actstart"))
            || first.startsWith(QLatin1String("actquit"))
            || first.startsWith(QLatin1String("actcancelquit"));
    if (!kernelLine)
        return unknownLine();
    if (items.size() < 3)
        return unknownLine();
    const QString &second = items.at(2);
    const bool reference = second.startsWith(QLatin1String(actionPrefix))
            || second.startsWith(QLatin1String(modulePrefix));
    // Any other party needs only three items; connectKernelLine then reports it as unknown.
    if (reference && items.size() < 4)
        return unknownLine();
    if (second.startsWith(QLatin1String(actionPrefix)) && !second.contains(QLatin1Char(',')))
        return unknownLine();
    connectKernelLine(items);
    return true;
}

bool ZoKernel::connectSyncLine(const QStringList &items, QList<SyncEdge> &syncs)
{
    // The item count picks the synchroniser: 4 items a plain one, 5 an OptiSyncSame over one comma
    // list, 6 an OptiSyncDiffer over two; any other count ends the interpretation. Example: a
    // fifth item "gain,offset" gives the list ["gain", "offset"].
    OptiSync *sync = nullptr;
    switch (items.size()) {
    case 4:
        sync = new OptiSync(this);
        break;
    case 5:
        sync = new OptiSyncSame(items.at(4).split(QLatin1Char(',')), this);
        break;
    case 6:
        sync = new OptiSyncDiffer(items.at(4).split(QLatin1Char(',')),
                                  items.at(5).split(QLatin1Char(',')), this);
        break;
    default:
        qDebug() << objectName() << "invalid arguments";
        return false;
    }
    // Kept as a child of the kernel even when a connection below fails.
    optiSyncs.append(sync);

    const int from = moduleIdOf(items.at(0));
    const int to = moduleIdOf(items.at(2));
    // The fixed signatures are used, not items 1 and 3, so any spelling that contains the two
    // names wires the same pair.
    const bool in = connect(modules.value(from).module, "2sendOptions(ModuleOptions)", sync,
                            "1recvOptions(ModuleOptions)", Qt::AutoConnection);
    const bool out = connect(sync, "2sendOptions(ModuleOptions)", modules.value(to).module,
                             "1recvOptions(ModuleOptions)", Qt::AutoConnection);
    if (in && out) {
        qDebug() << objectName() << "connected";
        // Only a fully joined synchroniser becomes an edge for markSyncRings.
        syncs.append({from, to, sync});
    } else {
        qDebug() << objectName() << "not connect";
    }
    // A failed connection is reported but does not stop the lines that follow.
    return true;
}

void ZoKernel::connectActionLine(const QStringList &items)
{
    // Both modules must be loaded; otherwise nothing is looked up.
    const ComplexModule m = modules.value(actionModuleIdOf(items.at(0)));
    const ComplexModule n = modules.value(actionModuleIdOf(items.at(2)));
    if (!m.module || !n.module) {
        qDebug() << objectName() << "actions not connected";
        return;
    }
    QByteArray member;
    // Item 3 may be a slot or a signal; any other item drops the line without a message.
    if (items.at(3).startsWith(QLatin1String(slotPrefix)))
        member = slotOf(items.at(3));
    else if (items.at(3).startsWith(QLatin1String(signalPrefix)))
        member = signalOf(items.at(3));
    else
        return;
    // Item 1 is always read as the sender action's signal, and the connection is always queued.
    QAction *from = actionOf(m, items.at(0));
    QAction *to = actionOf(n, items.at(2));
    // A missing action makes no connection; the line reports nothing.
    if (from && to)
        connect(from, signalOf(items.at(1)), to, member, Qt::QueuedConnection);
}

void ZoKernel::connectKernelLine(const QStringList &items)
{
    enum Kind { Start, Quit, CancelQuit };
    const QString &first = items.at(0);
    // actcancelquit does not start with actquit, so the three prefixes never overlap.
    const Kind kind = first.startsWith(QLatin1String("actstart")) ? Start
            : first.startsWith(QLatin1String("actquit"))          ? Quit
                                                                  : CancelQuit;
    const QString &second = items.at(2);
    const char *wrongItem = "actions not connected, unknown identifer";

    // The other party's member: a signal item, or for a stream module's
    // start a slot item; anything else is reported with item 3.
    auto memberOf = [&](bool slot, QByteArray *member) {
        const QString &item = items.at(3);
        const bool ok = item.startsWith(QLatin1String(slot ? slotPrefix : signalPrefix));
        if (!ok)
            reportItem(wrongItem, item);
        else
            *member = slot ? slotOf(item) : signalOf(item);
        return ok;
    };
    // The counted quit source and the kernel's own end of every line.
    auto join = [&](QObject *party, const QByteArray &member) {
        // Each actquit line that reaches join counts one source, whether or not its party exists.
        if (kind == Quit)
            ++quitCount;
        if (!party)
            return;
        // A start goes from the kernel to the party, queued, so it arrives through the party's
        // event loop after initModules emits; action parties take the no-argument overload, module
        // parties the QVariantList one. Quit and cancel run from the party's signal to the
        // kernel's slot.
        if (kind == Start)
            connect(this,
                    second.startsWith(QLatin1String(actionPrefix)) ? "2actStart()"
                                                                   : "2actStart(QVariantList)",
                    party, member, Qt::QueuedConnection);
        else
            connect(party, member, this, kind == Quit ? "1tryQuit()" : "1cancelQuit()",
                    Qt::AutoConnection);
    };

    QByteArray member;
    if (second.startsWith(QLatin1String(actionPrefix))) {
        const ComplexModule record = modules.value(actionModuleIdOf(second));
        if (!record.module)
            return;
        // An action always takes a signal item: on start the kernel's signal drives the action's
        // own signal, which Qt allows.
        if (memberOf(false, &member))
            join(actionOf(record, second), member);
        return;
    }
    if (second.startsWith(QLatin1String(modulePrefix))) {
        const ComplexModule record = modules.value(moduleIdOf(second));
        // Only stream modules are wired. An unknown id gives a default record of type 0 with no
        // module, so it reaches join with a null party and connects nothing.
        if (record.type == 1) {
            qDebug() << objectName() << "actions not connected, not implemented yet";
        } else if (record.type == -1) {
            qDebug() << objectName() << "Error, try connect to undefined module";
        } else if (memberOf(kind == Start, &member)) {
            join(qobject_cast<ZoMIStream *>(record.module), member);
        }
        return;
    }
    if (kind == Quit) {
        qDebug() << objectName() << "actions not connected, unknown identifer: " << second;
        log(QLatin1String(wrongItem) + QLatin1String(": ") + second, Logger::CC);
    } else {
        reportItem(wrongItem, second);
    }
}

void ZoKernel::markSyncRings(const QList<SyncEdge> &syncs)
{
    // Tables passed round a ring of synchronisers would circle for good
    // across threads: those on a ring pass only tables that changed.
    QHash<int, QSet<int>> next;
    // next maps each source module to the modules its synchronisers feed.
    for (const SyncEdge &edge : syncs)
        next[edge.from].insert(edge.to);
    auto reachable = [&next](int from) {
        // Collects the modules reached through one or more edges, so the start is included only
        // when a path leads back to it.
        QSet<int> seen;
        QList<int> open{from};
        while (!open.isEmpty()) {
            for (int to : next.value(open.takeLast())) {
                if (!seen.contains(to)) {
                    seen.insert(to);
                    open.append(to);
                }
            }
        }
        return seen;
    };
    QHash<int, QSet<int>> reach;
    // Only sources get a reach set; value() gives an empty set for a module with no outgoing edge,
    // so it never lies on a ring.
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        reach.insert(it.key(), reachable(it.key()));

    QList<QList<int>> rings;
    for (const SyncEdge &edge : syncs) {
        // An edge is on a ring exactly when its source can be reached from its target. Example:
        // with edges 0→1, 1→2, 2→0 and 2→3, the first three qualify and 2→3 does not, since 3
        // reaches nothing.
        if (!reach.value(edge.to).contains(edge.from))
            continue;
        edge.sync->setChangeOnly(true);
        // The ring is every module on a cycle through this edge's source.
        QList<int> ring;
        // Example continued: reach of 0 is {0, 1, 2, 3}; only 0, 1 and 2 reach 0 back, so the ring
        // is [0, 1, 2]. The other two ring edges give the same sorted list, which is kept once.
        for (int id : reach.value(edge.from)) {
            if (reach.value(id).contains(edge.from))
                ring.append(id);
        }
        std::sort(ring.begin(), ring.end());
        if (!rings.contains(ring))
            rings.append(ring);
    }
    for (const QList<int> &ring : qAsConst(rings)) {
        QStringList names;
        for (int id : ring)
            names << QLatin1String(modulePrefix) + QString::number(id);
        // One log entry per distinct ring, e.g. "id_0, id_1, id_2".
        log(tr("option synchronisers on the ring %1 pass only changed options")
                    .arg(names.join(QLatin1String(", "))),
            Logger::CC);
    }
}
