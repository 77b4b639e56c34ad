/*
 * Supplies the process-wide clock that reads real UTC time, shared as one static instance.
 */
#include "devserver/Clock.h"

namespace DevServer {

namespace {

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace DevServer
