#include "config/configurationmanager.h"
#include "configfixture.h"
#include "tests/app/scriptedprompt.h"
#include "tests/widgettestmain.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

namespace {

// A message box takes the keyboard focus, so the name field finishes editing
// once more while the first box is up; this prompt does the same.
class FocusTakingPrompt : public ScriptedPrompt
{
public:
    // The name field to poke on the next warning. Tests set it after building the editor.
    QLineEdit *field = nullptr;

    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        // std::exchange clears the field, so only the first warning sends the extra
        // editingFinished. If that signal leads to another warning, it does not re-enter.
        if (QLineEdit *focusLoser = std::exchange(field, nullptr))
            emit focusLoser->editingFinished();
        // After that it records and answers like the base prompt.
        return ScriptedPrompt::warning(parent, title, text, buttons, defaultButton);
    }
};

// What the sqlite3 command-line tool prints for `sql` on `path`.
QString sqlite(const QString &path, const QString &sql)
{
    // The tool joins columns with '|' and puts rows on separate lines.
    return ConfigFixture::sqlite3(path, sql);
}

int countOf(const QString &path, const QString &sql)
{
    // QString::toInt gives 0 for output that is not a number, such as an error message.
    return sqlite(path, sql).toInt();
}

// Parameter rows that no channel and no switch position points at.
const QString unownedParams = QStringLiteral(
        "SELECT count(*) FROM finder_params WHERE idparam NOT IN "
        "(SELECT fk_param FROM intchannels WHERE fk_param IS NOT NULL) AND idparam NOT IN "
        "(SELECT fk_param FROM channels WHERE fk_param IS NOT NULL)");

// Finds a child of type T by objectName, or returns null.
template<class T>
T *child(QWidget *editor, const char *name)
{
    return editor->findChild<T *>(QLatin1String(name));
}

} // namespace

class TestVersionsEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadConfiguration_data();
    void loadConfiguration();
    void loadSelectedRow_data();
    void loadSelectedRow();
    void createVersion();
    void emptyNameRefused_data();
    void emptyNameRefused();
    void deviceInsertFailureLeavesFileUnchanged();
    void deleteVersion_data();
    void deleteVersion();
    void refusedEditIsReported();

private:
    QString path;
    int first = 0;
    int second = 0;
    // Owns the directory that holds the file; deleting it removes the file.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ConfigFixture> db;
};

// Two versions, each with a two-channel interrogator whose channel 1
// carries a three-position switch: every channel and position owns a
// parameter row.
void TestVersionsEditor::init()
{
    // A new directory for each test, so every test starts from the same two versions.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    path = dir->filePath(QStringLiteral("versions.sqlite"));
    db = std::make_unique<ConfigFixture>(path);
    // On the first pass `first` is still 0 and takes the id; on the second pass `second` does.
    // This only works because cleanup sets both back to 0.
    for (const QString &name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        const int version = db->addVersion(name);
        const int device = db->addDevice(version, QStringLiteral("Static"), 2);
        // The three-position switch hangs on the interrogator's second channel.
        db->addSwitch(version, device, db->intChannelIds(device).at(1), 3);
        (first == 0 ? first : second) = version;
    }
    QVERIFY2(db->error().isEmpty(), qPrintable(db->error()));
    // The managers are given no database handle, so they use this default connection.
    QVERIFY(ConfigFixture::openDefaultConnection(path));
}

void TestVersionsEditor::cleanup()
{
    ConfigFixture::closeDefaultConnection();
    db.reset();
    // The directory goes last, once no connection or fixture still uses the file.
    dir.reset();
    first = second = 0;
}

void TestVersionsEditor::loadConfiguration_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("existing") << true;
    QTest::newRow("missing") << false;
}

void TestVersionsEditor::loadConfiguration()
{
    QFETCH(bool, exists);
    ScriptedPrompt prompt;
    ConfigurationManager editor(nullptr, &prompt);
    QSignalSpy changed(&editor, &ConfigurationManager::versionChanged);
    auto *view = child<QTableView>(&editor, "tableViewVersions");
    // Listed and the first row selected, but nothing loaded yet.
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->currentIndex().row(), 0);
    QVERIFY(editor.nameConfiguration().isEmpty());
    QCOMPARE(changed.count(), 0);

    // second + 100 is an id that no row has.
    const int id = exists ? second : second + 100;
    // The return value says whether the version was found. versionChanged fires either way,
    // carrying -1 for a missing version.
    QCOMPARE(editor.loadConfiguration(id), exists);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), exists ? id : -1);
    QCOMPARE(editor.nameConfiguration(), exists ? QStringLiteral("Second") : QString());
    // When the load succeeds, the current row moves to the loaded version.
    if (exists)
        QCOMPARE(view->model()->index(view->currentIndex().row(), 0).data().toInt(), second);
    QVERIFY(prompt.requests().isEmpty());
}

