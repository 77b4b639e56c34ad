// stowy-devserver's HTTP/1.1 request reader, as any local process reaches it: the input is
// written to a loopback connection, which is then closed for writing.
#include "FuzzInput.h"
#include "devserver/HttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <sys/socket.h>

using namespace DevServer;

namespace {

HttpServer *server = nullptr;

HttpResponse answer(const HttpRequest &request)
{
    FuzzInput::require(!request.method.isEmpty(), "a dispatched request has a method");
    FuzzInput::require(!request.bodyTooLarge || request.body.isEmpty(),
                       "a refused body is not read");
    request.header("content-type");
    request.queryValue(u"select");
    return HttpResponse::text(200, request.body.left(16));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    server = new HttpServer(answer);
    // Small enough that the fuzzer reaches the refusal of large bodies.
    server->setBodyLimit([](const HttpRequest &) { return qint64(256); });
    if (!server->listen(QHostAddress::LocalHost, 0))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server->port());
    if (!client.waitForConnected(5000))
        std::abort();
    client.write(reinterpret_cast<const char *>(data), qint64(size));
    client.flush();
    ::shutdown(int(client.socketDescriptor()), SHUT_WR);
    // The server answers what it read and closes once it has seen the end of the input.
    QElapsedTimer waited;
    waited.start();
    while (client.state() != QAbstractSocket::UnconnectedState && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        client.readAll();
    }
    client.abort();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
