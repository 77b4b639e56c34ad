#include "outbox/SaveFailure.h"

#include "backend/AuthClient.h"
#include "backend/BackendErrors.h"
#include "saving/FileReadError.h"
#include "saving/StowyError.h"

namespace {

// Statuses after which the same request may succeed later: time-outs, throttling, and the
// server or a proxy in front of it failing (500-599, 520-530 included).
bool isTransientStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// The status a storage error stands for: its own "statusCode" where it gives one (the service
// may answer 400 for all of them), else the reply's.
int storageStatus(const StorageRequestError &error)
{
    bool ok = false;
    const int code = error.statusCode().value_or(QString()).toInt(&ok);
    return ok ? code : error.httpStatus();
}

SaveFailure mayPass(QString reason, bool offline = false)
{
    return {true, offline, std::move(reason)};
}

SaveFailure endsIt(QString reason)
{
    return {false, false, std::move(reason)};
}

SaveFailure ofStatus(int status, const QString &description)
{
    // 401: the access token was refused; a new session will do.
    return isTransientStatus(status) || status == 401 ? mayPass(description) : endsIt(description);
}

} // namespace

SaveFailure SaveFailure::of(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &failure) {
        return mayPass(failure.description(), true);
    } catch (const AuthError &failure) {
        // The session could not be refreshed: the item waits for its user to sign in again.
        return mayPass(failure.description());
    } catch (const StorageRequestError &failure) {
        return ofStatus(storageStatus(failure), failure.description());
    } catch (const UploadSourceError &failure) {
        return endsIt(failure.description());
    } catch (const DecodingError &failure) {
        // A reply that is not the service's (a proxy's page, a cut body): the server may be
        // fine the next time, and what it did store is recognised then.
        return mayPass(failure.description());
    } catch (const BackendError &failure) {
        return ofStatus(failure.httpStatus(), failure.description());
    } catch (const StowyError &failure) {
        return failure.code() == StowyError::Code::notSignedIn ? mayPass(failure.description())
                                                               : endsIt(failure.description());
    } catch (const FileReadError &failure) {
        return endsIt(failure.description());
    } catch (const std::exception &failure) {
        return endsIt(QString::fromUtf8(failure.what()));
    } catch (...) {
    }
    return endsIt(QStringLiteral("Couldn't save"));
}
