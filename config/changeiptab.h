#pragma once

#include "config/devops.h"

#include <QHostAddress>
#include <QWidget>

#include <memory>

class UserPrompt;

namespace Ui {
class ChangeIpTab;
}

// The network-settings tab of the 5 Hz interrogators: Apply reads the
// device's 688-byte settings block over its UDP command channel, reports the
// old addresses, puts in the new address, mask and gateway and writes the
// block back; the device takes them at its next reboot. GUI thread only.
class ChangeIpTab : public QWidget
{
    Q_OBJECT

public:
    static constexpr int blockSize = 688; // bytes of the settings block
    static constexpr int replySize = 701; // marker, 10 bytes, block

    // `prompt` stays the caller's; without one the operator's real boxes
    // are used.
    ChangeIpTab(const devops &options, QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~ChangeIpTab() override;

signals:
    void logMessage(QString);
    void errorMessage(QString);

public slots:
    void setDevops(devops _do);

private slots:
    void onApplyClicked();
    void onTornikGetSucceed(QByteArray _data, QByteArray _attach);
    void onTornikGetFailed(QByteArray _attach);
    void onTornikSetSucceed(QByteArray _data, QByteArray _attach);
    void onTornikSetFailed(QByteArray _attach);

private:
    // Ends an apply: the button takes the next one.
    void finish(const QString &message);

    std::unique_ptr<Ui::ChangeIpTab> ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    devops options;
    // Taken when Apply is pressed, for the read, the write and the report.
    devops applied;
    QHostAddress newIp;
    QHostAddress newMask;
    QHostAddress newGateway;
};
