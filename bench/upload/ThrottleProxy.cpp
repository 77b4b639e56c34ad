// stowy-throttle-proxy <target port> <kbit/s> <round trip ms> [port]: a slow link to a loopback
// server, for benches and demos (see TestSupport::ThrottlingProxy). Prints "port=<n>" once it
// listens.

#include "support/ThrottlingProxy.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: stowy-throttle-proxy <target port> <kbit/s> <round trip ms> [port]\n");
        return 2;
    }
    TestSupport::ThrottlingProxy proxy(quint16(QByteArray(argv[1]).toUInt()),
                                       QByteArray(argv[2]).toLongLong() * 1000,
                                       std::chrono::milliseconds(QByteArray(argv[3]).toInt()));
    if (!proxy.listen(argc == 5 ? quint16(QByteArray(argv[4]).toUInt()) : 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::printf("port=%u\n", proxy.port());
    std::fflush(stdout);
    return app.exec();
}
