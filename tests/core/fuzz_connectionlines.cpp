// libFuzzer target: connection lines as the kernel reads and wires them.
// Each input line becomes one value of the group "connections" of a system
// configuration written by QSettings (so the input cannot open groups of
// its own, such as the log file's): extended probes as modules 0 and 1 (the
// latter with the alias "ext"), stream probes as modules 2 and 3, and an
// absent plug-in as module 4, all in the kernel's thread (a pool thread
// would cost each input its start and end).
// A kernel loads them from the probe plug-ins and makes the connections,
// then ends. Beyond the sanitizers it checks that every option synchroniser
// the kernel keeps is its own child and that the kernel ends cleanly.
#include "core/optisync.h"
#include "core/zokernel.h"
#include "tests/fuzzinput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QPluginLoader>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>

using fuzzing::require;

namespace {

// Lines read from one input; far more than any system configures.
constexpr int maxLines = 64;
constexpr int modules = 5;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    qInstallMessageHandler(fuzzing::quietMessages);
    // The probes linked into a plug-in folder of our own, and loaded once
    // for good: each kernel then finds them in memory.
    const QString plugins = fuzzing::temporaryFolder().filePath(QStringLiteral("plugins"));
    require(QDir().mkpath(plugins), "plug-in folder");
    const QDir probes(QStringLiteral(PROBE_DIR));
    for (const QString &name : probes.entryList(QDir::Files)) {
        const QString link = QDir(plugins).filePath(name);
        require(QFile::link(probes.filePath(name), link), "plug-in link");
        if (QLibrary::isLibrary(name)
            && (name.startsWith(QLatin1String("probestream"))
                || name.startsWith(QLatin1String("probeextended")))) {
            static std::list<QPluginLoader> loaders;
            loaders.emplace_back(link);
            if (!loaders.back().load()) {
                std::fprintf(stderr, "%s\n", qPrintable(loaders.back().errorString()));
                require(false, "probe plug-in");
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QDir dir(fuzzing::temporaryFolder().path());
    const QString path = dir.filePath(QStringLiteral("system.ini"));
    QFile::remove(path);
    QFile::remove(dir.filePath(QStringLiteral("kernel.log")));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.setValue(QStringLiteral("mainwindow/loggerlevel"), 1);
        settings.setValue(QStringLiteral("mainwindow/loggerfile"),
                          dir.filePath(QStringLiteral("kernel.log")));
        const char *const names[]
                = {"ProbeExtended", "ProbeExtended", "ProbeStream", "ProbeStream", "Absent"};
        for (int id = 0; id < modules; ++id)
            settings.setValue(QStringLiteral("modules/id_%1/.name").arg(id),
                              QLatin1String(names[id]));
        settings.setValue(QStringLiteral("aliases/id_1"), QStringLiteral("ext"));
        const QList<QByteArray> lines
                = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n');
        for (int i = 0; i < lines.size() && i < maxLines; ++i)
            settings.setValue(QStringLiteral("connections/%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                              QString::fromUtf8(lines.at(i)));
        settings.sync();
        require(settings.status() == QSettings::NoError, "configuration written");
    }

    {
        ZoKernel kernel;
        kernel.setOptionsFileName(path);
        kernel.loadModules(dir.filePath(QStringLiteral("plugins")));
        require(kernel.modules.size() == modules, "a record per module");
        kernel.makeConnections();
        for (OptiSync *sync : qAsConst(kernel.optiSyncs))
            require(sync && sync->parent() == &kernel, "synchroniser owned by the kernel");
        kernel.unloadModules();
    }
    // Queued calls the lines set up (actions, start) go with the kernel's
    // objects; nothing may be left to run on a deleted one.
    QCoreApplication::processEvents();
    // The modules the kernel let go, deleted as the event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
