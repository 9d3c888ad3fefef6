#include "app/heaptuning.h"
#include "app/logfilewriter.h"
#include "app/mainwindow.h"
#include "app/metatypes.h"
#include "app/settingsfile.h"
#include "app/stopsignals.h"
#include "config/dbinterface.h"

#include <QApplication>
#include <QThread>
#include <QTranslator>

#include <memory>

namespace {

struct LogSettings
{
    qint64 sizeLimit = 104857600;
    QStringList disabledCategories;
};

LogSettings readLogSettings()
{
    SettingsFile settings;
    LogSettings result;
    result.sizeLimit
            = settings.value(QStringLiteral("/filelogger/filesize"), result.sizeLimit).toLongLong();
    const int size = settings.beginReadArray(QStringLiteral("/filelogger/disabled_categories"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        result.disabledCategories.append(settings.value(QStringLiteral("category")).toString());
    }
    settings.endArray();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    tuneHeapForSpectra();
    QApplication app(argc, argv);

    QTranslator translator;
    if (translator.load(QStringLiteral("varnex_ru.qm")))
        QApplication::installTranslator(&translator);
    QApplication::setOrganizationName(QObject::tr("Quendral"));
    QApplication::setApplicationName(QObject::tr("Varnex"));

    registerMetaTypes();

    const LogSettings logSettings = readLogSettings();
    std::unique_ptr<QThread> logThread;
    std::unique_ptr<LogFileWriter> logWriter;
    if (logSettings.sizeLimit > 0) {
        logThread = std::make_unique<QThread>();
        logWriter = std::make_unique<LogFileWriter>(QStringLiteral("Varnex"), logSettings.sizeLimit,
                                                    logSettings.disabledCategories);
        logWriter->startIn(logThread.get());
        LogFileWriter::install(logWriter.get());
    }

    const auto stopLogWriter = [&logWriter, &logThread] {
        if (!logWriter)
            return;
        logWriter->abort();
        logThread->wait();
        // No message may reach the writer once it is gone.
        LogFileWriter::uninstall();
        logWriter.reset();
        logThread.reset();
    };

    // SIGTERM and SIGINT end the program the way closing the window does;
    // before the window exists they end whatever loop runs (a dialog of the
    // database connection) and the program does not go on to the window.
    StopSignals stopSignals;
    if (!stopSignals.install())
        qWarning("SIGTERM and SIGINT cannot be caught: they end the program at once");
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [](int signal) {
        qInfo("%s received: the program closes", qPrintable(StopSignals::signalName(signal)));
        // Ends every loop of the GUI thread, a modal box's too, and makes
        // any loop started later return at once.
        QCoreApplication::exit(0);
    });

    {
        auto dbInterface = std::make_unique<DBInterface>();
        if (!dbInterface->connectToDB()) {
            // Kept, not deleted: its destruction would store the rejected
            // choice in the settings file.
            dbInterface.release();
            stopLogWriter();
            return 1;
        }
    }

    if (stopSignals.received() != 0) {
        stopLogWriter();
        return 0;
    }

    int result = 0;
    {
        MainWindow window;
        // Saves the settings and stops an acquisition as closing does; the
        // recorders stop when the window goes.
        QObject::connect(&stopSignals, &StopSignals::stopRequested, &window,
                         &MainWindow::closeUnasked);
        if (logWriter)
            window.showLogFileNotices(logWriter.get());
        window.show();
        result = app.exec();

        // The log file ends first; the window's shutdown logs to the console.
        stopLogWriter();
    }
    return result;
}
