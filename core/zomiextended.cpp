/*
 * Keeps an extended module's two name tables of propagators, one for stream traffic and one for
 * feedback, and lets the kernel fill, read and empty an entry by name. A name exists only if the
 * module entered it beforehand; setPropagator never adds a name, so an unknown name fails. Each
 * table holds its own propagator family: the stored pointer passes through qobject_cast, so a
 * propagator of the wrong family leaves a null entry. Clearing cuts the propagator's outgoing
 * connections but keeps the object alive.
 */
#include "core/zomiextended.h"

#include "core/propagator.h"

ZoMIExtended::ZoMIExtended(int id, QObject *parent)
    : ZoMIFound(id, parent)
{
    // Marks the module's kind, so code reading mt can tell it from a stream module.
    mt = Extended;
}

ZoMIExtended::ZoMIExtended(const ZoMIExtended &other, QObject *parent)
    : ZoMIFound(other, parent)
{ }

ZoMIExtended::~ZoMIExtended() = default;

namespace {

// A propagator of the other family casts to null and the entry is emptied, yet the result is still
// true.
template<typename Table, typename Stored>
bool install(Table &table, const QString &name, Propagator *p)
{
    auto it = table.find(name);
    if (it == table.end())
        return false;
    *it = qobject_cast<Stored *>(p);
    return true;
}

template<typename Table>
void clear(Table &table, const QString &name)
{
    auto it = table.find(name);
    if (it == table.end() || !*it)
        return;
    // Drops every outgoing connection of the propagator, including any made for another module
    // that shares this object.
    QObject::disconnect(*it, nullptr, nullptr, nullptr);
    *it = nullptr;
}

} // namespace

bool ZoMIExtended::setPropagator(QString name, Propagator *p, bool feedback)
{
    return feedback
            ? install<decltype(pgFeedback.table), PropagatorFeedback>(pgFeedback.table, name, p)
            : install<decltype(pgStream.table), PropagatorStream>(pgStream.table, name, p);
}

Propagator *ZoMIExtended::getPropagator(QString name, bool feedback)
{
    if (feedback)
        return pgFeedback.table.value(name);
    return pgStream.table.value(name);
}

bool ZoMIExtended::clearPropagator(QString name, bool feedback)
{
    if (feedback)
        clear(pgFeedback.table, name);
    else
        clear(pgStream.table, name);
    return true;
}
