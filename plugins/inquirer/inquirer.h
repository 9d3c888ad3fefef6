#pragma once

#include "core/zomiextended.h"

#include <QElapsedTimer>
#include <QVariantList>

class PropagatorFeedback;
class QTimer;

// Polls the module behind its client channel "target" for measurement lists,
// once (Single) or endlessly at "numframes" per "unit" or continuously, and
// sends each list on "send"; serves a fresh read on "read" and the last list
// on "get"; reports its read rate about every 500 ms through fps(). Lives in the
// kernel's thread or a pool thread: its timers, run steps and served reads run
// there; its actions and windows live in the GUI thread.
class Inquirer : public ZoMIExtended
{
    Q_OBJECT

public:
    Inquirer(int id, QObject *parent = nullptr);
    // Builds a fresh module on the other's base; none of its own state is taken.
    Inquirer(const Inquirer &other, QObject *parent = nullptr);
    ~Inquirer() override;

    bool initWidgets(QWidget *parent) override;
    QWidget *getWMain(QWidget *parent) override;
    QWidget *getWOptions(QWidget *parent) override;

    // Repeat period of a timed endless run in ms; 0 polls continuously.
    int repeatPeriod() const { return period; }

    static constexpr int fpsIntervalMs = 500;

signals:
    void running(bool on);
    void fps(double rate);

public slots:
    bool init() override;
    void actRunSingle();
    void actRunEndless();
    void actStop();
    void setRunning(bool val);
    void updateTimeRepeat();
    void readTarget();
    void readTargetLater();
    void readDataList(qint64 size);
    void getDataList(qint64 size);

protected:
    void timerEvent(QTimerEvent *event) override;
    void initOptions() override;
    void createActions() override;

private:
    void initModule(QObject *parent);
    PropagatorFeedback *feedback(const char *name) const;
    bool readLater();
    void stopRun();
    // Steps 5 and 6 of a timed read: end a single run, or wait the rest of the period.
    void finishTimedStep(void (Inquirer::*next)());
    // A run slot before a successful init has no repeat timer to drive.
    bool ready() const { return repeatTimer != nullptr; }

    bool isRunning = false;
    int period = 1000;
    int endless = 0;
    int frameCount = 0;
    int fpsTimerId = -1;
    // Runs from the rate timer's start: a report divides the reads by the
    // time they really took, since the timer is coarse and its events wait
    // while a read holds the module's thread.
    QElapsedTimer rateClock;
    // Monotonic: a wall-clock step must not delay the next read.
    QElapsedTimer lastStart;
    QTimer *repeatTimer = nullptr;
    QVariantList lastData;
};
