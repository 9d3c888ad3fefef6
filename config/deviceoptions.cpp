/*
 * Edits the interrogator device row of one configuration version and keeps its channel rows in
 * step. A relational table model over `devices`, filtered by version, is bound to the editors
 * through a widget mapper, so every field the operator changes is written at once. Applying or
 * clearing a device model works with raw SQL on the same connection inside one transaction, asks
 * the operator first when channels with switches or sensors would go, and then reloads the model
 * so the editors show what was stored. An identification request to the device fills the serial,
 * assembly and software fields and picks a model by its answer. The emulator options live in the
 * settings file, not in the database.
 */
#include "config/deviceoptions.h"
#include "app/apppaths.h"

#include "app/settingsfile.h"
#include "app/userprompt.h"
#include "config/dbconfigprovider.h"
#include "config/revertingtablemodel.h"
#include "config/rowreader.h"
#include "device/commandfactory.h"

#include "ui_deviceoptions.h"

#include <QDataWidgetMapper>
#include <QDir>
#include <QKeyEvent>
#include <QPair>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelationalDelegate>
#include <QSqlRelationalTableModel>

#include <functional>

Q_LOGGING_CATEGORY(logDeviceOptions, "DeviceOptions")

namespace {

// Appended by report to every database error text it passes on.
const QString deviceOptionsTag = QStringLiteral(" [Device Options].");
const QString recordsNotFound = QStringLiteral("Records not found [Device Options].");
// One address part from 0 to 255; leading zeros are allowed, so "7", "007" and "255" match and
// "256" does not.
const QString octet = QStringLiteral("(?:[0-1]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])");
// Accepts 0 to 65535: one to four digits freely, then five-digit values up to the limit, so
// "65535" matches and "65536" does not. A 0 is accepted; clearZeroPorts blanks stored zeros.
const QString devicePortPattern
        = QStringLiteral("^([0-9]{1,4}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}"
                         "|655[0-2][0-9]|6553[0-5])$");

// Settings keys of the spectrum-file replay emulator and the identification.
const QString emulationStatusKey = QStringLiteral("/interrogator_emulation/status");
const QString emulationDelayKey = QStringLiteral("/interrogator_emulation/delay");
const QString emulationPathKey = QStringLiteral("/interrogator_emulation/default_path");
const QString emulationThinningKey = QStringLiteral("/interrogator_emulation/thinning");
const QString emulationCyclicKey = QStringLiteral("/interrogator_emulation/cyclic");
const QString servicePortKey = QStringLiteral("/core/interrogator_service_port");
// Used when the settings file has no service port.
constexpr int defaultServicePort = 3500;
// Passed as the delay entry for the identification command.
constexpr int idenDelayMs = 200;

// The channel counts a device model may declare. Applying a model makes
// its channel rows in one transaction on the GUI thread, and the provider
// refuses a device of more channels than a spectrum frame can carry.
constexpr IntRange modelChannelRange{1, DbConfigProvider::maxInterrogatorChannels};

// The mapper's delegate: a line edit whose validator refuses its text is
// not written; `onRefused` puts the stored value back.
class FieldDelegate : public QSqlRelationalDelegate
{
public:
    using QSqlRelationalDelegate::QSqlRelationalDelegate;

    std::function<void()> onRefused;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        // The base filter runs first and its result is returned unchanged; the refusal check only
        // adds the revert on top.
        const bool filtered = QSqlRelationalDelegate::eventFilter(object, event);
        auto *edit = qobject_cast<QLineEdit *>(object);
        if (edit && edit->validator() && !edit->hasAcceptableInput() && isCommitPoint(event)
            && onRefused)
            onRefused();
        return filtered;
    }

private:
    // Leaving the editor or pressing Return/Enter is where the delegate would commit the text, so
    // only then is a refused value put back.
    static bool isCommitPoint(const QEvent *event)
    {
        if (event->type() == QEvent::FocusOut)
            return true;
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<const QKeyEvent *>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
};

// "varnex.ini", opened anew for every read and write.
QVariant readOptionsSetting(const QString &key, const QVariant &defaultValue = {})
{
    return SettingsFile().value(key, defaultValue);
}

// Through the one save, which logs a failure: a plain write that failed
// would stay pending in Qt's shared view of the file, and a later sync would
// store it over a newer value another writer gave the key.
void writeOptionsSetting(const QString &key, const QVariant &value)
{
    writeSettingsFile(settingsFilePath(), {},
                      [&key, &value](QSettings &settings, bool) { settings.setValue(key, value); });
}

// The model names behind an identification answer: family word and channel
// count, or a model name given in place of the family word.
QString modelName(const QString &family, int channels)
{
    struct Family
    {
        const char *word;
        const char *models[3]; // 1, 4 and 8 channels
    };
    static const Family families[] = {
            {"Gratex", {"GX-1", "GX-4", "GX-8"}},
            {"Spectrel", {"SL-1", "SL-4", "SL-8"}},
    };
    static const char *const namedModels[] = {"GX-4", "GX-8", "VX-5"};
    // A family word picks a name by channel count: with the first row, 4 channels give "GX-4" and
    // 2 give an empty string.
    for (const Family &f : families) {
        if (family != QLatin1String(f.word))
            continue;
        switch (channels) {
        case 1:
            return QLatin1String(f.models[0]);
        case 4:
            return QLatin1String(f.models[1]);
        case 8:
            return QLatin1String(f.models[2]);
        default:
            // A known family with an unlisted count gives no name; the named models are not tried
            // for it.
            return QString();
        }
    }
    // A model name in place of the family word matches only as a whole word and ignores the
    // channel count.
    for (const char *name : namedModels) {
        if (family == QLatin1String(name))
            return family;
    }
    return QString();
}

} // namespace