void TestVersionsEditor::loadSelectedRow_data()
{
    QTest::addColumn<bool>("selected");
    QTest::newRow("selected row") << true;
    QTest::newRow("no row selected") << false;
}

void TestVersionsEditor::loadSelectedRow()
{
    QFETCH(bool, selected);
    ScriptedPrompt prompt;
    ConfigurationManager editor(nullptr, &prompt);
    // Loaded before the spy, so only the button's load is counted.
    QVERIFY(editor.loadConfiguration(first));
    QSignalSpy changed(&editor, &ConfigurationManager::versionChanged);
    auto *view = child<QTableView>(&editor, "tableViewVersions");
    // The row is found by the id in column 0 instead of relying on the sort order.
    int row = 0;
    while (view->model()->index(row, 0).data().toInt() != second)
        ++row;
    // Any cell of the row selects it; an invalid index leaves nothing current.
    view->setCurrentIndex(selected ? view->model()->index(row, 2) : QModelIndex());

    child<QPushButton>(&editor, "pushButtonLoadConfiguration")->click();
    if (selected) {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), second);
        QCOMPARE(editor.nameConfiguration(), QStringLiteral("Second"));
    } else {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(editor.nameConfiguration(), QStringLiteral("First"));
    }
}

void TestVersionsEditor::createVersion()
{
    FocusTakingPrompt prompt;
    ConfigurationManager editor(nullptr, &prompt);
    QVERIFY(editor.loadConfiguration(first));
    QSignalSpy changed(&editor, &ConfigurationManager::versionChanged);
    QSignalSpy logged(&editor, &ConfigurationManager::logMessage);
    auto *field = child<QLineEdit>(&editor, "lineEditConfigurationName");
    // The first warning, if any, will also finish editing the field.
    prompt.field = field;

    // Compact ISO strings sort the same way as the times they show, so the stored value can be
    // range-checked as text.
    const QString before = QDateTime::currentDateTime().toString(Qt::ISODate);
    child<QPushButton>(&editor, "pushButtonNewConfiguration")->click();
    // "New" clears the field and makes it editable.
    QVERIFY(!field->isReadOnly());
    QVERIFY(field->text().isEmpty());
    QTest::keyClicks(field, QStringLiteral("Bridge 'north'"));
    // The name follows the typed text before it is committed.
    QCOMPARE(editor.nameConfiguration(), QStringLiteral("Bridge 'north'"));
    QTest::keyClick(field, Qt::Key_Return);
    // A later focus change finishes editing again: no second row.
    emit field->editingFinished();
    const QString after = QDateTime::currentDateTime().toString(Qt::ISODate);

    // One version created for two editingFinished signals.
    QCOMPARE(changed.count(), 1);
    const int version = changed.at(0).at(0).toInt();
    // The new id lies above both existing ones.
    QVERIFY(version > second);
    QCOMPARE(editor.nameConfiguration(), QStringLiteral("Bridge 'north'"));
    QVERIFY(field->isReadOnly());
    // No prompt was shown, so the focus-taking prompt never fired.
    QVERIFY(prompt.requests().isEmpty());
    QVERIFY(logged.isEmpty());

    QCOMPARE(countOf(path, QStringLiteral("SELECT count(*) FROM version")), 3);
    const QStringList row = sqlite(path,
                                   QStringLiteral("SELECT name, datetime FROM version "
                                                  "WHERE idversion = %1")
                                           .arg(version))
                                    .split(QLatin1Char('|'));
    QCOMPARE(row.size(), 2);
    // The single quote in the name is stored as typed.
    QCOMPARE(row.at(0), QStringLiteral("Bridge 'north'"));
    // Seconds precision and no time zone.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                     .match(row.at(1))
                     .hasMatch(),
             qPrintable(row.at(1)));
    QVERIFY(row.at(1) >= before && row.at(1) <= after);
    // The new version gets one blank interrogator: NULL deviceip prints as nothing and
    // channelsnumber is 0, hence "1||0".
    QCOMPARE(sqlite(path,
                    QStringLiteral("SELECT count(*), min(deviceip), min(channelsnumber) "
                                   "FROM devices WHERE fk_version = %1")
                            .arg(version)),
             QStringLiteral("1||0"));
    auto *view = child<QTableView>(&editor, "tableViewVersions");
    QCOMPARE(view->model()->index(view->currentIndex().row(), 0).data().toInt(), version);

    // The next start finds it.
    ConfigurationManager restarted(nullptr, &prompt);
    QVERIFY(restarted.loadConfiguration(version));
    QCOMPARE(restarted.nameConfiguration(), QStringLiteral("Bridge 'north'"));
}

