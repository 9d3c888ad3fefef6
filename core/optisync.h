#pragma once

#include "core/coreglobal.h"
#include "core/moduleoptions.h"

#include <QMutex>
#include <QObject>

// Passes one module's option table on to another: the kernel connects the
// source's sendOptions to recvOptions and sendOptions to the destination's
// recvOptions. This class passes the table whole; the subclasses filter or
// rename. Lives in the kernel's thread.
//
// Rings of synchronisers would pass tables round without end: a table that
// arrives while this synchroniser is still emitting in the same thread is
// dropped, and in change-only mode (off by default) a table equal to the last
// one passed is dropped too, so that rings across threads settle. The first
// table always passes.
class ZO_CORE_EXPORT OptiSync : public QObject
{
    Q_OBJECT

public:
    explicit OptiSync(QObject *parent = nullptr);
    ~OptiSync() override;

    void setChangeOnly(bool on);
    bool isChangeOnly() const;

signals:
    void sendOptions(ModuleOptions opts);

public slots:
    virtual void recvOptions(ModuleOptions opts);

protected:
    // Emits the outgoing table unless one of the two rules above drops it.
    void pass(const ModuleOptions &out);

private:
    // Guards changeOnly, passedAny and lastPassed: a source in another thread
    // may call recvOptions directly.
    mutable QMutex mutex;
    bool changeOnly = false;
    bool passedAny = false;
    ModuleOptions lastPassed;
};