DeviceOptions::DeviceOptions(QWidget *parent, UserPrompt *userPrompt)
    : QWidget(parent)
    , ui(new Ui::DeviceOptions)
    , prompt(userPrompt)
{
    // Without a prompt from the caller the widget owns a Qt-based one; ownPrompt keeps it alive as
    // long as prompt points at it.
    if (!prompt) {
        ownPrompt = std::make_unique<QtUserPrompt>();
        prompt = ownPrompt.get();
    }
    ui->setupUi(this);

    const QRegularExpression address(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet));
    ui->lineEditDeviceIp->setValidator(new QRegularExpressionValidator(address, this));
    // One validator serves both port edits.
    auto *port = new QRegularExpressionValidator(QRegularExpression(devicePortPattern), this);
    ui->lineEditDevicePort->setValidator(port);
    ui->lineEditAuxPort->setValidator(port);
    ui->lineEditChannelSeq->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^[0-7]{4}$")), this));

    // The model list is filled once, with captions as text and idoriginal as item data;
    // showStoredModel and onSelectOriginalModel look entries up by that data.
    QSqlQuery originals(QSqlDatabase::database());
    if (originals.exec(QStringLiteral("SELECT idoriginal, caption FROM originaldevices"))) {
        while (originals.next())
            ui->comboBoxModel->addItem(originals.value(1).toString(), originals.value(0));
    } else {
        report(originals.lastError().databaseText());
    }

    // The model must exist before the mapper, which finds its columns with fieldIndex; the model
    // combo is connected only after it has been filled so filling applies nothing.
    setUpModel();
    setUpMapper();
    connect(ui->comboBoxModel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceOptions::onSelectOriginalModel);
    connect(ui->toolButtonClearModel, &QToolButton::clicked, this,
            &DeviceOptions::onClearOriginalModel);
    connect(ui->comboBoxRate, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceOptions::onSelectFrequency);

    readEmulatorOptions();
    connect(ui->spinBoxEmulatorThin, &QSpinBox::editingFinished, this,
            &DeviceOptions::onThinningChanged);
    connect(ui->toolButton_iden, &QToolButton::clicked, this, &DeviceOptions::onIden);

    // Puts the editors, deviceId and the emitted signals in the state of version -1 before any
    // caller sets a real version.
    setVersion(-1);
    // The check box's initial state never emits stateChanged, so the channel spin box is enabled
    // by hand once.
    onAsStaticChanged();
}

DeviceOptions::~DeviceOptions() = default;

void DeviceOptions::setUpModel()
{
    auto *devices = new RevertingTableModel(this, QSqlDatabase::database());
    // After a failed write the row is reloaded so the editors show the stored values, not the
    // refused ones.
    devices->onWriteFailed = [this](const QString &errorText) {
        report(errorText);
        refreshRow();
    };
    model = devices;
    model->setTable(QStringLiteral("devices"));
    // Every submitted field is written to the database at once; there is no separate save step.
    model->setEditStrategy(QSqlTableModel::OnFieldChange);
    // With a left join a device row whose type is NULL stays in the model; an inner join would
    // drop it and the editors would show nothing.
    model->setJoinMode(QSqlRelationalTableModel::LeftJoin);
    // Taken before setRelation; after it this column reads as "typename" in records, which is the
    // name firstRowValue uses.
    typeColumn = model->fieldIndex(QStringLiteral("fk_devicetypes"));
    model->setRelation(typeColumn,
                       QSqlRelation(QStringLiteral("devicetypes"), QStringLiteral("iddevicetypes"),
                                    QStringLiteral("typename")));
    // The filter is set before the first select; setVersion replaces it.
    model->setFilter(QStringLiteral("fk_version = -1"));
    model->select();

    // Without the tables (no database open) there is no relation model;
    // the editor stays empty and the failure is already reported.
    if (QSqlTableModel *types = model->relationModel(typeColumn)) {
        ui->comboBoxDeviceType->setModel(types);
        ui->comboBoxDeviceType->setModelColumn(types->fieldIndex(QStringLiteral("typename")));
    }

    // Also fires when the mapper sets the type from the row, so the visible editors follow the
    // stored type.
    connect(ui->comboBoxDeviceType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { onDeviceTypeChanged(ui->comboBoxDeviceType->currentText()); });
    connect(model, &QAbstractItemModel::dataChanged, this, &DeviceOptions::onDataChanged);
    connect(ui->spinBoxChannelsNumber, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DeviceOptions::onChannelsNumberChanged);
    connect(ui->checkBoxAsStatic, &QCheckBox::stateChanged, this,
            &DeviceOptions::onAsStaticChanged);
}

