#pragma once

#include "core/propagator.h"
#include "core/zomiextended.h"
#include "tests/plugins/switchline.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>

// A byte-line module for tests: serves the feedback channel "io" through the
// port layer on a switch emulator's pty, as an RS-232 module would, and
// records every count it was asked to read. Opened and served in its own
// thread; the records are read from the test's thread.
class SwitchLineModule : public ZoMIExtended
{
    Q_OBJECT

public:
    // Long enough for an emulator on a loaded machine; silent rows wait it out.
    static constexpr int readTimeoutMs = 800;

    explicit SwitchLineModule(int id = -1)
        : ZoMIExtended(id)
    {
        pgFeedback.table.insert(QStringLiteral("io"), nullptr);
    }

    // Opens the pty at `path`, drops what an earlier user left on it and
    // answers the requests of whatever is installed under "io".
    bool open(const QString &path)
    {
        line = std::make_unique<SwitchLine>(path, readTimeoutMs);
        if (!line->isOpen())
            return false;
        line->drain(50);
        PropagatorFeedback *io = pgFeedback.value(QStringLiteral("io"));
        const PortSelDevice::Reader reader = line->reader();
        const PortSelDevice::Writer writer = line->writer();
        connect(io, &PropagatorFeedback::tryRead, this, [this, io, reader](qint64 count) {
            {
                QMutexLocker lock(&mutex);
                counts.append(count);
            }
            io->readReturn(reader(count));
        });
        connect(io, &PropagatorFeedback::tryWrite, this,
                [io, writer](const QByteArray &bytes) { io->writeReturn(writer(bytes)); });
        return true;
    }

    // The counts asked since the last call, in order.
    QList<qint64> takeCounts()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(counts, {});
    }

private:
    std::unique_ptr<SwitchLine> line;
    QMutex mutex; // guards counts: appended in the module's thread, taken by the test
    QList<qint64> counts;
};

// The module behind the switch module's "device": each list read answers one
// reading "r1", "r2", ... in the order asked.
class ReadingSource : public ZoMIExtended
{
    Q_OBJECT

public:
    ReadingSource()
        : ZoMIExtended(-1)
    {
        pgFeedback.table.insert(QStringLiteral("out"), nullptr);
    }

    void serve()
    {
        PropagatorFeedback *out = pgFeedback.value(QStringLiteral("out"));
        connect(out, &PropagatorFeedback::tryReadList, this, [this, out](qint64) {
            out->readListReturn({QStringLiteral("r%1").arg(++readings)});
        });
    }

private:
    int readings = 0; // the source's thread
};
