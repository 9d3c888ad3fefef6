/*
 * Tests DbConnectDialog: that it shows the values given to it, that validators on the port and the
 * address field enable or disable OK and "Set Default", and what "Set Default" writes to the
 * external_database group of the settings file at settingsFilePath(). The save tests check that
 * the password is written only when the checkbox is ticked and only into a file that its owner
 * alone may read or write. They also check that failures are reported through a ScriptedPrompt
 * while the file keeps its bytes, and that a later save succeeds. init deletes the settings file,
 * so every test starts without one. Helpers SettingsFileFailure, ModesIgnored and
 * setSettingsFileSeam inject failures or observe the write.
 */
#include "acquisition/dbconnectdialog.h"

#include "app/apppaths.h"
#include "tests/app/scriptedprompt.h"
#include "tests/app/settingsfilefailure.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

class TestDbConnectDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void showsTheGivenValues();
    void takesPortsFrom1To65535_data();
    void takesPortsFrom1To65535();
    void takesOnlyIpv4Addresses_data();
    void takesOnlyIpv4Addresses();
    void setDefaultWritesThePasswordOnlyWhenAsked_data();
    void setDefaultWritesThePasswordOnlyWhenAsked();
    void setDefaultStoresWhatTheFormShows_data();
    void setDefaultStoresWhatTheFormShows();
    void passwordNeverInAFileOthersCanRead_data();
    void passwordNeverInAFileOthersCanRead();
    void failedSetDefaultChangesNothing_data();
    void failedSetDefaultChangesNothing();
    void setDefaultWithoutPasswordWhenFileCannotBePrivate_data();
    void setDefaultWithoutPasswordWhenFileCannotBePrivate();
    void unreadableLineStopsNoDefault_data();
    void unreadableLineStopsNoDefault();
    void enterAccepts();

private:
    // Looks up a child by object name; findChild gives null if no child has that name and type.
    static QLineEdit *field(QDialog &dialog, const char *name)
    {
        return dialog.findChild<QLineEdit *>(QLatin1String(name));
    }
    static QPushButton *button(QDialog &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }
};

namespace {

// Returns a heap dialog without a parent; each caller owns it, mostly through QScopedPointer. The
// arguments are database, address, port, user, password, the settings group and the window title.
DbConnectDialog *makeDialog(int port = 5432)
{
    return new DbConnectDialog("monitoring", "127.0.0.1", port, "postgres", "s3cret",
                               "external_database", "Database Connection (Monitoring)");
}

// Shown, answering through `prompt`, with a port and a password typed and
// the password to be saved or not.
DbConnectDialog *typedDialog(ScriptedPrompt *prompt, bool savePassword)
{
    DbConnectDialog *dialog = makeDialog();
    dialog->setUserPrompt(prompt);
    dialog->show();
    // findChild is called directly because field() and button() are private members of the test
    // class.
    dialog->findChild<QLineEdit *>("lineEditPort")->setText("40001");
    dialog->findChild<QLineEdit *>("lineEditPass")->setText("typed-secret");
    dialog->findChild<QCheckBox *>("checkBoxSavePassword")->setChecked(savePassword);
    return dialog;
}

// Full keys in the settings file, group and name joined by a slash.
const QString passwordKey = QStringLiteral("external_database/passwd");
const QString portKey = QStringLiteral("external_database/port");

// An unopenable or missing file gives an empty array, so "no file" and "empty file" compare equal.
QByteArray fileBytes()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads through QSettings, so this is the program's view of the file, not its raw bytes; an absent
// key gives an invalid QVariant.
QVariant stored(const QString &key)
{
    return QSettings(settingsFilePath(), QSettings::IniFormat).value(key);
}

} // namespace

void TestDbConnectDialog::init()
{
    // Every test starts without a settings file.
    QFile::remove(settingsFilePath());
}

void TestDbConnectDialog::cleanupTestCase()
{
    // The line edits' clear buttons fade; their animations end on the event
    // loop, and one still running at exit would be reported as a leak.
    QTest::qWait(500);
}

void TestDbConnectDialog::showsTheGivenValues()
{
    QScopedPointer<DbConnectDialog> dialog(makeDialog());
    QCOMPARE(dialog->windowTitle(), QString("Database Connection (Monitoring)"));
    QCOMPARE(field(*dialog, "lineEditDatabase")->text(), QString("monitoring"));
    QCOMPARE(field(*dialog, "lineEditAddress")->text(), QString("127.0.0.1"));
    QCOMPARE(field(*dialog, "lineEditPort")->text(), QString("5432"));
    QCOMPARE(field(*dialog, "lineEditUser")->text(), QString("postgres"));
    QCOMPARE(dialog->password(), QString("s3cret"));
    QCOMPARE(field(*dialog, "lineEditPass")->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->port(), 5432);
    QVERIFY(button(*dialog, "pushButtonOk")->isEnabled());
}

