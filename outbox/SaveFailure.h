#pragma once

#include <QString>
#include <exception>

// What a failed attempt to save means for the item: worth another try later, or the end.
struct SaveFailure
{
    // Another attempt may succeed: no network, a time-out, a server error, throttling, or a
    // session that cannot be used right now.
    bool transient = false;
    // The network, not the server, was what failed.
    bool offline = false;
    // A short text a user may be shown.
    QString reason;

    // The meaning of an exception thrown by the save client or the session.
    static SaveFailure of(const std::exception_ptr &error);
};
