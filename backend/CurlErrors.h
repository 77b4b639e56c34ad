#pragma once

#include "backend/BackendErrors.h"
#include "backend/CurlTransfer.h"

class QUrl;

namespace CurlErrors {

// The error of a transfer to url that ended without a reply, of the same kind and in the same
// words as when Qt's network stack fails the request.
TransportError transportError(const CurlTransfer::Outcome &outcome, const QUrl &url);

} // namespace CurlErrors
