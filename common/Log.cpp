/*
 * Writes each message as exactly one line on standard error, with embedded newlines turned into
 * spaces, and flushes it at once so it shows even if the process ends soon after.
 */
#include "common/Log.h"

#include <cstdio>

void stowyLog(const QString &message)
{
    QByteArray line = QByteArrayLiteral("stowy: ") + message.toUtf8();
    line.replace('\n', ' ');
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
