// The error bodies of the database and storage services, and the text any other failed reply
// becomes.
#include "FuzzInput.h"
#include "backend/BackendErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzInput::bytes(data, size);
    DatabaseError::fromBody(body);
    StorageRequestError::fromBody(body);
    const ReplyStatusError error(BackendReply{502, {}, QByteArray(body)});
    // A huge error page stays a readable error.
    FuzzInput::require(error.description().size() <= ReplyStatusError::maxDescribedBodyBytes + 64,
                       "a failed reply's description is bounded");
    return 0;
}
