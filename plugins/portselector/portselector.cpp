/*
 * Drives an optical channel switch as a module. It owns one PortSelDevice, chosen by the stored
 * switch type, whose writer and reader reach the line through the "interface" feedback channel.
 * After init() a coarse supervision timer either connects the switch (identify, channel count,
 * position) or checks the position and drops the connection when that read fails. applyOptions
 * rebuilds the device when the type changes and clamps the usable channel count. The checkable
 * connected action and the windows follow all of this through queued calls and signals.
 */
#include "plugins/portselector/portselector.h"

#include "core/propagator.h"
#include "plugins/portselector/classicswitchdevice.h"
#include "plugins/portselector/leoniswitchdevice.h"
#include "plugins/portselector/sercaloswitchdevice.h"
#include "plugins/portselector/wmain.h"
#include "plugins/portselector/woptions.h"

#include <QAction>
#include <QTimerEvent>

namespace {

// Key of the checkable action that mirrors the connection in `actions`.
const QString connectedAction = QStringLiteral(".connected");

} // namespace

PortSelector::PortSelector(int id, QObject *parent)
    : ZoMIExtended(id, parent)
{
    initModule(parent);
}

PortSelector::PortSelector(const PortSelector &other, QObject *parent)
    : ZoMIExtended(other, parent)
{
    initModule(parent);
}

PortSelector::~PortSelector() = default;

void PortSelector::initModule(QObject *)
{
    // Shared by both constructors: nothing of the other module's run state is taken. The device
    // starts as classic until applyOptions reads the stored type.
    connected = false;
    readBusy = false;
    returnQueued = false;
    timerId = -1;
    chanNumMax = 0;
    device = makeDevice(QStringLiteral("classic"));
    // Each entry holds null until it is filled in. feedback(), init() and the device's line all
    // use whatever is stored at the time of the call.
    for (const char *name : {"device", "interface", "read", "select", "ds2482"})
        pgFeedback.table.insert(QLatin1String(name), nullptr);
    pgStream.table.insert(QStringLiteral("switchedmanual"), nullptr);
}

std::unique_ptr<PortSelDevice> PortSelector::makeDevice(const QString &type)
{
    // The lambdas capture this, so the device relies on the module outliving it; the unique_ptr
    // member makes it so. Any type other than leoni or sercalo gives the classic set.
    PortSelDevice::Writer writer
            = [this](const QByteArray &bytes) { return writeInterface(bytes); };
    PortSelDevice::Reader reader = [this](qint64 count) { return readInterface(count); };
    if (type == QLatin1String("leoni"))
        return std::make_unique<LeoniSwitchDevice>(writer, reader);
    if (type == QLatin1String("sercalo"))
        return std::make_unique<SercaloSwitchDevice>(writer, reader);
    return std::make_unique<ClassicSwitchDevice>(writer, reader);
}

// The channel is looked up at every call: a device built before the kernel
// installed it uses it once it is there.
qint64 PortSelector::writeInterface(const QByteArray &bytes)
{
    return feedback("interface")->write(bytes);
}

QByteArray PortSelector::readInterface(qint64 count)
{
    // A count of -1 passes the int cast unchanged and still means "all that arrive".
    return feedback("interface")->read(static_cast<int>(count));
}

PropagatorFeedback *PortSelector::feedback(const char *name) const
{
    return pgFeedback.value(QLatin1String(name));
}

void PortSelector::initOptions()
{
    withOptions([](ModuleOptions &table) {
        // Defaults: a 500 delay and one channel, which is selected.
        table.insert(delayKey, 500);
        table.insert(channelsKey, 1);
        table.insert(chanNumKey, 1);
        table.insert(chanNumMaxKey, 1);
        table.insert(selectedKey, QBitArray(1, true));
        table.insert(switchTypeKey, QStringLiteral("classic"));
    });
}

// Without parent: the action stays in the GUI thread with the menus and tool
// bars that show it, wherever the module goes.
void PortSelector::createActions()
{
    auto *action = new QAction;
    // Checkable, so that setConnectedAction can show the connection state in menus and tool bars.
    action->setCheckable(true);
    actions.insert(connectedAction, action);
}

bool PortSelector::init()
{
    connect(feedback("read"), &PropagatorFeedback::tryReadList, this, &PortSelector::readDataList);
    connect(feedback("select"), &PropagatorFeedback::tryReadList, this,
            &PortSelector::readSelectChannel);
    connect(feedback("select"), &PropagatorFeedback::tryWriteList, this,
            &PortSelector::writeSelectChannel);
    connect(feedback("ds2482"), &PropagatorFeedback::tryRead, this, &PortSelector::readDS2482);
    connect(feedback("ds2482"), &PropagatorFeedback::tryWrite, this, &PortSelector::writeDS2482);
    // settleTime starts here. Ticks are ignored until it reports more than 0 ms, so no exchange
    // with the switch happens inside init() itself.
    timerId = startTimer(supervisionIntervalMs, Qt::CoarseTimer);
    settleTime.start();
    const QVariant num = getOption(chanNumKey);
    // -1 tells the windows that no channel count is stored yet.
    emit chanNumUpdated(num.isValid() ? num.toInt() : -1);
    return true;
}

