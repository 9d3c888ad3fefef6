#include "app/apppaths.h"
#include "app/appsettings.h"
#include "app/inidroppedlines.h"
#include "tests/app/settingsfilefailure.h"
#include "tests/app/settingslockholder.h"
#include "tests/filesizelimit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#include <cstring>

#include <sys/file.h>

namespace {

// Writes the file as an editor or another program would, past Qt's cache.
void writeByHand(const QByteArray &bytes)
{
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// What a save leaves beside the file: its scratch copies and lock files.
QStringList leftBeside()
{
    const QFileInfo info(settingsFilePath());
    const QStringList names = info.absoluteDir().entryList(QDir::Files | QDir::Hidden);
    return names.filter(QRegularExpression(
            QStringLiteral("^%1\\.").arg(QRegularExpression::escape(info.fileName()))));
}

int storedNumber()
{
    return QSettings(settingsFilePath(), QSettings::IniFormat)
            .value(QStringLiteral("core/configuration_number"))
            .toInt();
}

SettingsFileWrite saveNumber(int value)
{
    return writeSettingsFile(settingsFilePath(), {},
                             [value](QSettings &settings, bool) {
                                 settings.setValue(QStringLiteral("core/configuration_number"),
                                                   value);
                             })
            .result;
}

QByteArray fileBytes()
{
    QFile file(settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether QSettings reads every line of `bytes`: read from a copy, since
// the program's shared view of the settings file keeps what it parsed.
bool readsWhole(const QByteArray &bytes)
{
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.allKeys();
    return settings.status() == QSettings::NoError;
}

// Ages a file as if it had been made `seconds` ago.
void age(const QString &path, int seconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                             QFileDevice::FileModificationTime));
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Before the store's first use, so it starts from an empty file.
        QFile::remove(settingsFilePath());
    }

    void settingsFileLiesBesideTheExecutable()
    {
        QCOMPARE(QDir::fromNativeSeparators(settingsFilePath()),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/varnex.ini"));
    }

    void absentKeyGivesDefaultAndWritesNothing()
    {
        AppSettings &settings = AppSettings::instance();
        QCOMPARE(settings.value(QStringLiteral("TrackSaver"), QStringLiteral("path"),
                                QStringLiteral("C:/data"))
                         .toString(),
                 QStringLiteral("C:/data"));
        QCOMPARE(settings.value(QStringLiteral("Nowhere"), QStringLiteral("x")), QVariant());
        QFile file(settingsFilePath());
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains("path"));
    }

    // Several threads writing keys of one group at once: every key lands in
    // the INI file under the group's section, with the value written.
    void concurrentWritersLandInOneFile()
    {
        constexpr int threadCount = 8;
        constexpr int keysPerThread = 25;
        std::vector<std::thread> writers;
        for (int t = 0; t < threadCount; ++t) {
            writers.emplace_back([t] {
                for (int k = 0; k < keysPerThread; ++k) {
                    AppSettings::instance().setValue(QStringLiteral("TraceSaver"),
                                                     QStringLiteral("key_%1_%2").arg(t).arg(k),
                                                     t * 1000 + k);
                }
            });
        }
        for (std::thread &writer : writers)
            writer.join();

        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.count(QStringLiteral("[TraceSaver]")), 1);
        for (int t = 0; t < threadCount; ++t) {
            for (int k = 0; k < keysPerThread; ++k) {
                const QString line = QStringLiteral("key_%1_%2=%3").arg(t).arg(k).arg(t * 1000 + k);
                QVERIFY2(lines.contains(line), qPrintable(line));
            }
        }
        QCOMPARE(AppSettings::instance()
                         .value(QStringLiteral("TraceSaver"), QStringLiteral("key_7_24"))
                         .toInt(),
                 7024);
    }

    // Several values of a group land in one save; a value kept for what the
    // file held when it was read lands only while the file still holds that,
    // never over another writer's value stored since.
    void valuesLandTogetherAndKeepAnotherWritersValue_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QVariant>("held"); // invalid: the key was absent
        QTest::addColumn<QString>("stored");

