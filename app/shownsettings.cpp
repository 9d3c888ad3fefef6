/*
 * Remembers, for each key of one group, what the file held and what the dialog was given for it,
 * then compares the fields against that on save. Keys whose fields still show their loaded value
 * are marked to be written only over the held value, and every key goes to the file in a single
 * AppSettings::setValues call. saveOrTell wraps save() and puts a failed save before the operator
 * in a critical box.
 */
#include "app/shownsettings.h"

#include "app/userprompt.h"

#include <QCoreApplication>

namespace {

// Whether a field's `value` shows `read`: the file gives its values as text,
// which a number or a switch shows as the text it is written as; a default
// has the field's own type. A list the file holds is shown by no field.
bool showsAsRead(const QVariant &read, const QVariant &value)
{
    // Same type: compared directly. Otherwise the file's text is compared with the value's text
    // form, so a read "5" and an int 5 both give "5" and match. A read list is never a QString and
    // matches nothing of another type.
    if (read.userType() == value.userType())
        return read == value;
    return read.userType() == QMetaType::QString && value.canConvert<QString>()
            && read.toString() == value.toString();
}

} // namespace

ShownSettings::ShownSettings(const QString &group)
    : group(group)
{ }

QVariant ShownSettings::read(const QString &key, const QVariant &defaultValue)
{
    const QVariant stored = AppSettings::instance().value(group, key);
    // Kept invalid when the file lacks the key, so the later conditional write is checked against
    // that absence rather than the default.
    held.insert(key, stored);
    const QVariant given = stored.isValid() ? stored : defaultValue;
    readAs.insert(key, given);
    return given;
}

void ShownSettings::setShown(const AppSettingsValues &values)
{
    // Cleared first, so that a key shown by an earlier load but absent from these values is no
    // longer taken as left as shown.
    shown.clear();
    for (const AppSettingsValue &value : values)
        shown.insert(value.key, value.value);
}

bool ShownSettings::nothingToStore(const AppSettingsValues &values) const
{
    for (const AppSettingsValue &value : values) {
        const auto read = readAs.constFind(value.key);
        // A key that read() never saw counts as something to store.
        if (read == readAs.constEnd() || !showsAsRead(read.value(), value.value))
            return false;
    }
    return true;
}

SettingsFileSave ShownSettings::save(const AppSettingsValues &values,
                                     const QHash<QString, QVariant> &storedAs) const
{
    if (nothingToStore(values))
        return {SettingsFileWrite::Written, SettingsFileFault::None, QString(), QString()};
    // The comparison uses the value as the field shows it; the storedAs form replaces it only
    // afterwards, so a folder shown relative but stored absolute still counts as unchanged.
    AppSettingsValues written = values;
    for (AppSettingsValue &value : written) {
        const auto wasShown = shown.constFind(value.key);
        const bool leftAsShown = wasShown != shown.constEnd() && wasShown.value() == value.value;
        value.value = storedAs.value(value.key, value.value);
        if (!leftAsShown)
            continue;
        // Written only while the file still holds what was read for the key, which is the invalid
        // value when the key was absent.
        value.onlyOverHeld = true;
        value.held = held.value(value.key);
    }
    return AppSettings::instance().setValues(group, written);
}

bool ShownSettings::saveOrTell(const AppSettingsValues &values, QWidget *parent, UserPrompt &prompt,
                               const QHash<QString, QVariant> &storedAs) const
{
    const SettingsFileSave saved = save(values, storedAs);
    if (saved.landed())
        return true;
    prompt.critical(parent, QCoreApplication::translate("ShownSettings", "Error"),
                    settingsFileWriteMessage(saved, AppSettings::instance().fileName(), {}),
                    QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}
