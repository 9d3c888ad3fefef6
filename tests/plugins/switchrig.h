#pragma once

#include "core/propagatorconcurrent.h"
#include "core/propagatordirect.h"
#include "plugins/portselector/portselector.h"
#include "tests/peers/switchemulator.h"
#include "tests/plugins/switchlinemodule.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QTimerEvent>

#include <memory>
#include <vector>

// A switch module as the kernel joins it: "interface" to a byte-line module
// on an emulated switch, "device" to a reading source, and the served
// channels to the test, which requests on them. Everything in the test's
// thread through direct propagators, or, threaded, the three modules in a
// worker thread and the test's requests crossing through concurrent
// propagators that live in a propagator thread.
class SwitchRig
{
public:
    // `emulator` is started and may serve one rig after another.
    explicit SwitchRig(SwitchEmulator *emulator = nullptr, bool threaded = false)
        : emulator(emulator)
        , module(std::make_unique<PortSelector>(0))
        , threaded(threaded)
    {
        module->setup();
        QObject::connect(
                module.get(), &ZoMIFound::state, module.get(),
                [this](const QString &text, Logger::Level level) {
                    QMutexLocker lock(&logMutex);
                    logs.append(QStringLiteral("%1 %2").arg(int(level)).arg(text));
                },
                Qt::DirectConnection);
    }

    ~SwitchRig()
    {
        if (!threaded)
            return;
        QObject reaper;
        reaper.moveToThread(&worker);
        QMetaObject::invokeMethod(
                &reaper,
                [this] {
                    module.reset();
                    line.reset();
                    source.reset();
                },
                Qt::BlockingQueuedConnection);
        worker.quit();
        worker.wait();
        ppg.quit();
        ppg.wait();
    }

    SwitchRig(const SwitchRig &) = delete;
    SwitchRig &operator=(const SwitchRig &) = delete;

    // Joins "interface" to the emulator, well-behaved again and with nothing
    // left on the line from an earlier rig.
    bool joinLine()
    {
        line = std::make_unique<SwitchLineModule>();
        join(line.get(), "io", "interface");
        if (!line->open(emulator->devicePort()) || !emulator->setFault(QStringLiteral("none")))
            return false;
        emulator->received();
        return true;
    }

    void joinSource()
    {
        source = std::make_unique<ReadingSource>();
        join(source.get(), "out", "device");
        source->serve();
    }

    // The test's end of a served channel of the module: `p`, or a direct or
    // concurrent propagator as the threads demand.
    PropagatorFeedback *request(const char *name, std::unique_ptr<PropagatorFeedback> p = {})
    {
        if (!p && threaded)
            p = std::make_unique<PropagatorFeedbackConcurrent>();
        else if (!p)
            p = std::make_unique<PropagatorFeedbackDirect>();
        return install(name, own(std::move(p)));
    }

    // The test hears what the module sends on "switchedmanual".
    PropagatorStream *manualStream()
    {
        PropagatorStream *p = own(std::make_unique<PropagatorStreamDirect>());
        module->setPropagator(QStringLiteral("switchedmanual"), p, false);
        return p;
    }

    void setOption(const QString &name, const QVariant &value)
    {
        module->withOptions([&](ModuleOptions &table) { table.insert(name, value); });
    }

    // Moves the modules to the worker when threaded, then runs init there.
    // The supervision timer is stopped: the tests deliver its ticks.
    void init()
    {
        if (threaded) {
            worker.start();
            for (QObject *o :
                 std::initializer_list<QObject *>{module.get(), line.get(), source.get()}) {
                if (o)
                    o->moveToThread(&worker);
            }
            for (const auto &p : propagators) {
                if (p->thread() == QThread::currentThread())
                    p->moveToThread(&worker);
            }
        }
        inModuleThread([this] {
            module->init();
            module->killTimer(module->supervisionTimer());
        });
        // A tick within the millisecond of init does nothing.
        QThread::msleep(2);
    }

    void tick()
    {
        inModuleThread([this] {
            QTimerEvent event(module->supervisionTimer());
            QCoreApplication::sendEvent(module.get(), &event);
        });
    }

    template<typename F>
    void inModuleThread(F f)
    {
        if (threaded)
            QMetaObject::invokeMethod(module.get(), f, Qt::BlockingQueuedConnection);
        else
            f();
    }

    QStringList takeLogs()
    {
        QMutexLocker lock(&logMutex);
        return std::exchange(logs, {});
    }

    // Before the modules: they go first.
    std::vector<std::unique_ptr<Propagator>> propagators;
    SwitchEmulator *emulator;
    std::unique_ptr<PortSelector> module;
    std::unique_ptr<SwitchLineModule> line;
    std::unique_ptr<ReadingSource> source;

private:
    PropagatorFeedback *install(const char *name, PropagatorFeedback *p)
    {
        if (p->type == Propagator::Concurrent) {
            if (!ppg.isRunning())
                ppg.start();
            p->moveToThread(&ppg);
        }
        module->setPropagator(QLatin1String(name), p, true);
        return p;
    }

    template<typename P>
    P *own(std::unique_ptr<P> p)
    {
        P *raw = p.get();
        propagators.push_back(std::move(p));
        return raw;
    }

    // The kernel joins two modules with one propagator in both tables.
    void join(ZoMIExtended *server, const char *serverName, const char *moduleName)
    {
        PropagatorFeedback *p = own(std::make_unique<PropagatorFeedbackDirect>());
        server->setPropagator(QLatin1String(serverName), p, true);
        module->setPropagator(QLatin1String(moduleName), p, true);
    }

    bool threaded;
    QThread worker;
    QThread ppg;
    QMutex logMutex; // guards logs: the module's thread appends, the test takes
    QStringList logs;
};