        QTest::newRow("file still holds what was read")
                << QByteArray("[Group]\nkept=1\n") << QVariant(QStringLiteral("1")) << "2";
        QTest::newRow("another writer stored a value since")
                << QByteArray("[Group]\nkept=9\n") << QVariant(QStringLiteral("1")) << "9";
        QTest::newRow("still absent") << QByteArray("[Group]\n") << QVariant() << "2";
        QTest::newRow("another writer added it since")
                << QByteArray("[Group]\nkept=9\n") << QVariant() << "9";
    }

    void valuesLandTogetherAndKeepAnotherWritersValue()
    {
        QFETCH(QByteArray, file);
        QFETCH(QVariant, held);
        QFETCH(QString, stored);

        writeByHand(file);
        AppSettingsValue kept(QStringLiteral("kept"), 2);
        kept.onlyOverHeld = true;
        kept.held = held;
        const SettingsFileSave save = AppSettings::instance().setValues(
                QStringLiteral("Group"), {{QStringLiteral("changed"), 5}, kept});
        QCOMPARE(save.result, SettingsFileWrite::Written);

        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("Group/changed")).toString(), QStringLiteral("5"));
        QCOMPARE(settings.value(QStringLiteral("Group/kept")).toString(), stored);
    }

    // Saves in quick succession, of the same size and so told apart by their
    // modification time alone, are each seen at once, also by a reader that
    // holds the file open all along; a scratch copy a killed save left behind
    // is cleared, and a save leaves none.
    void savesAreSeenAtOnceAndLeaveNothingBeside()
    {
        writeByHand("[core]\nconfiguration_number=1\n");
        const QString left = settingsFilePath() + QStringLiteral(".saving-aBcDeFgHiJkL");
        for (const QString &name : {left, left + QStringLiteral(".lock")}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (int value = 2; value <= 9; ++value) {
            const SettingsFileSave save
                    = writeSettingsFile(settingsFilePath(), {}, [value](QSettings &settings, bool) {
                          settings.setValue(QStringLiteral("core/configuration_number"), value);
                      });
            QCOMPARE(save.result, SettingsFileWrite::Written);
            QCOMPARE(QSettings(settingsFilePath(), QSettings::IniFormat)
                             .value(QStringLiteral("core/configuration_number"))
                             .toInt(),
                     value);
            QCOMPARE(AppSettings::instance()
                             .value(QStringLiteral("core"), QStringLiteral("configuration_number"))
                             .toInt(),
                     value);
            QCOMPARE(leftBeside(), QStringList());
        }
    }

    // A write that fails leaves nothing pending in the view of the file that
    // the program shares: a hand edit made afterwards survives the next
    // write of another component.
    void failedWriteLeavesNothingPending_data() { SettingsFileFailure::addRows("passwordWritten"); }

    void failedWriteLeavesNothingPending()
    {
        QFETCH(QString, failure);
        QFETCH(bool, fileExists);
        QFETCH(bool, passwordStored);
        QFETCH(bool, passwordWritten);
        QFETCH(QString, told);

        QFile::remove(settingsFilePath());
        const QByteArray storedPassword
                = passwordStored ? "[external_database]\npasswd=stored-pw\n" : "";
        if (fileExists)
            writeByHand("[core]\nconfiguration_number=3\n" + storedPassword);
        const SettingsSecret secret{QStringLiteral("external_database/passwd"), passwordWritten};
        SettingsFileSave save;
        {
            SettingsFileFailure failing(failure);
            if (!failing.whyNot().isEmpty())
                QSKIP(qPrintable(failing.whyNot()));
            save = writeSettingsFile(
                    settingsFilePath(), secret, [&secret](QSettings &settings, bool withSecret) {
                        settings.setValue(QStringLiteral("core/configuration_number"), 8);
                        settings.setValue(QStringLiteral("core/autostart"), true);
                        if (withSecret && secret.written)
                            settings.setValue(secret.key, "typed-pw");
                    });
        }
        QVERIFY(!save.landed());
        const QString message = settingsFileWriteMessage(save, settingsFilePath(), secret);
        QVERIFY2(message.contains(told), qPrintable(message));
        QCOMPARE(leftBeside(), QStringList());

        const QByteArray edited = "[core]\nconfiguration_number=1234\n" + storedPassword;
        writeByHand(edited);
        AppSettings::instance().setValue(QStringLiteral("Other"), QStringLiteral("key"), 5);

        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        QStringList keys = settings.allKeys();
        keys.sort();
        QStringList expected = {"Other/key", "core/configuration_number"};
        if (passwordStored)
            expected << "external_database/passwd";
        QCOMPARE(keys, expected);
        QCOMPARE(settings.value("core/configuration_number").toInt(), 1234);
        QCOMPARE(settings.value("Other/key").toInt(), 5);
        if (passwordStored)
            QCOMPARE(settings.value("external_database/passwd").toString(), QString("stored-pw"));
    }

    // A write that failed, through a plain QSettings as the views make or
    // through the modules' store, never lands over a later save: the save's
    // value stays, also once any QSettings on the file has synced. The
    // store's failed write leaves nothing pending at all, so a hand edit
    // made after it survives the next sync.
    void failedWriteNeverLandsLater_data()
    {
        QTest::addColumn<bool>("throughStore");
        QTest::addColumn<bool>("thenSaved");
        QTest::addColumn<int>("stored");

        QTest::newRow("plain QSettings, then a save") << false << true << 3;
        QTest::newRow("modules' store, then a save") << true << true << 3;
        QTest::newRow("modules' store, then a hand edit") << true << false << 7;
    }

    void failedWriteNeverLandsLater()
    {
        QFETCH(bool, throughStore);
        QFETCH(bool, thenSaved);
        QFETCH(int, stored);

        writeByHand("[core]\nconfiguration_number=1\n");
        QCOMPARE(storedNumber(), 1);
        {
            SettingsFileFailure failing(QStringLiteral("read-only file"));
            if (!failing.whyNot().isEmpty())
                QSKIP(qPrintable(failing.whyNot()));
            if (throughStore) {
                AppSettings::instance().setValue(QStringLiteral("core"),
                                                 QStringLiteral("configuration_number"), 2);
            } else {
                QSettings plain(settingsFilePath(), QSettings::IniFormat);
                plain.setValue(QStringLiteral("core/configuration_number"), 2);
                plain.sync();
                QCOMPARE(plain.status(), QSettings::AccessError);
            }
        }
        if (thenSaved)
            QCOMPARE(saveNumber(3), SettingsFileWrite::Written);
        else
            writeByHand("[core]\nconfiguration_number=7\n");

        QCOMPARE(storedNumber(), stored);
        QCOMPARE(AppSettings::instance()
                         .value(QStringLiteral("core"), QStringLiteral("configuration_number"))
                         .toInt(),
                 stored);
        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("configuration_number=" + QByteArray::number(stored)));
    }

    // A lock file left empty is a writer killed between making it and
    // writing its name in it: a save takes it over and lands. A live
    // writer's lock, named or (for the moment between the two steps) not yet,
    // holds a save off, which fails, then lands once the lock is let go.
    void lockOfAKilledWriterIsTakenOver_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("lands");

        QTest::newRow("writer killed before naming itself") << "killed" << true;
        QTest::newRow("live writer") << "named" << false;
        QTest::newRow("live writer not named yet") << "unnamed" << false;
    }

    void lockOfAKilledWriterIsTakenOver()
    {
        QFETCH(QString, holder);
        QFETCH(bool, lands);

        writeByHand("[core]\nconfiguration_number=1\n");
        const QString lockPath = settingsFilePath() + QStringLiteral(".lock");
        QLockFile live(lockPath);
        QFile unnamed(lockPath);
        const auto letGo = qScopeGuard([&live, &unnamed] {
            live.unlock();
            unnamed.close();
            unnamed.remove();
        });
        if (holder == QLatin1String("named")) {
            QVERIFY(live.tryLock(0));
        } else {
            QVERIFY(unnamed.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            if (holder == QLatin1String("unnamed"))
                QCOMPARE(::flock(unnamed.handle(), LOCK_EX | LOCK_NB), 0);
            else
                unnamed.close();
        }
        // Past any moment a writer needs to name itself, within the half
        // minute after which Qt itself would call the lock stale.
        age(lockPath, 10);

        QCOMPARE(saveNumber(2), lands ? SettingsFileWrite::Written : SettingsFileWrite::NotWritten);
        QCOMPARE(storedNumber(), lands ? 2 : 1);
        QCOMPARE(QFile::exists(lockPath), !lands);

        live.unlock();
        if (unnamed.isOpen()) {
            unnamed.close();
            QVERIFY(unnamed.remove());
        }
        QCOMPARE(saveNumber(3), SettingsFileWrite::Written);
        QCOMPARE(storedNumber(), 3);
        QCOMPARE(leftBeside(), QStringList());
    }

    // A line QSettings reads nothing from (a note, a comment, a line without
    // "=", a byte-order mark an editor put first, a section no key follows)
    // stops no save: the module's value lands, the file's other keys stay,
    // the file then reads whole, and one warning names each line left out,
    // up to a limit. An unclosed section line that keys follow is read as
    // that section and kept.
    void unreadableLinesStopNoSave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("named"); // in the warning; empty: no warning

        QTest::newRow("# note") << QByteArray("[core]\nconfiguration_number=1\n# note\n")
                                << "1 line that QSettings reads nothing from: line 3 \"# note\"";
        QTest::newRow("; comment, CRLF")
                << QByteArray("[core]\r\nconfiguration_number=1\r\n; comment\r\n")
                << "line 3 \"; comment\"";
        QTest::newRow("comment after a value")
                << QByteArray("[core]\nconfiguration_number=1\nkeep=x ;why\n") << "line 3 \";why\"";
        QTest::newRow("line without =")
                << QByteArray("[core]\nnovalue\nconfiguration_number=1\n") << "line 2 \"novalue\"";
        QTest::newRow("byte-order mark")
                << QByteArray("\xef\xbb\xbf[core]\nconfiguration_number=1\n")
                << "line 1 a UTF-8 byte-order mark";
        QTest::newRow("unclosed section at the end")
                << QByteArray("[core]\nconfiguration_number=1\n[section") << "line 3 \"[section\"";
        QTest::newRow("unclosed section with keys")
                << QByteArray("[core]\nconfiguration_number=1\n[section\nx=2\n") << QString();
        QByteArray notes = "[core]\nconfiguration_number=1\n";
        for (int i = 1; i <= 12; ++i)
            notes += "# note " + QByteArray::number(i) + '\n';
        QTest::newRow("more notes than a warning names")
                << notes
                << "12 lines that QSettings reads nothing from: line 3 \"# note 1\", "
                   "line 4 \"# note 2\", line 5 \"# note 3\", line 6 \"# note 4\", "
                   "line 7 \"# note 5\", line 8 \"# note 6\", line 9 \"# note 7\", "
                   "line 10 \"# note 8\", line 11 \"# note 9\", line 12 \"# note 10\" and 2 more";
    }

    void unreadableLinesStopNoSave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, named);

        writeByHand(file);
        if (!named.isEmpty())
            QTest::ignoreMessage(
                    QtWarningMsg,
                    QRegularExpression(QStringLiteral("^The settings file .* was saved "
                                                      "without .*")
                                       + QRegularExpression::escape(named) + '$'));
        AppSettings::instance().setValue(QStringLiteral("tracksaver"), QStringLiteral("directory"),
                                         QStringLiteral("/data/tracks"));

        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        QCOMPARE(settings.value(QStringLiteral("tracksaver/directory")).toString(),
                 QStringLiteral("/data/tracks"));
        QCOMPARE(settings.value(QStringLiteral("core/configuration_number")).toInt(), 1);
        QVERIFY2(readsWhole(fileBytes()), fileBytes().constData());
    }

    // A save whose write fails is no success because a line of the old
    // file is one QSettings cannot read: here an unclosed section, which
    // QSettings reports first and so hides the failed write from its status.
    void failedWriteUnderAnUnreadableLineIsNoSuccess()
    {
        writeByHand("[core\nconfiguration_number=1\n");
        const QByteArray before = fileBytes();
        // The folder turns read-only once the save has made its scratch copy,
        // so only QSettings' own write of the copy fails.
        std::unique_ptr<SettingsFileFailure> failing;
        setSettingsFileSeam([&failing](const QString &, bool written) {
            if (!written)
                failing = std::make_unique<SettingsFileFailure>(QStringLiteral("read-only folder"));
        });
        const SettingsSecret secret{QStringLiteral("external_database/passwd"), true};
        const SettingsFileSave save
                = writeSettingsFile(settingsFilePath(), secret, [](QSettings &settings, bool) {
                      settings.setValue(QStringLiteral("core/configuration_number"), 2);
                  });
        setSettingsFileSeam(nullptr);
        QVERIFY(failing);
        const QString whyNot = failing->whyNot();
        failing.reset();
        // What the save could not remove from the read-only folder.
        const QString folder = QFileInfo(settingsFilePath()).absolutePath() + QLatin1Char('/');
        for (const QString &name : leftBeside())
            QVERIFY(QFile::remove(folder + name));
        if (!whyNot.isEmpty())
            QSKIP(qPrintable(whyNot));

        QCOMPARE(save.result, SettingsFileWrite::NotWritten);
        QCOMPARE(save.fault, SettingsFileFault::ContentNotMade);
        QCOMPARE(fileBytes(), before);
    }

    // A save's wait for the lock keeps its bound whatever a failed plain
    // QSettings write left pending for the file: behind another live
    // process's lock the save gives up and says so, naming the lock; a lock
    // file that a writer killed a moment ago left empty is taken over. The
    // pending value never lands over a save.
    void lockWaitKeepsItsBoundWithAValuePending_data()
    {
        QTest::addColumn<bool>("liveHolder");

        QTest::newRow("another live process holds the lock") << true;
        QTest::newRow("a writer killed a second ago left it empty") << false;
    }

    void lockWaitKeepsItsBoundWithAValuePending()
    {
        QFETCH(bool, liveHolder);

        writeByHand("[core]\nconfiguration_number=1\n");
        {
            SettingsFileFailure failing(QStringLiteral("read-only file"));
            if (!failing.whyNot().isEmpty())
                QSKIP(qPrintable(failing.whyNot()));
            QSettings plain(settingsFilePath(), QSettings::IniFormat);
            plain.setValue(QStringLiteral("core/configuration_number"), 2);
            plain.sync();
            QCOMPARE(plain.status(), QSettings::AccessError);
        }

        const QString lockPath = settingsFilePath() + QStringLiteral(".lock");
        std::unique_ptr<SettingsLockHolder> holder;
        const auto letGo = qScopeGuard([&holder, &lockPath] {
            holder.reset();
            QFile::remove(lockPath);
        });
        // One a run killed here left behind.
        QFile::remove(lockPath);
        if (liveHolder) {
            holder = std::make_unique<SettingsLockHolder>();
            if (!holder->whyNot().isEmpty())
                QSKIP(qPrintable(holder->whyNot()));
        } else {
            QFile empty(lockPath);
            QVERIFY(empty.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            empty.close();
            age(lockPath, 1);
        }

        const SettingsFileSave save
                = writeSettingsFile(settingsFilePath(), {}, [](QSettings &settings, bool) {
                      settings.setValue(QStringLiteral("core/configuration_number"), 3);
                  });
        if (liveHolder) {
            QCOMPARE(save.result, SettingsFileWrite::NotWritten);
            QCOMPARE(save.fault, SettingsFileFault::LockHeld);
            const QString message = settingsFileWriteMessage(save, settingsFilePath(), {});
            QVERIFY2(message.contains(QStringLiteral("another writer holds its lock file"))
                             && message.contains(QString::number(holder->processId())),
                     qPrintable(message));
            // Read past Qt: a QSettings opened now would sync the pending
            // value and so wait for the lock.
            QVERIFY(fileBytes().contains("configuration_number=1\n"));
            holder->release();
            QCOMPARE(saveNumber(3), SettingsFileWrite::Written);
        } else {
            QCOMPARE(save.result, SettingsFileWrite::Written);
        }
        QCOMPARE(storedNumber(), 3);
        QCOMPARE(leftBeside(), QStringList());
    }

    // A killed save's scratch copy, that copy's lock file and the temporary
    // file it is written through are cleared by the next save; an operator's
    // files whose names merely start alike stay.
    void onlyLeftoversOfASaveAreCleared()
    {
        writeByHand("[core]\nconfiguration_number=1\n");
        const QString folder = QFileInfo(settingsFilePath()).absolutePath() + QLatin1Char('/');
        const QString prefix
                = QFileInfo(settingsFilePath()).fileName() + QStringLiteral(".saving-");
        QStringList scratch;
        setSettingsFileSeam([&scratch, &prefix](const QString &file, bool written) {
            if (!written) {
                const QStringList names
                        = QFileInfo(file).absoluteDir().entryList(QDir::Files | QDir::Hidden);
                for (const QString &name : names) {
                    if (name.startsWith(prefix))
                        scratch << name;
                }
            }
        });
        const SettingsFileSave save = writeSettingsFile(
                settingsFilePath(), {QStringLiteral("external_database/passwd"), true},
                [](QSettings &settings, bool) {
                    settings.setValue(QStringLiteral("external_database/passwd"), "pw");
                });
        setSettingsFileSeam(nullptr);
        QCOMPARE(save.result, SettingsFileWrite::Written);
        QCOMPARE(scratch.size(), 1);

        const QString killed = scratch.first();
        QStringList operators
                = {prefix + "notes.txt",    prefix + "abcdefghijk",  prefix + "abcdefghijklm",
                   prefix + "abcdef123456", prefix + "abcdef-ghijk", killed + ".txt",
                   killed + ".lock.old"};
        for (const QString &name :
             operators + QStringList{killed, killed + ".lock", killed + ".qWeRtY"}) {
            QFile file(folder + name);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
        }
        QCOMPARE(saveNumber(2), SettingsFileWrite::Written);
        QStringList left = leftBeside();
        left.sort();
        operators.sort();
        QCOMPARE(left, operators);
        for (const QString &name : operators)
            QVERIFY(QFile::remove(folder + name));
    }

    // A save on a disk that fills up stores the new content whole or not at
    // all: wherever the disk cuts it (the lock file, the scratch copy, or
    // QSettings' write of the new content, which Qt itself reports as
    // written), the file keeps its bytes, the operator is told the step and
    // the system's reason, and nothing is left beside the file; with room
    // enough the save lands whole.
    void fullDiskKeepsTheFileOrSavesItWhole_data()
    {
        QTest::addColumn<QByteArray>("limitAt"); // where the room ends
        QTest::addColumn<int>("fault"); // a SettingsFileFault
        // Lines the file starts with that Qt's INI writer stores otherwise
        // than QSettings read them, or (a key "/Port" beside "Port") not at
        // all.
        QTest::addColumn<QByteArray>("odd");

        const auto none = int(SettingsFileFault::None);
        const auto cut = int(SettingsFileFault::ContentCutShort);
        const QByteArray odd = "=5\nb\\\\c=abc\n\\Port=1\nPort=503\n";
        QTest::newRow("no room for the lock file")
                << QByteArray("nothing") << int(SettingsFileFault::LockNotMade) << QByteArray();
        QTest::newRow("no room for the scratch copy")
                << QByteArray("half the old file") << int(SettingsFileFault::ScratchNotMade)
                << QByteArray();
        QTest::newRow("new content cut after a whole line")
                << QByteArray("after a line") << cut << QByteArray();
        QTest::newRow("new content cut within the new value")
                << QByteArray("in the value") << cut << QByteArray();
        QTest::newRow("new content cut before its last line break")
                << QByteArray("before the last break") << cut << QByteArray();
        QTest::newRow("room for all of it") << QByteArray("all") << none << QByteArray();
        QTest::newRow("new content cut after a whole line, beside lines Qt rewrites")
                << QByteArray("after a line") << cut << odd;
        QTest::newRow("new content cut before its last line break, beside lines Qt rewrites")
                << QByteArray("before the last break") << cut << odd;
        QTest::newRow("room for all of it, beside lines Qt rewrites")
                << QByteArray("all") << none << odd;
    }

    void fullDiskKeepsTheFileOrSavesItWhole()
    {
        QFETCH(QByteArray, limitAt);
        QFETCH(int, fault);
        QFETCH(QByteArray, odd);

        // Sixty keys, about 3 KB, and a save that adds a long value.
        QByteArray old = odd + "[core]\nconfiguration_number=1\n[station]\n";
        for (int i = 0; i < 60; ++i)
            old += "sensor_" + QByteArray::number(i) + "=FBG " + QByteArray::number(1530 + i)
                    + " nm on channel " + QByteArray::number(i % 4) + '\n';
        const QString note = QString(2000, QLatin1Char('n'));
        const auto save = [&note](const QString &path) {
            return writeSettingsFile(path, {}, [&note](QSettings &settings, bool) {
                settings.setValue(QStringLiteral("zz/note"), note);
            });
        };
        // What the save writes with room enough, on a copy beside the file.
        const QString copyPath = settingsFilePath() + QStringLiteral("-copy");
        {
            QFile copy(copyPath);
            QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(copy.write(old), qint64(old.size()));
        }
        if (!odd.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(" is left out$"));
        QCOMPARE(save(copyPath).result, SettingsFileWrite::Written);
        QFile copy(copyPath);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray whole = copy.readAll();
        copy.close();
        QVERIFY(copy.remove());
        QVERIFY(whole.endsWith("\n") && whole.contains(note.toLatin1()));

        const QMap<QByteArray, qint64> limits{
                {"nothing", 0},
                {"half the old file", old.size() / 2},
                {"after a line", whole.indexOf('\n', old.size()) + 1},
                {"in the value", whole.indexOf(note.toLatin1()) + 100},
                {"before the last break", whole.size() - 1},
                {"all", whole.size() + 4096},
        };
        QVERIFY(limits.value("after a line") < whole.indexOf(note.toLatin1()));
        writeByHand(old);
        SettingsFileSave saved;
        {
            if (fault != int(SettingsFileFault::None))
                QTest::ignoreMessage(QtCriticalMsg,
                                     QRegularExpression(QStringLiteral("cannot be written: ")));
            else if (!odd.isEmpty())
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(" is left out$"));
            const FileSizeLimit room(limits.value(limitAt));
            QVERIFY(room.isSet());
            saved = save(settingsFilePath());
        }
        QCOMPARE(int(saved.fault), fault);
        QCOMPARE(leftBeside(), QStringList());
        if (fault == int(SettingsFileFault::None)) {
            QCOMPARE(saved.result, SettingsFileWrite::Written);
            QCOMPARE(fileBytes(), whole);
            return;
        }
        QCOMPARE(saved.result, SettingsFileWrite::NotWritten);
        QCOMPARE(fileBytes(), old);
        const QString message = settingsFileWriteMessage(saved, settingsFilePath(), {});
        QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(message));
        // The file still reads as it did, in this process too.
        QCOMPARE(SettingsFile().value(QStringLiteral("station/sensor_59")).toString(),
                 QStringLiteral("FBG 1589 nm on channel 3"));
        QVERIFY(!SettingsFile().contains(QStringLiteral("zz/note")));
    }

    // Text an editor wrote in another encoding than UTF-8 is read by
    // QSettings byte by byte in a section's or key's name, which a save then
    // stores as %XX escapes, and as replacement characters in a value, which
    // a save stores: the warning names such a line with what the file now
    // holds, as it names the lines a save leaves out, and names a line it
    // leaves out only once.
    void textNotInUtf8IsNamed_data()
    {
        QTest::addColumn<QByteArray>("line3");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QByteArray>("holds"); // what the saved file holds

        // "Станция" in Windows-1251.
        const QByteArray station("\xd1\xf2\xe0\xed\xf6\xe8\xff");
        const QString escaped = "\\\\xd1\\\\xf2\\\\xe0\\\\xed\\\\xf6\\\\xe8\\\\xff";
        const QByteArray percent = "%D1%F2%E0%ED%F6%E8%FF";
        QTest::newRow("a value") << "name=" + station
                                 << "with 1 line whose value was not UTF-8; QSettings read it "
                                    "with replacement characters, which the file now holds: "
                                    "line 3 \"name="
                        + escaped + "\"$"
                                 << "name=" + QString(7, QChar::ReplacementCharacter).toUtf8()
                        + "\n";
        QTest::newRow("a key") << station + "=1"
                               << "with 1 line whose section or key name was not UTF-8; "
                                  "QSettings read each such byte as a character of its own, "
                                  "which the file now holds as a %XX escape: line 3 \""
                        + escaped + "=1\"$"
                               << percent + "=1\n";
        QTest::newRow("a section") << "[" + station + "]\nk=1"
                                   << "with 1 line whose section or key name was not UTF-8; .*: "
                                      "line 3 \"\\["
                        + escaped + "\\]\"$"
                                   << "[" + percent + "]\nk=1\n";
        QTest::newRow("a note") << "# " + station
                                << "without 1 line that QSettings reads nothing from: line 3 "
                                   "\"# "
                        + escaped + "\"$"
                                << QByteArray("configuration_number=2\n");
        QTest::newRow("UTF-8") << QByteArray("name=Станция") << QString()
                               << QByteArray("name=Станция\n");
    }

    void textNotInUtf8IsNamed()
    {
        QFETCH(QByteArray, line3);
        QFETCH(QString, named);
        QFETCH(QByteArray, holds);

        writeByHand("[core]\nconfiguration_number=1\n" + line3 + "\n");
        if (!named.isEmpty())
            QTest::ignoreMessage(
                    QtWarningMsg,
                    QRegularExpression(QStringLiteral("^The settings file .* was saved ") + named));
        const QByteArray bytes = fileBytes();
        QCOMPARE(iniDroppedLines(bytes).size() + iniNonUtf8Lines(bytes, IniTextPart::Name).size()
                         + iniNonUtf8Lines(bytes, IniTextPart::Value).size(),
                 named.isEmpty() ? 0 : 1);
        QCOMPARE(saveNumber(2), SettingsFileWrite::Written);
        QCOMPARE(storedNumber(), 2);
        QVERIFY2(fileBytes().contains(holds), fileBytes().constData());
    }

    // A line of the file that Qt's INI writer does not write back as it
    // reads it stops no save of another key: the save lands, the file's
    // other keys stay, and the line is kept (as QSettings reads it) or named
    // in the save's warning. The lines that QSettings reads nothing from are
    // named as always.
    void linesQtRewritesStopNoSave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("keys"); // the saved file's, sorted
        QTest::addColumn<QByteArray>("kept"); // what the saved file holds
        QTest::addColumn<QStringList>("warnings"); // patterns, in order

        const QByteArray head = "[General]\nPort=503\n";
        QTest::newRow("key name deleted")
                << head + "[station]\n=5\nother=1\n"
                << QStringList{"Port", "other/x", "station/", "station/other"}
                << QByteArray("[station]\n=5\nother=1\n") << QStringList();
        QTest::newRow("character outside the Basic Multilingual Plane")
                << head + "[station]\nname=Pump 😀 4\nother=1\n"
                << QStringList{"Port", "other/x", "station/name", "station/other"}
                << QByteArray("[station]\nname=Pump  4\nother=1\n")
                << QStringList{QRegularExpression::escape(
                           "was saved with 1 value that Qt's INI writer does not store as the "
                           "file held it: \"station/name\" \"Pump 😀 4\" now reads "
                           "\"Pump  4\"")};
        QTest::newRow("key written b\\\\c")
                << head + "[station]\nb\\\\c=abc\nother=1\n"
                << QStringList{"Port", "other/x", "station/b//c", "station/other"}
                << QByteArray("[station]\nb\\\\c=abc\nother=1\n") << QStringList();
        QTest::newRow("section [a/]")
                << head + "[station]\n[a/]\nother=1\n"
                << QStringList{"Port", "a//other", "other/x"} << QByteArray("[a]\n\\other=1\n")
                << QStringList{QRegularExpression::escape(
                           "without 1 line that QSettings reads nothing from: line 3 "
                           "\"[station]\"")};
        QTest::newRow("key written \\Port beside Port")
                << head + "\\Port=1\n[station]\nother=1\n"
                << QStringList{"Port", "other/x", "station/other"}
                << QByteArray("[General]\nPort=503\n\n")
                << QStringList{QRegularExpression::escape(
                           "was saved with 1 value that Qt's INI writer does not store as the "
                           "file held it: \"/Port\" is left out")};
    }

    void linesQtRewritesStopNoSave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, keys);
        QFETCH(QByteArray, kept);
        QFETCH(QStringList, warnings);

        writeByHand(file);
        for (const QString &warning : warnings)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning + '$'));
        const SettingsFileSave save
                = writeSettingsFile(settingsFilePath(), {}, [](QSettings &settings, bool) {
                      settings.setValue(QStringLiteral("other/x"), 1);
                  });
        QCOMPARE(save.result, SettingsFileWrite::Written);

        const QByteArray bytes = fileBytes();
        QVERIFY2(bytes.contains(kept), bytes.constData());
        QTemporaryFile copy;
        QVERIFY(copy.open());
        QCOMPARE(copy.write(bytes), qint64(bytes.size()));
        QVERIFY(copy.flush());
        QSettings saved(copy.fileName(), QSettings::IniFormat);
        saved.setIniCodec("UTF-8");
        QStringList savedKeys = saved.allKeys();
        savedKeys.sort();
        QCOMPARE(savedKeys, keys);
        QCOMPARE(saved.value(QStringLiteral("Port")).toInt(), 503);
        QCOMPARE(saved.value(QStringLiteral("other/x")).toInt(), 1);
    }

    // A value the save itself stores that the file would not read back as
    // given (Qt's INI writer leaves out an emoji) stops the save with a
    // message that says so, and the file keeps its bytes. The same value,
    // held by the file and stored unchanged, is the file's line that Qt's
    // writer changes: the save lands and the warning names it.
    void valueNotStorableIsRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("refused");

        QTest::newRow("typed into a folder name")
                << QByteArray("[General]\nPort=503\n[TraceSaver]\ndirectory=/data\n") << true;
        QTest::newRow("held by the file and stored unchanged")
                << QByteArray("[General]\nPort=503\n[TraceSaver]\ndirectory=/data/Pump 😀 4\n")
                << false;
    }

    void valueNotStorableIsRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, refused);

        const QString folder = QStringLiteral("/data/Pump 😀 4");
        writeByHand(file);
        if (refused)
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(QStringLiteral("cannot be written: the value "
                                                                   "of TraceSaver/directory ")));
        else
            QTest::ignoreMessage(
                    QtWarningMsg,
                    QRegularExpression(QRegularExpression::escape(
                            "1 value that Qt's INI writer does not store as the file held it: "
                            "\"TraceSaver/directory\" \"/data/Pump 😀 4\" now reads "
                            "\"/data/Pump  4\"")));
        const SettingsFileSave save = AppSettings::instance().setValues(
                QStringLiteral("TraceSaver"),
                {{QStringLiteral("directory"), folder}, {QStringLiteral("skip"), 3}});
        QCOMPARE(leftBeside(), QStringList());
        if (!refused) {
            QCOMPARE(save.result, SettingsFileWrite::Written);
            const QSettings saved(settingsFilePath(), QSettings::IniFormat);
            QCOMPARE(saved.value(QStringLiteral("Port")).toInt(), 503);
            QCOMPARE(saved.value(QStringLiteral("TraceSaver/skip")).toInt(), 3);
            return;
        }
        QCOMPARE(save.result, SettingsFileWrite::NotWritten);
        QCOMPARE(save.fault, SettingsFileFault::ValueNotStorable);
        QCOMPARE(settingsFileWriteMessage(save, settingsFilePath(), {}),
                 QStringLiteral("The settings were NOT saved: the settings file %1 cannot be "
                                "written: the value of TraceSaver/directory cannot be stored as "
                                "written (\"/data/Pump 😀 4\" would read back as "
                                "\"/data/Pump  4\").")
                         .arg(settingsFilePath()));
        QCOMPARE(fileBytes(), file);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
