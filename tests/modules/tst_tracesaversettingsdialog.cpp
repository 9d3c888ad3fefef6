/*
 * Drives the trace saver settings dialog through its widgets, which it finds by object name, and
 * checks three things: what reaches the stored settings, how often settingsSaved fires, and which
 * requests reach the scripted prompt. Before each test, init makes a fresh temporary directory and
 * writes a known value for all six keys: the folder is the temporary path, the delimiter ";", the
 * skip rate 1, the title on, quotes off and binary off. The prompt records each error box or
 * folder chooser the dialog asks for, and it can hand back a scripted folder. Each test edits
 * fields, clicks Apply, OK, Cancel or the chooser, then compares visibility, signal count, prompt
 * requests and stored keys against that baseline.
 */
#include "app/apppaths.h"
#include "modules/tracesaver/tracesaver.h"
#include "modules/tracesaver/tracesaversettingsdialog.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Looks a widget up by object name and type; Q_ASSERT stops a debug build right here when a name
// or type does not match, instead of at a later null dereference.
template<class Widget>
Widget *child(QDialog &dialog, const char *name)
{
    auto *widget = dialog.findChild<Widget *>(QLatin1String(name));
    Q_ASSERT(widget);
    return widget;
}

// Reaches a standard button through the dialog's box named "buttonBox".
QPushButton *button(QDialog &dialog, QDialogButtonBox::StandardButton which)
{
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

// Reads a key back through TraceSaverKeys, with an invalid QVariant as the fallback value.
QVariant stored(const char *key)
{
    return TraceSaverKeys::value(key, QVariant());
}

} // namespace

class TestTraceSaverSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void applyCreatesNestedDirectory();
    void relativeDirectoryMadeAbsolute_data();
    void relativeDirectoryMadeAbsolute();
    void folderLeftAsShownKeepsAnotherWriters_data();
    void folderLeftAsShownKeepsAnotherWriters();
    void uncreatableDirectoryKeepsOkOpen();
    void emptyDelimiterRefused_data();
    void emptyDelimiterRefused();
    void titleBoxTogglesQuotes();
    void cancelThenShowReloads();
    void chooserReplacesDirectory();

private:
    // Held by pointer so that init can swap in a new temporary directory for each test; the
    // assignment destroys the previous one.
    std::unique_ptr<QTemporaryDir> dir;
    // Shared by all tests and cleared in init, so its recorded requests come from the current test
    // only.
    ScriptedPrompt prompt;
};

// QtTest runs init before every test function, so each one starts from these six stored values
// whatever earlier tests wrote.
void TestTraceSaverSettingsDialog::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    prompt.clear();
    TraceSaverKeys::setValue(TraceSaverKeys::directory, dir->path());
    TraceSaverKeys::setValue(TraceSaverKeys::delimiter, QStringLiteral(";"));
    TraceSaverKeys::setValue(TraceSaverKeys::skipRate, 1);
    TraceSaverKeys::setValue(TraceSaverKeys::addTitle, true);
    TraceSaverKeys::setValue(TraceSaverKeys::quoted, false);
    TraceSaverKeys::setValue(TraceSaverKeys::binFormat, false);
}

// Apply with a folder three levels deep that does not exist: every level gets made, each edited
// field is stored, settingsSaved fires once, and the dialog stays shown, since only OK is checked
// elsewhere to close it.
void TestTraceSaverSettingsDialog::applyCreatesNestedDirectory()
{
    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    const QString nested = dir->filePath(QStringLiteral("a/b/c"));
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(nested);
    child<QLineEdit>(dialog, "lineEditDelimiter")->setText(QStringLiteral("\t"));
    child<QSpinBox>(dialog, "spinBoxSkipRate")->setValue(7);
    child<QCheckBox>(dialog, "checkBoxQuoted")->setChecked(true);
    child<QRadioButton>(dialog, "binRadio")->setChecked(true);
    QSignalSpy saved(&dialog, &TraceSaverSettingsDialog::settingsSaved);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);

    QVERIFY(QFileInfo(nested).isDir());
    QCOMPARE(saved.count(), 1);
    QVERIFY(dialog.isVisible());
    QCOMPARE(stored(TraceSaverKeys::directory).toString(), nested);
    QCOMPARE(stored(TraceSaverKeys::delimiter).toString(), QStringLiteral("\t"));
    QCOMPARE(stored(TraceSaverKeys::skipRate).toInt(), 7);
    QCOMPARE(stored(TraceSaverKeys::quoted).toBool(), true);
    // addTitle was not touched, so it keeps init's true.
    QCOMPARE(stored(TraceSaverKeys::addTitle).toBool(), true);
    QCOMPARE(stored(TraceSaverKeys::binFormat).toBool(), true);
    // An empty list means neither an error box nor a folder chooser was asked for.
    QVERIFY(prompt.requests().isEmpty());
}

