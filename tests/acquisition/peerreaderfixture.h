#pragma once

#include "app/channelsensors.h"
#include "configfixture.h"
#include "tests/peers/scriptedpeer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <qcustomplot.h>

// Shared by the tests of the readers that talk to a local network peer.

// A version whose device of `typeName` at 127.0.0.1 (ports 3500 and 3501,
// which the readers must not use) has `channels` channels and one sensor; a
// switch of 3 positions on the second channel when `withSwitch`.
inline int addPeerDeviceVersion(ConfigFixture &db, const QString &typeName, int channels,
                                bool withSwitch)
{
    const int version = db.addVersion();
    const int device = db.addDevice(version, typeName, channels, "127.0.0.1", 3500, 3501);
    const QVector<int> ids = db.intChannelIds(device);
    if (withSwitch)
        db.addSwitch(version, device, ids.at(1), 3, "TCP", "127.0.0.1:1");
    db.addLinearSensors(version, {{"A", ids.at(0), 1529.0, 1531.0}});
    return version;
}

inline QVector<double> pointKeys(const ChannelSensors &channel)
{
    QVector<double> all;
    for (const QCPGraphData &point : *channel.points)
        all.append(point.key);
    return all;
}

// A loopback port that nothing listens on (a connection is refused).
inline quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// What the peer recorded since the last call, one word per request.
inline QList<QByteArray> peerRequests(ScriptedPeer &peer)
{
    QList<QByteArray> all = peer.ask("requests").split(' ');
    all.removeFirst();
    return all;
}

// Waits up to `timeoutMs` until the peer recorded `count` requests and
// returns all it recorded meanwhile. Each peerRequests() call empties the
// peer's record, so it must not be the expression of a QTRY_ macro, which
// evaluates it again after it first holds.
inline QList<QByteArray> awaitPeerRequests(ScriptedPeer &peer, int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QByteArray> seen = peerRequests(peer);
    while (seen.size() < count && !deadline.hasExpired()) {
        QTest::qWait(50);
        seen += peerRequests(peer);
    }
    return seen;
}
