// libFuzzer target: a system configuration file through the reader the
// kernel loads it with, every reading the kernel and the host make: the main
// window's texts and log settings, every configured module (as the kernel
// counts them) with its thread, options and windows, the menus and tool bars
// with their actions, and the connection lines. Beyond the sanitizers it
// checks what the reader promises: it reads what Qt reads, and names the
// lines it skipped exactly when Qt finds lines its INI format cannot parse (a
// byte order mark alone on its line, which loses nothing, aside).
#include "core/syssettings.h"
#include "tests/fuzzinput.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>
#include <cstring>

using fuzzing::require;

namespace {

// Module numbers read past the last configured one: the kernel stops at
// the first gap, the host's dialogs ask for any.
constexpr int extraModules = 2;
// The kernel's count of modules read, far above any real system; an input
// that configures more is not read further.
constexpr int maxModules = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::initQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // QSettings keeps the text of a file it read and reads it again only when
    // the size or the modification time (in milliseconds) changed: an input
    // written over the last one within the same millisecond would be parsed
    // as the last one. Every input gets a file of its own.
    static int inputs = 0;
    const QString path
            = fuzzing::temporaryFolder().filePath(QStringLiteral("system%1.ini").arg(++inputs));
    struct Removed
    {
        QString path;
        ~Removed() { QFile::remove(path); }
    } removed{path};
    fuzzing::writeFile(path, reinterpret_cast<const char *>(data), size);

    SysSettings settings(path);
    const bool skipped = !settings.skippedLines().isEmpty();
    settings.getSysSettingFileName();
    settings.getTitle();
    settings.readVersion();
    bool found = false;
    settings.getLoggerLevel(&found);
    settings.getLoggerBlockCount(&found);
    settings.getLoggerFile();

    int modules = 0;
    while (modules < maxModules && settings.isModuleNameContains(modules))
        ++modules;
    for (int id = 0; id < modules + extraModules; ++id) {
        settings.readModuleName(id);
        settings.readModuleWMain(id);
        settings.readModuleWMainObjName(id);
        settings.readModuleWOptions(id);
        settings.readModuleWOptionsAct(id);
        settings.readModuleWOptionsStatusTip(id);
        settings.readModuleThread(id);
        settings.isModuleMainLayout(id);
        settings.isModuleWOptionsDialog(id);
        settings.readModuleOption(id, QStringLiteral(".name"));
        QHash<QString, QVariant> options;
        settings.readModuleSetting(id, &options);
    }

    const QStringList menus = settings.readMenus();
    for (const QString &menu : menus) {
        settings.readMenuLabel(menu);
        settings.readMenuName(menu);
        settings.readMenusActions(menu);
    }
    const QStringList toolBars = settings.readToolBars();
    for (const QString &toolBar : toolBars) {
        settings.readToolBarLabel(toolBar);
        settings.readToolBarName(toolBar);
        settings.readToolBarsActions(toolBar);
    }
    settings.readConnections();
    settings.readActions();
    // The store's lists, as the host's dialogs walk them.
    settings.childGroups();
    settings.allKeys();

    // Every section has been read by now, so Qt's status judges the whole
    // file.
    const bool marked = size >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0;
    const bool whole = settings.status() == QSettings::NoError;
    require(!(skipped && whole), "lines skipped in a file Qt parses whole");
    require(marked || skipped || whole, "lines Qt cannot parse not named");
    return 0;
}
