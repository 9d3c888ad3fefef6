/*
 * Checks that each module settings dialog, and each module's own saveSettings, saves the settings
 * file as a single unit. Every test function starts from a file that holds only a core group. It
 * drives a dialog through the helpers below, which find fields by object name and click buttons in
 * the dialog's button box. It then forces a failure such as a read-only file, a lock held by
 * another process or a zero file-size limit. Afterwards it compares the file's bytes, the prompt's
 * requests, the logged critical lines and the settingsSaved signal, and it counts the writes of a
 * successful save by the file's modification stamp.
 */
#include "app/apppaths.h"
#include "app/appsettings.h"
#include "modules/ferulosaver/ferulosaver.h"
#include "modules/ferulosaver/ferulosaversettingsdialog.h"
#include "modules/operatoralarms/operatoralarms.h"
#include "modules/operatoralarms/operatoralarmssettingsdialog.h"
#include "modules/tracesaver/tracesaver.h"
#include "modules/tracesaver/tracesaversettingsdialog.h"
#include "modules/tracksaver/tracksaver.h"
#include "modules/tracksaver/tracksaversettingsdialog.h"
#include "services/modbuscontrol.h"
#include "services/modbuscontrolsettingsdialog.h"
#include "tests/app/scriptedprompt.h"
#include "tests/app/settingsfilefailure.h"
#include "tests/app/settingslockholder.h"
#include "tests/filesizelimit.h"
#include "tests/handeditedsettings.h"
#include "tests/widgettestmain.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Reads the whole settings file. A file that cannot be opened gives an empty array, so a
// before/after comparison still works when the file is missing.
QByteArray fileBytes()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads one key back through QSettings as text, so numbers compare in text form: a skip rate of 7
// reads as "7". A missing key reads as an empty string.
QString stored(const QString &group, const QString &key)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(group + QLatin1Char('/') + key).toString();
}

// Stamps the settings file a day ahead. A save stamps the file it writes
// 1 ms past the one it replaces while that lies ahead of the clock, so the
// stamp then counts the saves that changed the file.
QDateTime stampAhead()
{
    QFile file(settingsFilePath());
    const QDateTime ahead = QDateTime::currentDateTimeUtc().addDays(1);
    // The file is opened because setFileTime acts only on an open file. A failure returns an
    // invalid QDateTime, which callers check with isValid.
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(ahead, QFileDevice::FileModificationTime))
        return {};
    // Returns the time as the file system reports it, which is the value savesSince later measures
    // from.
    return QFileInfo(settingsFilePath()).lastModified();
}

qint64 savesSince(const QDateTime &stamp)
{
    // Milliseconds from the stamp to the current modification time. By the rule above, one save
    // that changed the file gives 1, two give 2, and a save that wrote nothing gives 0.
    return stamp.msecsTo(QFileInfo(settingsFilePath()).lastModified());
}

// The critical lines logged while it lives.
class CriticalLog
{
public:
    // Installs a handler that records critical messages and passes every message on to the handler
    // that was in place, so normal test output still appears. The handler is a captureless lambda,
    // since QtMessageHandler is a plain function pointer, so it reaches the live instance through
    // the static current. For that reason only one CriticalLog should be alive at a time.
    CriticalLog()
    {
        current = this;
        previous = qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                    if (type == QtCriticalMsg)
                        current->lines << text;
                    current->previous(type, context, text);
                });
    }
    ~CriticalLog()
    {
        // Restores the earlier handler before clearing current, so no message reaches the lambda
        // after current is null.
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    // Copying is deleted because current points at this exact object.
    CriticalLog(const CriticalLog &) = delete;
    CriticalLog &operator=(const CriticalLog &) = delete;

    QStringList lines;

private:
    static inline CriticalLog *current = nullptr;
    QtMessageHandler previous = nullptr;
};

void setText(QDialog *dialog, const char *name, const QString &text)
{
    dialog->findChild<QLineEdit *>(QLatin1String(name))->setText(text);
}

void setNumber(QDialog *dialog, const char *name, int value)
{
    dialog->findChild<QSpinBox *>(QLatin1String(name))->setValue(value);
}

QString text(QDialog *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(QLatin1String(name))->text();
}

// Clicks the given standard button of the dialog's QDialogButtonBox, as an operator would, so the
// dialog's own click handling runs.
void click(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
}

