/*
 * Runs nginx as a child process in front of a loopback backend for tests. addSite() records
 * certificates and picks ports. start() writes a configuration from them into the folder, launches
 * nginx, and tries new ports when one was taken. It then waits until the pid file shows that the
 * sockets listen. The folder is shared state: nginx writes its pid, its logs and its temporary
 * body files there, and accessLog() and bufferedBodyBytes() read them back while it runs. stop(),
 * kill(), pause() and resume() all act on the one process held in m_process.
 */
#include "support/NginxProxy.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace TestSupport {

namespace {

// A port that was free a moment ago. nginx binds it soon after; another program taking it in
// between makes start() fail, and says so.
quint16 freePort()
{
    // Port 0 lets the system choose a port. The probe closes on return, which frees the port for
    // nginx. If listen fails, serverPort() gives 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray quoted(const QString &path)
{
    // Double quotes make nginx read a path with spaces as one argument.
    return '"' + path.toUtf8() + '"';
}

qint64 numberOr(const QByteArray &field, qint64 fallback)
{
    // A field that nginx logs as "-", such as a missing Content-Length, does not parse and gives
    // fallback.
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? value : fallback;
}

} // namespace

NginxProxy::NginxProxy(QString folder, quint16 backendPort)
    : m_folder(std::move(folder))
    , m_backendPort(backendPort)
{
    // The folder is made now so that the configuration and nginx's own files have somewhere to go.
    // mkpath also succeeds when the folder already exists.
    QDir().mkpath(m_folder);
}

NginxProxy::~NginxProxy()
{
    stop();
}

QString NginxProxy::executable()
{
    // PATH is searched first, then the sbin folders, which a test's PATH may lack.
    QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

int NginxProxy::addSite(const TestAuthority::Issued &certificate)
{
    // The port is chosen now, and start() may replace it until nginx has listened once. The
    // returned index is the site's place in m_sites, 0 for the first.
    m_sites.append({certificate, freePort()});
    return int(m_sites.size()) - 1;
}

QUrl NginxProxy::url(int site) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_sites.at(site).port));
}

QByteArray NginxProxy::configuration() const
{
    const auto path = [this](const char *name) {
        return quoted(m_folder + QLatin1Char('/') + QLatin1String(name));
    };
    QByteArray conf;
    // With no daemon and no master process, nginx stays the single process that QProcess started,
    // so terminating or signalling it reaches all of nginx.
    conf += "daemon off;\nmaster_process off;\n";
    conf += "pid " + path("nginx.pid") + ";\n";
    conf += "error_log " + path("error.log") + " info;\n";
    conf += "events { worker_connections 128; }\n";
    conf += "http {\n";
    // Tab-separated, one request a line: see LogLine.
    conf += "  log_format transport '$connection\\t$connection_requests\\t$server_protocol\\t"
            "$request_method\\t$request_uri\\t$status\\t$content_length\\t$request_length\\t"
            "$upstream_status';\n";
    conf += "  access_log " + path("access.log") + " transport;\n";
    // Every temporary folder goes under the test folder, and the client_body one is the folder
    // that bufferedBodyBytes() walks.
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += QByteArray("  ") + kind + "_temp_path " + path(kind) + ";\n";
    // Each body is kept in a file until its request ends, where bufferedBodyBytes() sees it.
    conf += "  client_body_in_file_only clean;\n";
    conf += "  client_max_body_size 64m;\n";
    // This value is read when the configuration is written, so a change takes effect at the next
    // start().
    conf += "  keepalive_requests " + QByteArray::number(m_requestsPerConnection) + ";\n";
    conf += "  proxy_http_version 1.1;\n";
    conf += "  proxy_read_timeout 120s;\n";
    for (const Site &site : m_sites) {
        conf += "  server {\n";
        conf += "    listen 127.0.0.1:" + QByteArray::number(site.port) + " ssl http2;\n";
        conf += "    ssl_certificate " + quoted(site.certificate.certificatePath) + ";\n";
        conf += "    ssl_certificate_key " + quoted(site.certificate.keyPath) + ";\n";
        // The devserver answers only loopback host names: it hears the upstream's address,
        // whatever name the site has.
        conf += "    location / { proxy_pass http://127.0.0.1:" + QByteArray::number(m_backendPort)
            + "; proxy_set_header Host $proxy_host; }\n";
        conf += "  }\n";
    }
    conf += "}\n";
    return conf;
}

bool NginxProxy::start()
{
    // Any earlier nginx is stopped first so that its ports are free for the new one.
    stop();
    m_error.clear();
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (Debian package nginx-light)");
        return false;
    }
    // Another program may take a port between freePort() and nginx binding it. Before clients
    // know the ports, other ones will do; afterwards they must stay.
    for (int attempt = 1;; ++attempt) {
        if (launch(program)) {
            // From here on, restarts keep these ports.
            m_portsFixed = true;
            return true;
        }
        // Gives up in three cases: clients already know the ports, this was the third attempt, or
        // the failure was not a port in use, which new ports would not cure.
        if (m_portsFixed || attempt == 3 || !m_error.contains(QLatin1String("in use")))
            return false;
        // Every site gets a new port before the next launch rewrites the configuration.
        for (Site &site : m_sites)
            site.port = freePort();
    }
}

