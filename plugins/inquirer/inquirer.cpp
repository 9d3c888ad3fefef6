/*
 * Drives reads from the "target" feedback and sends each list it gets on the "send" stream, for a
 * single run or an endless one started from the actions. A single-shot repeatTimer spaces timed
 * reads `period` ms apart, with period derived from numframes per time unit. In endless mode with
 * period 0, reads chain through queued calls and the timer is not used. readTarget reads at once;
 * readTargetLater collects a read requested earlier and requests the next. The "read" and "get"
 * feedbacks are answered from lastData, and a timer reports the read rate through fps.
 * createActions must run before init, which connects the actions.
 */
#include "plugins/inquirer/inquirer.h"

#include "core/propagator.h"
#include "plugins/inquirer/wmain.h"
#include "plugins/inquirer/woptions.h"

#include <QAction>
#include <QMetaObject>
#include <QTimer>
#include <QTimerEvent>

#include <cmath>

// The icons live in the module's static library, which the plug-in and the
// tests link statically, so it registers them itself.
static void initIconResources()
{
    // Kept in a plain function outside any namespace, because Q_INIT_RESOURCE cannot be used
    // inside a namespace.
    Q_INIT_RESOURCE(inquirer);
}

namespace {

// Each entry pairs a key from createActions with its icon resource; initWidgets skips any key that
// has no action.
const char *const actionIcons[][2] = {{"runsingle", ":/icons/single_enable.png"},
                                      {"runendless", ":/icons/endless_enable.png"},
                                      {"stop", ":/icons/stop_enable.png"}};

} // namespace

Inquirer::Inquirer(int id, QObject *parent)
    : ZoMIExtended(id, parent)
{
    // The copy constructor also resets the run state here rather than taking it from `other`.
    initModule(parent);
}

Inquirer::Inquirer(const Inquirer &other, QObject *parent)
    : ZoMIExtended(other, parent)
{
    initModule(parent);
}

Inquirer::~Inquirer() = default;

void Inquirer::initModule(QObject *)
{
    // endless 1 marks an endless run; period is in ms; fpsTimerId -1 means no rate timer yet.
    endless = 0;
    period = 1000;
    repeatTimer = nullptr;
    frameCount = 0;
    fpsTimerId = -1;
    // Slots are registered by name with null entries until they are connected; init refuses to
    // start while "target" is null.
    for (const char *name : {"target", "read", "get"})
        pgFeedback.table.insert(QLatin1String(name), nullptr);
    pgStream.table.insert(QStringLiteral("send"), nullptr);
}

PropagatorFeedback *Inquirer::feedback(const char *name) const
{
    return pgFeedback.value(QLatin1String(name));
}

void Inquirer::initOptions()
{
    withOptions([](ModuleOptions &table) {
        // unit 0, 1 and 2 are seconds, minutes and hours in updateTimeRepeat, numframes is reads
        // per unit, and autostartdelay is in ms.
        table.insert(QStringLiteral(".readlater"), false);
        table.insert(QStringLiteral("iscontinuously"), false);
        table.insert(QStringLiteral("numframes"), 1);
        table.insert(QStringLiteral("unit"), 0);
        table.insert(QStringLiteral("autosingle"), false);
        table.insert(QStringLiteral("autoendless"), false);
        table.insert(QStringLiteral("autostartdelay"), 3000);
    });
}

// Without parent: the actions stay in the GUI thread with the menus and tool
// bars that show them, wherever the module goes.
void Inquirer::createActions()
{
    auto *single = new QAction(tr("Single"));
    single->setStatusTip(tr("Run Single Measurement"));
    actions.insert(QStringLiteral("runsingle"), single);
    auto *endlessAct = new QAction(tr("Endless"));
    endlessAct->setStatusTip(tr("Run Endless Measurements"));
    actions.insert(QStringLiteral("runendless"), endlessAct);
    auto *stop = new QAction(tr("Stop"));
    stop->setStatusTip(tr("Stop Measurement"));
    actions.insert(QStringLiteral("stop"), stop);
}

bool Inquirer::initWidgets(QWidget *)
{
    // Registered before the first QIcon is built from the resource paths below.
    initIconResources();
    for (const auto &entry : actionIcons) {
        if (QAction *action = actions.value(QLatin1String(entry[0])))
            action->setIcon(QIcon(QLatin1String(entry[1])));
    }
    return true;
}

