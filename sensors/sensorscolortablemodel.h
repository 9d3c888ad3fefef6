#pragma once

#include <QColor>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>

#include <memory>

// The sensors of one configuration version (table `sensors`), judged row by
// row: a window that overlaps another sensor's on the same channel, an empty
// window (bottom >= top), a dependency without supplier or type, or an
// inactive supplier paints the row #ff5a5a with the reason as its tool tip;
// inactive sensors have light grey text. The same judgement is the
// acquisition gate.
//
// The whole version is judged at once by set-based queries and the verdicts
// are kept until the database changes (PRAGMA data_version for other
// connections, total_changes() for this one), so every answer equals what the
// per-row checks would give at the time of the call. GUI thread only; every
// query runs on the model's connection.
class SensorsColorTableModel : public QSqlRelationalTableModel
{
    Q_OBJECT

public:
    enum class Fault { None, Overlap, EmptyWindow, MissingDependency, InactiveSupplier };

    static const QColor invalidColor;

    // Applies the table, manual submit, left join, the four relations and
    // the filter of version -1, and selects.
    explicit SensorsColorTableModel(QObject *parent = nullptr,
                                    const QSqlDatabase &db = QSqlDatabase());
    ~SensorsColorTableModel() override;

    // Shows the sensors of `version` (filter "sensors.fk_version = N") and
    // selects; -1 shows none.
    void setVersion(int version);
    int version() const { return currentVersion; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // What decides the colour of `row`; None also when the checks cannot run.
    Fault fault(int row) const;
    static QString message(Fault fault);

    // True when no sensor of the version is invalid, fetched by the model
    // or not. A judgement that cannot run is logged and forbids.
    bool allowsAcquisition() const;

private:
    // Stored faults by sensor id, for the whole version.
    enum Flag : quint8 { OverlapFlag = 1, EmptyFlag = 2, MissingFlag = 4, InactiveFlag = 8 };
    struct Verdicts
    {
        int version = -1;
        qint64 dataVersion = -1;
        qint64 totalChanges = -1;
        bool ok = false;
        QHash<int, quint8> flags;
    };

    // The verdicts for the current database state; null when they cannot be
    // computed (logged once per state).
    const Verdicts *verdicts() const;
    bool readStamp(qint64 *dataVersion, qint64 *totalChanges) const;
    bool judgeVersion(Verdicts *into) const;
    Fault fault(int row, const Verdicts &verdicts) const;
    int sensorId(int row) const;
    double number(int row, int column) const;

    int currentVersion = -1;
    int idColumn = -1;
    int bottomColumn = -1;
    int topColumn = -1;
    int activeColumn = -1;
    // Reused for every answer; finished after each read, so it never holds
    // the file's read lock between calls.
    mutable std::unique_ptr<QSqlQuery> stampQuery;
    mutable Verdicts cache;
};
