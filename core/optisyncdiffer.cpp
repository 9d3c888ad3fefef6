/*
 * Builds a renaming synchroniser. The constructor trims both key lists to one length. Each
 * received table is then rebuilt with only the mapped keys, and pass applies the ring and
 * change-only rules to the result.
 */
#include "core/optisyncdiffer.h"

OptiSyncDiffer::OptiSyncDiffer(const QStringList &keysFrom, const QStringList &keysTo,
                               QObject *parent)
    : OptiSync(parent)
    , keysTo(keysTo)
    , keysFrom(keysFrom)
{
    // E.g. three source names and two target names: the third source name is dropped.
    while (this->keysFrom.size() > this->keysTo.size())
        this->keysFrom.removeLast();
    while (this->keysTo.size() > this->keysFrom.size())
        this->keysTo.removeLast();
}

OptiSyncDiffer::~OptiSyncDiffer() = default;

void OptiSyncDiffer::recvOptions(ModuleOptions opts)
{
    ModuleOptions out;
    // From the end, so that of two equal target names the lower index wins.
    for (int i = keysFrom.size() - 1; i >= 0; --i) {
        const auto it = opts.constFind(keysFrom.at(i));
        if (it != opts.cend())
            out.insert(keysTo.at(i), it.value());
    }
    pass(out);
}
