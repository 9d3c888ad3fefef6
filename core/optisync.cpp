#include "core/optisync.h"

#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace {

// The synchronisers emitting in this thread right now; a table arriving at
// one of them again comes round a ring within the same call chain.
thread_local std::vector<const OptiSync *> emittingHere;

} // namespace

OptiSync::OptiSync(QObject *parent)
    : QObject(parent)
{
    registerModuleOptionsMetaType();
}

OptiSync::~OptiSync() = default;

void OptiSync::setChangeOnly(bool on)
{
    QMutexLocker lock(&mutex);
    changeOnly = on;
}

bool OptiSync::isChangeOnly() const
{
    QMutexLocker lock(&mutex);
    return changeOnly;
}

void OptiSync::recvOptions(ModuleOptions opts)
{
    pass(opts);
}

void OptiSync::pass(const ModuleOptions &out)
{
    if (std::find(emittingHere.cbegin(), emittingHere.cend(), this) != emittingHere.cend())
        return;
    {
        QMutexLocker lock(&mutex);
        if (changeOnly && passedAny && out == lastPassed)
            return;
        passedAny = true;
        lastPassed = out;
    }
    emittingHere.push_back(this);
    emit sendOptions(out);
    emittingHere.pop_back();
}
