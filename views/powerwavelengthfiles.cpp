// The file slots of the curve view: the CSV export and the binary ".dat"
// forms of the checked channels.
#include "views/powerwavelength.h"

#include "app/apppaths.h"
#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "ui_powerwavelength.h"
#include "views/graphsensorstree.h"

#include <QMenu>

namespace {

// Settings key for the folder of the last CSV export. onExportSpectrumToCsv reads it as the
// starting directory and rewrites it after each chosen file.
const QString exportPathKey = QStringLiteral("/spectrum_export/path");

} // namespace

void PowerWavelength::setUpExport()
{
    // The menu is parented to the tool button, so Qt destroys it with the button. Its one action
    // starts the CSV export.
    auto *menu = new QMenu(ui->toolButtonExport);
    connect(menu->addAction(tr("To CSV Format")), &QAction::triggered, this,
            &PowerWavelength::onExportSpectrumToCsv);
    ui->toolButtonExport->setMenu(menu);
    // The options load from the settings file with defaults of unquoted fields and a title row.
    // The setters below change only these in-memory values.
    const SettingsFile settings;
    csvOptions.quoted
            = settings.value(QStringLiteral("/auxiliary/spectrum_csv_quoted"), false).toBool();
    csvOptions.title
            = settings.value(QStringLiteral("/auxiliary/spectrum_csv_title"), true).toBool();
    csvOptions.delimiter
            = settings.csvDelimiter(QStringLiteral("/auxiliary/spectrum_csv_delimiter"));
}

void PowerWavelength::setQuoted(bool _quoted)
{
    csvOptions.quoted = _quoted;
}

void PowerWavelength::setSaveTitle(bool _save)
{
    csvOptions.title = _save;
}

void PowerWavelength::setDelim(QString _delim)
{
    csvOptions.delimiter = _delim;
}

ChannelsVector PowerWavelength::checkedChannels()
{
    // Takes the base's newest channel vector and keeps only the channels the tree has checked.
    return SpectrumFiles::checkedChannels(getChannels(), *ui->widgetTree);
}

SpectrumFiles::ChannelNames PowerWavelength::channelNames(const ChannelSensors &channel)
{
    SpectrumFiles::ChannelNames names;
    // Switch names are filled only for channels routed through a switch; otherwise they stay
    // default-constructed.
    names.intChannel = ui->widgetTree->getInterrogatorChannelNumber(channel.intChannelId);
    if (channel.useSwitch) {
        const QPair<QString, QString> pair = ui->widgetTree->getSwitchAndChannelNames(
                channel.switchId, channel.switchChannelId);
        names.switchName = pair.first;
        names.switchChannel = pair.second;
    }
    return names;
}

void PowerWavelength::saveTraceWithNames(QDataStream &_stream, const ChannelSensors &_channel)
{
    SpectrumFiles::writeTraceWithNames(_stream, _channel, channelNames(_channel));
}

// The directory is remembered before the file is opened, so it stays even
// when writing fails.
void PowerWavelength::onExportSpectrumToCsv()
{
    // Falls back to userDefaultPath when nothing was saved. A remembered filesystem root is
    // replaced by the application's directory.
    QString dir = SettingsFile().value(exportPathKey, userDefaultPath()).toString();
    if (dir == QDir::rootPath())
        dir = QCoreApplication::applicationDirPath();
    const QString chosen = SpectrumFiles::promptOr(prompt).getSaveFileName(
            this, tr("Save spectrum to CSV file"), dir, tr("CSV files (*.csv)"));
    if (chosen.isNull())
        return;
    const QString path = SpectrumFiles::withSuffix(chosen, QStringLiteral(".csv"));
    // Everything before the last '/': "/home/u/a.csv" gives "/home/u". With no '/', left(-1)
    // returns the whole path.
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    writeSettingsFile(settingsFilePath(), {}, [&folder](QSettings &settings, bool) {
        settings.setValue(exportPathKey, folder);
    });

    const ChannelsVector channels = checkedChannels();
    // The wavelength column comes first, then one label per channel, in the same order as the
    // channels given to writeCsv.
    QStringList titles{tr("WaveLength")};
    for (const ChannelSensors &channel : channels)
        titles.append(channelLabel(&channel));
    // SpectrumFiles::save reports failure as a non-empty message, which goes out through
    // errorMessage rather than a dialog.
    const QString error = SpectrumFiles::save(path, true, [&](QIODevice &device) {
        SpectrumFiles::writeCsv(device, channels, titles, csvOptions);
    });
    if (!error.isEmpty())
        emit errorMessage(error);
}

void PowerWavelength::saveDat(const QString &caption, const SpectrumFiles::ChannelsWriter &write)
{
    // The checked channels are handed over as a callback rather than as a ready vector.
    const QString error = SpectrumFiles::saveDat(
            prompt, this, caption, tr("Data files (*.dat)"), [this] { return checkedChannels(); },
            write);
    if (!error.isEmpty())
        emit errorMessage(error);
}

void PowerWavelength::onSaveSpectrumToFile()
{
    saveDat(tr("Save spectrum to file"), SpectrumFiles::writeBinaryCoupled);
}

void PowerWavelength::onSaveDataOnlyToFile()
{
    saveDat(tr("Save data to file only"), SpectrumFiles::writeBinaryDataOnly);
}

void PowerWavelength::onExportSpectrumToInnerFormat()
{
    // Each channel is named from the tree through channelNames, just as saveTraceWithNames does.
    saveDat(tr("Save file in inner format"),
            [this](QIODevice &device, const ChannelsVector &channels) {
                SpectrumFiles::writeBinaryIndependent(
                        device, channels,
                        [this](const ChannelSensors &channel) { return channelNames(channel); });
            });
}