// A module's settings dialog, the two fields a test edits in it and what
// they store.
struct DialogCase
{
    // make takes the prompt the dialog reports through, so the test can read each box the dialog
    // asks for from prompt.requests().
    std::function<QDialog *(UserPrompt *)> make;
    // edit changes exactly the two fields whose stored values are listed in stored.
    std::function<void(QDialog *)> edit;
    QString group;
    QMap<QString, QString> stored; // key -> the edited value as the file holds it
};

// Maps a row name to its case. Any name not matched, "day report" included, falls through to the
// FeruloSaver dialog.
DialogCase dialogCase(const QString &name)
{
    if (name == QLatin1String("remote control")) {
        return {[](UserPrompt *prompt) { return new ModbusControlSettingsDialog(nullptr, prompt); },
                [](QDialog *dialog) {
                    setText(dialog, "lineEditAddr", QStringLiteral("127.0.0.2"));
                    setText(dialog, "lineEditPort", QStringLiteral("1502"));
                },
                ModbusControl::settingsGroup,
                {{"addr", "127.0.0.2"}, {"port", "1502"}}};
    }
    if (name == QLatin1String("trace recorder")) {
        return {[](UserPrompt *prompt) { return new TraceSaverSettingsDialog(nullptr, prompt); },
                [](QDialog *dialog) {
                    setText(dialog, "lineEditDelimiter", QStringLiteral(","));
                    setNumber(dialog, "spinBoxSkipRate", 7);
                },
                QLatin1String(TraceSaverKeys::group),
                {{TraceSaverKeys::delimiter, ","}, {TraceSaverKeys::skipRate, "7"}}};
    }
    if (name == QLatin1String("track recorder")) {
        return {[](UserPrompt *prompt) { return new TrackSaverSettingsDialog(nullptr, prompt); },
                [](QDialog *dialog) {
                    setText(dialog, "lineEditSuffix", QStringLiteral("line_"));
                    setNumber(dialog, "spinBoxSkipRate", 4);
                },
                QLatin1String(TrackSaverKeys::group),
                {{TrackSaverKeys::suffix, "line_"}, {TrackSaverKeys::skipRate, "4"}}};
    }
    if (name == QLatin1String("operator alerts")) {
        return {[](UserPrompt *prompt) {
                    return new OperatorAlarmsSettingsDialog(nullptr, prompt);
                },
                [](QDialog *dialog) {
                    setNumber(dialog, "spinBoxDelayTimeSec", 5);
                    setNumber(dialog, "spinBoxDeadTimeSec", 120);
                },
                QLatin1String(OperatorAlarmsKeys::group),
                {{OperatorAlarmsKeys::delayTimeSec, "5"},
                 {OperatorAlarmsKeys::deadTimeSec, "120"}}};
    }
    return {[](UserPrompt *prompt) { return new FeruloSaverSettingsDialog(nullptr, prompt); },
            [](QDialog *dialog) {
                setText(dialog, "lineEditDirectory", QStringLiteral("/data/feru"));
                setNumber(dialog, "spinBoxAcceptableDelay", 120);
            },
            FeruloSaver::settingsGroup,
            {{"directory", "/data/feru"}, {FeruloSaver::delayKey, "120"}}};
}

// A module whose saveSettings stores its group's keys.
std::unique_ptr<VarnModule> makeModule(const QString &name)
{
    // Remote control has no entry here. As in dialogCase, any other name, such as "day report",
    // yields a FeruloSaver.
    if (name == QLatin1String("trace recorder"))
        return std::make_unique<TraceSaver>();
    if (name == QLatin1String("track recorder"))
        return std::make_unique<TrackSaver>();
    if (name == QLatin1String("operator alerts"))
        return std::make_unique<OperatorAlarms>();
    return std::make_unique<FeruloSaver>();
}

} // namespace

class TestModuleSettingsSave : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and data row, so each starts from a file with only the core
    // group and none of the groups the dialogs write.
    void init() { QVERIFY(writeSettingsText("[core]\nconfiguration_number=1\n")); }

    void dialogSaveFailsWhole_data();
    void dialogSaveFailsWhole();
    void remoteControlDialogBehindAnotherProcessesLock();
    void dialogKeepsAnotherWritersValue();
    void nothingToStoreOnFullDisk_data();
    void nothingToStoreOnFullDisk();
    void moduleSaveFailureIsLogged_data();
    void moduleSaveFailureIsLogged();

private:
    // One prompt shared by all tests. Each test clears it before building its dialog, so
    // requests() holds only that test's boxes.
    ScriptedPrompt prompt;
};

