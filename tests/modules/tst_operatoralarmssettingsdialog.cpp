/*
 * Drives the operator-alarms settings dialog through its three spin boxes and standard buttons,
 * and compares what the boxes show with what the stored keys hold, both as "delay/dead/timeout"
 * text. The tests share one settings file, emptied once by initTestCase, and run in declaration
 * order, so each inherits what the earlier ones saved: the timeout of 1 stored by the second test
 * is why the third expects "5/60/1". One test wires settingsSaved to an OperatorAlarms to check
 * that the module takes the saved values.
 */
#include "app/apppaths.h"
#include "modules/operatoralarms/operatoralarms.h"
#include "modules/operatoralarms/operatoralarmssettingsdialog.h"
#include "tests/widgettestmain.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

namespace {

QSpinBox *spin(QDialog &dialog, const char *name)
{
    // In a debug build Q_ASSERT halts here on a misspelt object name.
    auto *box = dialog.findChild<QSpinBox *>(QLatin1String(name));
    Q_ASSERT(box);
    return box;
}

QPushButton *button(QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(which);
}

// The three boxes, in row order.
QString shown(QDialog &dialog)
{
    return QStringLiteral("%1/%2/%3")
            .arg(spin(dialog, "spinBoxDelayTimeSec")->value())
            .arg(spin(dialog, "spinBoxDeadTimeSec")->value())
            .arg(spin(dialog, "spinBoxSpectrumsTimeoutSec")->value());
}

QString stored()
{
    using namespace OperatorAlarmsKeys;
    // An invalid QVariant default makes a key that was never written show as an empty field rather
    // than a dialog default.
    return QStringLiteral("%1/%2/%3")
            .arg(value(delayTimeSec, QVariant()).toString(),
                 value(deadTimeSec, QVariant()).toString(),
                 value(spectrumsTimeoutSec, QVariant()).toString());
}

} // namespace

class TestOperatorAlarmsSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Before anything is stored: the run's settings file starts empty.
    void initTestCase() { QFile::remove(settingsFilePath()); }
    void showsDefaultsWithoutKeys();
    void storedZeroTimeoutShowsAndSavesOne();
    void applyThenOkStoresTwice();
    void cancelReloadsAtNextShow();
};

void TestOperatorAlarmsSettingsDialog::showsDefaultsWithoutKeys()
{
    OperatorAlarmsSettingsDialog dialog;
    dialog.show();
    QCOMPARE(shown(dialog), QStringLiteral("0/60/30"));
}

void TestOperatorAlarmsSettingsDialog::storedZeroTimeoutShowsAndSavesOne()
{
    OperatorAlarmsKeys::setValue(OperatorAlarmsKeys::spectrumsTimeoutSec, 0);
    OperatorAlarmsSettingsDialog dialog;
    dialog.show();
    // A stored timeout of 0 is shown as 1, and Ok closes the dialog and writes that 1 back over
    // the 0.
    QCOMPARE(shown(dialog), QStringLiteral("0/60/1"));
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(stored(), QStringLiteral("0/60/1"));
}

void TestOperatorAlarmsSettingsDialog::applyThenOkStoresTwice()
{
    OperatorAlarmsSettingsDialog dialog;
    OperatorAlarms alarms;
    // As the main window wires them: a save takes effect at once.
    connect(&dialog, &OperatorAlarmsSettingsDialog::settingsSaved, &alarms,
            &OperatorAlarms::restoreSettings, Qt::DirectConnection);
    QSignalSpy saved(&dialog, &OperatorAlarmsSettingsDialog::settingsSaved);
    dialog.show();
    spin(dialog, "spinBoxDelayTimeSec")->setValue(5);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
    // Apply saves and keeps the dialog open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(stored(), QStringLiteral("5/60/1"));
    spin(dialog, "spinBoxDeadTimeSec")->setValue(120);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    // One settingsSaved per save, Apply then Ok; the direct connection runs restoreSettings before
    // each emit returns.
    QCOMPARE(saved.count(), 2);
    QCOMPARE(stored(), QStringLiteral("5/120/1"));

    // The module took the values: saving its fields writes them back.
    OperatorAlarmsKeys::setValue(OperatorAlarmsKeys::deadTimeSec, 7);
    // Saving the module's fields turns the stored 7 back into 120, the value the module read when
    // settingsSaved fired.
    alarms.saveSettings();
    QCOMPARE(stored(), QStringLiteral("5/120/1"));
}

void TestOperatorAlarmsSettingsDialog::cancelReloadsAtNextShow()
{
    OperatorAlarmsSettingsDialog dialog;
    dialog.show();
    const QString before = shown(dialog);
    spin(dialog, "spinBoxDeadTimeSec")->setValue(3);
    // Cancel stores nothing, and the next show() reloads the boxes from the stored keys, dropping
    // the 3 typed into the dead-time box.
    QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    QCOMPARE(stored(), before);
    dialog.show();
    QCOMPARE(shown(dialog), before);
}

VARNEX_WIDGET_TEST_MAIN(TestOperatorAlarmsSettingsDialog)
#include "tst_operatoralarmssettingsdialog.moc"
