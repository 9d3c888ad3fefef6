#pragma once

#include "core/coreglobal.h"
#include "core/moduleoptions.h"

#include <QByteArray>
#include <QList>
#include <QSettings>

#include <functional>
#include <memory>

class QWidget;

// The workspace store: main window geometry and state, module window
// geometries and every module's options, carried from one run of the host
// into the next. A module's options live under its alias group when its
// ".alias" names one, else under "id_N"; names that begin with "." are never
// written, nor is a value the store could not read back (a warning names the
// module and the option). A save puts only whole content in the file's place:
// when it cannot be written whole (a full disk), the writer returns false,
// warns with the system's reason, and the file keeps its bytes. A save
// starts from the file's bytes as they are, and keeps the bytes of every key
// it leaves alone (Qt's writer would drop some characters and respell some
// keys), or fails with a warning. The store reads back what it saved. A file
// with a line that cannot be parsed is read as Qt reads it but never written
// (QSettings would rewrite it from the part it understood); a UTF-8 byte
// order mark is no such line. A value in the file
// of a type the store cannot check (which Qt would decode unchecked) costs
// its line: the file is rewritten without it when opened, and so whenever it
// changed on disk before the store reads or saves. So does a date and time in
// a zone that is neither named as an offset from UTC nor the name of a
// regular file in the system's zone folders, since Qt would open a file of
// that name. The default store checks its fallback files as well and stops
// reading them when one holds such a value or a line that cannot be parsed.
// Readers return false (or nothing) while the file cannot be read so. Used
// from one thread at a time.
class ZO_CORE_EXPORT WSSettings : public QSettings
{
public:
    // The application's default store (organisation and application names).
    explicit WSSettings(QObject *parent = nullptr);
    explicit WSSettings(const QString &fileName, QObject *parent = nullptr);
    ~WSSettings() override;

    // True when the file holds a line that cannot be parsed, or a value of a
    // type the workspace cannot check and could not be rewritten without it,
    // or kept changing while it was checked: such a file is never written,
    // and nothing at all is read from one of the latter kinds. Judged again
    // whenever the file changed.
    bool damaged() const;

    QByteArray readMWGeometry();
    bool saveMWGeometry(const QByteArray &geometry);
    QByteArray readMWState();
    bool saveMWState(const QByteArray &state);

    QByteArray readModuleGeometry(int id, const QString &name);
    bool saveModuleGeometry(int id, QWidget *widget, const QString &name);

    bool readModuleSetting(int id, ModuleOptions *options);
    bool saveModuleSetting(int id, ModuleOptions *options);
    bool readAllModulesSetting(const QList<ModuleOptions *> &all);
    bool saveAllModulesSetting(const QList<ModuleOptions *> &all);

private:
    struct Checked;

    bool readChecked();
    bool checkFiles();
    bool dropRefusedLines(QString *reason);
    // Checks the files again where they changed, then whether a save may
    // write.
    bool writable();
    // Changes a copy of the file's keys; true when the file changes.
    using Edit = std::function<bool(QSettings &copy)>;
    bool save(const Edit &edit);
    bool replaceFile(const Edit &edit, QString *reason, bool *raced);
    bool writeValue(const QString &group, const QString &key, const QVariant &value);
    void readModule(int id, ModuleOptions *options);
    bool writeModule(QSettings &copy, int id, const ModuleOptions &options);

    // Nothing is read or saved: the written file holds a value of a type the
    // workspace cannot check and cannot be rewritten without it, or it kept
    // changing while it was checked.
    bool refused = false;
    // The written file holds a line Qt cannot parse: it is read, not saved.
    bool unparsable = false;
    // The file kept changing, and was warned of; until it stands still.
    bool warnedChanging = false;
    std::unique_ptr<Checked> checked;
};
