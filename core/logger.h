#pragma once

#include "core/coreglobal.h"

#include <QObject>

// The framework's sink for the messages of the kernel and the modules. Only
// the level type and the object's identity live here so far; the file, the
// view and the dispatch come with the rest of the logger.
class ZO_CORE_EXPORT Logger : public QObject
{
    Q_OBJECT

public:
    // Message levels, 1 (critical) to 6 (debug). Plain integers: any other
    // value is accepted and treated as 6 by the writer.
    enum Level { CC = 1, EE = 2, WW = 3, II = 4, MM = 5, DD = 6 };
    Q_ENUM(Level)

    explicit Logger(QObject *parent = nullptr);
    ~Logger() override;
};

// Connections made by text spell the level "Logger::Level", qualified even
// inside Logger, or Qt refuses to match the signatures.
ZO_CORE_EXPORT void registerLoggerLevelMetaType();
