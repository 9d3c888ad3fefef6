#include "plugins/serialbridge/serialbridge.h"

#include "core/propagator.h"
#include "plugins/serialbridge/deadlineread.h"
#include "plugins/serialbridge/serialbridgeimplposix.h"
#include "plugins/serialbridge/woptions.h"

#include <QAction>

// The icons live in the module's static library, which the plug-in and the
// tests link statically, so it registers them itself.
static void initIconResources()
{
    Q_INIT_RESOURCE(serialbridge);
}

namespace {

const QString ioName = QStringLiteral("io");
const QString connectAction = QStringLiteral("connect");
const QString connectedAction = QStringLiteral(".connected");
// Bytes per line of a received payload in the raw-debug log.
constexpr int rawBytesPerLine = 100;

} // namespace

SerialBridge::SerialBridge(int id, QObject *parent)
    : ZoMIExtended(id, parent)
{
    initModule(parent);
}

SerialBridge::SerialBridge(const SerialBridge &other, QObject *parent)
    : ZoMIExtended(other, parent)
{
    initModule(parent);
}

SerialBridge::~SerialBridge()
{
    actConnect(false);
}

void SerialBridge::initModule(QObject *)
{
    portImpl = std::make_unique<SerialBridgeImplPosix>();
    portDes = 0;
    pgFeedback.table.insert(ioName, nullptr);
}

PropagatorFeedback *SerialBridge::io() const
{
    return pgFeedback.value(ioName);
}

void SerialBridge::initOptions()
{
    withOptions([](ModuleOptions &table) {
        table.insert(QStringLiteral(".rawdebug"), false);
        table.insert(QStringLiteral(".verbose"), false);
        table.insert(QStringLiteral("timeout"), 100);
        table.insert(QStringLiteral("autoconnect"), true);
        table.insert(QStringLiteral("devname"), QStringLiteral("COM1"));
        table.insert(QStringLiteral("baudrate"), 9600);
        table.insert(QStringLiteral("databits"), 8);
        table.insert(QStringLiteral("stopbits"), 1);
        table.insert(QStringLiteral("parity"), 0);
        table.insert(QStringLiteral("handshake"), 0);
        table.insert(QStringLiteral("openfor"), 3);
        table.insert(QStringLiteral("setatopen"), true);
    });
}

// "connect" and ".connected" have no parent: they stay in the GUI thread with
// the menus and tool bars that show them, wherever the module goes.
void SerialBridge::createActions()
{
    initIconResources();
    auto *enabled = new QAction(tr("serialbridge"), this);
    enabled->setStatusTip(tr("Enable serialbridge module"));
    enabled->setCheckable(true);
    enabled->setChecked(true);
    actions.insert(QStringLiteral("enabled"), enabled);

    auto *connectAct = new QAction(QIcon(QStringLiteral(":/icons/reconnect.png")), tr("Connect"));
    connectAct->setStatusTip(tr("Connect to device"));
    connectAct->setCheckable(true);
    connect(connectAct, &QAction::toggled, this, &SerialBridge::actConnect);
    actions.insert(connectAction, connectAct);

    auto *connected = new QAction;
    connected->setCheckable(true);
    actions.insert(connectedAction, connected);
}

bool SerialBridge::init()
{
    connect(this, &SerialBridge::connection, actions.value(connectAction), &QAction::setChecked);
    if (getOption(QStringLiteral("autoconnect")).toBool())
        emit connection(true);
    PropagatorFeedback *line = io();
    if (getOption(QStringLiteral(".nonblocking")).toBool())
        connect(line, &PropagatorFeedback::tryRead, this, &SerialBridge::recvDataNonblocking);
    else
        connect(line, &PropagatorFeedback::tryRead, this, &SerialBridge::recvData);
    connect(line, &PropagatorFeedback::tryWrite, this, &SerialBridge::sendData);
    return true;
}

// A rate the port layer refuses leaves the port as it was, unreported.
void SerialBridge::setComOptions()
{
    ModuleOptions table = withOptions([](ModuleOptions &options) { return options; });
    portImpl->setCOMOptions(portDes, &table);
}

