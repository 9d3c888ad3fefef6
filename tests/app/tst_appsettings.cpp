#include "app/apppaths.h"
#include "app/appsettings.h"
#include "tests/app/settingsfilefailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <thread>
#include <vector>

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
        const QString left = settingsFilePath() + QStringLiteral(".saving-1-aB3dE9");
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
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
