#pragma once

#include "core/zomiextended.h"
#include "plugins/portselector/portseldevice.h"

#include <QBitArray>
#include <QElapsedTimer>
#include <QVariantList>

#include <memory>

class PropagatorFeedback;

// Drives one 1xN optical channel switch through the bytes of its client
// channel "interface", in the command set the option "switchtype" names.
// Every 3 s it looks for the switch or checks that it still answers; it
// serves read runs over the selected channels on "read", the position on
// "select" and an i2c pass-through on "ds2482", and announces manual switches
// on "switchedmanual". Lives in the kernel's thread or a pool thread: timers,
// device exchanges and service slots run there; its windows live in the GUI
// thread and share the option table through the module's options guard.
class PortSelector : public ZoMIExtended
{
    Q_OBJECT

public:
    PortSelector(int id, QObject *parent = nullptr);
    // Builds a fresh module on the other's base; none of its own state is taken.
    PortSelector(const PortSelector &other, QObject *parent = nullptr);
    ~PortSelector() override;

    QWidget *getWMain(QWidget *parent) override;
    QWidget *getWOptions(QWidget *parent) override;

    // The supervision timer started by init(), -1 before.
    int supervisionTimer() const { return timerId; }

    // Option names, shared with the options window.
    static inline const QString delayKey = QStringLiteral("delay");
    static inline const QString channelsKey = QStringLiteral("channels");
    static inline const QString chanNumKey = QStringLiteral("channum");
    static inline const QString chanNumMaxKey = QStringLiteral("channummax");
    static inline const QString selectedKey = QStringLiteral("chanselected");
    static inline const QString switchTypeKey = QStringLiteral("switchtype");

    static constexpr int supervisionIntervalMs = 3000;
    // A larger count is garbage on the line, never a switch: it would build a
    // grid row per channel.
    static constexpr int maxChannels = 1024;
    static constexpr qint64 nsPerMs = 1000000;

signals:
    void chanUpdated(int ch);
    void chanNumUpdated(int num);
    void chanNumMaxUpdated(int num);
    void channelsSelected(QBitArray channels);

public slots:
    bool init() override;
    void applyOptions() override;
    void chanDequeue();
    void chanManualChange(int ch);
    void chanManualSelected(QBitArray bits);
    void readDataList(qint64 size);
    void readSelectChannel(qint64 size);
    void writeSelectChannel(QVariantList d);
    void readDS2482(qint64 size);
    void writeDS2482(QByteArray d);

protected:
    void timerEvent(QTimerEvent *event) override;
    void initOptions() override;
    void createActions() override;

private:
    void initModule(QObject *parent);
    std::unique_ptr<PortSelDevice> makeDevice(const QString &type);
    qint64 writeInterface(const QByteArray &bytes);
    QByteArray readInterface(qint64 count);
    PropagatorFeedback *feedback(const char *name) const;

    void connectSwitch();
    // Switches and announces the channel, or -1 and the device's error.
    bool switchTo(int ch);
    // Logs a failed i2c reply, once the rest of its line is drained.
    void reportI2cFailure(const QString &format, QByteArray reply, PropagatorFeedback *line);
    void setConnectedAction(bool on);
    // The device's channel count, -1 when unreadable or past maxChannels.
    int readChanNum();
    int optionInt(const QString &name);
    QBitArray selectedChannels();
    void storeOption(const QString &name, const QVariant &value);
    // Time since settleTime last started; 0 when it never did.
    qint64 settledMs() const;
    qint64 settledNs() const;
    bool hasSettled();

    qint64 settleWaitMs();
    void startRun();
    // One switching step of the current run; true while channels remain.
    bool dequeueStep();
    void finishRun();
    void scheduleStep(int ms);
    void runBlocking();

    std::unique_ptr<PortSelDevice> device;
    int timerId = -1;
    bool connected = false;
    bool readBusy = false;
    bool returnQueued = false;
    QBitArray chanQueue;
    QVariantList readResults;
    // Monotonic: a wall-clock step must not stall ticks and runs. Invalid
    // until init() starts it.
    QElapsedTimer settleTime;
    int chanNumMax = 0;
    // Counts runs, so that a step timer of an earlier run does nothing.
    quint64 runNumber = 0;
    // "read" requests that arrived during a run; each gets a run of its own.
    int pendingReads = 0;
};
