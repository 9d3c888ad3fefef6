#pragma once

#include "app/messagethrottle.h"

#include <QLoggingCategory>
#include <QModbusServer>

#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(logModbusTcpTransport)

class MbapFrame;
class QTimer;

// A Modbus TCP server that frames each client's stream strictly by the MBAP
// length field and keeps one client from hurting the others. Subclasses
// answer requests through processRequest() as with any QModbusServer; the
// listening address, port and unit id are the usual connection parameters
// and server address, and requests for another unit id go unanswered.
//
// - A frame takes exactly 6 + length bytes. A function byte with the
//   exception bit set gets exception 01 (illegal function), and so does
//   diagnostics (function 0x08): its sub-functions would switch the server
//   to listen-only, restart it (dropping every client) or clear its
//   counters, all from one client's request. The server has no listen-only
//   mode: every request for its unit is answered.
// - A request whose PDU size is not what its function requires gets
//   exception 03 (illegal data value), and then the connection closes: the
//   client's framing and ours disagree, so the next frame would start in
//   the middle of its bytes. A client whose length fields match its
//   requests never meets this; a function whose size the server cannot
//   judge (an unknown one) gets exception 01 and the connection stays. A
//   header that cannot start a frame closes the connection too. The answers
//   to the requests before it still go, and other clients go on.
// - Such a connection closes gently: its owed answers are sent, then our
//   sending side is shut down, nothing more is answered, and what the client
//   still sends is read and dropped until it ends its side or
//   closingBoundMs pass after our end of stream (the owed answers get as
//   long to go before it). Closing at once would answer its unread bytes with
//   a reset, which may destroy the exception before the client reads it. A
//   closing connection counts against maxClients until it is gone; closing
//   the server drops it at once.
// - Refused requests and dropped clients are written to the log with the
//   client's address: the first of a kind at once, then one line per
//   reportIntervalMs with the count of those held back.
// - While more than replyBacklogSoftLimitBytes of a client's replies wait to
//   be sent, its requests are not taken; a client that meanwhile queues
//   requestBacklogLimitBytes of requests never reads and is dropped.
// - A client is served as its bytes arrive, at most requestsPerTurn requests
//   at a time; the replies of those requests leave in one write, and what a
//   long pipeline holds beyond them waits for the next turn of the event
//   loop, so it does not hold the other clients.
//
// Each connection is read and written with one system call per batch
// (NativeTcpConnection), watched by socket notifiers of the owner's thread.
// Lives in the thread of its owner; clients are served from its event loop.
class ModbusTcpTransport : public QModbusServer
{
    Q_OBJECT

public:
    // About 125 replies of 125 registers: a client that reads at all drains
    // it in a round trip, and by then the kernel's socket buffers (hundreds
    // of kB and more) are full too, so more would only grow our heap.
    static constexpr qint64 replyBacklogSoftLimitBytes = 32 * 1024;
    // About 2700 read requests queued behind unread replies: no client that
    // reads its replies pipelines that far ahead. Also the size of each
    // client's input buffer.
    static constexpr qint64 requestBacklogLimitBytes = 32 * 1024;
    // A client that pipelines gets at most 4 answers per turn where one that
    // waits for each answer gets 1: enough to keep a pipeline moving at a
    // small cost per turn, and a turn over maxClients stays at 256 answers,
    // about a millisecond (a 125-register answer costs about 0.5 us, its
    // framing and socket write a few more).
    static constexpr int requestsPerTurn = 4;
    // A plant's SCADA, HMI and historian need a handful of connections; 64
    // bounds what stalled clients can hold to 64 x the two limits above.
    static constexpr int maxClients = 64;
    // The longest reply PDU: a function code and at most 252 data bytes.
    static constexpr int maxReplyPduBytes = 253;
    // A hostile client can cause one report per request: one line of each
    // kind per 10 s keeps the log readable and still shows that it goes on.
    static constexpr qint64 reportIntervalMs = 10000;
    // How long a closing connection waits, after our last answer and end of
    // stream, for the client to end its side. Most clients end it within a
    // round trip of reading our end; one that notices only at its next
    // request still does within a scan cycle of a few seconds. One that
    // never ends it holds a descriptor and a slot of maxClients no longer.
    // The owed answers get as long before to reach the kernel, so a client
    // that reads slowly is gone at most twice this after its bad frame.
    static constexpr int closingBoundMs = 5000;

    explicit ModbusTcpTransport(QObject *parent = nullptr);
    ~ModbusTcpTransport() override;

protected:
    bool open() override;
    void close() override;

    // Answers the request PDU `request` (function code and data, `size`
    // bytes, as many as its function requires) into `reply`, which has room
    // for maxReplyPduBytes, and returns the reply's size; 0 leaves the
    // request to processRequest(). Lets a subclass answer its frequent
    // requests without building QModbusPdu objects; both ways must give the
    // same bytes. Must not close the server or touch its clients.
    virtual int answerDirectly(const char *request, int size, char *reply);

    // "address:port" of the client whose request processRequest() is
    // answering; empty outside it.
    QString requestingClient() const { return requestingPeer; }

private:
    class Listener;
    struct Client;
    enum class Report {
        BrokenHeader,
        SizeMismatch,
        Diagnostics,
        Flooding,
        TooManyClients,
        AcceptError,
    };

    void acceptClient(qintptr descriptor);
    void onReadable(quint64 clientId);
    void onWritable(quint64 clientId);
    void scheduleTurn();
    void serveTurn();
    // Answers up to requestsPerTurn requests and sends their replies; true
    // when it stopped at that count, so that more may be waiting.
    bool serveClient(quint64 clientId);
    // Answers one frame; false when the connection must close after the
    // answer, as its framing cannot be trusted any more.
    bool answer(Client &client, const MbapFrame &frame);
    // Drops the client's unanswered requests and starts closing it gently:
    // closingBoundMs for the owed answers to go, then closingBoundMs from
    // our end of stream for the client's.
    void beginClosing(quint64 clientId);
    // Sends what is owed, then shuts our sending side down; removes the
    // client once that is done and the client has ended its side.
    void continueClosing(Client &client);
    // Reads and drops what a closing client sends; notes its end.
    void discardInput(Client &client);
    // Reads what the kernel holds into the client's input, up to the request
    // backlog limit; false when the connection has ended.
    static bool takeInput(Client &client);
    // Hands the client's replies to the kernel; false when the connection
    // failed.
    static bool flush(Client &client);
    // Reads only while the input has room, so that a client that is not
    // served pushes back through TCP instead of into our heap.
    static void updateReading(Client &client);
    // Drops a client that sends while its replies stay unread; true when
    // it did.
    bool dropIfFlooding(Client &client);
    Client *find(quint64 clientId);
    void removeClient(quint64 clientId);
    void dropAllClients();
    // Writes `text` to the log unless a line of the same kind passed within
    // the last interval; the count of those held back goes with the next
    // line of the kind, or once the interval is over.
    void report(Report kind, const QString &text);
    void writeOwedReports();

    Listener *listener; // child
    QTimer *turnTimer; // child; single shot, 0 ms
    QTimer *reportTimer; // child; single shot, reportIntervalMs, on while counts are owed
    std::vector<std::unique_ptr<Client>> clients; // in order of connection
    quint64 nextClientId = 1;
    bool serving = false; // a turn is running (guards against nested event loops)
    bool turnMissed = false; // a nested event loop asked for a turn while one ran
    QString requestingPeer;
    MessageThrottle throttle; // keyed by the Report kind's number
};