void DeviceOptions::setUpMapper()
{
    mapper = new QDataWidgetMapper(this);
    mapper->setModel(model);
    // A mapped editor's value goes to the model when it commits; with the model's field-change
    // strategy that is a database write.
    mapper->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
    mapper->setOrientation(Qt::Horizontal);
    auto *delegate = new FieldDelegate(mapper);
    // The revert shows the stored value again, and a stored zero port would come back as "0", so
    // zeros are blanked once more.
    delegate->onRefused = [this] {
        mapper->revert();
        clearZeroPorts();
    };
    mapper->setItemDelegate(delegate);
    const auto bind = [this](QWidget *widget, const char *column) {
        mapper->addMapping(widget, model->fieldIndex(QLatin1String(column)));
    };
    bind(ui->lineEditDeviceIp, "deviceip");
    bind(ui->lineEditDevicePort, "deviceport");
    bind(ui->spinBoxChannelsNumber, "channelsnumber");
    bind(ui->lineEditAuxPort, "auxport");
    bind(ui->checkBoxAsStatic, "dynwave_as_static");
    bind(ui->spinBoxAsStaticChannel, "dynwave_as_static_channel");
    bind(ui->lineEditChannelSeq, "tarsk_active_channels");
    bind(ui->checkBoxLogSpectrum, "tarsk_log_spectrum");
    // The type combo is mapped by the column index taken before the relation renamed the field.
    mapper->addMapping(ui->comboBoxDeviceType, typeColumn);
    // Each time the mapper moves to a row, the rate list is rebuilt from that row.
    connect(mapper, &QDataWidgetMapper::currentIndexChanged, this, &DeviceOptions::onSelectDevice);
}

QVariant DeviceOptions::firstRowValue(const QString &field) const
{
    // Only the first row is read; with no row every field reads as an invalid QVariant, so toInt
    // gives 0 and toString gives an empty string.
    return model->rowCount() > 0 ? model->record(0).value(field) : QVariant();
}

int DeviceOptions::storedOriginal() const
{
    // A NULL or absent model reads as 0, which showStoredModel treats as no model.
    return firstRowValue(QStringLiteral("fk_original")).toInt();
}

DeviceType DeviceOptions::deviceType(const QString &typeName) const
{
    return deviceTypeFromName(typeName, Qt::CaseInsensitive);
}

devops DeviceOptions::getDeviceOptions() const
{
    devops options;
    // With a negative version default-built options are returned without reading the row.
    if (version < 0)
        return options;
    options.ip = firstRowValue(QStringLiteral("deviceip")).toString();
    options.port = firstRowValue(QStringLiteral("deviceport")).toInt();
    options.type = deviceType(firstRowValue(QStringLiteral("typename")).toString());
    options.channels = firstRowValue(QStringLiteral("channelsnumber")).toInt();
    options.auxPort = firstRowValue(QStringLiteral("auxport")).toInt();
    // Modbus types take the period spin box's value as the rate; the others take the selected rate
    // text, or 0 when the list is empty.
    if (options.type == DeviceModbus1Hz || options.type == DeviceModbus100Hz)
        options.rate = ui->spinBoxModbusPeriod->value();
    else
        options.rate = ui->comboBoxRate->count() > 0 ? ui->comboBoxRate->currentText().toInt() : 0;
    options.dynwaveAsStatic = firstRowValue(QStringLiteral("dynwave_as_static")).toInt() == 1;
    options.asStaticChannel = firstRowValue(QStringLiteral("dynwave_as_static_channel")).toInt();
    options.activeChannels.clear();
    const QByteArray sequence
            = firstRowValue(QStringLiteral("tarsk_active_channels")).toByteArray();
    // Each stored character becomes its digit: "0213" gives 0, 2, 1, 3. The validator lets only
    // four digits from 0 to 7 through the editor.
    for (const char c : sequence)
        options.activeChannels.append(c - '0');
    // Derived from the type only; the tarsk_log_spectrum column mapped to the check box is not
    // read here.
    options.logSpectrum = options.type == DeviceEmu5HzLog;
    return options;
}

int DeviceOptions::currentRate() const
{
    if (ui->comboBoxRate->count() == 0)
        return 0;
    const DeviceType type = deviceType(firstRowValue(QStringLiteral("typename")).toString());
    if (type == DeviceModbus1Hz || type == DeviceModbus100Hz)
        return 1000 / ui->spinBoxModbusPeriod->value();
    return ui->comboBoxRate->currentText().toInt();
}

int DeviceOptions::currentRateIndex() const
{
    return ui->comboBoxRate->currentIndex();
}

void DeviceOptions::setCurRateIndex(int index)
{
    // An index out of range falls back to 0, which on an empty combo leaves no entry selected.
    if (index < 0 || index >= ui->comboBoxRate->count())
        index = 0;
    ui->comboBoxRate->setCurrentIndex(index);
}

