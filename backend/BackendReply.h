#pragma once

#include "backend/HeaderFields.h"

#include <QByteArray>

// What the backend answered: status code, header fields and the body bytes.
struct BackendReply
{
    int status = 0;
    HeaderFields headers;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};
