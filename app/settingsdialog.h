#pragma once

#include <QDialog>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QVariant>
#include <QVector>

#include <memory>

class QComboBox;
class QLineEdit;
class QShowEvent;
class Ui_SettingsDialog;
class UserPrompt;

// The operator's editor of the settings file: fills its pages from the file
// each time it is opened, and on save writes back the flags, numbers and
// choices the operator changed or the file still lacks, and the texts the
// operator edited since the last save that wrote them; it then shows what
// the file holds. Other components write the file too, so what the dialog
// showed earlier, a default among it, is never written over a value another
// writer stored; what a closed dialog left unsaved is dropped when it opens
// again. A stored number that its field cannot show is noted beside the
// buttons and kept until the operator changes that field. The components
// read their keys from the file themselves; only the Modbus output thinning
// rate is also pushed out by signal. A save that does not land is told to
// the operator through the prompt; the dialog then keeps the values as
// unsaved and announces nothing. When the file cannot be made private to its
// owner, the save goes on without a typed password, which stays in its field
// unsaved, and the operator is told. GUI thread only.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // The spin box's value, not the file's.
    int modbusOutputThinningRate() const;
    // Writes the rate to the file as given, shows it (kept within the spin
    // box's range) and emits it unchanged.
    void setModbusOutputThinningRate(int rate);
    // The boxes that tell of a failed save; stays the caller's. Without one
    // the operator's real boxes are shown.
    void setUserPrompt(UserPrompt *prompt);

signals:
    void settingsChanged();
    void newModbusOutputThinningRate(int _rate);

public slots:
    void loadData();
    void saveData();
    void onApplySettings();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A key that is not a text field: the value its widgets give now.
    struct Field
    {
        QString key;
        QVariant value;
        QList<QWidget *> widgets;
        // A number the widgets keep within their range, so a stored value
        // may be shown as another one.
        bool ranged = false;
    };

    void setupSerialComboBoxes();
    void selectSerialValue(QComboBox *comboBox, int value);
    int serialValue(const QComboBox *comboBox) const;
    QVector<Field> fields() const;
    // The text fields, each with its key.
    QVector<QPair<QString, QLineEdit *>> textFields() const;
    // Takes what the file holds for `field` as its untouched state, and
    // notes a number its widgets show as another one.
    void takeStored(const Field &field, const QVariant &stored);
    void showNotes();

    Ui_SettingsDialog *ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    // What each field's widgets gave when the file's value was last shown or
    // written; a save leaves the key alone while they still give it.
    QHash<QString, QVariant> untouchedValues;
    // Notes on stored numbers outside their field's range, by key.
    QMap<QString, QString> rangeNotes;
    // Serial-line values in the file that no item of their combo box
    // carries: the box shows "Unknown" and saving keeps the stored value
    // until the operator picks an item.
    QHash<const QComboBox *, int> unlistedSerialValues;
};