void DeviceOptions::setVersion(int newVersion)
{
    version = newVersion;
    // The version is an int formatted into the filter; reselecting and moving to the first row
    // refill the editors and the rate list.
    model->setFilter(QStringLiteral("fk_version = %1").arg(newVersion));
    model->select();
    mapper->toFirst();
    if (model->rowCount() == 0) {
        // The mapper keeps the last row's texts when there is no row.
        deviceId = -1;
        for (QLineEdit *edit : {ui->lineEditDeviceIp, ui->lineEditDevicePort, ui->lineEditAuxPort,
                                ui->lineEditChannelSeq})
            edit->clear();
        ui->spinBoxChannelsNumber->setValue(0);
        ui->comboBoxDeviceType->setCurrentIndex(-1);
        ui->comboBoxModel->setCurrentIndex(-1);
        ui->comboBoxRate->clear();
        // Called directly, so frequencyChanged(0) is emitted even when the rate combo was already
        // empty and clear emitted nothing.
        onSelectFrequency(-1);
        emit deviceChanged(-1, -1);
        return;
    }
    // A NULL type would leave the combo on its previous entry; clearing the index shows no type.
    if (firstRowValue(QStringLiteral("typename")).toString().isEmpty())
        ui->comboBoxDeviceType->setCurrentIndex(-1);
    // Runs after toFirst, which has just written the stored zeros into the port editors.
    clearZeroPorts();
    showStoredModel();
    deviceId = firstRowValue(QStringLiteral("iddevice")).toInt();
    emit deviceChanged(deviceId, deviceType(firstRowValue(QStringLiteral("typename")).toString()));
}

void DeviceOptions::clearZeroPorts()
{
    if (model->rowCount() == 0)
        return;
    if (firstRowValue(QStringLiteral("auxport")).toInt() == 0)
        ui->lineEditAuxPort->clear();
    if (firstRowValue(QStringLiteral("deviceport")).toInt() == 0)
        ui->lineEditDevicePort->clear();
}

void DeviceOptions::showStoredModel()
{
    // Blocked so that showing the stored model does not run onSelectOriginalModel, which would
    // apply the model again.
    const QSignalBlocker blocker(ui->comboBoxModel);
    const int original = storedOriginal();
    // Stored ids below 1 show no entry; an id missing from the list gives findData's -1, also no
    // entry.
    ui->comboBoxModel->setCurrentIndex(original < 1 ? -1 : ui->comboBoxModel->findData(original));
}

void DeviceOptions::refreshRow()
{
    // The model holds no changes made through raw SQL, so it is selected again and the editors are
    // refilled from the fresh row.
    model->select();
    mapper->toFirst();
    clearZeroPorts();
    showStoredModel();
}