void TestDbConnectDialog::takesPortsFrom1To65535_data()
{
    QTest::addColumn<int>("given"); // to the constructor
    QTest::addColumn<QString>("typed"); // then typed into the emptied field; none: not touched
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("port");

    // A port given to the constructor is shown as given even out of range, but port() reports 0
    // for it, as for 70000 and 0.
    QTest::newRow("65535 given") << 65535 << QString() << "65535" << 65535;
    QTest::newRow("70000 given") << 70000 << QString() << "70000" << 0;
    QTest::newRow("0 given") << 0 << QString() << "0" << 0;
    QTest::newRow("65535 typed") << 5432 << "65535"
                                 << "65535" << 65535;
    // The validator refuses the key that would leave the field out of range: after "7000", typing
    // "0" is dropped.
    QTest::newRow("70000 typed: fifth digit refused") << 5432 << "70000"
                                                      << "7000" << 7000;
    QTest::newRow("leading zero refused") << 5432 << "0080"
                                          << "80" << 80;
    QTest::newRow("letters refused") << 5432 << "5a4b3"
                                     << "543" << 543;
    // An empty string is not null, so this row clears the field and types nothing; the rows above
    // pass a null QString and leave it alone.
    QTest::newRow("emptied") << 5432 << ""
                             << "" << 0;
}

void TestDbConnectDialog::takesPortsFrom1To65535()
{
    QFETCH(int, given);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, port);

    QScopedPointer<DbConnectDialog> dialog(makeDialog(given));
    QLineEdit *edit = field(*dialog, "lineEditPort");
    // A null typed value means the field keeps what the constructor put there.
    if (!typed.isNull()) {
        edit->clear();
        QTest::keyClicks(edit, typed);
    }
    QCOMPARE(edit->text(), shown);
    QCOMPARE(dialog->port(), port);
    // No connection with a port outside the range: OK and Set Default wait.
    QCOMPARE(button(*dialog, "pushButtonOk")->isEnabled(), port != 0);
    QCOMPARE(button(*dialog, "pushButtonSave")->isEnabled(), port != 0);
}

void TestDbConnectDialog::takesOnlyIpv4Addresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("dotted quad") << "192.168.1.10" << true;
    QTest::newRow("all parts at 255") << "255.255.255.255" << true;
    QTest::newRow("other separators") << "192x168x1x10" << false;
    QTest::newRow("part above 255") << "192.168.1.256" << false;
    QTest::newRow("three parts") << "192.168.1" << false;
    QTest::newRow("trailing text") << "10.0.0.1;" << false;
}

void TestDbConnectDialog::takesOnlyIpv4Addresses()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);

    QScopedPointer<DbConnectDialog> dialog(makeDialog());
    QLineEdit *edit = field(*dialog, "lineEditAddress");
    edit->setText(address);
    // hasAcceptableInput reflects the field's validator; OK follows it exactly.
    QCOMPARE(edit->hasAcceptableInput(), accepted);
    QCOMPARE(button(*dialog, "pushButtonOk")->isEnabled(), accepted);
}

void TestDbConnectDialog::setDefaultWritesThePasswordOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("savePassword");
    QTest::newRow("without password") << false;
    QTest::newRow("with password") << true;
}

void TestDbConnectDialog::setDefaultWritesThePasswordOnlyWhenAsked()
{
    QFETCH(bool, savePassword);

    QScopedPointer<DbConnectDialog> dialog(makeDialog());
    field(*dialog, "lineEditPort")->setText("40001");
    field(*dialog, "lineEditPass")->setText("typed-secret");
    dialog->findChild<QCheckBox *>("checkBoxSavePassword")->setChecked(savePassword);
    QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    // result() is still Rejected, the value a QDialog reports until accepted, because Set Default
    // does not close the dialog.
    QCOMPARE(dialog->result(), int(QDialog::Rejected)); // the dialog stays open

    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value("external_database/host").toString(), QString("127.0.0.1"));
    QCOMPARE(settings.value("external_database/dbasename").toString(), QString("monitoring"));
    QCOMPARE(settings.value("external_database/user").toString(), QString("postgres"));
    QCOMPARE(settings.value("external_database/port").toInt(), 40001);
    QCOMPARE(settings.contains("external_database/passwd"), savePassword);
    if (savePassword) {
        QCOMPARE(settings.value("external_database/passwd").toString(), QString("typed-secret"));
        // With a password stored, no group or other read or write bit may remain on the file.
        QCOMPARE(QFile::permissions(settingsFilePath())
                         & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                            | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }
}