bool NginxProxy::launch(const QString &program)
{
    QFile conf(m_folder + QStringLiteral("/nginx.conf"));
    // The configuration is rewritten at each launch, so sites, ports and requests per connection
    // set since the last launch take effect.
    if (!conf.open(QIODevice::WriteOnly) || conf.write(configuration()) < 0) {
        m_error = conf.errorString();
        return false;
    }
    conf.close();
    // A pid file left by an earlier run would make waitUntilListening() report success at once.
    QFile::remove(m_folder + QStringLiteral("/nginx.pid"));

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // nginx goes with the test, also when the test crashes.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // -p sets the prefix for relative paths, -c the configuration, and -e the error log used
    // before the configuration is read.
    m_process->start(program,
                     {QStringLiteral("-p"), m_folder, QStringLiteral("-c"), conf.fileName(),
                      QStringLiteral("-e"), m_folder + QStringLiteral("/error.log")});
    // Each wait is limited to 10 s, so a failed start takes at most about 20 s.
    if (!m_process->waitForStarted(10000) || !waitUntilListening()) {
        QFile log(m_folder + QStringLiteral("/error.log"));
        // The last 2000 bytes of the log hold its newest lines. If the log cannot be opened, only
        // the process output is reported.
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("nginx did not start: %1 %2")
                      .arg(QString::fromLocal8Bit(m_process->readAll()),
                           QString::fromLocal8Bit(log.readAll().right(2000)));
        // stop() drops the process, so isRunning() is false after a failed launch.
        stop();
        return false;
    }
    return true;
}

// nginx writes its pid file once its sockets listen.
bool NginxProxy::waitUntilListening()
{
    const QString pidFile = m_folder + QStringLiteral("/nginx.pid");
    const QDeadlineTimer deadline(10000);
    // Polls every 20 ms: waitForFinished serves as a sleep that also wakes when nginx exits, which
    // the state check then reports.
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            return false;
        // The test is a size above zero, not mere existence, so a pid file that exists but is
        // still empty is not taken for success.
        if (QFileInfo(pidFile).size() > 0)
            return true;
        m_process->waitForFinished(20);
    }
    return false;
}

bool NginxProxy::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void NginxProxy::stop()
{
    if (!m_process)
        return;
    // A paused nginx gets SIGCONT first so it can act on the termination signal, which a stopped
    // process would leave pending.
    if (m_process->state() == QProcess::Running) {
        resume();
        m_process->terminate();
        // After 10 s without an exit, SIGKILL ends it.
        if (!m_process->waitForFinished(10000))
            kill();
    }
    m_process.reset();
}

void NginxProxy::kill()
{
    if (!m_process)
        return;
    // Unlike stop(), this sends no SIGTERM and does not resume: SIGKILL also ends a stopped
    // process, and its connections are reset rather than closed.
    m_process->kill();
    m_process->waitForFinished(10000);
    m_process.reset();
}

void NginxProxy::pause()
{
    // SIGSTOP cannot be caught, so nginx halts wherever it is. Its sockets stay open because the
    // process still holds them.
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void NginxProxy::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

QList<NginxProxy::LogLine> NginxProxy::accessLog() const
{
    QList<LogLine> lines;
    QFile log(m_folder + QStringLiteral("/access.log"));
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    while (!log.atEnd()) {
        // The whole log is read at each call. A line must split into the nine fields of the
        // transport format; any other line, such as an empty last one, is skipped.
        const QList<QByteArray> fields = log.readLine().trimmed().split('\t');
        if (fields.size() != 9)
            continue;
        LogLine line;
        line.connection = numberOr(fields[0], 0);
        line.connectionRequest = int(numberOr(fields[1], 0));
        line.protocol = fields[2];
        line.method = fields[3];
        line.target = fields[4];
        line.status = int(numberOr(fields[5], 0));
        // This is -1 when nginx logged "-" for a request without Content-Length.
        line.contentLength = numberOr(fields[6], -1);
        line.requestLength = numberOr(fields[7], 0);
        line.upstreamStatus = fields[8];
        lines.append(line);
    }
    return lines;
}

qint64 NginxProxy::bufferedBodyBytes() const
{
    qint64 total = 0;
    // Counts every file under client_body at this moment. A folder that does not exist yet gives
    // 0.
    QDirIterator files(m_folder + QStringLiteral("/client_body"), QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        total += QFileInfo(files.next()).size();
    return total;
}

} // namespace TestSupport
