/*
 * Widget tests of the track saver's settings dialog. Each slot builds a fresh dialog, shows it,
 * then reads or edits its child widgets found by object name. It checks both what the boxes show
 * and what lands in the stored TrackSaverKeys. The stored keys persist from slot to slot within a
 * run, so a slot that depends on a key sets it first, and the first slots rely on initTestCase
 * having removed the settings file. Dialogs that may ask the user get the scripted prompt, which
 * records each request so a slot can check what would have been asked.
 */
#include "app/apppaths.h"
#include "modules/tracksaver/tracksaver.h"
#include "modules/tracksaver/tracksaversettingsdialog.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {

// Looks up a descendant by object name, searching recursively as findChild does by default; the
// assert makes a renamed widget fail here rather than at a later dereference.
template<class Widget>
Widget *child(QDialog &dialog, const char *name)
{
    auto *widget = dialog.findChild<Widget *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

QSpinBox *spin(QDialog &dialog, const char *name)
{
    return child<QSpinBox>(dialog, name);
}

// The standard buttons live in the dialog's button box named "buttonBox", so clicks go through the
// box's own buttons, as a user's would.
QPushButton *button(QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

// Reads a key straight from storage, bypassing the dialog, with an invalid QVariant as the
// fallback for an absent key.
QVariant stored(const char *key)
{
    return TrackSaverKeys::value(key, QVariant());
}

// Hours, minutes and seconds as the three boxes show them.
QString interval(QDialog &dialog)
{
    // Joined with slashes so one comparison covers all three boxes at once.
    return QStringLiteral("%1/%2/%3")
            .arg(spin(dialog, "spinBoxRestartHours")->value())
            .arg(spin(dialog, "spinBoxRestartMinutes")->value())
            .arg(spin(dialog, "spinBoxRestartSeconds")->value());
}

} // namespace

// Qt Test runs the private slots in declaration order, and the stored-key dependencies between
// slots rely on that order.
class TestTrackSaverSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Before anything is stored: the run's settings file starts empty.
    void initTestCase();
    // Must stay right after initTestCase: later slots store keys that would replace the defaults
    // checked here.
    void showsDefaultsWithoutKeys();

    void showsStoredInterval_data();
    void showsStoredInterval();
    void okClosesThenStores();
    void applyStoresAndStaysOpen();
    void cancelKeepsStoredValues();
    void skipRateTip();
    void restartBoxEnablesInterval();
    void chooserReplacesDirectory();
    void prefixMustBeAPlainName_data();
    void prefixMustBeAPlainName();

private:
    // Shared by the slots that hand it to their dialogs; each of them clears it first so requests
    // from earlier slots or rows are not counted.
    ScriptedPrompt prompt;
};

void TestTrackSaverSettingsDialog::initTestCase()
{
    // With the file gone every key is absent, so the first dialog falls back to its defaults.
    QFile::remove(settingsFilePath());
}

void TestTrackSaverSettingsDialog::showsDefaultsWithoutKeys()
{
    TrackSaverSettingsDialog dialog;
    dialog.show();
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDirectory")->text(), QStringLiteral("."));
    QCOMPARE(child<QLineEdit>(dialog, "lineEditSuffix")->text(), QStringLiteral("track_from_"));
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDelimiter")->text(), QStringLiteral(";"));
    QVERIFY(child<QCheckBox>(dialog, "checkBoxSaveWavelen")->isChecked());
    QVERIFY(child<QCheckBox>(dialog, "checkBoxSavePower")->isChecked());
    QVERIFY(child<QCheckBox>(dialog, "checkBoxSaveValue")->isChecked());
    QVERIFY(!child<QCheckBox>(dialog, "checkBoxSaveAdditional")->isChecked());
    QCOMPARE(spin(dialog, "spinBoxSkipRate")->value(), 1);
    QCOMPARE(interval(dialog), QStringLiteral("1/0/0"));
    QVERIFY(!child<QCheckBox>(dialog, "checkBoxRestart")->isChecked());
    // Only hours is checked here; restartBoxEnablesInterval checks that all three boxes follow the
    // restart box.
    QVERIFY(!spin(dialog, "spinBoxRestartHours")->isEnabled());
}

void TestTrackSaverSettingsDialog::showsStoredInterval_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("shown");

    // 5400000 ms is 90 minutes, split into 1 h and 30 min.
    QTest::newRow("1 h 30 min") << qint64(5400000) << "1/30/0";
    // 1200 h 1 min 1 s in milliseconds: the hours box is expected to stop at 1000, while minutes
    // and seconds still show their own parts.
    QTest::newRow("over 1000 h: the rest still shows")
            << qint64(1200) * 3600000 + 61000 << "1000/1/1";
    // Less than a whole second shows as zero in every box.
    QTest::newRow("below a second") << qint64(999) << "0/0/0";
}