void TestDbConnectDialog::setDefaultStoresWhatTheFormShows_data()
{
    // Values are strings because fileConnection reads every key back with toString, so the port is
    // compared as "5432".
    QTest::addColumn<QVariantMap>("typed"); // field name to text typed into it
    QTest::addColumn<bool>("savePassword");
    QTest::addColumn<QVariantMap>("expected"); // key under external_database to value

    // The form's values (makeDialog), the file's password unless ticked.
    const QVariantMap shown = {{"dbasename", "monitoring"},
                               {"host", "127.0.0.1"},
                               {"port", "5432"},
                               {"user", "postgres"},
                               {"passwd", "file-pw"}};
    // Starts from the form's values and overwrites only the given keys; with({{"port", "6001"}})
    // differs from shown only in port.
    const auto with = [&shown](const QVariantMap &changes) {
        QVariantMap values = shown;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        return values;
    };
    QTest::newRow("nothing edited") << QVariantMap() << false << shown;
    QTest::newRow("only the port edited")
            << QVariantMap{{"lineEditPort", "6001"}} << false << with({{"port", "6001"}});
    QTest::newRow("address, database and user edited")
            << QVariantMap{{"lineEditAddress", "10.9.9.9"},
                           {"lineEditDatabase", "typed-db"},
                           {"lineEditUser", "typed-user"}}
            << false
            << with({{"host", "10.9.9.9"}, {"dbasename", "typed-db"}, {"user", "typed-user"}});
    QTest::newRow("password typed, not to save")
            << QVariantMap{{"lineEditPass", "typed-pw"}} << false << shown;
    QTest::newRow("password typed and to save")
            << QVariantMap{{"lineEditPass", "typed-pw"}} << true << with({{"passwd", "typed-pw"}});
    // Ticking is the operator's word for the password shown.
    QTest::newRow("password shown, to save")
            << QVariantMap() << true << with({{"passwd", "s3cret"}});
}

// The form was filled with a connection other than the file's (one accepted
// earlier in the run, while the settings dialog has since stored another):
// "Set Default" stores the connection the form shows, every field of it,
// never a mix of its values and the file's. Asked again after another writer
// has changed the file, it stores the form's values again.
void TestDbConnectDialog::setDefaultStoresWhatTheFormShows()
{
    QFETCH(QVariantMap, typed);
    QFETCH(bool, savePassword);
    QFETCH(QVariantMap, expected);

    // Writes a complete connection that differs from the form in every field; the host argument
    // tells the two writes apart.
    const auto storeInFile = [](const QString &host) {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue("external_database/dbasename", "file-db");
        settings.setValue("external_database/host", host);
        settings.setValue("external_database/port", "5999");
        settings.setValue("external_database/user", "file-user");
        settings.setValue("external_database/passwd", "file-pw");
    };
    // Collects every key of the group, so an extra or missing key also fails the comparison.
    const auto fileConnection = [] {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.beginGroup("external_database");
        QVariantMap values;
        for (const QString &key : settings.allKeys())
            values.insert(key, settings.value(key).toString());
        return values;
    };
    storeInFile(QStringLiteral("10.0.0.1"));
    QScopedPointer<DbConnectDialog> dialog(makeDialog());
    dialog->show();
    // Each edit is cleared and typed key by key, so the text passes through the field's validator
    // as an operator's would.
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        QLineEdit *edit = field(*dialog, qPrintable(it.key()));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, it.value().toString());
    }
    dialog->findChild<QCheckBox *>("checkBoxSavePassword")->setChecked(savePassword);
    QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    QCOMPARE(fileConnection(), expected);

    // Another writer replaces the file's values; the second click must store the form's values
    // again rather than keep the file's.
    storeInFile(QStringLiteral("10.0.0.2"));
    QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    QCOMPARE(fileConnection(), expected);
}

void TestDbConnectDialog::passwordNeverInAFileOthersCanRead_data()
{
    // Modes are octal; 0644 lets others read the file, 0664 also lets the group write it.
    QTest::addColumn<int>("mode"); // of the file before the save; -1: no file

    QTest::newRow("readable by everyone") << 0644;
    QTest::newRow("writable by the group") << 0664;
    QTest::newRow("no file yet") << -1;
}

