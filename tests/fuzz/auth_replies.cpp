// Every reply body of the auth service: token replies, verify replies, the user and the error
// objects. A session that decodes is stored as JSON and must decode again as itself.
#include "FuzzInput.h"
#include "backend/AuthClient.h"
#include "backend/AuthRequests.h"
#include "backend/BackendErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzInput::bytes(data, size);
    try {
        const AuthSession session = AuthRequests::decodeSession(body);
        QString unused;
        FuzzInput::require(decodeTokenReply(session.toJson(), &unused) == session,
                           "a stored session reads back as itself");
    } catch (const DecodingError &) {
    }
    try {
        AuthRequests::decodeVerifyReply(body);
    } catch (const DecodingError &) {
    }
    for (const int status : {400, 401, 403, 422, 500}) {
        const AuthError error = AuthRequests::errorFromReply(BackendReply{status, {}, body});
        FuzzInput::require(!error.description().isNull(), "an error reply has a description");
    }
    return 0;
}