QWidget *Inquirer::getWMain(QWidget *parent)
{
    auto *window = new WMain(parent);
    wmain = window;
    connect(this, &Inquirer::fps, window, &WMain::updateFPS);
    return window;
}

QWidget *Inquirer::getWOptions(QWidget *parent)
{
    auto *window = new WOptions(parent);
    woptions = window;
    // The options window edits this module's option table through the pointer; trChanged
    // recomputes the period.
    window->options = &options;
    window->setModule(this);
    window->readOptions();
    connect(window, &WOptions::trChanged, this, &Inquirer::updateTimeRepeat);
    return window;
}

bool Inquirer::readLater()
{
    return getOption(QStringLiteral(".readlater")).toBool();
}

void Inquirer::updateTimeRepeat()
{
    // Reset first, so an unknown unit leaves 1000 ms.
    period = 1000;
    // Below 1 counts as 1: the period divides by it.
    const int frames = std::max(getOption(QStringLiteral("numframes")).toInt(), 1);
    if (getOption(QStringLiteral("iscontinuously")).toBool()) {
        period = 0;
        return;
    }
    double unitMs = 0;
    switch (getOption(QStringLiteral("unit")).toInt()) {
    case 0:
        unitMs = 1000;
        break;
    case 1:
        unitMs = 60000;
        break;
    case 2:
        unitMs = 3600000;
        break;
    default:
        emit state(tr("Error: unknown time units"), Logger::MM);
        return;
    }
    // Example: numframes 4 with unit 1 gives 60000 / 4 = 15000 ms; 3 per second gives
    // lround(333.3) = 333.
    period = int(std::lround(unitMs / frames));
}

bool Inquirer::init()
{
    // The period must be known before the first timed read.
    updateTimeRepeat();
    if (pgFeedback.isNull(QStringLiteral("target")))
        return false;
    // Single-shot with interval 0: a start fires at once, and finishTimedStep restarts it with the
    // time left in the period.
    repeatTimer = new QTimer(this);
    repeatTimer->setSingleShot(true);
    repeatTimer->setInterval(0);
    fpsTimerId = startTimer(fpsIntervalMs, Qt::CoarseTimer);
    rateClock.start();
    connect(actions.value("runsingle"), &QAction::triggered, this, &Inquirer::actRunSingle);
    connect(actions.value("runendless"), &QAction::triggered, this, &Inquirer::actRunEndless);
    connect(actions.value("stop"), &QAction::triggered, this, &Inquirer::actStop);
    // The timer keeps the slot chosen here; actRunSingle and actRunEndless read ".readlater" anew
    // on each call.
    if (readLater())
        connect(repeatTimer, &QTimer::timeout, this, &Inquirer::readTargetLater);
    else
        connect(repeatTimer, &QTimer::timeout, this, &Inquirer::readTarget);
    // running(false) below leaves Single and Endless enabled, Stop disabled and isRunning false.
    connect(this, &Inquirer::running, actions.value("runsingle"), &QAction::setDisabled);
    connect(this, &Inquirer::running, actions.value("runendless"), &QAction::setDisabled);
    connect(this, &Inquirer::running, actions.value("stop"), &QAction::setEnabled);
    connect(this, &Inquirer::running, this, &Inquirer::setRunning);
    connect(feedback("read"), &PropagatorFeedback::tryReadList, this, &Inquirer::readDataList);
    connect(feedback("get"), &PropagatorFeedback::tryReadList, this, &Inquirer::getDataList);
    emit running(false);
    const int delayMs = getOption(QStringLiteral("autostartdelay")).toInt();
    // When both are set, autoendless wins over autosingle.
    if (getOption(QStringLiteral("autoendless")).toBool())
        QTimer::singleShot(delayMs, this, &Inquirer::actRunEndless);
    else if (getOption(QStringLiteral("autosingle")).toBool())
        QTimer::singleShot(delayMs, this, &Inquirer::actRunSingle);
    return true;
}

void Inquirer::actRunSingle()
{
    if (!ready())
        return;
    const bool later = readLater();
    // In later mode a read is requested ahead, so the first timer slot has one to collect.
    if (later)
        feedback("target")->readListLater(-1);
    // During an endless run this queues one read at once and keeps endless at 1; otherwise
    // running(true) starts a run that finishTimedStep ends after one read.
    if (endless == 1) {
        repeatTimer->stop();
        if (later)
            QTimer::singleShot(0, this, &Inquirer::readTargetLater);
        else
            QTimer::singleShot(0, this, &Inquirer::readTarget);
    } else {
        emit running(true);
    }
    repeatTimer->start();
}