void TestModuleSettingsSave::dialogSaveFailsWhole_data()
{
    QTest::addColumn<QString>("dialogName");
    // Five rows, one per dialog. "day report" reaches the FeruloSaver dialog through the fallback
    // in dialogCase.
    for (const char *name :
         {"remote control", "trace recorder", "track recorder", "operator alerts", "day report"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A save the file refuses is told in one box naming the file and the cause;
// the dialog stays open with its edits, says nothing was saved, and the file
// is as it was. Once the file may be written, Apply stores the edits kept in
// one save.
void TestModuleSettingsSave::dialogSaveFailsWhole()
{
    QFETCH(QString, dialogName);
    const DialogCase row = dialogCase(dialogName);
    prompt.clear();
    std::unique_ptr<QDialog> dialog(row.make(&prompt));
    // The string-based SIGNAL form is used because the dialog is held as a plain QDialog, while
    // the signal belongs to each concrete dialog class.
    QSignalSpy saved(dialog.get(), SIGNAL(settingsSaved()));
    dialog->show();
    // The edits are made before the failure is set up, so the refused save has real changes to
    // write.
    row.edit(dialog.get());
    const QByteArray before = fileBytes();
    {
        // The failure lives only in this scope, so the later Apply runs against a writable file.
        SettingsFileFailure failing(QStringLiteral("read-only file"));
        // A non-empty whyNot means the failure could not be arranged on this system, and the row
        // is skipped rather than failed.
        if (!failing.whyNot().isEmpty())
            QSKIP(qPrintable(failing.whyNot()));
        click(dialog.get(), QDialogButtonBox::Ok);
    }

    // The single Ok click must produce exactly one box, of kind critical.
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("critical"));
    const QString told = prompt.requests().at(0).text;
    QVERIFY2(told.contains(settingsFilePath()) && told.contains(QStringLiteral("it is read-only")),
             qPrintable(told));
    QVERIFY(dialog->isVisible());
    QCOMPARE(saved.count(), 0);
    // Equal bytes show that not even one of the two edits reached the file.
    QCOMPARE(fileBytes(), before);

    // Taken after the failed save, so the count below covers only the Apply.
    const QDateTime stamp = stampAhead();
    QVERIFY(stamp.isValid());
    click(dialog.get(), QDialogButtonBox::Apply);
    // The count stays at 1: the successful Apply adds no box.
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(saved.count(), 1);
    QVERIFY(dialog->isVisible());
    // A value of 1 means both edited keys went to the file in one write, not one write per key.
    QCOMPARE(savesSince(stamp), 1);
    for (auto it = row.stored.cbegin(); it != row.stored.cend(); ++it)
        QCOMPARE(stored(row.group, it.key()), it.value());
}

// With another program holding the file's lock, Ok waits for it once, then
// tells the operator in one box who holds it; the dialog stays open with its
// edits and the file keeps the old address, port and id.
void TestModuleSettingsSave::remoteControlDialogBehindAnotherProcessesLock()
{
    const QString group = ModbusControl::settingsGroup;
    // Seeds known values first, so the bytes captured below hold the old address, port and id that
    // the dialog must leave alone.
    QVERIFY(AppSettings::instance()
                    .setValues(group, {{"addr", "127.0.0.1"}, {"port", 15020}, {"slaveId", 1}})
                    .landed());
    prompt.clear();
    ModbusControlSettingsDialog dialog(nullptr, &prompt);
    QSignalSpy saved(&dialog, &ModbusControlSettingsDialog::settingsSaved);
    dialog.show();
    setText(&dialog, "lineEditAddr", QStringLiteral("10.0.0.9"));
    setText(&dialog, "lineEditPort", QStringLiteral("1502"));
    setText(&dialog, "lineEditSlaveId", QStringLiteral("7"));
    const QByteArray before = fileBytes();

    // The holder keeps the lock for the rest of the function, through all the checks below.
    SettingsLockHolder holder;
    if (!holder.whyNot().isEmpty())
        QSKIP(qPrintable(holder.whyNot()));
    // Installed just before the click, so only lines logged by this save are counted.
    CriticalLog log;
    click(&dialog, QDialogButtonBox::Ok);

    // Exactly one logged critical line carries the lock cause.
    QCOMPARE(log.lines.filter(QStringLiteral("another writer holds its lock file")).size(), 1);
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("critical"));
    const QString told = prompt.requests().at(0).text;
    // The box must name the file, the cause and the holder's process id.
    QVERIFY2(told.contains(settingsFilePath())
                     && told.contains(QStringLiteral("another writer holds its lock file"))
                     && told.contains(QString::number(holder.processId())),
             qPrintable(told));
    QVERIFY(dialog.isVisible());
    QCOMPARE(saved.count(), 0);
    // The fields still hold all three edits, so nothing the operator typed is lost.
    QCOMPARE(text(&dialog, "lineEditAddr"), QStringLiteral("10.0.0.9"));
    QCOMPARE(text(&dialog, "lineEditPort"), QStringLiteral("1502"));
    QCOMPARE(text(&dialog, "lineEditSlaveId"), QStringLiteral("7"));
    QCOMPARE(fileBytes(), before);
}

// A save writes what the operator changed and stores what the dialog shows,
// but never the value it read over one another writer stored since; a
// reopened dialog shows what the file holds, hand edits included.
void TestModuleSettingsSave::dialogKeepsAnotherWritersValue()
{
    const QString group = QLatin1String(OperatorAlarmsKeys::group);
    prompt.clear();
    // The dialog reads the file when shown, which is before the other writer's change below.
    OperatorAlarmsSettingsDialog dialog(nullptr, &prompt);
    dialog.show();
    setNumber(&dialog, "spinBoxDelayTimeSec", 5);
    // Another writer stores a dead time of 90 after the dialog has read the old value but before
    // Apply, so the dialog's field still shows the old value.
    QVERIFY(OperatorAlarmsKeys::setValue(OperatorAlarmsKeys::deadTimeSec, 90).landed());
    click(&dialog, QDialogButtonBox::Apply);

    // The operator's change, 5, is stored.
    QCOMPARE(stored(group, QLatin1String(OperatorAlarmsKeys::delayTimeSec)), QStringLiteral("5"));
    // 90 survives: the dialog did not write back the dead time it had read, since the operator
    // left that field alone.
    QCOMPARE(stored(group, QLatin1String(OperatorAlarmsKeys::deadTimeSec)), QStringLiteral("90"));
    // Shown as the dialog showed it, absent from the file before.
    QCOMPARE(stored(group, QLatin1String(OperatorAlarmsKeys::spectrumsTimeoutSec)),
             QStringLiteral("30"));
    // After the save the field shows 90, the value now in the file, rather than the one it read
    // earlier.
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("spinBoxDeadTimeSec"))->value(), 90);

    dialog.hide();
    // Rewrites the file as text while the dialog is hidden, as a hand edit would.
    QVERIFY(writeSettingsText("[OperatorAlarms]\ndelay_time_sec=8\n"));
    dialog.show();
    // Showing the dialog again rereads the file, so the field shows the hand-edited 8.
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("spinBoxDelayTimeSec"))->value(), 8);
    // No step in this test may raise a box.
    QVERIFY(prompt.requests().isEmpty());
}

