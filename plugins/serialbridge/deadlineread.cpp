#include "plugins/serialbridge/deadlineread.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
// Largest single port read when the caller sets no count.
constexpr int openEndedChunk = 4096;
} // namespace

QByteArray deadlineRead(SerialBridgeImpl &port, DevDes_t dev, qint64 count, int timeoutMs)
{
    QByteArray answer;
    if (count == 0 || dev == 0)
        return answer;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = std::max<qint64>(timeoutMs - clock.elapsed(), 0);
        const int chunk = count > 0 ? int(std::min<qint64>(count - answer.size(), 1 << 20))
                                    : openEndedChunk;
        const int before = answer.size();
        answer.resize(before + chunk);
        const int got = port.read(dev, answer.data() + before, chunk, int(left));
        answer.resize(before + std::max(got, 0));
        if (count > 0 && answer.size() >= count)
            return answer;
        if (clock.elapsed() >= timeoutMs)
            return answer;
    }
}