void DeviceOptions::onSelectDevice(int row)
{
    // The rates are one colon-separated string: "1:5:10" gives the entries "1", "5" and "10" with
    // the first selected; empty pieces such as in "5::10" are skipped.
    const QString rates = model->record(row).value(QStringLiteral("rate")).toString();
    ui->comboBoxRate->clear();
    if (rates.isEmpty()) {
        // An empty list announces rate 0 even when the combo was empty before.
        ui->comboBoxRate->setCurrentIndex(-1);
        onSelectFrequency(-1);
        return;
    }
    ui->comboBoxRate->addItems(rates.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    ui->comboBoxRate->setCurrentIndex(ui->comboBoxRate->count() > 0 ? 0 : -1);
}

void DeviceOptions::onSelectFrequency(int)
{
    // An empty rate list announces 0.
    emit frequencyChanged(ui->comboBoxRate->count() > 0 ? ui->comboBoxRate->currentText().toInt()
                                                        : 0);
}

void DeviceOptions::onDeviceTypeChanged(const QString &typeName)
{
    const DeviceType type = deviceType(typeName);
    // Each type shows one group of editors: a WebSocket device shows the as-static options, hides
    // ports and rate, and hides the identification button.
    const bool asStatic = type == DeviceWaveDynamic || type == DeviceWebSocket;
    const bool sequence = type == DeviceEmu5Hz || type == DeviceEmu5HzLog;
    const bool modbus = type == DeviceModbus1Hz || type == DeviceModbus100Hz;
    const bool portsAndRate = !modbus && type != DeviceWebSocket;
    for (QWidget *w : QWidgetList{ui->labelAsStatic, ui->checkBoxAsStatic, ui->labelAsStaticChannel,
                                  ui->spinBoxAsStaticChannel})
        w->setVisible(asStatic);
    ui->labelChannelSeq->setVisible(sequence);
    ui->lineEditChannelSeq->setVisible(sequence);
    // The log-spectrum box is only hidden here; no path in this widget shows it again.
    if (!sequence)
        ui->checkBoxLogSpectrum->setVisible(false);
    for (QWidget *w : QWidgetList{ui->label_3, ui->lineEditDevicePort, ui->label_6,
                                  ui->lineEditAuxPort, ui->label_8, ui->comboBoxRate})
        w->setVisible(portsAndRate);
    ui->labelModbusPeriod->setVisible(modbus);
    ui->spinBoxModbusPeriod->setVisible(modbus);
    if (modbus)
        ui->spinBoxModbusPeriod->setMinimum(type == DeviceModbus1Hz ? 200 : 10);
    ui->toolButton_iden->setVisible(type != DeviceWebSocket);
    emit deviceTypeChanged(type);
}

void DeviceOptions::onChannelsNumberChanged(int count)
{
    // Channel numbers start at 0: a device with 8 channels allows 0 to 7 for the as-static
    // channel.
    ui->spinBoxAsStaticChannel->setMaximum(count - 1);
}

void DeviceOptions::onAsStaticChanged()
{
    ui->spinBoxAsStaticChannel->setEnabled(ui->checkBoxAsStatic->isChecked());
}

void DeviceOptions::onDataChanged()
{
    // Any field change republishes the whole option set read from the stored row.
    emit deviceOptionsChanged(getDeviceOptions());
}

void DeviceOptions::updateData()
{
    // The stored channel count is set to the number of channel rows, then the spin box follows
    // when it differs.
    const int count = countDeviceChannels(deviceId);
    updateDeviceChannelCount(deviceId, count);
    if (ui->spinBoxChannelsNumber->value() != count)
        ui->spinBoxChannelsNumber->setValue(count);
}

void DeviceOptions::report(const QString &errorText)
{
    const QString text = errorText + deviceOptionsTag;
    // Written to the log category as well as sent, so the text is kept when nothing is connected
    // to logMessage.
    qCWarning(logDeviceOptions).noquote() << text;
    emit logMessage(text);
}

namespace {

// Runs one statement with bound values on the default connection.
bool runBound(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    // Values are bound by position, in the order given.
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

int DeviceOptions::countDeviceChannels(int id)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!runBound(query, QStringLiteral("SELECT COUNT(*) FROM intchannels WHERE fk_device = ?"),
                  {id})) {
        report(query.lastError().databaseText());
        return 0;
    }
    // No row reads as 0 channels.
    return query.next() ? query.value(0).toInt() : 0;
}

bool DeviceOptions::acceptModelChannels(int originalId, int &count)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!runBound(
                query,
                QStringLiteral("SELECT channels_number FROM originaldevices WHERE idoriginal = ?"),
                {originalId})) {
        report(query.lastError().databaseText());
        return false;
    }
    // With no model row the count stays 0 and true is returned, so updateDeviceFromOriginal
    // reports the missing row.
    count = 0;
    if (!query.next())
        return true; // applying the model reports the missing row
    qint64 declared = 0;
    // Accepted only from 1 to 256: a model declaring 300 or NULL is refused with a message showing
    // its value, or "no" for NULL.
    if (RowReader::toInteger(query.value(0), modelChannelRange, declared)) {
        count = int(declared);
        return true;
    }
    emit errorMessage(
            tr("The device model declares %1 channels; an interrogator has %2 to %3. "
               "The model is not applied.")
                    .arg(query.value(0).isNull() ? QStringLiteral("no") : query.value(0).toString())
                    .arg(modelChannelRange.low)
                    .arg(modelChannelRange.high));
    return false;
}

bool DeviceOptions::updateDeviceChannelCount(int id, int count)
{
    QSqlQuery query(QSqlDatabase::database());
    if (runBound(query, QStringLiteral("UPDATE devices SET channelsnumber = ? WHERE iddevice = ?"),
                 {count, id}))
        return true;
    report(query.lastError().databaseText());
    return false;
}

bool DeviceOptions::clearOriginalDevice(int id)
{
    QSqlQuery query(QSqlDatabase::database());
    if (runBound(query, QStringLiteral("UPDATE devices SET fk_original = NULL WHERE iddevice = ?"),
                 {id}))
        return true;
    report(query.lastError().databaseText());
    return false;
}

bool DeviceOptions::clearDeviceData(int id)
{
    QSqlQuery query(QSqlDatabase::database());
    if (runBound(query,
                 QStringLiteral("UPDATE devices SET deviceip = NULL, deviceport = NULL, "
                                "auxport = NULL, channelsnumber = 0, fk_devicetypes = NULL "
                                "WHERE iddevice = ?"),
                 {id}))
        return true;
    report(query.lastError().databaseText());
    return false;
}

bool DeviceOptions::updateDeviceFromOriginal(int id, int originalId, bool keepAddress)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!runBound(query,
                  QStringLiteral("SELECT channels_number, fk_type, ip, port, auxport, rate "
                                 "FROM originaldevices WHERE idoriginal = ?"),
                  {originalId})
        || !query.next()) {
        emit logMessage(recordsNotFound);
        return false;
    }
    // Columns in SELECT order: 0 channel count, 1 type, 2 address, 3 port, 4 aux port, 5 rate.
    const QSqlRecord original = query.record();
    QSqlQuery update(QSqlDatabase::database());
    const bool updated = runBound(
            update,
            QStringLiteral("UPDATE devices SET deviceip = ?, deviceport = ?, auxport = ?, "
                           "channelsnumber = ?, rate = ?, fk_devicetypes = ?, fk_original = ? "
                           "WHERE iddevice = ?"),
            {keepAddress ? QVariant(ui->lineEditDeviceIp->text()) : original.value(2),
             original.value(3).toInt(), original.value(4).toInt(), original.value(0).toInt(),
             original.value(5), original.value(1), originalId, id});
    if (!updated) {
        qCWarning(logDeviceOptions).noquote() << update.lastError().databaseText();
        emit logMessage(recordsNotFound);
    }
    return updated;
}

