#pragma once

#include <QtGlobal>

class QByteArray;
class QFileDevice;
class QString;

// Writes every byte of `bytes` into `file` at its position and hands them to
// the system (a buffered file is flushed). True when all went in; else
// `reason` holds the system's words ("No space left on device"). A write
// that the disk cut short reports no reason of its own, so the rest is
// written, or flushed, once more: that attempt meets the refusal itself.
// `written`, when given, gets how many bytes went in; it is exact for a file
// opened Unbuffered, which takes each write at once.
bool writeEveryByte(QFileDevice &file, const QByteArray &bytes, QString *reason,
                    qint64 *written = nullptr);
