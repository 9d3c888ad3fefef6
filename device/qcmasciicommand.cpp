/*
 * Holds the request, its three processing functions and its run parameters, and hands them out
 * through virtual getters that the transport classes read. The class runs nothing itself.
 */
#include "device/qcmasciicommand.h"

#include <utility>

QcmAsciiCommand::QcmAsciiCommand(const QByteArray &command, RequestFunction requestPreMod,
                                 CompleteFunction answerComplete, AnswerFunction answerPostMod,
                                 bool waitResult, qint64 timeout, int tryCount,
                                 const QByteArray &attach, QObject *parent)
    : QObject(parent)
    , commandBytes(command)
    , requestPreMod(std::move(requestPreMod))
    , answerComplete(std::move(answerComplete))
    , answerPostMod(std::move(answerPostMod))
    , waitsForResult(waitResult)
    , timeoutMs(timeout)
    , tries(tryCount)
    , attachment(attach)
{ }

QByteArray QcmAsciiCommand::command() const
{
    return commandBytes;
}

QcmAsciiCommand::RequestFunction QcmAsciiCommand::requestPreModFunction() const
{
    return requestPreMod;
}

QcmAsciiCommand::CompleteFunction QcmAsciiCommand::answerCompleteFunction() const
{
    return answerComplete;
}

QcmAsciiCommand::AnswerFunction QcmAsciiCommand::answerPostModFunction() const
{
    return answerPostMod;
}

bool QcmAsciiCommand::waitResult() const
{
    return waitsForResult;
}

qint64 QcmAsciiCommand::timeout() const
{
    return timeoutMs;
}

int QcmAsciiCommand::tryCount() const
{
    return tries;
}

QByteArray QcmAsciiCommand::attach() const
{
    return attachment;
}

QByteArray QcmAsciiCommand::shortForm(const QByteArray &bytes)
{
    // Example: a 100-byte array becomes its first 40 bytes, " ... ", its last 40 bytes and ",
    // [100] bytes". Arrays of 79 bytes or fewer are returned whole.
    constexpr int wholeUpTo = 79;
    constexpr int edge = 40;
    if (bytes.size() <= wholeUpTo)
        return bytes;
    return bytes.left(edge) + " ... " + bytes.right(edge) + ", [" + QByteArray::number(bytes.size())
            + "] bytes";
}

bool QcmAsciiCommand::hasProcessingFunctions() const
{
    // All three must be set, because an empty std::function converts to false.
    return requestPreMod && answerComplete && answerPostMod;
}