// At each point where a kill could stop the save (restricted, not yet
// written; written and renamed) the file on disk is read: whenever it holds
// the password, neither group nor others may read it. The write itself
// replaces the file with a temporary one that takes the restricted mode.
void TestDbConnectDialog::passwordNeverInAFileOthersCanRead()
{
    QFETCH(int, mode);

    const QString path = settingsFilePath();
    // Seeds an unrelated key that the save must keep, then sets the file's starting mode.
    if (mode >= 0) {
        QSettings(path, QSettings::IniFormat).setValue("other/key", "kept");
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    // What the seam saw at one call: whether the data was written yet, the permission bits, and
    // whether the typed password was in the bytes.
    struct Moment
    {
        bool written;
        int mode;
        bool holdsPassword;
    };
    QVector<Moment> moments;
    // The save calls the seam with the file path at its pause points; each call records the file's
    // mode masked to 0777 and searches its bytes for the password.
    setSettingsFileSeam([&moments](const QString &file, bool written) {
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QFile bytes(file);
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        moments.append(
                {written, int(info.st_mode & 0777), bytes.readAll().contains("typed-secret")});
    });

    QScopedPointer<DbConnectDialog> dialog(makeDialog());
    field(*dialog, "lineEditPass")->setText("typed-secret");
    dialog->findChild<QCheckBox *>("checkBoxSavePassword")->setChecked(true);
    QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    // Clears the seam so later tests do not record into the destroyed vector.
    setSettingsFileSeam(nullptr);

    // Exactly two pauses: before the write the file is already 0600 and holds no password; after
    // it the file is 0600 and holds it.
    QCOMPARE(moments.size(), 2);
    QCOMPARE(moments.at(0).written, false);
    QCOMPARE(moments.at(0).holdsPassword, false);
    QCOMPARE(moments.at(0).mode, 0600);
    QCOMPARE(moments.at(1).written, true);
    QCOMPARE(moments.at(1).holdsPassword, true);
    QCOMPARE(moments.at(1).mode, 0600);
    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.value("external_database/passwd").toString(), QString("typed-secret"));
    // Only a file that existed had the unrelated key to keep.
    if (mode >= 0)
        QCOMPARE(settings.value("other/key").toString(), QString("kept"));
}

void TestDbConnectDialog::failedSetDefaultChangesNothing_data()
{
    // Supplies the columns fetched below (failure, fileExists, passwordStored, told) plus a
    // savePassword column.
    SettingsFileFailure::addRows("savePassword");
}

