/*
 * Builds scripted peers for the autoscan tests on top of FakeInterrogator. A static peer pairs a
 * command port with a data port that a timer feeds. addDynamicScanReplies queues, in order, each
 * reply a dynamic device's scan expects.
 */
#include "tests/peers/autoscanpeers.h"

StaticSpectrumPeer::StaticSpectrumPeer(const QByteArray &frameBytes, int stopDelayMs, int periodMs)
    : frame(frameBytes)
{
    // No delay: one step that never runs out (times 0) acks any non-empty request at once.
    if (stopDelayMs <= 0) {
        device.addStep({FakeInterrogator::anything(), ":ACK\r\n", 0, false, 0});
    } else {
        // One scan: the stop and the start are acked at once, and the next stop only after
        // stopDelayMs and only once. After that no step remains, so later requests go unanswered.
        device.addStep({FakeInterrogator::exactly(":ACQU:STOP\r\n"), ":ACK\r\n"});
        device.addStep({FakeInterrogator::exactly(":ACQU:OSAT:CONT:STAR\r\n"), ":ACK\r\n"});
        device.addStep(
                {FakeInterrogator::exactly(":ACQU:STOP\r\n"), ":ACK\r\n", stopDelayMs, false, 0});
    }
    streaming.setInterval(periodMs);
    // The data port is the callback's context, so the callback goes away with it. connectionCount
    // counts every connection ever accepted, so frames start with the first reader.
    QObject::connect(&streaming, &QTimer::timeout, &data, [this] {
        if (data.connectionCount() > 0)
            data.sendToAll(frame);
    });
}

bool StaticSpectrumPeer::listen()
{
    return device.listen() && data.listen();
}

void StaticSpectrumPeer::setStreaming(bool on)
{
    if (on)
        streaming.start();
    else
        streaming.stop();
}

void addDynamicScanReplies(FakeInterrogator &peer, int channels, const QByteArray &peaks,
                           int firstGainWithPeaks, bool withStarter, int nackAtCommand)
{
    const QByteArray ack = ":ACK\r\n";
    if (withStarter) {
        peer.addStep({FakeInterrogator::exactly(":ACQU:STOP\r\n"), ":NACK\r\n"});
        peer.addStep({FakeInterrogator::exactly(":STAT?\r\n"), ":ACK:1\r\n"});
    }
    // Numbers the sweep's commands from 0, after the starter, so nackAtCommand counts only those;
    // 2 channels give 1 + 2 + 11 × 4 + 1 = 48 commands, indices 0 to 47.
    int index = 0;
    const auto reply = [&](const FakeInterrogator::Matcher &matcher, const QByteArray &text) {
        peer.addStep({matcher, index++ == nackAtCommand ? QByteArray(":NACK\r\n") : text});
    };
    reply(FakeInterrogator::exactly(":ACQU:STAR\r\n"), ack);
    for (int i = 0; i < channels; ++i)
        reply(FakeInterrogator::endsWith(":200\r\n"), ack);
    // Gains 0, 3, …, 30 make eleven rounds, each setting every channel's gain and then querying
    // every channel.
    for (int gain = 0; gain <= 30; gain += 3) {
        for (int i = 0; i < channels; ++i)
            reply(FakeInterrogator::endsWith(":" + QByteArray::number(gain) + "\r\n"), ack);
        for (int i = 0; i < channels; ++i)
            reply(FakeInterrogator::exactly(":ACQU:OSAT:CHAN:" + QByteArray::number(i) + "?\r\n"),
                  gain < firstGainWithPeaks ? ack : ":ACK:" + peaks + "\r\n");
    }
    reply(FakeInterrogator::exactly(":ACQU:STOP\r\n"), ack);
}
