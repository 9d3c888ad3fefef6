#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// Keeps a message repeated at the acquisition rate from flooding the log:
// an identical text passes at most once per interval. Used by one thread.
class MessageThrottle
{
public:
    explicit MessageThrottle(qint64 intervalMs = 1000);

    // True when `text` has not passed within the last interval (it then
    // counts as passed now).
    bool allow(const QString &text);

private:
    qint64 intervalMs;
    QElapsedTimer clock;
    QHash<QString, qint64> lastPassedMs; // text -> clock time it last passed
};
