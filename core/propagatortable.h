#pragma once

#include <QHash>
#include <QString>

#include <memory>

// A module's table of channel names of one propagator family. The module
// declares each name with a null propagator when it is created; the kernel
// installs propagators under declared names while it wires the modules (no
// lock: nothing reads the table concurrently before the modules are
// initialised). Until then value() hands out the table's own stand-by
// propagator, so module code never tests for a missing channel.
template<typename P, typename NullP>
class PropagatorTable
{
public:
    PropagatorTable()
        : nullPropagator(std::make_unique<NullP>())
    { }
    PropagatorTable(const PropagatorTable &) = delete;
    PropagatorTable &operator=(const PropagatorTable &) = delete;
    virtual ~PropagatorTable() = default;

    // The installed propagator, or the stand-by one for an undeclared or
    // unwired name; never null.
    P *value(const QString &name) const
    {
        P *p = table.value(name);
        return p ? p : nullPropagator.get();
    }
    bool isNull(const QString &name) const { return !table.value(name); }

    QHash<QString, P *> table; // installed propagators are not owned

private:
    const std::unique_ptr<P> nullPropagator;
};
