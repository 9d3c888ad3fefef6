/*
 * Keeps only the listed keys present in each received table, under their own names, and hands the
 * result to pass, even when it is empty.
 */
#include "core/optisyncsame.h"

OptiSyncSame::OptiSyncSame(const QStringList &keys, QObject *parent)
    : OptiSync(parent)
    , keys(keys)
{ }

OptiSyncSame::~OptiSyncSame() = default;

void OptiSyncSame::recvOptions(ModuleOptions opts)
{
    ModuleOptions out;
    for (const QString &key : qAsConst(keys)) {
        const auto it = opts.constFind(key);
        if (it != opts.cend())
            out.insert(key, it.value());
    }
    pass(out);
}
