/*
 * Widget tests for the FeruloSaver settings dialog, run against a throwaway SQLite config database
 * built by ConfigFixture; they cover schedule timepoints, the supervised-sensor list and the
 * stored directory and delay settings. Before each test, init builds a fresh database with one
 * version, one device and sensors A, B and C, and cleanup tears it down afterwards. shownDialog
 * wires each dialog to the shared PickingPrompt, so pickers and folder choosers are answered from
 * a script instead of blocking. Tests click buttons by object name, watch logMessage, errorMessage
 * and settingsSaved with QSignalSpy, and check results through rows() queries and the views'
 * models.
 */
#include "app/apppaths.h"
#include "app/appsettings.h"
#include "configfixture.h"
#include "modules/ferulosaver/ferulosaversettingsdialog.h"
#include "tests/app/scriptedprompt.h"
#include "tests/filesizelimit.h"
#include "tests/widgettestmain.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Ticks the named sensors in the picker before answering for it.
class PickingPrompt : public ScriptedPrompt
{
public:
    // Names to check in the picker; each test sets them, and init empties them.
    QStringList tick;

    // Expects the prompted dialog to hold a QTreeView whose model is a QStandardItemModel; names
    // with no matching item are skipped without complaint.
    int exec(QDialog *dialog) override
    {
        auto *model = qobject_cast<QStandardItemModel *>(dialog->findChild<QTreeView *>()->model());
        for (const QString &name : tick) {
            // The search is recursive, so items nested under a parent are found too; only the
            // first match is checked, so a duplicated name ticks one item.
            const QList<QStandardItem *> found = model->findItems(name, Qt::MatchRecursive);
            if (!found.isEmpty())
                found.first()->setCheckState(Qt::Checked);
        }
        // Ticking comes before the scripted answer, so an accepted picker already carries the
        // checks.
        return ScriptedPrompt::exec(dialog);
    }
};

} // namespace

class TestFeruloSaverSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // A relative path, so the file sits in the working directory; the fixture, the default
    // connection and rows() all use it.
    const QString dbPath = QStringLiteral("config.sqlite");
    std::unique_ptr<ConfigFixture> db;
    // Stays -1 until init stores the fixture's version id; shownDialog reads a negative argument
    // as "use this one".
    int version = -1;
    QMap<QString, int> sensorIds;
    // One prompt shared by every test; init clears both its script and its tick list so answers
    // left over from one test don't leak into the next.
    PickingPrompt prompt;

    // The prompt is attached before setVersion and show; the returned pointer owns the dialog, so
    // it is destroyed when the test function returns.
    std::unique_ptr<FeruloSaverSettingsDialog> shownDialog(int forVersion = -1)
    {
        auto dialog = std::make_unique<FeruloSaverSettingsDialog>();
        dialog->setUserPrompt(&prompt);
        dialog->setVersion(forVersion < 0 ? version : forVersion);
        dialog->show();
        return dialog;
    }

    template<class T>
    static T *child(QWidget *dialog, const char *name)
    {
        // Looks up by objectName and returns null when no child of that type has that name.
        return dialog->findChild<T *>(QLatin1String(name));
    }

    static void click(QWidget *dialog, const char *button)
    {
        QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton);
    }

    // Queries the same file through the fixture's sqlite3 helper; the expected strings below show
    // rows joined by newlines and columns by '|'.
    QString rows(const QString &sql) const { return ConfigFixture::sqlite3(dbPath, sql); }

    // Titles of the visible columns, in column order.
    static QStringList shownHeaders(QTableView *view)
    {
        QStringList headers;
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            // Hidden columns are skipped, so the result matches what the user sees rather than
            // every model column.
            if (!view->isColumnHidden(column))
                headers << view->model()->headerData(column, Qt::Horizontal).toString();
        }
        return headers;
    }

