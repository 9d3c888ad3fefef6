#pragma once

#include "app/apppaths.h"
#include "tests/config/configfixture.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// The demo acquisition that the window tests run: the demo configuration
// (version 1) in a fresh database, replayed by the emulator from spectrum
// files that the demo generator writes. Needs VARNEX_DEMO_SPECTRA_SCRIPT.
class DemoReplay
{
public:
    static constexpr int periodMs = 50; // between replayed spectra
    // The generator names its files 200 ms apart: sixty of them date twelve
    // seconds of acquisitions, more than the value chart's shortest window.
    // Dated as a recording made long ago, as any demo set becomes.
    static constexpr int fileCount = 60;
    static constexpr int distinctSpectra = 3;
    static constexpr const char *recordedAt = "2026-01-01T12:00:00";

    // Writes the spectrum files; the generator's error text on failure.
    QString generate()
    {
        if (!spectra.isValid())
            return QStringLiteral("no temporary folder");
        QProcess generator;
        generator.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(VARNEX_DEMO_SPECTRA_SCRIPT), QStringLiteral("--count"),
                         QString::number(fileCount), QStringLiteral("--distinct"),
                         QString::number(distinctSpectra), QStringLiteral("--start"),
                         QLatin1String(recordedAt), spectra.path()});
        if (!generator.waitForFinished(60000) || generator.exitCode() != 0)
            return QStringLiteral("demo generator failed: ")
                    + QString::fromLocal8Bit(generator.readAllStandardError());
        return QString();
    }

    // The settings file entries of the replayed demo: those the run command
    // writes, with a shorter replay delay.
    QVariantMap settings() const
    {
        return {{QStringLiteral("core/configuration_number"), 1},
                {QStringLiteral("interrogator_emulation/status"), true},
                {QStringLiteral("interrogator_emulation/default_path"), spectra.path()},
                {QStringLiteral("interrogator_emulation/delay"), periodMs},
                {QStringLiteral("modbusserver/valid_timeout"), 0}};
    }

    // A fresh settings file beside the program: the demo's entries, then
    // `extra` (keys such as "TrackSaver/directory").
    void writeSettingsFile(const QVariantMap &extra = {}) const
    {
        QFile::remove(settingsFilePath());
        QSettings file(settingsFilePath(), QSettings::IniFormat);
        QVariantMap entries = settings();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            entries.insert(it.key(), it.value());
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            file.setValue(it.key(), it.value());
    }

    // Creates the database file with the demo rows; the error text on failure.
    static QString createDatabase(ConfigFixture &db)
    {
        QString error;
        if (!ConfigFixture::runSqlFile(db.connection(), ConfigFixture::demoSqlFilePath(), &error))
            return QStringLiteral("demo rows failed: ") + error;
        return QString();
    }

private:
    QTemporaryDir spectra;
};
