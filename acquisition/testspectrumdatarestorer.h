#pragma once

#include "acquisition/datareader.h"

#include <QString>

class ConfigProvider;
class QThread;
class TestSpectrumDataPusher;

// The reader of the spectrum-replay emulator. Lives in the GUI thread and
// owns a worker thread in which a TestSpectrumDataPusher replays the files;
// each replayed file comes back queued and is re-emitted as getRawSensors.
class TestSpectrumDataRestorer : public DataReader
{
    Q_OBJECT

public:
    TestSpectrumDataRestorer(const ConfigProvider *provider, const QString &directory, bool cyclic,
                             double periodMs, QObject *parent = nullptr);
    // Ends the worker thread, then deletes the worker (never while it runs).
    ~TestSpectrumDataRestorer() override;

public slots:
    // Starts the worker thread unless it runs; the replay goes on where it was.
    void restart() override;
    // Ends the worker thread (a file being read is finished first) and waits
    // for it; then stopped(true).
    void stop() override;

private:
    TestSpectrumDataPusher *pusher; // owned; lives in `thread` while it runs
    QThread *thread; // child
};
