#include "core/logger.h"

void registerLoggerLevelMetaType()
{
    static const int id = qRegisterMetaType<Logger::Level>("Logger::Level");
    Q_UNUSED(id)
}

Logger::Logger(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("logger"));
    registerLoggerLevelMetaType();
}

Logger::~Logger() = default;