// Both "." and "" stand for the current directory; after OK the field and the stored key must both
// hold QDir::currentPath().
void TestTraceSaverSettingsDialog::relativeDirectoryMadeAbsolute_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("dot") << ".";
    QTest::newRow("empty") << "";
}

void TestTraceSaverSettingsDialog::relativeDirectoryMadeAbsolute()
{
    QFETCH(QString, text);
    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(text);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    // The field itself is rewritten to the absolute path, not only the stored value.
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDirectory")->text(), QDir::currentPath());
    QCOMPARE(stored(TraceSaverKeys::directory).toString(), QDir::currentPath());
}

void TestTraceSaverSettingsDialog::folderLeftAsShownKeepsAnotherWriters_data()
{
    QTest::addColumn<bool>("held"); // the file held a relative folder; else no folder at all
    QTest::newRow("relative folder held") << true;
    QTest::newRow("no folder held") << false;
}

// The dialog stores a folder as an absolute path, yet a folder field left as
// shown is no change: another writer's folder, stored since the dialog read
// the file, stays, and the field the operator changed is stored.
void TestTraceSaverSettingsDialog::folderLeftAsShownKeepsAnotherWriters()
{
    // When held is true, the file starts with the relative folder "traces"; otherwise the folder
    // key is removed altogether.
    QFETCH(bool, held);
    // A relative folder is made in the current directory: the test's own.
    const QString previous = QDir::currentPath();
    // The guard below puts the previous current directory back however the function exits,
    // including a failed QVERIFY, so later tests do not run inside the temporary directory.
    QVERIFY(QDir::setCurrent(dir->path()));
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    if (held)
        QVERIFY(TraceSaverKeys::setValue(TraceSaverKeys::directory, QStringLiteral("traces"))
                        .landed());
    else
        QSettings(settingsFilePath(), QSettings::IniFormat)
                .remove(QLatin1String(TraceSaverKeys::group) + QLatin1Char('/')
                        + QLatin1String(TraceSaverKeys::directory));

    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    // The field shows the folder as loaded, still relative; with no key it shows ".".
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDirectory")->text(),
             held ? QStringLiteral("traces") : QStringLiteral("."));
    // Another writer stores "/elsewhere" after the dialog has loaded; the test requires landed()
    // to report true before going on.
    QVERIFY(TraceSaverKeys::setValue(TraceSaverKeys::directory, QStringLiteral("/elsewhere"))
                    .landed());
    child<QSpinBox>(dialog, "spinBoxSkipRate")->setValue(5);
    // OK stores the new skip rate of 5 but leaves "/elsewhere" in place, because the folder field
    // still shows exactly what was loaded.
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    QVERIFY(prompt.requests().isEmpty());
    QCOMPARE(stored(TraceSaverKeys::directory).toString(), QStringLiteral("/elsewhere"));
    QCOMPARE(stored(TraceSaverKeys::skipRate).toInt(), 5);
}