bool DeviceOptions::addChannelsToDevice(int id, int count, int first)
{
    QSqlQuery query(QSqlDatabase::database());
    // Numbers run from first to first + count - 1, so first 4 and count 2 give channels 4 and 5;
    // each channel gets its own new finder_params row, linked through lastInsertId.
    for (int number = first; number < first + count; ++number) {
        if (!runBound(query, QStringLiteral("INSERT INTO finder_params (params) VALUES (?)"),
                      {QString(QLatin1String(""))})) {
            report(query.lastError().databaseText());
            return false;
        }
        const QVariant param = query.lastInsertId();
        if (!runBound(query,
                      QStringLiteral("INSERT INTO intchannels (number, fk_device, fk_param) "
                                     "VALUES (?, ?, ?)"),
                      {number, id, param})) {
            report(query.lastError().databaseText());
            return false;
        }
    }
    return true;
}

bool DeviceOptions::deleteDeviceChannels(int id, int count)
{
    if (count < 1)
        return true;
    QSqlQuery query(QSqlDatabase::database());
    if (!runBound(query,
                  QStringLiteral("SELECT idchannel, fk_param FROM intchannels "
                                 "WHERE fk_device = ? ORDER BY number"),
                  {id})) {
        report(query.lastError().databaseText());
        return false;
    }
    QVector<QPair<QVariant, QVariant>> rows;
    while (query.next())
        rows.append({query.value(0), query.value(1)});
    // Ends the SELECT before the same query object runs the deletes.
    query.finish();
    // Only the last count rows by number are removed: with 8 rows and count 3 the three
    // highest-numbered go; a count above the row total removes all.
    for (int i = qMax(rows.size() - count, 0); i < rows.size(); ++i) {
        // The channel goes before the parameter row it references.
        if (!runBound(query, QStringLiteral("DELETE FROM intchannels WHERE idchannel = ?"),
                      {rows[i].first})
            || !runBound(query, QStringLiteral("DELETE FROM finder_params WHERE idparam = ?"),
                         {rows[i].second})) {
            report(query.lastError().databaseText());
            return false;
        }
    }
    return true;
}

bool DeviceOptions::updateOriginalDevice(int id, int originalId, bool keepAddress, bool adjust)
{
    // The model's channel count is checked before a transaction is opened, so a refused model
    // changes nothing.
    int target = 0;
    if (!acceptModelChannels(originalId, target))
        return false;
    const int current = countDeviceChannels(id);
    const int diff = current - target;
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        report(db.lastError().databaseText());
        return false;
    }
    // With adjust, current 8 and target 4 delete the top 4 and add none; current 2 and target 4
    // delete none and add channels 2 and 3. Without adjust all current channels go and target
    // channels are added from 0.
    const bool done = deleteDeviceChannels(id, adjust ? qMax(diff, 0) : current)
            && updateDeviceFromOriginal(id, originalId, keepAddress)
            && addChannelsToDevice(id, adjust ? qMax(-diff, 0) : target, adjust ? current : 0);
    // A failed step has already reported itself; only a failed commit is reported here.
    if (done && db.commit())
        return true;
    if (done)
        report(db.lastError().databaseText());
    // Any failure rolls back, leaving the row and its channels as they were.
    db.rollback();
    return false;
}

bool DeviceOptions::confirmChannelRemoval(int id, int keep)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!runBound(query,
                  QStringLiteral("SELECT idchannel FROM intchannels WHERE fk_device = ? "
                                 "ORDER BY number"),
                  {id}))
        return true; // the transaction reports the failure
    QVariantList channels;
    while (query.next())
        channels.append(query.value(0));
    // Only channels past the first keep are counted: keeping 4 of 6 counts the two
    // highest-numbered.
    channels = channels.mid(qMin(keep, channels.size()));
    int switches = 0;
    int sensors = 0;
    for (const QVariant &channel : channels) {
        // Counts switches on the channel and sensors placed on the channel or on one of its
        // switches; a count that fails adds nothing.
        if (runBound(query, QStringLiteral("SELECT COUNT(*) FROM switches WHERE fk_intchannel = ?"),
                     {channel})
            && query.next())
            switches += query.value(0).toInt();
        if (runBound(query,
                     QStringLiteral("SELECT COUNT(*) FROM sensors WHERE fk_intchannel = ? "
                                    "OR fk_switch IN (SELECT idswitch FROM switches "
                                    "WHERE fk_intchannel = ?)"),
                     {channel, channel})
            && query.next())
            sensors += query.value(0).toInt();
    }
    // Nothing depends on the channels, so no question is asked.
    if (switches == 0 && sensors == 0)
        return true;
    const QString text = tr("%n channel(s) will be removed.", nullptr, channels.size())
            + QLatin1Char('\n') + tr("%n optical switch(es) on them go too.", nullptr, switches)
            + QLatin1Char('\n') + tr("%n sensor(s) lose their place.", nullptr, sensors)
            + QLatin1Char('\n') + tr("Continue?");
    // Only Yes continues; any other answer leaves the device as it is.
    return prompt->question(this, tr("Interrogator channels"), text) == QMessageBox::Yes;
}