void SerialBridge::applyOptions()
{
    if (portDes != 0)
        setComOptions();
}

void SerialBridge::actConnect(bool val)
{
    const QString name = getOption(QStringLiteral("devname")).toString();
    if (!val) {
        if (portDes == 0)
            return;
        portImpl->close(portDes);
        portDes = 0;
        emit state(tr("port %1 was close").arg(name), Logger::MM);
        if (QAction *connected = actions.value(connectedAction))
            connected->setChecked(false);
        return;
    }
    portDes = portImpl->open(name, getOption(QStringLiteral("openfor")).toInt());
    if (portDes == 0) {
        emit connection(false);
        emit state(tr("port %1 open error").arg(name), Logger::MM);
        return;
    }
    emit state(tr("port %1 open success").arg(name), Logger::MM);
    if (getOption(QStringLiteral("setatopen")).toBool())
        setComOptions();
    if (QAction *connected = actions.value(connectedAction))
        connected->setChecked(true);
}

// The line went away under a read (the other end hung up, the adapter was
// unplugged): every further read would fail at once, so the port is closed and
// "connect" unchecks itself, as after a failed open; checking it again reopens
// the port. Reported once per loss: later requests find the port closed.
void SerialBridge::closeLostPort()
{
    const QString name = getOption(QStringLiteral("devname")).toString();
    emit state(tr("port %1 lost: %2").arg(name, portImpl->getLastError()), Logger::MM);
    actConnect(false);
    // The actConnect(false) this causes through "connect" finds no port.
    emit connection(false);
}

void SerialBridge::sendData(QByteArray d)
{
    qint64 result = 0;
    if (portDes == 0) {
        emit state(QStringLiteral("error send: device not open"), Logger::MM);
    } else {
        if (getOption(QStringLiteral(".rawdebug")).toBool())
            emit state(tr("Tx: 0x%1").arg(QString::fromLatin1(d.toHex())), Logger::MM);
        if (!d.isEmpty())
            result = portImpl->write(portDes, d.data(), d.size());
        else
            result = portImpl->flush(portDes) ? -1 : 0; // a flush answers -1, not 1
    }
    io()->writeReturn(result);
}

void SerialBridge::recvData(qint64 n)
{
    receive(n, false);
}

void SerialBridge::recvDataNonblocking(qint64 n)
{
    receive(n, true);
}

void SerialBridge::receive(qint64 n, bool single)
{
    const int timeoutMs = getOption(QStringLiteral("timeout")).toInt();
    QByteArray answer;
    if (portDes == 0) {
        emit state(QStringLiteral("error recv: device not open"), Logger::MM);
    } else {
        GatherOutcome outcome;
        answer = gatherRead(*portImpl, portDes, n, timeoutMs, single, &outcome);
        if (outcome.lost)
            closeLostPort();
        if (outcome.overflow)
            emit state(tr("read error: buffer overflow"), Logger::MM);
        const bool report
                = n < 0 || answer.isEmpty() || getOption(QStringLiteral(".verbose")).toBool();
        const QString timedOut = tr("read timeout %1 bytes (%2 read)");
        if (outcome.timedOut && report)
            emit state(timedOut.arg(n).arg(answer.size()), Logger::MM);
    }
    if (!answer.isEmpty() && getOption(QStringLiteral(".rawdebug")).toBool()) {
        QByteArray text("--- Rx: HEX  ---\n");
        for (int at = 0; at < answer.size(); at += rawBytesPerLine)
            text += answer.mid(at, rawBytesPerLine).toHex() + '\n';
        emit state(QString::fromLatin1(text), Logger::MM);
    }
    io()->readReturn(answer);
}

QWidget *SerialBridge::getWOptions(QWidget *parent)
{
    auto *window = new WOptions(parent);
    woptions = window;
    window->options = &options;
    window->setModule(this);
    window->readOptions();
    return window;
}