void PortSelector::timerEvent(QTimerEvent *event)
{
    // Ticks of other timers, and ticks before settleTime has started, do nothing.
    if (event->timerId() != timerId || settledMs() <= 0)
        return;
    if (!connected) {
        connectSwitch();
        return;
    }
    // While connected, each tick only reads the position. A good read changes nothing.
    if (device->ReadState() >= 0)
        return;
    emit state(tr("can't read switch state"), Logger::EE);
    connected = false;
    emit state(tr("Disconnected"), Logger::MM);
    setConnectedAction(false);
}

void PortSelector::connectSwitch()
{
    emit state(tr("Trying connect to '%1' switch...").arg(QLatin1String(device->Type())),
               Logger::MM);
    QByteArray idn;
    // Each step must succeed before the next. Any failure leaves `connected` false, so the next
    // tick starts again from identification.
    if (!device->Identify(idn)) {
        emit state(tr("can't identify switch device"), Logger::EE);
        return;
    }
    const int num = readChanNum();
    if (num < 0) {
        emit state(tr("can't read number of channels"), Logger::EE);
        return;
    }
    const int position = device->ReadState();
    if (position < 0) {
        emit state(tr("can't read switch state"), Logger::EE);
        return;
    }
    connected = true;
    emit state(tr("Connected. Idn:'%1' Channum:'%2'.")
                       .arg(QString::fromLatin1(idn.constData()))
                       .arg(num),
               Logger::MM);
    // Only a changed count is stored. The table copy is returned from inside the guard, then
    // published and announced.
    if (num != optionInt(chanNumKey)) {
        const ModuleOptions published = withOptions([num](ModuleOptions &table) {
            table.insert(chanNumKey, num);
            return table;
        });
        emit sendOptions(published);
        emit chanNumUpdated(num);
    }
    emit chanUpdated(position);
    setConnectedAction(true);
}

// The action lives in the GUI thread: set there, in the order asked.
void PortSelector::setConnectedAction(bool on)
{
    QAction *action = actions.value(connectedAction);
    // Runs queued when the action's thread differs from the caller's and directly otherwise. Calls
    // keep their order, so the off-then-on pair in applyOptions ends checked.
    if (action)
        QMetaObject::invokeMethod(action, [action, on] { action->setChecked(on); });
}

int PortSelector::readChanNum()
{
    const int num = device->ReadChanNum();
    // A count above maxChannels is treated as unreadable; negative results of the device pass
    // through.
    return num > maxChannels ? -1 : num;
}

int PortSelector::optionInt(const QString &name)
{
    return getOption(name).toInt();
}

QBitArray PortSelector::selectedChannels()
{
    return getOption(selectedKey).toBitArray();
}

void PortSelector::storeOption(const QString &name, const QVariant &value)
{
    withOptions([&](ModuleOptions &table) { table.insert(name, value); });
}

qint64 PortSelector::settledMs() const
{
    // Zero before init() starts the clock, which timerEvent takes as "not settled".
    return settleTime.isValid() ? settleTime.elapsed() : 0;
}

qint64 PortSelector::settledNs() const
{
    return settleTime.isValid() ? settleTime.nsecsElapsed() : 0;
}

void PortSelector::applyOptions()
{
    const QString type = getOption(switchTypeKey).toString();
    // A new command set drops the connection, so the next tick identifies the new device from
    // scratch.
    if (!device || type != QLatin1String(device->Type())) {
        connected = false;
        device = makeDevice(type);
    }
    int max = optionInt(chanNumMaxKey);
    // A missing or non-positive maximum is stored back as 1.
    if (max <= 0) {
        storeOption(chanNumMaxKey, 1);
        max = 1;
    }
    // For example, a stored maximum of 8 with 4 channels on the switch gives 4.
    max = qMin(max, optionInt(chanNumKey));
    if (max != chanNumMax) {
        emit chanNumMaxUpdated(max);
        // Unchecking and rechecking the action makes it emit toggled twice while connected, after
        // the new maximum was sent.
        if (connected) {
            setConnectedAction(false);
            setConnectedAction(true);
        }
    }
    chanNumMax = max;
    // The selection is sent on every apply, whether it changed or not.
    emit channelsSelected(selectedChannels());
}

QWidget *PortSelector::getWMain(QWidget *parent)
{
    auto *window = new WMain(parent);
    wmain = window;
    connect(window, &WMain::chanChanged, this, &PortSelector::chanManualChange);
    connect(this, &PortSelector::chanUpdated, window, &WMain::setChan);
    connect(this, &PortSelector::chanNumUpdated, window, &WMain::setChanNum);
    // Both counts feed the same slot, so the window shows whichever was emitted last.
    connect(this, &PortSelector::chanNumMaxUpdated, window, &WMain::setChanNum);
    connect(this, &PortSelector::channelsSelected, window, &WMain::setSeletedChannels);
    connect(window, &WMain::selectedChanged, this, &PortSelector::chanManualSelected);
    return window;
}

QWidget *PortSelector::getWOptions(QWidget *parent)
{
    auto *window = new WOptions(parent);
    woptions = window;
    // The window is given the module's table and the module itself before readOptions fills it.
    window->options = &options;
    window->setModule(this);
    window->readOptions();
    connect(this, &PortSelector::chanNumUpdated, window, &WOptions::setChanNum);
    return window;
}