void TestVersionsEditor::emptyNameRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    // A name of only spaces counts as empty too.
    QTest::newRow("blank") << QStringLiteral("   ");
}

void TestVersionsEditor::emptyNameRefused()
{
    QFETCH(QString, typed);
    FocusTakingPrompt prompt;
    ConfigurationManager editor(nullptr, &prompt);
    QVERIFY(editor.loadConfiguration(first));
    QSignalSpy changed(&editor, &ConfigurationManager::versionChanged);
    auto *field = child<QLineEdit>(&editor, "lineEditConfigurationName");
    prompt.field = field;

    child<QPushButton>(&editor, "pushButtonNewConfiguration")->click();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);

    // Only one warning, even though the prompt sent a second editingFinished.
    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).kind, QStringLiteral("warning"));
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Warning"));
    QCOMPARE(prompt.requests().at(0).text, QStringLiteral("Name of new configuration is empty."));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(editor.nameConfiguration(), QStringLiteral("First"));
    // The field is read-only again, and no version row was added.
    QVERIFY(field->isReadOnly());
    QCOMPARE(countOf(path, QStringLiteral("SELECT count(*) FROM version")), 2);
}

void TestVersionsEditor::deviceInsertFailureLeavesFileUnchanged()
{
    // Every new version also needs a device row. Refusing that insert must take the version row
    // back out as well.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER devices_refuse BEFORE INSERT ON devices "
                                    "BEGIN SELECT RAISE(ABORT, 'no new interrogator'); END")));
    const QString dump = sqlite(path, QStringLiteral(".dump"));
    // The trigger is part of the dump, so only changes to the data would make the dumps differ.
    QVERIFY(dump.contains(QLatin1String("devices_refuse")));

    FocusTakingPrompt prompt;
    ConfigurationManager editor(nullptr, &prompt);
    QVERIFY(editor.loadConfiguration(first));
    QSignalSpy changed(&editor, &ConfigurationManager::versionChanged);
    QSignalSpy logged(&editor, &ConfigurationManager::logMessage);
    auto *field = child<QLineEdit>(&editor, "lineEditConfigurationName");
    prompt.field = field;

    child<QPushButton>(&editor, "pushButtonNewConfiguration")->click();
    QTest::keyClicks(field, QStringLiteral("Third"));
    QTest::keyClick(field, Qt::Key_Return);

    QCOMPARE(prompt.requests().size(), 1);
    QCOMPARE(prompt.requests().at(0).title, QStringLiteral("Error"));
    QCOMPARE(prompt.requests().at(0).text, QStringLiteral("Cannot append a new record"));
    // The log line carries SQLite's RAISE text and ends with " [Configurations Manager].".
    QCOMPARE(logged.count(), 1);
    const QString message = logged.at(0).at(0).toString();
    QVERIFY2(message.contains(QLatin1String("no new interrogator"))
                     && message.endsWith(QLatin1String(" [Configurations Manager].")),
             qPrintable(message));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(editor.nameConfiguration(), QStringLiteral("First"));
    // The file is byte for byte as before, with no version row left.
    QCOMPARE(sqlite(path, QStringLiteral(".dump")), dump);
}

void TestVersionsEditor::deleteVersion_data()
{
    QTest::addColumn<bool>("loaded"); // the row to delete is the loaded version
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    // The loaded version is refused with a warning before any question is asked, so the answer
    // never matters.
    QTest::newRow("loaded version") << true << int(QMessageBox::Yes) << false;
    QTest::newRow("other version, No") << false << int(QMessageBox::No) << false;
    QTest::newRow("other version, Yes") << false << int(QMessageBox::Yes) << true;
}

