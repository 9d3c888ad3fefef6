#pragma once

// Interrogators for the autoscan tests and benchmarks, built on the fake.

#include "tests/peers/fakeinterrogator.h"

#include <QByteArray>
#include <QTimer>

// A "Static" interrogator: its command port acknowledges every command, or,
// with a `stopDelayMs`, the reader's stop and start at once and every later
// stop after that delay (one scan per peer); its data port
// streams the same whole-spectrum frame every `periodMs` once the reader has
// connected. In the test's thread.
class StaticSpectrumPeer
{
public:
    // `frame`: see staticSpectrumFrame().
    explicit StaticSpectrumPeer(const QByteArray &frame, int stopDelayMs = 0, int periodMs = 30);

    bool listen();
    void setStreaming(bool on);

    FakeInterrogator device{FakeInterrogator::Tcp};
    FakeInterrogator data{FakeInterrogator::Tcp};
    const QByteArray frame;

private:
    QTimer streaming;
};

// The replies of a "Dynamic" device to the autoscan's starter (when
// `withStarter`) and sweep of `channels` channels: every channel reports
// `peaks` (":ACK:" payload, e.g. "1530.0,1550.0;-20,-22") at every gain from
// `firstGainWithPeaks` on, nothing below it. `nackAtCommand` >= 0 answers the
// sweep's command of that index (from 0) with ":NACK" instead.
void addDynamicScanReplies(FakeInterrogator &peer, int channels, const QByteArray &peaks,
                           int firstGainWithPeaks = 0, bool withStarter = true,
                           int nackAtCommand = -1);
