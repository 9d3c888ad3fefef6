#pragma once

#include "acquisition/datareader.h"

class QThread;
class SyntheticDataPusher;

// The reader of a synthetic emulator: owns the worker and the thread it
// runs in; the worker's acquisitions come back queued and are re-emitted.
// Lives in the GUI thread.
class SyntheticDataGenerator : public DataReader
{
    Q_OBJECT

public:
    // Takes ownership of `pusher`, which must have no parent.
    explicit SyntheticDataGenerator(SyntheticDataPusher *pusher, QObject *parent = nullptr);
    // Ends the worker thread, then deletes the worker (never while it runs).
    ~SyntheticDataGenerator() override;

public slots:
    void restart() override;
    void stop() override;

protected:
    SyntheticDataPusher *pusher; // owned; lives in `thread`
    QThread *thread; // child
};