void TestVersionsEditor::deleteVersion()
{
    QFETCH(bool, loaded);
    QFETCH(int, answer);
    QFETCH(bool, removed);
    ScriptedPrompt prompt;
    prompt.answer(answer);
    ConfigurationManager editor(nullptr, &prompt);
    QVERIFY(editor.loadConfiguration(loaded ? second : first));
    QSignalSpy changed(&editor, &ConfigurationManager::versionChanged);
    auto *view = child<QTableView>(&editor, "tableViewVersions");
    int row = 0;
    while (view->model()->index(row, 0).data().toInt() != second)
        ++row;
    // Any cell of the row: here the date.
    view->setCurrentIndex(view->model()->index(row, 2));
    const int params = countOf(path, QStringLiteral("SELECT count(*) FROM finder_params"));
    // 2 versions × (2 channels + 3 positions) gives 10 parameter rows.
    QCOMPARE(params, 2 * (2 + 3));

    child<QPushButton>(&editor, "pushButtonDeleteConfiguration")->click();

    QCOMPARE(prompt.requests().size(), 1);
    const ScriptedPrompt::Request request = prompt.requests().at(0);
    if (loaded) {
        QCOMPARE(request.kind, QStringLiteral("warning"));
        QCOMPARE(request.title, QStringLiteral("Warning"));
        QCOMPARE(request.text,
                 QStringLiteral("Current configuration cannot removed. "
                                "Exchange current configuration before."));
    } else {
        QCOMPARE(request.kind, QStringLiteral("question"));
        // The question names the version in quotes and the channels, switches and sensors that
        // would go with it.
        for (const char *taken : {"\"Second\"", "channels", "switches", "sensors"})
            QVERIFY2(request.text.contains(QLatin1String(taken)), qPrintable(request.text));
    }
    // Deleting never signals a version change, not even when it succeeds.
    QCOMPARE(changed.count(), 0);
    const QString ofSecond = QStringLiteral(" WHERE fk_version = %1").arg(second);
    QCOMPARE(countOf(path,
                     QStringLiteral("SELECT count(*) FROM version WHERE idversion = %1")
                             .arg(second)),
             removed ? 0 : 1);
    QCOMPARE(view->model()->rowCount(), removed ? 1 : 2);
    QCOMPARE(countOf(path, QStringLiteral("SELECT count(*) FROM devices") + ofSecond),
             removed ? 0 : 1);
    QCOMPARE(countOf(path, QStringLiteral("SELECT count(*) FROM switches") + ofSecond),
             removed ? 0 : 1);
    // Removing "Second" takes its 5 parameter rows and leaves 5.
    QCOMPARE(countOf(path, QStringLiteral("SELECT count(*) FROM finder_params")),
             removed ? params / 2 : params);
    // No parameter row is left without a channel or position pointing at it.
    QCOMPARE(countOf(path, unownedParams), 0);
}

void TestVersionsEditor::refusedEditIsReported()
{
    // The trigger refuses any update of a version row.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER version_keep BEFORE UPDATE ON version "
                                    "BEGIN SELECT RAISE(ABORT, 'names are fixed'); END")));
    ScriptedPrompt prompt;
    ConfigurationManager editor(nullptr, &prompt);
    QSignalSpy logged(&editor, &ConfigurationManager::logMessage);
    QAbstractItemModel *model = child<QTableView>(&editor, "tableViewVersions")->model();

    // Row 0, column 1 is the name "First".
    QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("Renamed")));
    QCOMPARE(logged.count(), 1);
    const QString message = logged.at(0).at(0).toString();
    QVERIFY2(message.contains(QLatin1String("names are fixed"))
                     && message.endsWith(QLatin1String(" [Configurations Manager].")),
             qPrintable(message));
    // The model shows the old name again after the refusal.
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("First"));
    // Both names are unchanged in the file, one per line.
    QCOMPARE(sqlite(path, QStringLiteral("SELECT name FROM version ORDER BY idversion")),
             QStringLiteral("First\nSecond"));
}

VARNEX_WIDGET_TEST_MAIN(TestVersionsEditor)
#include "tst_versionseditor.moc"
