// libFuzzer target: a workspace file through the store the host reads it
// with at start and writes back at the end: the main window's geometry and
// state, module window geometries, and the options of three modules (the
// second with the alias "named"), each with the ".alias" the kernel gives it.
// Then the options go back into the file, as at the host's end. Beyond the
// sanitizers it checks what the store promises: a file with a line it cannot
// parse is never written (a byte order mark is no such line); a value it
// cannot check costs its line, after which the file opens as it is (so does
// a date and time whose zone name would have Qt open anything but a regular
// file of its zone folders: a seed names /dev/ptmx, whose reading would block
// the run for good); a file it could parse is written and still parses; and
// the options read back are those written (unless the file redirected them),
// none refused at saving.
#include "core/wssettings.h"
#include "tests/fuzzinput.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

using fuzzing::require;

namespace {

constexpr int modules = 3;

// ".alias" as the kernel sets it from the system configuration.
QString aliasOf(int id)
{
    return id == 1 ? QStringLiteral("named") : QStringLiteral("id_%1").arg(id);
}

QList<ModuleOptions> readAll(WSSettings &store)
{
    QList<ModuleOptions> options;
    for (int id = 0; id < modules; ++id)
        options << ModuleOptions{{QStringLiteral(".alias"), aliasOf(id)}};
    QList<ModuleOptions *> all;
    for (ModuleOptions &table : options)
        all << &table;
    // A read reads nothing, and says so, only from a file the store refuses.
    const bool read = store.readAllModulesSetting(all);
    require(read || store.damaged(), "read");
    for (const ModuleOptions &table : options)
        require(read || table.size() == 1, "failed read gave options");
    return options;
}

// The module's own options (the framework's are never written), their
// names as QSettings writes them: a hand-written "a\\b" reads as "a//b" but
// is written as "a/b", one key with "a/b" if both were there.
QStringList ownKeys(const ModuleOptions &table)
{
    QStringList keys;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!it.key().startsWith(QLatin1Char('.')))
            keys << it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    }
    keys.sort();
    keys.removeDuplicates();
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzing::initQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QTemporaryDir &dir = fuzzing::temporaryFolder();
    // QSettings keeps the text of a file it read and reads it again only when
    // the size or the modification time (in milliseconds) changed: an input
    // written over the last one within the same millisecond would be parsed
    // as the last one. Every input gets a file of its own.
    static int inputs = 0;
    const QString path = dir.filePath(QStringLiteral("workspace%1.ini").arg(++inputs));
    struct Removed
    {
        QString path;
        ~Removed() { QFile::remove(path); }
    } removed{path};
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    fuzzing::writeFile(path, input.constData(), std::size_t(input.size()));

    QList<ModuleOptions> options;
    bool parsed = false;
    {
        WSSettings store(path);
        parsed = !store.damaged();
        store.readMWGeometry();
        store.readMWState();
        for (int id = 0; id < modules; ++id)
            store.readModuleGeometry(id, QStringLiteral("main"));
        options = readAll(store);
        if (parsed) {
            QFile file(path);
            require(file.open(QIODevice::ReadOnly), "read the opened file");
            const QByteArray opened = file.readAll();
            file.close();
            WSSettings reopened(path);
            require(!reopened.damaged() && file.open(QIODevice::ReadOnly)
                            && file.readAll() == opened,
                    "opened file not whole");
        }

        QList<ModuleOptions *> all;
        for (ModuleOptions &table : options)
            all << &table;
        const bool saved = store.saveAllModulesSetting(all);
        require(saved == parsed, parsed ? "parsed file not saved" : "unparsable file saved");
    }
    if (!parsed) {
        QFile file(path);
        require(file.open(QIODevice::ReadOnly) && file.readAll() == input,
                "unparsable file changed");
        return 0;
    }

    WSSettings again(path);
    require(!again.damaged(), "saved file does not parse");
    const QList<ModuleOptions> back = readAll(again);
    for (int id = 0; id < modules; ++id) {
        // A ".alias" of the file's own redirects the options for this run
        // only: the framework's keys are never written.
        if (options.at(id).value(QStringLiteral(".alias")).toString() != aliasOf(id))
            continue;
        require(ownKeys(back.at(id)) == ownKeys(options.at(id)), "options read back");
    }
    return 0;
}