void TestTrackSaverSettingsDialog::showsStoredInterval()
{
    QFETCH(qint64, ms);
    QFETCH(QString, shown);

    // Stored before the dialog is built, since the dialog takes the stored keys when it is shown.
    TrackSaverKeys::setValue(TrackSaverKeys::timeInterval, ms);
    TrackSaverSettingsDialog dialog;
    dialog.show();
    QCOMPARE(interval(dialog), shown);
}

void TestTrackSaverSettingsDialog::okClosesThenStores()
{
    // An earlier slot may have stored true, so the unchecked state is set explicitly here.
    TrackSaverKeys::setValue(TrackSaverKeys::useTimeInterval, false);
    TrackSaverSettingsDialog dialog;
    dialog.show();
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(QStringLiteral("/data/tracks"));
    child<QLineEdit>(dialog, "lineEditSuffix")->setText(QString()); // stored as it is
    child<QLineEdit>(dialog, "lineEditDelimiter")->setText(QStringLiteral("\t"));
    child<QCheckBox>(dialog, "checkBoxSavePower")->setChecked(false);
    child<QCheckBox>(dialog, "checkBoxSaveAdditional")->setChecked(true);
    spin(dialog, "spinBoxSkipRate")->setValue(4);
    spin(dialog, "spinBoxRestartHours")->setValue(2);
    spin(dialog, "spinBoxRestartMinutes")->setValue(0);
    spin(dialog, "spinBoxRestartSeconds")->setValue(30);
    // The box stays unchecked: the span is stored all the same.

    QStringList seenAtSave;
    // Records the dialog's visibility and the stored interval at the moment the signal fires, to
    // catch the order of closing and storing.
    connect(&dialog, &TrackSaverSettingsDialog::settingsSaved, this, [&] {
        seenAtSave << QStringLiteral("visible:%1").arg(dialog.isVisible())
                   << stored(TrackSaverKeys::timeInterval).toString();
    });
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);

    // 7230000 is 2 h (7200000 ms) plus 30 s (30000 ms), stored in milliseconds; visible:0 means
    // the dialog was already hidden when settingsSaved fired.
    QCOMPARE(seenAtSave, QStringList({"visible:0", "7230000"}));
    QCOMPARE(stored(TrackSaverKeys::directory).toString(), QStringLiteral("/data/tracks"));
    QCOMPARE(stored(TrackSaverKeys::suffix).toString(), QString());
    QCOMPARE(stored(TrackSaverKeys::delimiter).toString(), QStringLiteral("\t"));
    QCOMPARE(stored(TrackSaverKeys::savePower).toBool(), false);
    QCOMPARE(stored(TrackSaverKeys::saveAdditional).toBool(), true);
    QCOMPARE(stored(TrackSaverKeys::skipRate).toInt(), 4);
    QCOMPARE(stored(TrackSaverKeys::useTimeInterval).toBool(), false);
}

void TestTrackSaverSettingsDialog::applyStoresAndStaysOpen()
{
    TrackSaverSettingsDialog dialog;
    // The spy is attached before show so every emission from this dialog is counted.
    QSignalSpy saved(&dialog, &TrackSaverSettingsDialog::settingsSaved);
    dialog.show();
    spin(dialog, "spinBoxSkipRate")->setValue(12);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(stored(TrackSaverKeys::skipRate).toInt(), 12);

    // Cancel after Apply keeps what Apply stored.
    spin(dialog, "spinBoxSkipRate")->setValue(13);
    // The value 13 was never applied, so Cancel must neither store it nor emit settingsSaved a
    // second time.
    QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(stored(TrackSaverKeys::skipRate).toInt(), 12);
}

void TestTrackSaverSettingsDialog::cancelKeepsStoredValues()
{
    TrackSaverKeys::setValue(TrackSaverKeys::delimiter, QStringLiteral(";"));
    TrackSaverSettingsDialog dialog;
    dialog.show();
    child<QLineEdit>(dialog, "lineEditDelimiter")->setText(QStringLiteral(","));
    // Escape rejects the dialog, the same path as Cancel.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(stored(TrackSaverKeys::delimiter).toString(), QStringLiteral(";"));
    dialog.show(); // loads the stored values again
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDelimiter")->text(), QStringLiteral(";"));
}

void TestTrackSaverSettingsDialog::skipRateTip()
{
    TrackSaverSettingsDialog dialog;
    dialog.show();
    QSpinBox *rate = spin(dialog, "spinBoxSkipRate");
    rate->setValue(5);
    // The tip is built from the current value, so setting 5 must rewrite it to name the 5th
    // portion.
    QCOMPARE(rate->toolTip(), QStringLiteral("Save every 5th portion of data"));
    QCOMPARE(rate->statusTip(), rate->toolTip());
    QCOMPARE(rate->whatsThis(), rate->toolTip());
}

