#pragma once

#include "finders/searchparams.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>

class RowReader;

// Builds the search parameters of one configuration version for
// DbConfigProvider: one SearchParams per interrogator channel without a
// switch and per switch position, in channel and then position order, each
// with the parameters of its `finder_params` row and the windows of its
// active sensors. Used once per load, on the provider's connection and in
// its thread. Messages go to `report` without the provider's tag.
class SearchParamsLoader
{
public:
    using Report = std::function<void(const QString &)>;

    // Without the `switches` table (`switchTable` false) every channel reads
    // as one without a switch; the provider has made sure that none has one.
    SearchParamsLoader(const QSqlDatabase &database, int version, bool switchTable, Report report);

    // Appends the records to `params`. The first statement that fails is
    // reported and ends the pass; the records appended before it stay. A row
    // with a key out of range is reported and left out.
    void load(SearchParamsVector &params);

    // Fills the parameter fields of `params` from one stored text; `owner`
    // names the channel in warnings.
    void applyChannelParams(SearchParams &params, const QByteArray &text, const QString &owner);

private:
    // A statement prepared when a row first needs it, so that a version
    // without switches reads nothing from the switch tables.
    struct Statement
    {
        explicit Statement(const QString &sql)
            : sql(sql)
        { }
        QString sql;
        QSqlQuery query;
        bool prepared = false;
    };

    // Each returns false when a statement failed and the pass must end.
    // The switch on an interrogator channel: its key, 0 for none, -1 when its
    // key is out of range and the channel is left out (a channel read as one
    // without a switch would take parameters that are not its own).
    bool switchOfChannel(int deviceId, int channelId, int &switchId);
    bool loadPositions(int switchId, SearchParamsVector &params);
    bool loadChannel(int channelId, const QByteArray &text, SearchParamsVector &params);
    bool appendWindows(SearchParams &params, Statement &windows);

    bool ready(Statement &statement);
    bool run(QSqlQuery &query);
    bool accept(const RowReader &row);

    QSqlDatabase database;
    int version;
    bool switchTable;
    Report report;
    Statement switches;
    Statement positions;
    Statement positionWindows;
    Statement channelWindows;
};
