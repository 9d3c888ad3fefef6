#pragma once

#include "core/optisync.h"

#include <QStringList>

// Passes on only the listed option names that the received table holds.
// Names compare exactly; framework names pass only when listed.
class ZO_CORE_EXPORT OptiSyncSame : public OptiSync
{
    Q_OBJECT

public:
    OptiSyncSame(const QStringList &keys, QObject *parent = nullptr);
    ~OptiSyncSame() override;

public slots:
    void recvOptions(ModuleOptions opts) override;

private:
    QStringList keys;
};
