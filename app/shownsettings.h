#pragma once

#include "app/appsettings.h"

#include <QHash>
#include <QString>
#include <QVariant>

class QWidget;
class UserPrompt;

// The keys of one AppSettings group as a settings dialog shows them. The
// dialog reads each key through read() when it loads its fields, then hands
// what the fields show to setShown(); its save() stores what the fields show
// in one save of the file, all or none. A field is compared as it shows,
// before any form the dialog stores it in: a value the operator changed
// since is written; a value left as shown is written only while the file
// still holds what was read for it, so the file ends up holding what the
// dialog shows (a default, a value its field shows otherwise) but never
// loses a value another writer stored since the dialog read the file. When
// every field shows what was read for it (the default where the file lacked
// the key), there is nothing to store and no save is made: a dialog closed
// unedited never fails on a disk that is full. GUI thread.
class ShownSettings
{
public:
    explicit ShownSettings(const QString &group);

    // The stored value of `key`, or `defaultValue` when the file lacks it.
    QVariant read(const QString &key, const QVariant &defaultValue);
    // What the fields show once loaded, in the form save() takes.
    void setShown(const AppSettingsValues &values);
    // Stores `values`, what the fields show now, as said above; `storedAs`
    // gives, for a key, the value stored in place of what its field shows
    // (the form its text stands for, such as a folder made absolute). With
    // nothing to store the result is Written. A failure is logged; the
    // result tells the dialog (settingsFileWriteMessage).
    SettingsFileSave save(const AppSettingsValues &values,
                          const QHash<QString, QVariant> &storedAs = {}) const;
    // save(), telling the operator through `prompt` in a critical box over
    // `parent`, naming the file and the cause, when it did not land. True
    // when it did.
    bool saveOrTell(const AppSettingsValues &values, QWidget *parent, UserPrompt &prompt,
                    const QHash<QString, QVariant> &storedAs = {}) const;

private:
    // Whether every field shows what was read for it.
    bool nothingToStore(const AppSettingsValues &values) const;

    QString group;
    QHash<QString, QVariant> held; // key -> as read from the file; invalid when absent
    QHash<QString, QVariant> readAs; // key -> what read() gave: `held` or the default
    QHash<QString, QVariant> shown; // key -> as the fields showed it once loaded
};
