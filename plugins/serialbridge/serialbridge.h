#pragma once

#include "core/zomiextended.h"
#include "plugins/serialbridge/serialbridgeimpl.h"

#include <memory>

class PropagatorFeedback;

// Serves one RS-232 port on the feedback channel "io": read requests answer
// the bytes read within the time-out, write requests the count written (an
// empty write flushes). The port opens from the checkable "connect" action or
// at init when "autoconnect" is set; a line lost under a read closes it and
// unchecks "connect". Lives in the kernel's thread or a pool thread; requests
// are served one after another there, so port calls never overlap. The
// options window edits the table from the GUI thread through the module's
// options guard.
class SerialBridge : public ZoMIExtended
{
    Q_OBJECT

public:
    SerialBridge(int id, QObject *parent = nullptr);
    // Builds a fresh module on the other's base; its port is not taken.
    SerialBridge(const SerialBridge &other, QObject *parent = nullptr);
    ~SerialBridge() override;

    QWidget *getWOptions(QWidget *parent) override;

    bool isOpen() const { return portDes != 0; }

signals:
    void connection(bool on);

public slots:
    bool init() override;
    void applyOptions() override;
    void sendData(QByteArray d);
    void recvData(qint64 n);
    void recvDataNonblocking(qint64 n);
    void actConnect(bool val);

protected:
    void initOptions() override;
    void createActions() override;

private:
    void initModule(QObject *parent);
    void receive(qint64 n, bool single);
    void closeLostPort();
    void setComOptions();
    PropagatorFeedback *io() const;

    DevDes_t portDes = 0;
    std::unique_ptr<SerialBridgeImpl> portImpl;
};
