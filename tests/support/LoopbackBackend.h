#pragma once

#include "backend/BackendClient.h"
#include "support/RecordedWaits.h"
#include "support/ScriptedHttpServer.h"

#include <QNetworkAccessManager>
#include <chrono>
#include <memory>

namespace TestSupport {

// A backend client talking over loopback to a fresh scripted server, with its own network
// access manager and retry waits that return at once (recorded in waits). Make one per test
// (in init()) so that no connection or scripted reply is shared between tests:
//   m_backend = std::make_unique<LoopbackBackend>();
//   m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray{}));
//   auto outcome = awaitTask(m_backend->client->readRows("projects", {}));
struct LoopbackBackend
{
    static constexpr char publishableKey[] = "sb_publishable_KeyOfTheScriptedTestServer00001";

    explicit LoopbackBackend(std::chrono::milliseconds transferTimeout = std::chrono::seconds(60));

    // Another client of the same network manager and waits, for another base URL or time-out.
    std::unique_ptr<BackendClient> makeClient(const QUrl &baseURL,
                                              std::chrono::milliseconds transferTimeout
                                              = std::chrono::seconds(60));

    ScriptedHttpServer server;
    QNetworkAccessManager network;
    RecordedWaits waits;
    std::unique_ptr<BackendClient> client;
};

} // namespace TestSupport
