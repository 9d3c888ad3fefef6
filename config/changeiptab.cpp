/*
 * Reads the 5 Hz interrogator's settings block, rewrites its three addresses and writes the block
 * back, using two asynchronous UDP commands. onApplyClicked checks the fields and the device type,
 * keeps the target device and the new addresses in members, disables Apply and starts the read.
 * onTornikGetSucceed checks the reply, patches the block and starts the write. Once the read has
 * started, each of the four result slots ends in finish(), which re-enables Apply and logs the
 * message.
 */
#include "config/changeiptab.h"

#include "app/userprompt.h"
#include "device/commandfactory.h"
#include "device/qcmasciiethernetcommand.h"

#include "ui_changeiptab.h"

#include <QRegularExpressionValidator>
#include <QtEndian>

namespace {

// Read and write commands: a header whose last two bytes are the block's
// length (688, big-endian); the write carries the block behind it.
const QByteArray readCommand = QByteArray::fromHex("FF8401000000000000000002B0");
const QByteArray writeHeader = QByteArray::fromHex("FF8501000000000000000002B0");
const QByteArray replyMarker = QByteArray::fromHex("84FF02");
const QByteArray blockMagic = QByteArray::fromHex("01CCBBAA");

// Offsets of the addresses in the settings block, each big-endian.
constexpr int ipOffset = 4;
// The gateway is the last field: 684 + 4 = 688, the block's size, so addressAt and putAddress stay
// inside a full block.
constexpr int maskOffset = 680;
constexpr int gatewayOffset = 684;
constexpr qint64 readTimeoutMs = 2000;

const char notFilled[] = "IP, Mask or Gateway field are not filled";

// Needs offset + 4 bytes in `block`; onTornikGetSucceed checks the size before any call.
QHostAddress addressAt(const QByteArray &block, int offset)
{
    return QHostAddress(qFromBigEndian<quint32>(block.constData() + offset));
}

void putAddress(QByteArray *block, int offset, const QHostAddress &address)
{
    qToBigEndian<quint32>(address.toIPv4Address(), block->data() + offset);
}

// Dotted-decimal parsing that accepts the leading zeros the validators let
// through ("010.0.0.1" is 10.0.0.1).
QHostAddress parseAddress(const QString &text)
{
    QStringList octets = text.split(QLatin1Char('.'));
    for (QString &o : octets)
        o = QString::number(o.toInt());
    return QHostAddress(octets.join(QLatin1Char('.')));
}

} // namespace

ChangeIpTab::ChangeIpTab(const devops &deviceOptions, QWidget *parent, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(new Ui::ChangeIpTab)
    , prompt(userPrompt)
    , options(deviceOptions)
{
    // Without a caller's prompt the tab owns one, so `prompt` is never null after this.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);
    // Accepts 0 to 255 with up to three digits, leading zeros included, e.g. "007" but not "256".
    const QString octet = QStringLiteral("(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])");
    auto *address = new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet)), this);
    ui->lineEditIp->setValidator(address);
    // IP and gateway share one validator object, parented to the tab.
    ui->lineEditDGateway->setValidator(address);
    // Contiguous ones from the top, prefix length 1 to 31.
    const QString part = QStringLiteral("(?:128|192|224|240|248|252|254)");
    const QString partOrZero = QStringLiteral("(?:0|128|192|224|240|248|252|254)");
    ui->lineEditMask->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^(?:%1\\.0\\.0\\.0|255\\.%2\\.0\\.0|"
                                              "255\\.255\\.%2\\.0|255\\.255\\.255\\.%2)$")
                                       .arg(part, partOrZero)),
            this));
    connect(ui->pushButtonApply, &QPushButton::clicked, this, &ChangeIpTab::onApplyClicked);
}

ChangeIpTab::~ChangeIpTab() = default;

void ChangeIpTab::setDevops(devops _do)
{
    options = _do;
}

