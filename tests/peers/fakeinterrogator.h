#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;
class QSerialPort;
class QTcpServer;
class QUdpSocket;

// A scriptable interrogator for tests, in the test's own thread: it listens
// on 127.0.0.1 (TCP or UDP) or opens one end of a serial line, records every
// byte it receives, and answers requests from a script of steps taken in
// order.
//
// A step answers when its matcher accepts the bytes collected since the last
// answered request (TCP and serial: on the same connection, however they
// arrived; UDP: one datagram). Bytes no step accepts stay collected (TCP,
// serial) or are only recorded (UDP).
class FakeInterrogator : public QObject
{
    Q_OBJECT

public:
    enum Transport { Tcp, Udp, Serial };
    using Matcher = std::function<bool(const QByteArray &)>;

    struct Step
    {
        Matcher request;
        QByteArray reply; // empty: answer nothing
        int delayMs = 0; // before the reply goes out
        bool close = false; // TCP: close the connection after the reply
        int times = 1; // requests this step answers; 0 or less: all from now on
        // TCP and serial: the reply sent over and over, as fast as the line
        // takes it, until the connection or the line is closed.
        bool endless = false;
    };

    static Matcher exactly(const QByteArray &request);
    static Matcher endsWith(const QByteArray &tail);
    static Matcher anything();

    explicit FakeInterrogator(Transport transport, QObject *parent = nullptr);
    ~FakeInterrogator() override;

    // TCP and UDP: listens on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port = 0);
    // Serial: opens the device end of a line (for instance PtyPair::peerPort).
    bool open(const QString &portName, int baudRate = 19200);

    QHostAddress address() const { return QHostAddress(QHostAddress::LocalHost); }
    quint16 port() const;

    void addStep(const Step &step);
    // Drops the steps not yet taken: requests from now on go unanswered.
    void clearSteps();
    // Text replies in CR LF lines, each to whatever request comes next:
    // "reply" answers one request, "reply*N" the next N.
    void addReplies(const QStringList &replies);
    // Unprompted bytes: TCP and serial to every open connection, UDP to the
    // last sender.
    void sendToAll(const QByteArray &bytes);
    // A stream in pieces (TCP, serial): `bytes` goes out in pieces of the
    // given sizes, taken in turn, each flushed and followed by a pause of
    // `gapMs` so that the other side reads them apart. Returns at once;
    // piecesSent() follows the last piece.
    void sendInPieces(const QByteArray &bytes, const QList<int> &pieceSizes, int gapMs = 5);
    // TCP: drops every open connection, as a device that restarts does.
    void closeConnections();

    QByteArray received() const { return allReceived; }
    QList<QByteArray> requests() const { return answered; }
    QList<QByteArray> datagrams() const { return allDatagrams; }
    int connectionCount() const { return connections; }
    // TCP: the connections not yet closed.
    int openConnectionCount() const { return server ? links.size() : 0; }
    // The peer port of every TCP connection and every datagram, in order.
    QList<quint16> peerPorts() const { return ports; }

signals:
    // A step has matched these bytes; its reply is on its way.
    void requestReceived(const QByteArray &request);
    // A reply of a step has been written out.
    void replied(const QByteArray &reply);
    // The last piece of sendInPieces() has been written out.
    void piecesSent();

private:
    struct Link
    {
        QIODevice *device = nullptr;
        QByteArray pending;
    };

    void acceptConnection();
    void readStream(QIODevice *device);
    void readDatagrams();
    void sendNextPiece(const QByteArray &rest, const QList<int> &pieceSizes, int next, int gapMs);
    void streamEndlessly(QIODevice *device, const QByteArray &reply);
    // Whether the current step answers `request`; counts the answer against it.
    bool takeStep(const QByteArray &request, Step *taken);
    void answer(const QByteArray &request, const Step &step, QIODevice *device,
                const QHostAddress &to, quint16 toPort);

    Transport transport;
    QTcpServer *server = nullptr;
    QUdpSocket *udp = nullptr;
    QSerialPort *serial = nullptr;
    QList<Link> links;
    QList<Step> steps;
    QByteArray allReceived;
    QList<QByteArray> answered;
    QList<QByteArray> allDatagrams;
    int connections = 0;
    QList<quint16> ports;
    QHostAddress lastSender;
    quint16 lastSenderPort = 0;
};