private slots:
    void init()
    {
        // Runs before each test function, so every test starts from a new database.
        db = std::make_unique<ConfigFixture>(dbPath);
        QVERIFY(ConfigFixture::openDefaultConnection(dbPath));
        version = db->addVersion();
        // One device; every sensor takes its first int channel.
        const int device = db->addDevice(version, QStringLiteral("Static"), 1);
        sensorIds.clear();
        // Serials become SN-A, SN-B and SN-C; the returned ids are kept by name for the tests' own
        // inserts.
        for (const char *name : {"A", "B", "C"}) {
            ConfigFixture::Sensor sensor;
            sensor.name = QLatin1String(name);
            sensor.intChannelId = db->intChannelIds(device).value(0);
            sensor.serialNum = QStringLiteral("SN-") + sensor.name;
            sensor.units = QStringLiteral("°C");
            sensorIds.insert(sensor.name, db->addSensor(version, sensor));
        }
        // Checked once, after all inserts, so any fixture failure stops the test before a dialog
        // is built.
        QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
        prompt.clear();
        prompt.tick.clear();
    }

    void cleanup()
    {
        // The fixture is released before the default connection is closed.
        db.reset();
        ConfigFixture::closeDefaultConnection();
    }

    void timepoints()
    {
        auto dialog = shownDialog();
        QSignalSpy logs(dialog.get(), &FeruloSaverSettingsDialog::logMessage);
        child<QTimeEdit>(dialog.get(), "scheduleTimeEdit")->setTime(QTime(8, 30));
        click(dialog.get(), "pushButtonAddTimePoint");
        click(dialog.get(), "pushButtonAddTimePoint");
        // The first add logs nothing; only the duplicate at 08:30 logs.
        QCOMPARE(logs.count(), 1);
        QCOMPARE(logs.at(0).at(0).toString(),
                 QStringLiteral("The timepoint already exists. [FERU3]"));
        const int other = db->addVersion(QStringLiteral("Other"));
        // Under another version the same time counts as new, so no further log is expected.
        dialog->setVersion(other);
        click(dialog.get(), "pushButtonAddTimePoint");
        QCOMPARE(logs.count(), 1);
        // The second column is 1 for the test's version and 0 for the other, so the result proves
        // one row per version.
        QCOMPARE(rows("SELECT scheduletime, fk_version = " + QString::number(version)
                      + " FROM feruloschedule ORDER BY idferuloschedule"),
                 QStringLiteral("08:30:00|1\n08:30:00|0"));
        // The list shows the version's one row, by time.
        QCOMPARE(child<QTableView>(dialog.get(), "tableViewSchedule")->model()->rowCount(), 1);
    }

    // An add the database refuses says so, then why, in the database's
    // own words: here a disk with no room for the database's journal.
    void addTimepointRefusedTellsCause()
    {
        auto dialog = shownDialog();
        QSignalSpy errors(dialog.get(), &FeruloSaverSettingsDialog::errorMessage);
        {
            // Scoped so the limit object is gone before the checks and the rows() query below.
            const FileSizeLimit fullDisk(0);
            // Fails here if the limit could not be set, rather than letting the test pass with
            // nothing refused.
            QVERIFY(fullDisk.isSet());
            click(dialog.get(), "pushButtonAddTimePoint");
        }
        QCOMPARE(errors.count(), 1);
        const QString told = errors.at(0).at(0).toString();
        // SQLite takes the refused write (EFBIG) for an I/O error.
        QVERIFY2(told.startsWith(QStringLiteral("Can not add new timepoint. disk I/O error"))
                         && told.endsWith(QStringLiteral(" [FERU3]")),
                 qPrintable(told));
        // The refused add leaves the table empty.
        QCOMPARE(rows("SELECT count(*) FROM feruloschedule"), QStringLiteral("0"));
    }

    void removeTimepoint()
    {
        // 09:00 is inserted before 07:00, so id order differs from time order.
        db->exec("INSERT INTO feruloschedule (scheduletime, fk_version) VALUES ('09:00:00', ?)",
                 {version});
        db->exec("INSERT INTO feruloschedule (scheduletime, fk_version) VALUES ('07:00:00', ?)",
                 {version});
        auto dialog = shownDialog();
        QSignalSpy logs(dialog.get(), &FeruloSaverSettingsDialog::logMessage);
        QSignalSpy errors(dialog.get(), &FeruloSaverSettingsDialog::errorMessage);
        // With no selection, the dialog only logs a request to select a row.
        click(dialog.get(), "pushButtonRemoveTimePoint");
        QCOMPARE(logs.count(), 1);
        QCOMPARE(logs.at(0).at(0).toString(),
                 QStringLiteral("Please select timepoint to remove. [FERU3]"));

        auto *view = child<QTableView>(dialog.get(), "tableViewSchedule");
        // Removing row 0 leaves 09:00, which proves the view sorts by time and not by id.
        view->selectRow(0); // 07:00:00, sorted by time
        click(dialog.get(), "pushButtonRemoveTimePoint");
        QCOMPARE(rows("SELECT scheduletime FROM feruloschedule"), QStringLiteral("09:00:00"));

        // A delete the database refuses is reported.
        QVERIFY(db->exec("CREATE TRIGGER keep BEFORE DELETE ON feruloschedule "
                         "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        // The trigger aborts every delete, so the 09:00 row stays and exactly one errorMessage is
        // emitted.
        view->selectRow(0);
        click(dialog.get(), "pushButtonRemoveTimePoint");
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Can not remove the timepoint. [FERU3]"));
        QCOMPARE(rows("SELECT count(*) FROM feruloschedule"), QStringLiteral("1"));
    }

    void addSensors_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("listed"); // names, in list order, after the add
        QTest::addColumn<QStringList>("messages");
        // Expected count of modelReset signals on the sensor view after the add.
        QTest::addColumn<int>("refills");

        // B is already listed before the add: A and C are appended after it and B is reported
        // once. A cancelled picker adds nothing and refreshes nothing, while an accepted empty
        // pick still refreshes once.
        QTest::newRow("three, one listed")
                << QStringList{"A", "B", "C"} << int(QDialog::Accepted) << "B|A|C"
                << QStringList{"The sensor 'B' has been aready added to FERU3. [FERU3]"} << 1;
        QTest::newRow("picker cancelled")
                << QStringList{"A", "C"} << int(QDialog::Rejected) << "B" << QStringList() << 0;
        QTest::newRow("none ticked")
                << QStringList() << int(QDialog::Accepted) << "B" << QStringList() << 1;
    }

    void addSensors()
    {
        QFETCH(QStringList, ticked);
        QFETCH(int, answer);
        QFETCH(QString, listed);
        QFETCH(QStringList, messages);
        QFETCH(int, refills);
        // B is assigned before the dialog is shown, so it starts in the list.
        db->exec("INSERT INTO ferulosensors (fk_sensor, fk_version) VALUES (?, ?)",
                 {sensorIds["B"], version});
        auto dialog = shownDialog();
        QSignalSpy logs(dialog.get(), &FeruloSaverSettingsDialog::logMessage);
        auto *view = child<QTableView>(dialog.get(), "tableViewSensorsSupervisors");
        // The spy is attached after showing, so the initial load is not counted.
        QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
        prompt.tick = ticked;
        prompt.answer(answer);
        click(dialog.get(), "pushButtonAddSensor");

        QCOMPARE(prompt.requests().size(), 1);
        QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Sensors Select"));
        QStringList logged;
        for (const QList<QVariant> &call : logs)
            logged << call.at(0).toString();
        QCOMPARE(logged, messages);
        QCOMPARE(resets.count(), refills);
        // group_concat over ferulosensors in id order gives one string to compare with listed.
        QCOMPARE(rows("SELECT group_concat(name, '|') FROM (SELECT s.name FROM ferulosensors f "
                      "JOIN sensors s ON s.idsensor = f.fk_sensor ORDER BY f.idferulosensors)"),
                 listed);
        // One more row than bars: "B|A|C" has two bars, so three rows.
        QCOMPARE(view->model()->rowCount(), listed.count('|') + 1);
    }

    // Name, S/N and units only; remove asks for a selection first.
    void sensorList()
    {
        for (const char *name : {"A", "C"}) {
            db->exec("INSERT INTO ferulosensors (fk_sensor, fk_version) VALUES (?, ?)",
                     {sensorIds[name], version});
        }
        auto dialog = shownDialog();
        auto *view = child<QTableView>(dialog.get(), "tableViewSensorsSupervisors");
        // Any other model columns are hidden.
        QCOMPARE(shownHeaders(view), QStringList({"Name", "Units", "S/N"}));

        QSignalSpy logs(dialog.get(), &FeruloSaverSettingsDialog::logMessage);
        click(dialog.get(), "pushButtonRemoveSensor");
        QCOMPARE(logs.count(), 1);
        QCOMPARE(logs.at(0).at(0).toString(),
                 QStringLiteral("Please select sensor to remove. [FERU3]"));
        view->selectRow(0);
        // Row 0 is A, so only C remains.
        click(dialog.get(), "pushButtonRemoveSensor");
        QCOMPARE(rows("SELECT s.name FROM ferulosensors f JOIN sensors s "
                      "ON s.idsensor = f.fk_sensor"),
                 QStringLiteral("C"));
        QCOMPARE(view->model()->rowCount(), 1);
        // The columns stay hidden after the model reloads.
        QCOMPARE(shownHeaders(view), QStringList({"Name", "Units", "S/N"}));
    }

    // Directory and delay: loaded at showing, stored by Apply and OK only.
    void settings()
    {
        // AppSettings is a process-wide singleton, so values stored here are what the dialog reads
        // when shown.
        AppSettings &appSettings = AppSettings::instance();
        const QString group = QStringLiteral("FeruloSaver");
        appSettings.setValue(group, QStringLiteral("directory"), QStringLiteral("/srv/feru"));
        appSettings.setValue(group, QStringLiteral("acceplable_delay_sec"), 0);
        auto dialog = shownDialog();
        QSignalSpy saved(dialog.get(), &FeruloSaverSettingsDialog::settingsSaved);
        auto *directory = child<QLineEdit>(dialog.get(), "lineEditDirectory");
        auto *delay = child<QSpinBox>(dialog.get(), "spinBoxAcceptableDelay");
        QCOMPARE(directory->text(), QStringLiteral("/srv/feru"));
        // A stored delay of 0 is shown as 1, and Apply later stores that 1.
        QCOMPARE(delay->value(), 1);

        // Two queued answers: an empty string stands for a cancelled chooser, which leaves the
        // text unchanged.
        prompt.answer(QString()); // chooser cancelled
        prompt.answer(QStringLiteral("/srv/other"));
        QTest::mouseClick(child<QToolButton>(dialog.get(), "toolButtonSelectDir"), Qt::LeftButton);
        QCOMPARE(directory->text(), QStringLiteral("/srv/feru"));
        QTest::mouseClick(child<QToolButton>(dialog.get(), "toolButtonSelectDir"), Qt::LeftButton);
        // The second chooser opens at the directory currently shown.
        QCOMPARE(prompt.requests().at(1).folder, QStringLiteral("/srv/feru"));
        QCOMPARE(directory->text(), QStringLiteral("/srv/other"));

        auto *buttons = child<QDialogButtonBox>(dialog.get(), "buttonBox");
        // Apply stores both values and emits settingsSaved, but keeps the dialog open.
        QTest::mouseClick(buttons->button(QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
        QVERIFY(dialog->isVisible());
        QCOMPARE(appSettings.value(group, QStringLiteral("directory")).toString(),
                 QStringLiteral("/srv/other"));
        QCOMPARE(appSettings.value(group, QStringLiteral("acceplable_delay_sec")).toInt(), 1);

        // Cancel stores nothing but keeps the time points already added.
        directory->setText(QStringLiteral("/elsewhere"));
        // Adds a timepoint at the time edit's default of 00:00, written straight to the database,
        // so Cancel does not undo it.
        click(dialog.get(), "pushButtonAddTimePoint");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(appSettings.value(group, QStringLiteral("directory")).toString(),
                 QStringLiteral("/srv/other"));
        QCOMPARE(rows("SELECT scheduletime FROM feruloschedule"), QStringLiteral("00:00:00"));

        // OK stores and closes; a directory never stored shows as ".".
        QSettings(settingsFilePath(), QSettings::IniFormat)
                .remove(QStringLiteral("FeruloSaver/directory"));
        // Showing again reloads from the settings, and the deleted key comes back as ".".
        dialog->show();
        QCOMPARE(directory->text(), QStringLiteral("."));
        delay->setValue(600);
        // OK stores the 600-second delay, emits a second settingsSaved and hides the dialog.
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(saved.count(), 2);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(appSettings.value(group, QStringLiteral("acceplable_delay_sec")).toInt(), 600);
    }
};

// Q_OBJECT is declared in this .cpp, so the moc output is included here.
VARNEX_WIDGET_TEST_MAIN(TestFeruloSaverSettingsDialog)
#include "tst_ferulosaversettingsdialog.moc"
