#include "app/apppaths.h"
#include "app/appsettings.h"
#include "tests/app/settingsfilefailure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <thread>
#include <vector>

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
    return writeSettingsFile(settingsFilePath(), {}, [value](QSettings &settings, bool) {
        settings.setValue(QStringLiteral("core/configuration_number"), value);
    });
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
            const SettingsFileWrite result
                    = writeSettingsFile(settingsFilePath(), {}, [value](QSettings &settings, bool) {
                          settings.setValue(QStringLiteral("core/configuration_number"), value);
                      });
            QCOMPARE(result, SettingsFileWrite::Written);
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
        SettingsFileWrite result = SettingsFileWrite::Written;
        {
            SettingsFileFailure failing(failure);
            if (!failing.whyNot().isEmpty())
                QSKIP(qPrintable(failing.whyNot()));
            result = writeSettingsFile(
                    settingsFilePath(), secret, [&secret](QSettings &settings, bool withSecret) {
                        settings.setValue(QStringLiteral("core/configuration_number"), 8);
                        settings.setValue(QStringLiteral("core/autostart"), true);
                        if (withSecret && secret.written)
                            settings.setValue(secret.key, "typed-pw");
                    });
        }
        QVERIFY(result == SettingsFileWrite::NotWritten || result == SettingsFileWrite::NotPrivate);
        QVERIFY(settingsFileWriteMessage(result, settingsFilePath(), secret).contains(told));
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
        const SettingsFileWrite result = writeSettingsFile(
                settingsFilePath(), {QStringLiteral("external_database/passwd"), true},
                [](QSettings &settings, bool) {
                    settings.setValue(QStringLiteral("external_database/passwd"), "pw");
                });
        setSettingsFileSeam(nullptr);
        QCOMPARE(result, SettingsFileWrite::Written);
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
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
