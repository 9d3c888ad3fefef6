#pragma once

#include "core/optisync.h"

#include <QStringList>

// Passes the value of option keysFrom[i] on under the name keysTo[i]. The
// longer list is cut to the shorter one's length. Values are read from the
// received table only, so two names may be exchanged; when two target names
// are equal, the pair with the lower index wins.
class ZO_CORE_EXPORT OptiSyncDiffer : public OptiSync
{
    Q_OBJECT

public:
    OptiSyncDiffer(const QStringList &keysFrom, const QStringList &keysTo,
                   QObject *parent = nullptr);
    ~OptiSyncDiffer() override;

public slots:
    void recvOptions(ModuleOptions opts) override;

private:
    QStringList keysTo;
    QStringList keysFrom;
};
