/*
 * Builds backend clients aimed at the scripted loopback server, each sharing this object's network
 * manager and its record of retry waits.
 */
#include "support/LoopbackBackend.h"

namespace TestSupport {

// This works because server, network and waits are declared before client, so they are built
// before makeClient uses them.
LoopbackBackend::LoopbackBackend(std::chrono::milliseconds transferTimeout)
    : client(makeClient(server.url(), transferTimeout))
{
}

std::unique_ptr<BackendClient>
LoopbackBackend::makeClient(const QUrl &baseURL, std::chrono::milliseconds transferTimeout)
{
    BackendClient::Options options;
    options.transferTimeout = transferTimeout;
    options.retryWait = waits.function();
    return std::make_unique<BackendClient>(baseURL, QString::fromLatin1(publishableKey), &network,
                                           options);
}

} // namespace TestSupport
