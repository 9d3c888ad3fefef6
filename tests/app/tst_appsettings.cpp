#include "app/apppaths.h"
#include "app/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <thread>
#include <vector>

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
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
