#include "app/fullwrite.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace {

QString reasonOf(const QFileDevice &file)
{
    return file.errorString().isEmpty() ? QStringLiteral("unknown error") : file.errorString();
}

} // namespace

bool writeEveryByte(QFileDevice &file, const QByteArray &bytes, QString *reason, qint64 *written)
{
    file.unsetError();
    qint64 done = 0;
    const auto result = [&](bool ok) {
        if (written)
            *written = done;
        if (!ok)
            *reason = reasonOf(file);
        return ok;
    };
    while (done < bytes.size()) {
        const qint64 taken = file.write(bytes.constData() + done, bytes.size() - done);
        if (taken <= 0)
            return result(false);
        done += taken;
    }
    if (file.flush())
        return result(true);
    // What the flush could not write stays buffered; the second attempt
    // meets the refusal and names it.
    file.flush();
    return result(false);
}
