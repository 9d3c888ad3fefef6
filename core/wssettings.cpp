#include "core/wssettings.h"

#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(logWorkspace, "WSSettings")

namespace {

QString wsNumberGroup(int id)
{
    return QStringLiteral("id_%1").arg(id);
}

// The group that holds the module's options besides "id_N", or an empty text
// when there is none. An empty ".alias" names no group: opening "" and
// clearing it would wipe every module's options and all window geometries.
QString aliasGroup(int id, const ModuleOptions &options)
{
    const QString alias = options.value(QStringLiteral(".alias")).toString();
    return alias == wsNumberGroup(id) ? QString() : alias;
}

} // namespace

// QSettings reads the lines of a section only when the section is first
// asked for, and only then finds a broken one; a file broken in a section
// nobody reads would pass for whole and be rewritten from the rest. Every
// section is read at once, so that status() judges the whole file.
WSSettings::WSSettings(QObject *parent)
    : QSettings(parent)
{
    setIniCodec("UTF-8");
    QSettings::allKeys();
}

WSSettings::WSSettings(const QString &fileName, QObject *parent)
    : QSettings(fileName, QSettings::IniFormat, parent)
{
    setIniCodec("UTF-8");
    QSettings::allKeys();
}

WSSettings::~WSSettings() = default;

bool WSSettings::writable()
{
    if (status() != QSettings::FormatError)
        return true;
    if (!warnedUnparsable) {
        qCWarning(logWorkspace) << "WSSettings: cannot parse" << fileName()
                                << "- the workspace is not saved";
        warnedUnparsable = true;
    }
    return false;
}

bool WSSettings::flushed()
{
    sync();
    return status() == QSettings::NoError;
}

bool WSSettings::writeValue(const QString &group, const QString &key, const QVariant &value)
{
    if (!writable())
        return false;
    beginGroup(group);
    setValue(key, value);
    endGroup();
    return flushed();
}

QByteArray WSSettings::readMWGeometry()
{
    return value(QStringLiteral("mainwindow/geometry")).toByteArray();
}

bool WSSettings::saveMWGeometry(const QByteArray &geometry)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("geometry"), geometry);
}

QByteArray WSSettings::readMWState()
{
    return value(QStringLiteral("mainwindow/state")).toByteArray();
}

bool WSSettings::saveMWState(const QByteArray &state)
{
    return writeValue(QStringLiteral("mainwindow"), QStringLiteral("state"), state);
}

QByteArray WSSettings::readModuleGeometry(int id, const QString &name)
{
    beginGroup(QStringLiteral("modules/geometry"));
    const QByteArray geometry = value(QStringLiteral("id_%1_%2").arg(id).arg(name)).toByteArray();
    endGroup();
    return geometry;
}

bool WSSettings::saveModuleGeometry(int id, QWidget *widget, const QString &name)
{
    if (!widget)
        return false;
    return writeValue(QStringLiteral("modules/geometry"),
                      QStringLiteral("id_%1_%2").arg(id).arg(name), widget->saveGeometry());
}

void WSSettings::readModule(int id, ModuleOptions *options)
{
    beginGroup(wsNumberGroup(id));
    for (const QString &key : allKeys())
        options->insert(key, value(key));
    endGroup();
    // A ".alias" read from the number group counts as well.
    const QString alias = aliasGroup(id, *options);
    if (alias.isEmpty())
        return;
    beginGroup(alias);
    for (const QString &key : allKeys())
        options->insert(key, value(key));
    endGroup();
}

void WSSettings::writeModule(int id, const ModuleOptions &options)
{
    beginGroup(wsNumberGroup(id));
    remove(QString());
    const QString alias = aliasGroup(id, options);
    if (!alias.isEmpty()) {
        endGroup();
        beginGroup(alias);
        remove(QString());
    }
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (!it.key().startsWith(QLatin1Char('.')))
            setValue(it.key(), it.value());
    }
    endGroup();
}

bool WSSettings::readModuleSetting(int id, ModuleOptions *options)
{
    if (!options)
        return false;
    beginGroup(QStringLiteral("modules"));
    readModule(id, options);
    endGroup();
    return true;
}

bool WSSettings::saveModuleSetting(int id, ModuleOptions *options)
{
    if (!options || !writable())
        return false;
    beginGroup(QStringLiteral("modules"));
    writeModule(id, *options);
    endGroup();
    return flushed();
}

bool WSSettings::readAllModulesSetting(const QList<ModuleOptions *> &all)
{
    beginGroup(QStringLiteral("modules"));
    for (int id = 0; id < all.size(); ++id) {
        if (all.at(id))
            readModule(id, all.at(id));
    }
    endGroup();
    return true;
}

bool WSSettings::saveAllModulesSetting(const QList<ModuleOptions *> &all)
{
    if (!writable())
        return false;
    beginGroup(QStringLiteral("modules"));
    for (int id = 0; id < all.size(); ++id) {
        if (all.at(id))
            writeModule(id, *all.at(id));
    }
    endGroup();
    return flushed();
}