void DeviceOptions::onSelectOriginalModel(int index)
{
    if (index < 0)
        return;
    const int originalId = ui->comboBoxModel->itemData(index).toInt();
    // With no device row the combo goes back to showing the stored model.
    if (deviceId < 0) {
        showStoredModel();
        return;
    }
    // Picking the model already stored writes nothing and only refreshes.
    if (storedOriginal() != originalId) {
        // Refused before the operator is asked about channels to remove.
        int keep = 0;
        if (!acceptModelChannels(originalId, keep) || !confirmChannelRemoval(deviceId, keep)) {
            showStoredModel();
            return;
        }
        // The typed address is kept only when it passes the validator; channels are adjusted, so
        // existing rows up to the model's count stay.
        updateOriginalDevice(deviceId, originalId, ui->lineEditDeviceIp->hasAcceptableInput(),
                             true);
    }
    // Reloads whether or not the update succeeded, so the editors show what the database holds.
    refreshRow();
    emit deviceChanged(deviceId, deviceType(firstRowValue(QStringLiteral("typename")).toString()));
}

void DeviceOptions::onClearOriginalModel()
{
    if (deviceId < 0)
        return;
    // Counted before asking; keep 0 means every channel of the device is counted as removed.
    const int count = countDeviceChannels(deviceId);
    if (!confirmChannelRemoval(deviceId, 0))
        return;
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        report(db.lastError().databaseText());
        return;
    }
    // The model link is cleared, every channel removed and the row's fields blanked in one
    // transaction; a failing step has reported itself and everything is rolled back.
    if (!clearOriginalDevice(deviceId) || !deleteDeviceChannels(deviceId, count)
        || !clearDeviceData(deviceId)) {
        db.rollback();
        return;
    }
    if (!db.commit()) {
        report(db.lastError().databaseText());
        db.rollback();
        return;
    }
    refreshRow();
    // The stored type is now NULL, and the mapper would leave the combo on its previous entry.
    if (firstRowValue(QStringLiteral("typename")).toString().isEmpty())
        ui->comboBoxDeviceType->setCurrentIndex(-1);
    // The identification fields described the model just cleared.
    for (QLineEdit *edit : {ui->lineEdit_soft_version, ui->lineEdit_serial, ui->lineEdit_assembly})
        edit->clear();
    emit deviceChanged(deviceId, deviceType(firstRowValue(QStringLiteral("typename")).toString()));
}

void DeviceOptions::onIden()
{
    // Read per request: the port is shared with the health poll.
    const int port = readOptionsSetting(servicePortKey, defaultServicePort).toInt();
    const QByteArray command(":IDEN?");
    // One entry per command in each list; the command counts as acknowledged when its answer
    // starts with ":ACK".
    const QVector<QcmAsciiAckCommand *> sequence = CommandFactory::createInterroAckCommandSequence(
            {command}, QHostAddress(ui->lineEditDeviceIp->text()), quint16(port), 0, DeviceStatic,
            {[](const QByteArray &answer) { return answer.startsWith(":ACK"); }}, {1},
            {idenDelayMs}, {command});
    // With no commands nothing is sent and no identification slot will run.
    if (sequence.isEmpty())
        return;
    // Only the last command's outcome is connected; the sequence is started from the first,
    // asynchronously.
    QcmAsciiAckCommand *last = sequence.last();
    connect(last, &QcmAsciiAckCommand::succeed, this, &DeviceOptions::idenSuccess);
    connect(last, &QcmAsciiAckCommand::denied, this, &DeviceOptions::idenDenied);
    connect(last, &QcmAsciiAckCommand::failed, this, &DeviceOptions::idenFailed);
    sequence.first()->executeAsync();
}

void DeviceOptions::idenSuccess(const QByteArray &data, const QByteArray &)
{
    // The text is cut at the first NUL. For ":ACK:a:W 2.1:4:S:B" the fields are "a", "W 2.1", "4",
    // "S" and "B": W is the family word, 2.1 the software version, 4 the channel count, S the
    // serial and B the assembly.
    QByteArray text = data.mid(5); // after ":ACK:"
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    const QStringList fields = QString::fromUtf8(text).split(QLatin1Char(':'));
    if (fields.size() < 5) {
        emit errorMessage(QStringLiteral("Некорректный формат строки идентификации. Проверьте "
                                         "настройки прибора или установите параметры вручную."));
        return;
    }
    const QStringList words = fields[1].trimmed().split(QLatin1Char(' '));
    ui->lineEdit_serial->setText(fields[3]);
    ui->lineEdit_assembly->setText(fields[4]);
    ui->lineEdit_soft_version->setText(words.value(1));

    const QString name = modelName(words.value(0), fields[2].toInt());
    int entry = -1;
    // The first model whose caption starts with the name, ignoring case, is taken; an empty name
    // skips the search.
    for (int i = 0; !name.isEmpty() && i < ui->comboBoxModel->count(); ++i) {
        if (ui->comboBoxModel->itemText(i).startsWith(name, Qt::CaseInsensitive)) {
            entry = i;
            break;
        }
    }
    if (entry < 0) {
        emit errorMessage(
                QStringLiteral("Не удалось определить модель прибора. Выберите модель вручную."));
        return;
    }
    // Selecting the entry runs onSelectOriginalModel, which asks before applying the model to the
    // device row.
    ui->comboBoxModel->setCurrentIndex(entry);
}