// A default that does not land tells the operator which file failed and how;
// the dialog stays open with its values and the file keeps its bytes, also
// in the program's shared view of it. Once the file can be written again,
// "Set Default" writes them.
void TestDbConnectDialog::failedSetDefaultChangesNothing()
{
    QFETCH(QString, failure);
    QFETCH(bool, fileExists);
    QFETCH(bool, passwordStored);
    QFETCH(bool, savePassword);
    QFETCH(QString, told);

    // Seeds a port, and a password for rows that need one, so the failed save has something to
    // leave untouched.
    if (fileExists) {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(portKey, 5555);
        if (passwordStored)
            settings.setValue(passwordKey, "stored-pw");
    }
    const QByteArray before = fileBytes();
    ScriptedPrompt prompt;
    QScopedPointer<DbConnectDialog> dialog(typedDialog(&prompt, savePassword));
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    {
        SettingsFileFailure failing(failure);
        // A failure that cannot be set up on this system skips the row instead of failing it.
        if (!failing.whyNot().isEmpty())
            QSKIP(qPrintable(failing.whyNot()));
        QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    }

    // One critical prompt, naming both the file and the reason the row expects.
    QCOMPARE(prompt.requests().size(), 1);
    const ScriptedPrompt::Request request = prompt.requests().first();
    QCOMPARE(request.kind, QStringLiteral("critical"));
    QVERIFY2(request.text.contains(settingsFilePath()) && request.text.contains(told),
             qPrintable(request.text));
    QVERIFY(dialog->isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(dialog->port(), 40001);
    QCOMPARE(dialog->password(), QStringLiteral("typed-secret"));
    // Neither the bytes on disk nor the QSettings view may change after a failed save.
    QCOMPARE(fileBytes(), before);
    QCOMPARE(QFile::exists(settingsFilePath()), fileExists);
    QCOMPARE(stored(portKey), fileExists ? QVariant("5555") : QVariant());
    QCOMPARE(stored(passwordKey), passwordStored ? QVariant("stored-pw") : QVariant());

    // With the failure gone the same click writes the form's values without another prompt.
    QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(stored(portKey).toInt(), 40001);
    // Ticked writes the typed password; unticked keeps a stored one; with neither the key is
    // absent and reads as an empty string.
    QCOMPARE(stored(passwordKey).toString(),
             savePassword             ? "typed-secret"
                     : passwordStored ? "stored-pw"
                                      : QString());
}

void TestDbConnectDialog::setDefaultWithoutPasswordWhenFileCannotBePrivate_data()
{
    // A null QString means no password is stored before the save.
    QTest::addColumn<QString>("storedPassword"); // none: none
    QTest::addColumn<bool>("savePassword");
    QTest::addColumn<QString>("told");

    const QString notSaved = "password was NOT saved";
    // A tick without a private file means the typed password is not saved, stored one or not.
    QTest::newRow("to save, none stored") << QString() << true << notSaved;
    QTest::newRow("to save over a stored one") << "stored-pw" << true << notSaved;
    QTest::newRow("stored one, not to save")
            << "stored-pw" << false << "others may be able to read the password";
}

// When the file cannot be made private to its owner (here as on a file
// system that keeps no POSIX modes) "Set Default" writes the rest without
// the password; one stored earlier stands as it was. The operator is told,
// and a later "Set Default", once the file can be made private, writes it.
void TestDbConnectDialog::setDefaultWithoutPasswordWhenFileCannotBePrivate()
{
    QFETCH(QString, storedPassword);
    QFETCH(bool, savePassword);
    QFETCH(QString, told);

    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(portKey, 5555);
        if (!storedPassword.isNull())
            settings.setValue(passwordKey, storedPassword);
    }
    ScriptedPrompt prompt;
    QScopedPointer<DbConnectDialog> dialog(typedDialog(&prompt, savePassword));
    {
        // While active, mode changes have no effect, so the file cannot be made owner-only.
        ModesIgnored modesIgnored;
        QVERIFY(modesIgnored.isActive());
        QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    }

    // One warning, not critical, since the rest of the connection was written.
    QCOMPARE(prompt.requests().size(), 1);
    const ScriptedPrompt::Request request = prompt.requests().first();
    QCOMPARE(request.kind, QStringLiteral("warning"));
    QVERIFY2(request.text.contains(settingsFilePath()) && request.text.contains(told),
             qPrintable(request.text));
    QVERIFY(dialog->isVisible());
    QCOMPARE(stored(portKey).toInt(), 40001);
    // The stored password, or the lack of one, is unchanged; an invalid QVariant reads as an empty
    // string, equal to a null QString.
    QCOMPARE(stored(passwordKey).toString(), storedPassword);
    QVERIFY(!fileBytes().contains("typed-secret"));

    // Once modes work again, the second save writes the typed password if ticked and leaves the
    // file owner-only.
    QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(stored(passwordKey).toString(), savePassword ? "typed-secret" : storedPassword);
    QCOMPARE(QFile::permissions(settingsFilePath())
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                        | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

void TestDbConnectDialog::unreadableLineStopsNoDefault_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("named");

    QTest::newRow("# note") << QByteArray("[external_database]\nport=5555\n# note\n")
                            << "line 3 \"# note\"";
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[external_database]\nport=5555\n")
                                     << "line 1 a UTF-8 byte-order mark";
}

// A line QSettings reads nothing from (a note, a byte-order mark an editor
// put first) stops no "Set Default": the values land, the operator is told
// nothing, and the log names the line left out.
void TestDbConnectDialog::unreadableLineStopsNoDefault()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, named);

    // Writes the bytes as given, so the file holds text QSettings would never write itself.
    QVERIFY(writeSettingsText(file));
    ScriptedPrompt prompt;
    QScopedPointer<DbConnectDialog> dialog(typedDialog(&prompt, true));
    // The run fails unless a warning ends with the named line, so the log must report it; the
    // match is anchored at the end.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("was saved without .*")
                                            + QRegularExpression::escape(named) + '$'));
    QTest::mouseClick(button(*dialog, "pushButtonSave"), Qt::LeftButton);

    // No prompt: the operator is told nothing, yet the port and password land.
    QCOMPARE(prompt.requests().size(), 0);
    QCOMPARE(stored(portKey).toInt(), 40001);
    QCOMPARE(stored(passwordKey).toString(), QStringLiteral("typed-secret"));
}

void TestDbConnectDialog::enterAccepts()
{
    QScopedPointer<DbConnectDialog> dialog(makeDialog());
    dialog->show();
    // The key event needs an exposed window for Return to reach the default button.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    // Return in the password field triggers the default button and accepts the dialog.
    QTest::keyClick(field(*dialog, "lineEditPass"), Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

VARNEX_WIDGET_TEST_MAIN(TestDbConnectDialog)
#include "tst_dbconnectdialog.moc"
