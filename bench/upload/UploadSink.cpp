// stowy-upload-sink: a loopback HTTP server that takes uploads, counts their bytes without
// keeping them and answers like the storage service. Prints "port=<n>" once it listens, then
// one line per request: method, target and body size.

#include "support/ScriptedHttpServer.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <cstdio>

using TestSupport::RecordedRequest;
using TestSupport::ScriptedHttpServer;
using TestSupport::ScriptedReply;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ScriptedHttpServer server;
    server.setRecordBodies(false);
    server.setResponder([](const RecordedRequest &request) {
        std::printf("%s %s %lld\n", request.method.constData(), request.target.constData(),
                    static_cast<long long>(request.bodySize));
        std::fflush(stdout);
        return ScriptedReply::json(200,
                                   QJsonObject {{"Key", QString::fromUtf8(request.path())},
                                                {"Id", "00000000-0000-4000-8000-000000000000"}});
    });
    std::printf("port=%u\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
