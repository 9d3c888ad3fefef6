#include "app/shownsettings.h"

#include "app/userprompt.h"

#include <QCoreApplication>

ShownSettings::ShownSettings(const QString &group)
    : group(group)
{ }

QVariant ShownSettings::read(const QString &key, const QVariant &defaultValue)
{
    const QVariant stored = AppSettings::instance().value(group, key);
    held.insert(key, stored);
    return stored.isValid() ? stored : defaultValue;
}

void ShownSettings::setShown(const AppSettingsValues &values)
{
    shown.clear();
    for (const AppSettingsValue &value : values)
        shown.insert(value.key, value.value);
}

SettingsFileSave ShownSettings::save(const AppSettingsValues &values) const
{
    AppSettingsValues written = values;
    for (AppSettingsValue &value : written) {
        const auto wasShown = shown.constFind(value.key);
        if (wasShown == shown.constEnd() || wasShown.value() != value.value)
            continue;
        value.onlyOverHeld = true;
        value.held = held.value(value.key);
    }
    return AppSettings::instance().setValues(group, written);
}

bool ShownSettings::saveOrTell(const AppSettingsValues &values, QWidget *parent,
                               UserPrompt &prompt) const
{
    const SettingsFileSave saved = save(values);
    if (saved.landed())
        return true;
    prompt.critical(parent, QCoreApplication::translate("ShownSettings", "Error"),
                    settingsFileWriteMessage(saved, AppSettings::instance().fileName(), {}),
                    QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}