void Inquirer::actRunEndless()
{
    if (!ready())
        return;
    if (readLater())
        feedback("target")->readListLater(-1);
    // Set before the timer starts, so finishTimedStep keeps rescheduling.
    endless = 1;
    emit running(true);
    repeatTimer->start();
}

void Inquirer::actStop()
{
    if (!ready())
        return;
    stopRun();
}

void Inquirer::stopRun()
{
    endless = 0;
    repeatTimer->stop();
    // Back to 0, so the next start fires at once.
    repeatTimer->setInterval(0);
    emit running(false);
}

void Inquirer::setRunning(bool val)
{
    isRunning = val;
}

void Inquirer::readTarget()
{
    // Counted before the ready check, so calls that return early also count toward the rate.
    ++frameCount;
    if (!ready())
        return;
    // Continuous endless mode: each read is queued after the last through the event loop, so other
    // events run between them. The list is sent even when empty, and an empty one ends the run.
    if (period == 0 && endless == 1) {
        lastData = feedback("target")->readList(-1);
        pgStream.value(QStringLiteral("send"))->sendList(lastData);
        if (lastData.isEmpty()) {
            stopRun();
            return;
        }
        QMetaObject::invokeMethod(this, &Inquirer::readTarget, Qt::QueuedConnection);
        return;
    }
    // After a stop, a timer fire or queued call that is still pending does nothing.
    if (!isRunning)
        return;
    // Marks the start, so the wait in finishTimedStep subtracts the read's own duration.
    lastStart.start();
    lastData = feedback("target")->readList(-1);
    pgStream.value(QStringLiteral("send"))->sendList(lastData);
    if (lastData.isEmpty())
        stopRun();
    finishTimedStep(&Inquirer::readTarget);
}

void Inquirer::readTargetLater()
{
    ++frameCount;
    if (!ready())
        return;
    PropagatorFeedback *target = feedback("target");
    // Collects the earlier request before asking for the next, so one request stays outstanding
    // while reads go on; an empty list here is not sent.
    lastData = target->waitLaterReadList(-1, nullptr);
    if (period == 0 && endless == 1) {
        target->readListLater(-1);
        if (lastData.isEmpty()) {
            stopRun();
            return;
        }
        pgStream.value(QStringLiteral("send"))->sendList(lastData);
        QMetaObject::invokeMethod(this, &Inquirer::readTargetLater, Qt::QueuedConnection);
        return;
    }
    if (!isRunning)
        return;
    lastStart.start();
    target->readListLater(-1);
    if (lastData.isEmpty())
        stopRun();
    else
        pgStream.value(QStringLiteral("send"))->sendList(lastData);
    finishTimedStep(&Inquirer::readTargetLater);
}

// A read that took the whole period or longer is followed by one queued read
// at once, never by a burst that catches up.
void Inquirer::finishTimedStep(void (Inquirer::*next)())
{
    // Without endless this was a single run, which ends with this read.
    if (endless == 0) {
        emit running(false);
        return;
    }
    // Example: with period 1000, a 300 ms read waits 700 ms; a 1200 ms read queues the next one at
    // once.
    const qint64 elapsedMs = lastStart.elapsed();
    if (elapsedMs < period)
        repeatTimer->start(int(period - elapsedMs));
    else
        QMetaObject::invokeMethod(this, next, Qt::QueuedConnection);
}

void Inquirer::readDataList(qint64 size)
{
    // Reads a fresh list of `size` from "target", which also replaces lastData, and returns it
    // through "read"; getDataList returns lastData without reading.
    QMutexLocker lock(&locker.mutex);
    lastData = feedback("target")->readList(size);
    feedback("read")->readListReturn(lastData);
}

void Inquirer::getDataList(qint64)
{
    QMutexLocker lock(&locker.mutex);
    feedback("get")->readListReturn(lastData);
}

void Inquirer::timerEvent(QTimerEvent *event)
{
    // Events of any other timer on this object are ignored.
    if (event->timerId() != fpsTimerId)
        return;
    // Reads per second of the interval just ended: twice the count when the
    // timer keeps its 500 ms, the true rate when it fired early or late.
    const qint64 ns = rateClock.nsecsElapsed();
    rateClock.restart();
    // Example: 12 reads over 500000000 ns give 24 per second; a zero interval reports 0.
    emit fps(ns > 0 ? frameCount * 1e9 / double(ns) : 0.0);
    frameCount = 0;
}