void TestTrackSaverSettingsDialog::restartBoxEnablesInterval()
{
    // Stored true so the dialog opens with the restart box checked and the three interval boxes
    // enabled; clicking the box must then disable them.
    TrackSaverKeys::setValue(TrackSaverKeys::useTimeInterval, true);
    TrackSaverSettingsDialog dialog;
    dialog.show();
    QCheckBox *restart = child<QCheckBox>(dialog, "checkBoxRestart");
    QVERIFY(restart->isChecked());
    for (const char *name :
         {"spinBoxRestartHours", "spinBoxRestartMinutes", "spinBoxRestartSeconds"}) {
        QVERIFY(spin(dialog, name)->isEnabled());
    }
    // click() emits clicked and toggled, as a user's click would, so the boxes must follow
    // whichever signal the dialog listens to.
    restart->click();
    for (const char *name :
         {"spinBoxRestartHours", "spinBoxRestartMinutes", "spinBoxRestartSeconds"}) {
        QVERIFY(!spin(dialog, name)->isEnabled());
    }
}

void TestTrackSaverSettingsDialog::chooserReplacesDirectory()
{
    // Clears earlier requests so the count below covers only this slot's two clicks.
    prompt.clear();
    TrackSaverKeys::setValue(TrackSaverKeys::directory, QStringLiteral("/old"));
    TrackSaverSettingsDialog dialog;
    // The dialog asks through the scripted prompt instead of a real folder chooser, so the test
    // controls the answer.
    dialog.setUserPrompt(&prompt);
    dialog.show();
    QToolButton *select = child<QToolButton>(dialog, "toolButtonSelectDir");
    QLineEdit *directory = child<QLineEdit>(dialog, "lineEditDirectory");

    select->click(); // cancelled: the text stays
    QCOMPARE(directory->text(), QStringLiteral("/old"));
    // Scripts the answer for the next request.
    prompt.answer(QStringLiteral("/new/place"));
    select->click();
    QCOMPARE(directory->text(), QStringLiteral("/new/place"));

    // Both clicks ask, the cancelled one included, and the first request must open at the
    // directory currently in the box.
    QCOMPARE(prompt.requests().size(), 2);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("folder"));
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Select where to save the track"));
    QCOMPARE(prompt.requests().at(0).folder, QStringLiteral("/old"));
}

void TestTrackSaverSettingsDialog::prefixMustBeAPlainName_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("plain");

    QTest::newRow("plain") << "run_7_" << true;
    // An empty prefix counts as plain and is stored as it is.
    QTest::newRow("empty") << "" << true;
    // A slash that climbs out of the chosen directory.
    QTest::newRow("one folder up") << "../up_" << false;
    QTest::newRow("a backslash") << "a\\b" << false;
    // The explicit length 3 keeps the embedded NUL, which a plain C string would end at.
    QTest::newRow("a NUL") << QString::fromLatin1("a\0b", 3) << false;
    // ESC stands for any control character.
    QTest::newRow("a control character") << "a\x1b" << false;
    // Two dots alone name the parent folder.
    QTest::newRow("dot dot") << ".." << false;
}

// A prefix that is not a plain file name is refused with a box, by OK and
// by Apply: nothing is stored, nothing is announced and OK leaves the
// dialog open.
void TestTrackSaverSettingsDialog::prefixMustBeAPlainName()
{
    QFETCH(QString, prefix);
    QFETCH(bool, plain);

    // Known values before each row, since every row shares the stored keys; a refused row must
    // leave exactly these.
    TrackSaverKeys::setValue(TrackSaverKeys::suffix, QStringLiteral("before_"));
    TrackSaverKeys::setValue(TrackSaverKeys::skipRate, 1);
    // Each row counts only its own prompt requests.
    prompt.clear();
    TrackSaverSettingsDialog dialog;
    dialog.setUserPrompt(&prompt);
    QSignalSpy saved(&dialog, &TrackSaverSettingsDialog::settingsSaved);
    dialog.show();
    child<QLineEdit>(dialog, "lineEditSuffix")->setText(prefix);
    // Changed along with the prefix, so a refused row also shows that no other field was stored.
    spin(dialog, "spinBoxSkipRate")->setValue(9);

    // Apply first, then OK: a plain prefix saves twice, while a refused one raises a box each time
    // and OK leaves the dialog open.
    QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);

    QCOMPARE(dialog.isVisible(), !plain);
    // Two emissions for a plain prefix, one from Apply and one from OK.
    QCOMPARE(saved.count(), plain ? 2 : 0);
    QCOMPARE(stored(TrackSaverKeys::suffix).toString(), plain ? prefix : "before_");
    QCOMPARE(stored(TrackSaverKeys::skipRate).toInt(), plain ? 9 : 1);
    QCOMPARE(prompt.requests().size(), plain ? 0 : 2);
    // With a plain prefix the list is empty and the loop checks nothing.
    for (const ScriptedPrompt::Request &request : prompt.requests()) {
        QCOMPARE(request.kind, QStringLiteral("critical"));
        QVERIFY2(request.text.startsWith("The file prefix must be a plain file name"),
                 qPrintable(request.text));
    }
}

// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
VARNEX_WIDGET_TEST_MAIN(TestTrackSaverSettingsDialog)
#include "tst_tracksaversettingsdialog.moc"