void TestModuleSettingsSave::nothingToStoreOnFullDisk_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<bool>("keysStored"); // the dialog's keys stored beforehand
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("which"); // a QDialogButtonBox::StandardButton
    // Three rows per dialog, fifteen in all: untouched on a file lacking its keys with Ok,
    // untouched on a file holding them with Apply, and edited with Ok.
    for (const char *name :
         {"remote control", "trace recorder", "track recorder", "operator alerts", "day report"}) {
        QTest::addRow("%s, none stored, Ok", name)
                << QString::fromLatin1(name) << false << false << int(QDialogButtonBox::Ok);
        QTest::addRow("%s, all stored, Apply", name)
                << QString::fromLatin1(name) << true << false << int(QDialogButtonBox::Apply);
        QTest::addRow("%s, edited, Ok", name)
                << QString::fromLatin1(name) << false << true << int(QDialogButtonBox::Ok);
    }
}

// On a full disk, a dialog whose fields show what the file holds (or, for a
// key it lacks, the default) has nothing to store: Ok closes and Apply ends
// without a box, the file as it was. An edit has to be stored, so the full
// disk is told and the dialog stays open.
void TestModuleSettingsSave::nothingToStoreOnFullDisk()
{
    QFETCH(QString, dialogName);
    QFETCH(bool, keysStored);
    QFETCH(bool, edited);
    QFETCH(int, which);
    const DialogCase row = dialogCase(dialogName);
    prompt.clear();
    std::unique_ptr<QDialog> dialog(row.make(&prompt));
    dialog->show();
    // Stores the edits with Apply, then hides and reshows the dialog so its fields are read back
    // from the file and match it.
    if (keysStored) {
        row.edit(dialog.get());
        click(dialog.get(), QDialogButtonBox::Apply);
        QVERIFY(prompt.requests().isEmpty());
        dialog->hide();
        dialog->show();
    }
    // In the keysStored rows no further edit follows, so the fields equal the file.
    if (edited)
        row.edit(dialog.get());
    // The spy is created after the preparatory Apply, so its count covers only the click made
    // under the full disk.
    QSignalSpy saved(dialog.get(), SIGNAL(settingsSaved()));
    const QByteArray before = fileBytes();
    {
        // fullDisk is in force only inside this scope and is gone before the checks run.
        const FileSizeLimit fullDisk(0);
        QVERIFY(fullDisk.isSet());
        click(dialog.get(), QDialogButtonBox::StandardButton(which));
    }

    // The file is unchanged in every row, whether the save had nothing to store or failed.
    QCOMPARE(fileBytes(), before);
    if (edited) {
        QCOMPARE(prompt.requests().size(), 1);
        const QString told = prompt.requests().at(0).text;
        // The box must quote the system's text for EFBIG, the error a write past the file-size
        // limit receives.
        QVERIFY2(told.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(told));
        QVERIFY(dialog->isVisible());
        QCOMPARE(saved.count(), 0);
        return;
    }
    QVERIFY(prompt.requests().isEmpty());
    // Ok closes the dialog and Apply keeps it open. For example, the "all stored, Apply" rows
    // expect it still visible.
    QCOMPARE(dialog->isVisible(), which == int(QDialogButtonBox::Apply));
    // settingsSaved is still emitted once, even though no byte was written.
    QCOMPARE(saved.count(), 1);
}

