// A host that logs and then waits to be stopped: loggerhost <log file> <count>.
// It installs the stop-signal handler as a host does, has a Logger log
// <count> lines from the main thread ("main N") and <count> lines from a
// module in another thread ("pool N"), prints "ready" on standard output and
// runs its event loop until a signal ends it or a line arrives on standard
// input (or the input closes), when it quits normally.
#include "core/logger.h"
#include "core/stopsignals.h"
#include "core/zomifound.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || !zoInstallStopSignalHandler())
        return 2;
    const int count = QString::fromLocal8Bit(argv[2]).toInt();

    Logger logger;
    logger.setFile(QString::fromLocal8Bit(argv[1]));
    for (int i = 0; i < count; ++i)
        logger.append(QStringLiteral("main %1").arg(i), Logger::CC);

    ZoMIFound module(1);
    module.setup();
    logger.connectModule(&module);
    QThread pool;
    pool.start();
    module.moveToThread(&pool);
    // All of them handed over before "ready"; the logger's thread takes them
    // when its event loop runs.
    QMetaObject::invokeMethod(
            &module,
            [&module, count] {
                for (int i = 0; i < count; ++i)
                    emit module.state(QStringLiteral("pool %1").arg(i), Logger::CC);
                module.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::printf("ready\n");
    std::fflush(stdout);
    const int code = app.exec();
    pool.quit();
    pool.wait();
    return code;
}
