#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QWidget>

#include <memory>

class QSqlRelationalTableModel;
class UserPrompt;

namespace Ui {
class ConfigurationManager;
}

Q_DECLARE_LOGGING_CATEGORY(logConfigurationManager)

// The configuration versions editor: lists the rows of table `version`,
// shows the loaded version's name, creates a version together with its
// `devices` row, loads the selected version and deletes any other one.
// versionChanged is the program's one announcement of the loaded version
// (-1: none). GUI thread only; works on the default database connection,
// which it shares with the other editors and the configuration providers.
// Every box goes through the UserPrompt.
class ConfigurationManager : public QWidget
{
    Q_OBJECT

public:
    // `prompt` stays the caller's; without one the editor asks the operator
    // through real message boxes.
    explicit ConfigurationManager(QWidget *parent = nullptr, UserPrompt *prompt = nullptr);
    ~ConfigurationManager() override;

    // Loads the version whose `idversion` is `id`; false (and version -1
    // announced) when there is none.
    bool loadConfiguration(int id);
    // The name field: the loaded version's name, or the name being typed.
    QString nameConfiguration() const;

    // One transaction: the `version` row and its `devices` row, or neither.
    // Returns the new version number, 0 on failure.
    int createNewVersionRecord(const QString &name);
    // Runs inside createNewVersionRecord's transaction.
    bool createNewDeviceRecord(int version);

signals:
    void versionChanged(int version);
    void logMessage(const QString &msg);
    void errorMessage(const QString &msg);
    void configuratioUpdated();

public slots:
    // Announces `version` as loaded; selection and name field stay.
    void setVersion(int version);
    // Connected by name to the form's buttons.
    void on_pushButtonLoadConfiguration_clicked();
    void on_pushButtonDeleteConfiguration_clicked();
    void on_pushButtonNewConfiguration_clicked();
    // Connected to the name field's editingFinished while a new name is typed.
    void on_NameEntered();

private:
    // Selects the model again with every row fetched.
    void reselect();
    // The model row of version `id`, or -1.
    int rowOfVersion(int id) const;
    void makeRowCurrent(int row);
    void reportFailure(const QString &errorText);

    Ui::ConfigurationManager *ui;
    std::unique_ptr<UserPrompt> ownPrompt;
    UserPrompt *prompt = nullptr;
    QSqlRelationalTableModel *model = nullptr; // child of this widget
    int idColumn = 0;
    int nameColumn = 1;
    int loadedVersion = -1;
    QString loadedName;
};