void TestModuleSettingsSave::moduleSaveFailureIsLogged_data()
{
    QTest::addColumn<QString>("moduleName");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("keys");

    // Each row lists every key the module's save writes. The check below compares the whole group,
    // so an extra or a missing key fails the row.
    QTest::newRow("trace recorder") << "trace recorder" << TraceSaverKeys::group
                                    << QStringList{"directory", "skip_rate", "quoted",
                                                   "add_title", "delimiter", "bin_format"};
    QTest::newRow("track recorder")
            << "track recorder" << TrackSaverKeys::group
            << QStringList{"directory",     "suffix",           "delimiter",       "save_wavelen",
                           "save_power",    "save_value",       "save_additional", "skip_rate",
                           "time_interval", "use_time_interval"};
    QTest::newRow("operator alerts")
            << "operator alerts" << OperatorAlarmsKeys::group
            << QStringList{"delay_time_sec", "dead_time_sec", "spectrums_timeout_sec"};
    QTest::newRow("day report") << "day report" << FeruloSaver::settingsGroup
                                << QStringList{"directory", FeruloSaver::delayKey};
}

// A module's own save is one save: refused, it logs the file and the cause
// once and leaves the file as it was; allowed, it stores every key at once.
void TestModuleSettingsSave::moduleSaveFailureIsLogged()
{
    QFETCH(QString, moduleName);
    QFETCH(QString, group);
    QFETCH(QStringList, keys);

    const std::unique_ptr<VarnModule> module = makeModule(moduleName);
    // Restores first, so the module holds the file's values before saving them.
    module->restoreSettings();
    const QByteArray before = fileBytes();
    {
        // The failure is limited to this scope, and the successful save below runs after it is
        // lifted.
        SettingsFileFailure failing(QStringLiteral("read-only file"));
        if (!failing.whyNot().isEmpty())
            QSKIP(qPrintable(failing.whyNot()));
        // Captures critical lines only while the refused save runs.
        CriticalLog log;
        module->saveSettings();
        // One line, not one per key, shows the refused save was a single attempt.
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.at(0).contains(settingsFilePath())
                         && log.lines.at(0).contains(QStringLiteral("it is read-only")),
                 qPrintable(log.lines.at(0)));
    }
    QCOMPARE(fileBytes(), before);

    const QDateTime stamp = stampAhead();
    QVERIFY(stamp.isValid());
    module->saveSettings();
    // A value of 1 means every key went out in one write.
    QCOMPARE(savesSince(stamp), 1);
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.beginGroup(group);
    // Both lists are sorted, because the order of childKeys need not match the expected list.
    QStringList written = settings.childKeys();
    written.sort();
    keys.sort();
    QCOMPARE(written, keys);
}

VARNEX_WIDGET_TEST_MAIN(TestModuleSettingsSave)
#include "tst_modulesettingssave.moc"