// A folder cannot be made under a regular file. OK then gives one critical "Error" box naming the
// full path, the dialog stays open, and nothing is emitted or stored.
void TestTraceSaverSettingsDialog::uncreatableDirectoryKeepsOkOpen()
{
    // Below a regular file no directory can be made, whoever runs the test.
    const QString blocker = dir->filePath(QStringLiteral("file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(blocker + QStringLiteral("/sub"));
    child<QSpinBox>(dialog, "spinBoxSkipRate")->setValue(5);
    QSignalSpy saved(&dialog, &TraceSaverSettingsDialog::settingsSaved);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);

    QVERIFY(dialog.isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("critical"));
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Error"));
    QCOMPARE(prompt.requests().at(0).text,
             QStringLiteral("Unable to create directory %1/sub").arg(blocker));
    // Both keys keep init's values, so a failed folder also drops the skip rate of 5 that was
    // valid on its own.
    QCOMPARE(stored(TraceSaverKeys::directory).toString(), dir->path());
    QCOMPARE(stored(TraceSaverKeys::skipRate).toInt(), 1);
}

void TestTraceSaverSettingsDialog::emptyDelimiterRefused_data()
{
    // The enum travels through the data table as an int and is cast back when the button is looked
    // up.
    QTest::addColumn<int>("which"); // a QDialogButtonBox::StandardButton
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<bool>("refused");

    QTest::newRow("Apply, empty") << int(QDialogButtonBox::Apply) << "" << true;
    QTest::newRow("OK, empty") << int(QDialogButtonBox::Ok) << "" << true;
    // A single blank is a non-empty delimiter and is accepted, so only a truly empty string is
    // refused.
    QTest::newRow("OK, one blank") << int(QDialogButtonBox::Ok) << " " << false;
}

// An empty delimiter is refused with a box: the dialog stays open, nothing
// is stored and the new directory is not made.
void TestTraceSaverSettingsDialog::emptyDelimiterRefused()
{
    QFETCH(int, which);
    QFETCH(QString, delimiter);
    QFETCH(bool, refused);

    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    const QString fresh = dir->filePath(QStringLiteral("fresh"));
    child<QLineEdit>(dialog, "lineEditDirectory")->setText(fresh);
    child<QLineEdit>(dialog, "lineEditDelimiter")->setText(delimiter);
    child<QSpinBox>(dialog, "spinBoxSkipRate")->setValue(5);
    QSignalSpy saved(&dialog, &TraceSaverSettingsDialog::settingsSaved);
    QTest::mouseClick(button(dialog, QDialogButtonBox::StandardButton(which)), Qt::LeftButton);

    // Accepted row: OK closes the dialog, saves once and stores the blank as it is, with no box.
    if (!refused) {
        QVERIFY(!dialog.isVisible());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(stored(TraceSaverKeys::delimiter).toString(), delimiter);
        QVERIFY(prompt.requests().isEmpty());
        return;
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("critical"));
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Error"));
    QCOMPARE(prompt.requests().at(0).text, QStringLiteral("The delimiter must not be empty."));
    QCOMPARE(stored(TraceSaverKeys::delimiter).toString(), QStringLiteral(";"));
    QCOMPARE(stored(TraceSaverKeys::skipRate).toInt(), 1);
    QCOMPARE(stored(TraceSaverKeys::directory).toString(), dir->path());
    // The delimiter is checked before any folder is made, so "fresh" does not exist after a
    // refusal.
    QVERIFY(!QFileInfo::exists(fresh));
    // The field stays empty, as typed; ";" is not put back into it.
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDelimiter")->text(), QString());
}

// Loading with the title off leaves the quotes box enabled; only clicks on the title box change
// its enabled state, turning it on when checked and off when unchecked.
void TestTraceSaverSettingsDialog::titleBoxTogglesQuotes()
{
    TraceSaverKeys::setValue(TraceSaverKeys::addTitle, false);
    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    auto *title = child<QCheckBox>(dialog, "checkBoxAddTitle");
    auto *quoted = child<QCheckBox>(dialog, "checkBoxQuoted");
    QVERIFY(!title->isChecked());
    QVERIFY(quoted->isEnabled()); // loading leaves it as it was

    // The click lands 8 pixels from the right edge at half height, inside the checkbox's
    // rectangle.
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 8, title->height() / 2));
    QVERIFY(title->isChecked());
    QVERIFY(quoted->isEnabled());
    // The second click unchecks the title, and that is the step that disables the quotes box.
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(title->width() - 8, title->height() / 2));
    QVERIFY(!title->isChecked());
    QVERIFY(!quoted->isEnabled());
}