void DeviceOptions::idenDenied()
{
    emit logMessage(QStringLiteral(
            "Прибор отклонил запрос параметров. Возможно, команда не поддерживается."));
}

void DeviceOptions::idenFailed()
{
    emit logMessage(
            QStringLiteral("Не удалось установить связь с прибором. Проверьте подключение."));
}

void DeviceOptions::readEmulatorOptions()
{
    const SettingsFile settings;
    const bool emulating = settings.value(emulationStatusKey, false).toBool();
    // The writers of these keys must not run while the stored values are shown.
    const QSignalBlocker blockStatus(ui->checkBoxEmulating);
    const QSignalBlocker blockDelay(ui->spinBoxEmulatorDelay);
    const QSignalBlocker blockCyclic(ui->checkBoxCyclic);
    ui->checkBoxEmulating->setChecked(emulating);
    // Defaults when a key is absent: delay 200, thinning 1, cyclic on, emulation off.
    ui->spinBoxEmulatorDelay->setValue(settings.value(emulationDelayKey, 200).toInt());
    ui->lineEditSpecDir->setText(settings.value(emulationPathKey).toString());
    ui->spinBoxEmulatorThin->setValue(settings.value(emulationThinningKey, 1).toInt());
    ui->checkBoxCyclic->setChecked(settings.value(emulationCyclicKey, true).toBool());
    // Emulation disables the device editors and enables the emulator ones; without it the reverse.
    setEmulatorEnabled(emulating);
}

void DeviceOptions::setEmulatorEnabled(bool emulating)
{
    for (QWidget *w : QWidgetList{ui->comboBoxDeviceType, ui->lineEditDeviceIp, ui->lineEditAuxPort,
                                  ui->lineEditChannelSeq, ui->lineEditDevicePort, ui->comboBoxRate,
                                  ui->checkBoxLogSpectrum, ui->spinBoxChannelsNumber})
        w->setEnabled(!emulating);
    for (QWidget *w : QWidgetList{ui->spinBoxEmulatorDelay, ui->spinBoxEmulatorThin,
                                  ui->lineEditSpecDir, ui->pushButtonSpecDir, ui->checkBoxCyclic})
        w->setEnabled(emulating);
}

void DeviceOptions::on_checkBoxEmulating_stateChanged(int state)
{
    // The check state is stored as an int (Qt::Checked is 2); readEmulatorOptions reads it with
    // toBool, where 0 is false and 2 true.
    writeOptionsSetting(emulationStatusKey, state);
    setEmulatorEnabled(state == Qt::Checked);
}

void DeviceOptions::on_spinBoxEmulatorDelay_valueChanged(int value)
{
    writeOptionsSetting(emulationDelayKey, value);
}

void DeviceOptions::onThinningChanged()
{
    // Stored as text when editing ends, not on every step; readEmulatorOptions reads it back with
    // toInt.
    writeOptionsSetting(emulationThinningKey, QString::number(ui->spinBoxEmulatorThin->value()));
}

void DeviceOptions::on_pushButtonSpecDir_clicked()
{
    // The chooser opens on the stored folder, or on the working directory when none is stored.
    const QString stored = readOptionsSetting(emulationPathKey, QDir::currentPath()).toString();
    const QString folder = prompt->getExistingDirectory(
            this, QStringLiteral("Выберите папку со спектрами"), stored);
    // A cancelled chooser keeps the stored folder and the editor's text.
    if (folder.isEmpty())
        return;
    writeOptionsSetting(emulationPathKey, folder);
    ui->lineEditSpecDir->setText(folder);
}

void DeviceOptions::on_lineEditSpecDir_editingFinished()
{
    const QString folder = ui->lineEditSpecDir->text();
    // An empty text passes, since QDir of an empty path is the working directory, and is stored as
    // empty.
    if (QDir(folder).exists()) {
        writeOptionsSetting(emulationPathKey, folder);
        return;
    }
    // A missing folder puts the stored one back in the editor before the warning.
    ui->lineEditSpecDir->setText(
            readOptionsSetting(emulationPathKey, QDir::currentPath()).toString());
    prompt->warning(this, tr("Warning"), QStringLiteral("Выбранная директория не существует"));
}

void DeviceOptions::on_checkBoxCyclic_stateChanged(int state)
{
    // Stored as the check state int, like the emulation status.
    writeOptionsSetting(emulationCyclicKey, state);
}
