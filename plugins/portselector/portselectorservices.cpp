// The module's services to other modules and to its channel grid: read runs
// over the selected channels, position and switching on request, the i2c
// pass-through and the operator's switching and selection.
#include "plugins/portselector/portselector.h"

#include "core/propagator.h"

#include <QThread>
#include <QTimer>

namespace {

bool endsWithLineFeed(const QByteArray &bytes)
{
    return bytes.endsWith('\n');
}

} // namespace

// A direct "read" joins a requester of this thread: the answer must be stored
// before the request returns, so the whole run happens here, waiting by
// sleeping (an event loop here would re-enter the requester). Otherwise the
// steps are spaced by timers and the thread stays responsive; a request that
// arrives during a run gets a run of its own once the current one answered.
void PortSelector::readDataList(qint64)
{
    if (feedback("read")->type == Propagator::Direct) {
        startRun();
        runBlocking();
        return;
    }
    if (readBusy) {
        ++pendingReads;
        return;
    }
    startRun();
    const qint64 settle = settleWaitMs();
    if (settle > 0)
        scheduleStep(int(settle));
    else
        chanDequeue();
}

// Until the switch has stood longer than the delay on its channel, in whole
// milliseconds past the rest: a wait of exactly the rest could end within the
// same millisecond, and the first step would take the channel as unsettled
// and read it twice.
qint64 PortSelector::settleWaitMs()
{
    const qint64 restNs = optionInt(delayKey) * nsPerMs - settledNs();
    return restNs >= 0 ? restNs / nsPerMs + 1 : 0;
}

// Compared in nanoseconds: at delay 0 a run that follows the previous one
// within the same millisecond still finds its channel settled.
bool PortSelector::hasSettled()
{
    return settledNs() > optionInt(delayKey) * nsPerMs;
}

void PortSelector::startRun()
{
    ++runNumber;
    readResults.clear();
    readBusy = true;
    returnQueued = false;
    chanQueue = selectedChannels();
    chanQueue.resize(qMax(readChanNum(), 0));
}

void PortSelector::runBlocking()
{
    const qint64 settle = settleWaitMs();
    if (settle > 0)
        QThread::msleep(static_cast<unsigned long>(settle));
    while (dequeueStep()) {
        const int delay = optionInt(delayKey);
        if (delay > 0)
            QThread::msleep(static_cast<unsigned long>(delay));
    }
    finishRun();
}

void PortSelector::scheduleStep(int ms)
{
    const quint64 run = runNumber;
    QTimer::singleShot(ms, this, [this, run] {
        if (run == runNumber)
            chanDequeue();
    });
}

void PortSelector::chanDequeue()
{
    if (dequeueStep())
        scheduleStep(optionInt(delayKey));
    else
        finishRun();
}

bool PortSelector::dequeueStep()
{
    const int cur = qMax(device->ReadState(), 0);
    int target = cur;
    for (int i = 0; i < chanQueue.size(); ++i) {
        if (!chanQueue.testBit(i))
            continue;
        chanQueue.clearBit(i);
        if (i == cur && hasSettled())
            continue;
        target = i;
        if (chanQueue.count(true) == 0 && !returnQueued) {
            returnQueued = true;
            const QBitArray selected = selectedChannels();
            for (int j = 0; j < qMin(selected.size(), chanQueue.size()); ++j) {
                if (selected.testBit(j)) {
                    chanQueue.setBit(j);
                    break;
                }
            }
        }
        break;
    }

    if (readBusy) {
        PropagatorFeedback *source = feedback("device");
        if (pgFeedback.isNull(QStringLiteral("device")))
            readResults.append(QVariant());
        else
            readResults.append(source->readList(1));
    }

    switchTo(target);
    return chanQueue.count(true) > 0;
}

bool PortSelector::switchTo(int ch)
{
    if (device->Switch(ch)) {
        emit chanUpdated(ch);
        return true;
    }
    emit chanUpdated(-1);
    const QString error = device->ReadLastError();
    if (!error.isEmpty())
        emit state(error, Logger::EE);
    return false;
}

void PortSelector::finishRun()
{
    settleTime.start();
    if (!readBusy)
        return;
    readBusy = false;
    const QVariantList answer = readResults;
    readResults.clear();
    feedback("read")->readListReturn(answer);
    if (pendingReads > 0) {
        --pendingReads;
        readDataList(0);
    }
}

void PortSelector::readSelectChannel(qint64 size)
{
    int value;
    if (size > 0) {
        value = device->ReadState();
    } else {
        const int num = readChanNum();
        value = num < 0 ? num : qMin(num, optionInt(chanNumMaxKey));
    }
    feedback("select")->readListReturn({value});
}

void PortSelector::writeSelectChannel(QVariantList d)
{
    bool valid = false;
    const int ch = d.isEmpty() ? 0 : d.first().toInt(&valid);
    if (!valid) {
        feedback("select")->writeListReturn(0);
        return;
    }
    const QBitArray selection = selectedChannels();
    bool ok = false;
    if (ch >= 0 && ch < selection.size() && selection.testBit(ch))
        ok = switchTo(ch);
    emit state(tr("Try switch to channel %1... %2.")
                       .arg(ch + 1)
                       .arg(ok ? QStringLiteral("Ok") : QStringLiteral("Fail")),
               Logger::MM);
    feedback("select")->writeListReturn(ok ? 1 : 0);
}

void PortSelector::chanManualChange(int ch)
{
    if (device->Switch(ch)) {
        emit state(tr("Switched to channel %1").arg(ch + 1), Logger::MM);
        pgStream.value(QStringLiteral("switchedmanual"))->send(QByteArray(1, char(ch & 0xff)));
        return;
    }
    emit state(tr("can't switch to chan %1").arg(ch + 1), Logger::EE);
    const QString error = device->ReadLastError();
    if (!error.isEmpty())
        emit state(error, Logger::EE);
}

void PortSelector::chanManualSelected(QBitArray bits)
{
    const ModuleOptions published = withOptions([&bits](ModuleOptions &table) {
        table.insert(selectedKey, bits);
        return table;
    });
    emit sendOptions(published);
    if (woptions)
        updateWOptions();
}

void PortSelector::readDS2482(qint64 size)
{
    PropagatorFeedback *line = feedback("interface");
    QByteArray result;
    if (line->write(QStringLiteral(":i2c:read %1\n").arg(size).toLatin1()) > 0) {
        QByteArray reply = line->read(static_cast<int>((size + 1) * 2));
        if (!endsWithLineFeed(reply))
            reply += line->read(1);
        if (reply.startsWith("0x"))
            result = QByteArray::fromHex(reply.mid(2).simplified());
        else
            reportI2cFailure(tr("i2c read failed. %1"), reply, line);
    }
    feedback("ds2482")->readReturn(result);
}

void PortSelector::writeDS2482(QByteArray d)
{
    PropagatorFeedback *line = feedback("interface");
    const QByteArray command = ":i2c:write 0x" + d.toHex() + '\n';
    qint64 answer = 0;
    if (line->write(command) > 0) {
        QByteArray reply = line->read(2);
        if (reply.simplified().toInt() >= 1)
            answer = d.size();
        else
            reportI2cFailure(tr("i2c write failed. %1"), reply, line);
    }
    feedback("ds2482")->writeReturn(answer);
}

void PortSelector::reportI2cFailure(const QString &format, QByteArray reply,
                                    PropagatorFeedback *line)
{
    if (!endsWithLineFeed(reply))
        reply += line->read(-1);
    emit state(format.arg(QString::fromLatin1(reply.constData())), Logger::EE);
}
