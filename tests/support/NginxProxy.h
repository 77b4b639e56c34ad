#pragma once

#include "support/TestAuthority.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <memory>

namespace TestSupport {

// A real nginx in front of a loopback backend, as a hosted backend sits behind its proxy: each
// site terminates TLS with its own certificate and speaks HTTP/2 on a free port of 127.0.0.1,
// and passes every request on to the backend over HTTP/1.1. It runs in the foreground as one
// process of the test (no workers, so no change of user when run as root), with its
// configuration, logs, pid and temporary files in folder.
//
//   NginxProxy proxy(dir.filePath("nginx"), backendPort);
//   const int site = proxy.addSite(*authority.issue("site", {"IP:127.0.0.1"}));
//   QVERIFY2(proxy.start(), qPrintable(proxy.errorString()));
//   client talks to proxy.url(site)
class NginxProxy
{
public:
    // One request as the access log tells it.
    struct LogLine
    {
        qint64 connection = 0; // the connection's serial number
        int connectionRequest = 0; // the request's number on its connection, from 1
        QByteArray protocol; // "HTTP/2.0"
        QByteArray method;
        QByteArray target; // path and query
        int status = 0;
        qint64 contentLength = -1; // the request's "Content-Length", or -1
        qint64 requestLength = 0; // the request's bytes: its head and its whole body
        QByteArray upstreamStatus; // the backend's status, "-" when it was not reached
    };

    NginxProxy(QString folder, quint16 backendPort);
    ~NginxProxy();
    NginxProxy(const NginxProxy &) = delete;
    NginxProxy &operator=(const NginxProxy &) = delete;

    // Where nginx is, or an empty text when it is not installed.
    static QString executable();

    // An HTTPS site with HTTP/2 and certificate; its index for url(). Before start().
    int addSite(const TestAuthority::Issued &certificate);
    // How many requests one connection serves before nginx ends it with a GOAWAY.
    void setRequestsPerConnection(int requests) { m_requestsPerConnection = requests; }

    // Starts nginx (again, after stop() or kill(), on the same ports); false when it did not
    // come up (errorString() says why).
    bool start();
    // Stops nginx and waits for it to go.
    void stop();
    // Ends nginx at once: its connections are reset, whatever they were doing.
    void kill();
    // Freezes and thaws nginx: its connections stay open and nothing moves on them.
    void pause();
    void resume();

    bool isRunning() const;
    QString errorString() const { return m_error; }
    // "https://127.0.0.1:<port>" of site.
    QUrl url(int site) const;

    // Every request nginx has logged so far, in order.
    QList<LogLine> accessLog() const;
    // The bytes of request bodies nginx holds in its temporary folder now: a body it is still
    // receiving, before it passes it on.
    qint64 bufferedBodyBytes() const;

private:
    struct Site
    {
        TestAuthority::Issued certificate;
        quint16 port = 0;
    };

    QByteArray configuration() const;
    bool launch(const QString &program);
    bool waitUntilListening();

    QString m_folder;
    quint16 m_backendPort = 0;
    int m_requestsPerConnection = 1000;
    QList<Site> m_sites;
    std::unique_ptr<QProcess> m_process;
    bool m_portsFixed = false; // nginx has listened on them: clients know them
    QString m_error;
};

} // namespace TestSupport