// Cancel discards every edited field and emits nothing; showing the same dialog again reloads all
// widgets from the stored settings.
void TestTraceSaverSettingsDialog::cancelThenShowReloads()
{
    TraceSaverKeys::setValue(TraceSaverKeys::delimiter, QStringLiteral("::"));
    // The skip rate is stored as the text "12", yet the spin box shows 12, so loading converts
    // text to a number.
    TraceSaverKeys::setValue(TraceSaverKeys::skipRate, QStringLiteral("12")); // text converts
    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDelimiter")->text(), QStringLiteral("::"));
    QCOMPARE(child<QSpinBox>(dialog, "spinBoxSkipRate")->value(), 12);

    child<QLineEdit>(dialog, "lineEditDirectory")->setText(QStringLiteral("/elsewhere"));
    child<QLineEdit>(dialog, "lineEditDelimiter")->setText(QStringLiteral(","));
    child<QSpinBox>(dialog, "spinBoxSkipRate")->setValue(3);
    child<QCheckBox>(dialog, "checkBoxAddTitle")->setChecked(false);
    child<QCheckBox>(dialog, "checkBoxQuoted")->setChecked(true);
    child<QRadioButton>(dialog, "binRadio")->setChecked(true);
    QSignalSpy saved(&dialog, &TraceSaverSettingsDialog::settingsSaved);
    QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    // The reload happens when the same dialog object is shown again, not in the constructor, since
    // no new dialog is built here.
    dialog.show();

    QCOMPARE(saved.count(), 0);
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDirectory")->text(), dir->path());
    QCOMPARE(child<QLineEdit>(dialog, "lineEditDelimiter")->text(), QStringLiteral("::"));
    QCOMPARE(child<QSpinBox>(dialog, "spinBoxSkipRate")->value(), 12);
    QVERIFY(child<QCheckBox>(dialog, "checkBoxAddTitle")->isChecked());
    QVERIFY(!child<QCheckBox>(dialog, "checkBoxQuoted")->isChecked());
    // binFormat false from init shows as the csv radio being checked.
    QVERIFY(child<QRadioButton>(dialog, "csvRadio")->isChecked());
}

// The tool button asks the prompt for a folder, starting from the field's current text. A scripted
// answer replaces the field, an unanswered request leaves it as it was, and choosing stores
// nothing.
void TestTraceSaverSettingsDialog::chooserReplacesDirectory()
{
    TraceSaverSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    auto *edit = child<QLineEdit>(dialog, "lineEditDirectory");
    auto *choose = child<QToolButton>(dialog, "toolButtonSelectDir");
    prompt.answer(QStringLiteral("/picked"));
    QTest::mouseClick(choose, Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("/picked"));
    // No answer is scripted for this second request, so the field keeps "/picked".
    QTest::mouseClick(choose, Qt::LeftButton); // cancelled: the text stays
    QCOMPARE(edit->text(), QStringLiteral("/picked"));

    QCOMPARE(prompt.requests().size(), 2);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("folder"));
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Select where to save the trace"));
    // The first request opens at the stored folder; the second opens at "/picked", the text the
    // field held by then.
    QCOMPARE(prompt.requests().at(0).folder, dir->path());
    QCOMPARE(prompt.requests().at(1).folder, QStringLiteral("/picked"));
    QCOMPARE(stored(TraceSaverKeys::directory).toString(), dir->path()); // nothing stored
}

// The class is declared in this .cpp file, so its Q_OBJECT meta-object code comes from the
// generated .moc file included after it.
VARNEX_WIDGET_TEST_MAIN(TestTraceSaverSettingsDialog)
#include "tst_tracesaversettingsdialog.moc"
