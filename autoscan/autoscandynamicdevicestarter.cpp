/*
 * Runs the two-command preparation of a dynamic interrogator. CommandFactory chains a stop and a
 * status query, each with its own acceptance test. The last command's outcome becomes a log or
 * error message, followed by deviceStarted or deviceAborted.
 */
#include "autoscan/autoscandynamicdevicestarter.h"

#include "autoscan/autoscancommandsequence.h"
#include "device/commandfactory.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAutoscanDynamicDeviceStarter, "AutoscanDynamicDeviceStarter")

namespace {

// The stop may be resent up to 20 times, while the status query is sent once.
constexpr int starterStopTries = 20;
constexpr int retryDelayMs = 200;

} // namespace

AutoscanDynamicDeviceStarter::AutoscanDynamicDeviceStarter(const QHostAddress &host, quint16 port,
                                                           DeviceType deviceType, QObject *parent)
    : DeviceStarter(parent)
    , host(host)
    , port(port)
    , deviceType(deviceType)
{ }

AutoscanDynamicDeviceStarter::~AutoscanDynamicDeviceStarter() = default;

void AutoscanDynamicDeviceStarter::start()
{
    const QByteArray stop = QByteArrayLiteral(":ACQU:STOP");
    const QByteArray status = QByteArrayLiteral(":STAT?");
    // A device that was not acquiring refuses the stop with ":NACK...", which
    // leaves it just as stopped.
    auto stopped = [](const QByteArray &answer) {
        // Example: a reply such as ":NACK:3" counts as stopped, while ":ACK:0" does not, since the
        // test compares exactly with ":ACK".
        return answer == ":ACK" || answer.startsWith(":NACK");
    };
    // Any status other than exactly ":ACK:1", ":ACK:0" for instance, is not accepted.
    auto ready = [](const QByteArray &answer) { return answer == ":ACK:1"; };

    auto sequence = std::make_unique<AutoscanCommandSequence>(
            CommandFactory::createInterroAckCommandSequence(
                    {stop, status}, host, port, 0, deviceType, {stopped, ready},
                    {starterStopTries, 1}, {retryDelayMs, retryDelayMs}, {stop, status}),
            this);
    // Here too the error goes out before deviceAborted, the same order that the connections below
    // keep.
    if (!sequence->isValid()) {
        qCCritical(lcAutoscanDynamicDeviceStarter) << "Can not create commands sequence";
        emit errorMessage(tr("Can not configure device, internal error"));
        emit deviceAborted();
        return;
    }

    // In this order, so that the message always comes before the outcome.
    QcmAsciiAckCommand *last = sequence->last();
    connect(last, &QcmAsciiAckCommand::succeed, this, [this] {
        qCInfo(lcAutoscanDynamicDeviceStarter) << "Device has been configured successfully";
        emit logMessage(tr("Device has been configured successfully"));
    });
    connect(last, &QcmAsciiAckCommand::denied, this,
            [this] { reportFailure(QT_TR_NOOP("Device has denied configurating")); });
    connect(last, &QcmAsciiAckCommand::failed, this,
            [this] { reportFailure(QT_TR_NOOP("Can not configure device")); });
    // deviceStarted and deviceAborted are DeviceStarter's own signals, so the command's signals
    // are relayed to them directly, without a lambda.
    connect(last, &QcmAsciiAckCommand::succeed, this, &DeviceStarter::deviceStarted);
    connect(last, &QcmAsciiAckCommand::denied, this, &DeviceStarter::deviceAborted);
    connect(last, &QcmAsciiAckCommand::failed, this, &DeviceStarter::deviceAborted);
    // Kept by the starter so the commands live on after start() returns; start() runs after every
    // connection, so no outcome is missed.
    sequences.push_back(std::move(sequence));
    sequences.back()->start();
}

// text must be a string marked with QT_TR_NOOP so that tr() finds its translation; the log
// receives the untranslated text.
void AutoscanDynamicDeviceStarter::reportFailure(const char *text)
{
    qCCritical(lcAutoscanDynamicDeviceStarter).noquote() << text;
    emit errorMessage(tr(text));
}
