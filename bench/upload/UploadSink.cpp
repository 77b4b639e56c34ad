// stowy-upload-sink: a loopback HTTP server that takes uploads, counts their bytes without
// keeping them and answers like the storage service: single multipart uploads, and resumable
// ones (creation, PATCH, HEAD). Prints "port=<n>" once it listens, then one line per request:
// method, target and body size.

#include "support/ScriptedHttpServer.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonObject>
#include <cstdio>

using TestSupport::RecordedRequest;
using TestSupport::ScriptedHttpServer;
using TestSupport::ScriptedReply;

namespace {

const QByteArray resumablePath = "/storage/v1/upload/resumable";

// The offsets of resumable uploads, by their path.
ScriptedReply resumable(const RecordedRequest &request, QHash<QByteArray, qint64> &offsets,
                        const QByteArray &origin)
{
    if (request.path() == resumablePath) {
        const QByteArray path = resumablePath + '/' + QByteArray::number(offsets.size() + 1);
        offsets.insert(path, 0);
        return ScriptedReply::empty(201).withHeader("Location", origin + path);
    }
    const auto upload = offsets.find(request.path());
    if (upload == offsets.end())
        return ScriptedReply::empty(404);
    if (request.method == "PATCH") {
        if (request.header("Upload-Offset").toLongLong() != *upload)
            return ScriptedReply::empty(409);
        *upload += request.bodySize;
    }
    return ScriptedReply::empty(request.method == "HEAD" ? 200 : 204)
        .withHeader("Upload-Offset", QByteArray::number(*upload));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ScriptedHttpServer server;
    server.setRecordBodies(false);
    // Behind nginx, a delayed acknowledgement would add 40 ms to some requests' ends: a cost of
    // this loopback pair, not of the client, and one that falls on many pieces more often than
    // on one request.
    server.setAcknowledgeAtOnce(true);
    QHash<QByteArray, qint64> offsets;
    const QByteArray origin = server.url().toEncoded();
    server.setResponder([&offsets, &origin](const RecordedRequest &request) {
        std::printf("%s %s %lld\n", request.method.constData(), request.target.constData(),
                    static_cast<long long>(request.bodySize));
        std::fflush(stdout);
        if (request.path().startsWith(resumablePath))
            return resumable(request, offsets, origin);
        return ScriptedReply::json(200,
                                   QJsonObject{{"Key", QString::fromUtf8(request.path())},
                                               {"Id", "00000000-0000-4000-8000-000000000000"}});
    });
    std::printf("port=%u\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