void ChangeIpTab::onApplyClicked()
{
    // 0.0.0.0, the untouched form, would cut the device off the network.
    if (!ui->lineEditIp->hasAcceptableInput() || !ui->lineEditMask->hasAcceptableInput()
        || !ui->lineEditDGateway->hasAcceptableInput()
        || parseAddress(ui->lineEditIp->text()).toIPv4Address() == 0) {
        // hasAcceptableInput is false for partial input, e.g. "10.0.0", so an unfinished field
        // also stops here.
        emit logMessage(QLatin1String(notFilled));
        return;
    }
    if (prompt->question(this, tr("Changing IP"),
                         tr("Do you really want to change ip, subnet mask and default gateway?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    if (options.type != DeviceEmu5Hz && options.type != DeviceEmu5HzLog) {
        emit logMessage(tr("Current type of device is not supported"));
        return;
    }
    // Copied so that a setDevops() call between the read and the write cannot send the write to
    // another device.
    applied = options;
    newIp = parseAddress(ui->lineEditIp->text());
    newMask = parseAddress(ui->lineEditMask->text());
    newGateway = parseAddress(ui->lineEditDGateway->text());

    auto *read = new QcmAsciiEthernetCommand(
            readCommand, [](const QByteArray &bytes) { return bytes; },
            [](const QByteArray &bytes) {
                // The reply is complete once 701 bytes follow the marker's start: with the marker
                // at 5, a 706-byte buffer gives 706 - 5 = 701 > 700.
                const int marker = bytes.indexOf(replyMarker);
                return marker >= 0 && bytes.size() - marker > replySize - 1;
            },
            [](const QByteArray &bytes) {
                // Drops anything before the marker and after the 701st byte from it.
                return bytes.mid(bytes.indexOf(replyMarker), replySize);
            },
            true, readTimeoutMs, 1, QByteArray(), QHostAddress(applied.ip), quint16(applied.port),
            QAbstractSocket::UdpSocket, true, quint16(applied.auxPort),
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    // Either outcome frees the read command once its slots have returned.
    connect(read, &QcmAsciiCommand::succeed, read, &QObject::deleteLater);
    connect(read, &QcmAsciiCommand::failed, read, &QObject::deleteLater);
    connect(read, &QcmAsciiCommand::succeed, this, &ChangeIpTab::onTornikGetSucceed);
    connect(read, &QcmAsciiCommand::failed, this, &ChangeIpTab::onTornikGetFailed);
    // Disabled until finish(), so a second Apply cannot start an overlapping read and write.
    ui->pushButtonApply->setEnabled(false);
    read->executeAsync();
}

void ChangeIpTab::onTornikGetSucceed(QByteArray _data, QByteArray)
{
    // The last 688 bytes skip the marker and the 10 bytes in front of the block; right() returns
    // the whole array when it is shorter, so the size test catches short data.
    QByteArray block = _data.right(blockSize);
    if (block.size() < blockSize || !block.startsWith(blockMagic)) {
        finish(tr("Old params has been get, but it is invalid"));
        return;
    }
    emit logMessage(tr("Old params has been get, ip = ") + addressAt(block, ipOffset).toString()
                    + tr(", mask = ") + addressAt(block, maskOffset).toString() + tr(", gate = ")
                    + addressAt(block, gatewayOffset).toString());
    // The new addresses overwrite the old ones in place; every other byte of the block goes back
    // to the device as it was read.
    putAddress(&block, ipOffset, newIp);
    putAddress(&block, maskOffset, newMask);
    putAddress(&block, gatewayOffset, newGateway);

    // Both 5 Hz types are framed alike.
    QcmAsciiCommand *write = CommandFactory::createInterroCommand(
            writeHeader + block, QHostAddress(applied.ip), quint16(applied.port),
            quint16(applied.auxPort), DeviceEmu5Hz, QByteArray());
    // A null command leaves no write in flight, so the apply ends here.
    if (!write) {
        finish(tr("Can not write TORNIK structure to the device"));
        return;
    }
    connect(write, &QcmAsciiCommand::succeed, this, &ChangeIpTab::onTornikSetSucceed);
    connect(write, &QcmAsciiCommand::failed, this, &ChangeIpTab::onTornikSetFailed);
    write->executeAsync();
}

void ChangeIpTab::onTornikGetFailed(QByteArray)
{
    finish(tr("Can not get TORNIK structure from the device"));
}

void ChangeIpTab::onTornikSetSucceed(QByteArray, QByteArray)
{
    finish(tr("New params has been written successfully, ip = ") + newIp.toString()
           + tr(", mask = ") + newMask.toString() + tr(", gate = ") + newGateway.toString()
           + tr(". Reboot the device to apply changes"));
}

void ChangeIpTab::onTornikSetFailed(QByteArray)
{
    finish(tr("Can not write TORNIK structure to the device"));
}

void ChangeIpTab::finish(const QString &message)
{
    ui->pushButtonApply->setEnabled(true);
    emit logMessage(message);
}
