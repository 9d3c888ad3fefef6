#pragma once

#include <QAnimationDriver>
#include <QApplication>
#include <QBasicTimer>
#include <QDeadlineTimer>
#include <QTimerEvent>
#include <QtTest>

// Drives Qt's animations as Qt's own driver does, on a 16 ms tick, and so
// knows whether any animation still runs.
class SettlingAnimationDriver : public QAnimationDriver
{
public:
    // Runs the event loop until no animation runs any more, then deletes
    // what was posted for deletion; for at most `boundMs`.
    void settle(int boundMs = 10000)
    {
        // An animation started just now reaches the driver through queued
        // calls (two in Qt 5.15): deliver those first, with a round to spare.
        for (int round = 0; round < 3; ++round)
            QCoreApplication::sendPostedEvents();
        const QDeadlineTimer deadline(boundMs);
        while (isRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

protected:
    void start() override
    {
        QAnimationDriver::start();
        tick.start(16, Qt::PreciseTimer, this);
    }
    void stop() override
    {
        tick.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == tick.timerId())
            advance();
        else
            QAnimationDriver::timerEvent(event);
    }

private:
    QBasicTimer tick;
};

// The main of a widget test program, as QTEST_MAIN's, but the event loop
// runs on after the tests until no animation runs. Qt fades a line edit's
// clear button in and out with an animation that has no parent and frees
// itself only when it ends, even once its line edit is gone: a program that
// ended within it would leave it behind, and the leak check would fail.
#define VARNEX_WIDGET_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        QTest::Internal::callInitMain<TestObject>(); \
        QApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        SettlingAnimationDriver animations; \
        animations.install(); \
        int failures = 0; \
        { \
            TestObject tc; \
            QTEST_SET_MAIN_SOURCE_PATH \
            failures = QTest::qExec(&tc, argc, argv); \
        } \
        animations.settle(); \
        return failures; \
    }
