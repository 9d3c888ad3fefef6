// libFuzzer target: a system configuration file through the reader the
// kernel loads it with, every reading the kernel and the host make: the main
// window's texts and log settings, every configured module (as the kernel
// counts them) with its thread, options and windows, the menus and tool bars
// with their actions, and the connection lines. Beyond the sanitizers it
// checks what the reader promises: a file it cannot parse reads as empty.
#include "core/syssettings.h"
#include "tests/fuzzinput.h"

#include <QCoreApplication>

#include <cstdint>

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
    const QString path = fuzzing::temporaryFolder().filePath(QStringLiteral("system.ini"));
    fuzzing::writeFile(path, reinterpret_cast<const char *>(data), size);

    SysSettings settings(path);
    const bool unusable = settings.status() != QSettings::NoError;
    QStringList texts;
    texts << settings.getSysSettingFileName() << settings.getTitle() << settings.readVersion();
    bool found = false;
    settings.getLoggerLevel(&found);
    bool anything = found;
    settings.getLoggerBlockCount(&found);
    anything = anything || found;
    const QString loggerFile = settings.getLoggerFile();

    int modules = 0;
    while (modules < maxModules && settings.isModuleNameContains(modules))
        ++modules;
    for (int id = 0; id < modules + extraModules; ++id) {
        texts << settings.readModuleName(id) << settings.readModuleWMain(id)
              << settings.readModuleWMainObjName(id) << settings.readModuleWOptions(id)
              << settings.readModuleWOptionsAct(id) << settings.readModuleWOptionsStatusTip(id);
        settings.readModuleThread(id);
        settings.isModuleMainLayout(id);
        settings.isModuleWOptionsDialog(id);
        settings.readModuleOption(id, QStringLiteral(".name"));
        QHash<QString, QVariant> options;
        settings.readModuleSetting(id, &options);
        // ".alias" is always there, read or made up.
        anything = anything || options.size() > 1;
    }

    QStringList lists;
    const QStringList menus = settings.readMenus();
    for (const QString &menu : menus) {
        lists << settings.readMenuLabel(menu) << settings.readMenuName(menu)
              << settings.readMenusActions(menu);
    }
    const QStringList toolBars = settings.readToolBars();
    for (const QString &toolBar : toolBars) {
        lists << settings.readToolBarLabel(toolBar) << settings.readToolBarName(toolBar)
              << settings.readToolBarsActions(toolBar);
    }
    lists << menus << toolBars << settings.readConnections() << settings.readActions();
    // The store's lists, as the host's dialogs walk them.
    lists << settings.childGroups() << settings.allKeys();

    if (unusable) {
        require(modules == 0 && !anything, "unparsable file gave modules");
        require(loggerFile.isEmpty(), "unparsable file gave a log file");
        for (const QString &text : lists)
            require(text.isEmpty(), "unparsable file gave a list");
        // The version reads "Unknown" where the file gives none.
        for (int i = 0; i < texts.size(); ++i)
            require(i == 2 ? texts.at(i) == QLatin1String("Unknown") : texts.at(i).isEmpty(),
                    "unparsable file gave a text");
    }
    return 0;
}
