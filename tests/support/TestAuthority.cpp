/*
 * Builds a throwaway certificate authority by running the openssl command line. The constructor
 * makes the authority's key and a self-signed certificate in the folder. issue() then makes a key
 * and a signing request for each server name, writes the alternative names to an extension file,
 * and signs the request with the authority's key. Every step goes through run(), which keeps
 * openssl's output in m_error when a step fails; issue() gives up at once if the constructor's
 * step failed, since signing needs ca.key and ca.crt.
 */
#include "support/TestAuthority.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace TestSupport {

namespace {

// Both req calls share these arguments: a fresh EC key on the named curve, written without a
// passphrase (-nodes) to keyPath so later openssl steps and the test's server can read it.
QStringList newKeyArguments(const QString &keyPath)
{
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyPath};
}

} // namespace

TestAuthority::TestAuthority(QString folder, const QString &commonName)
    : m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
    QStringList arguments = {QStringLiteral("req"), QStringLiteral("-x509")};
    arguments += newKeyArguments(m_folder + QStringLiteral("/ca.key"));
    arguments
        += {QStringLiteral("-out"), certificatePath(),       QStringLiteral("-days"),
            QStringLiteral("2"),    QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName};
    // Validity rests only on openssl's exit; mkpath's result is not checked, so a folder that
    // could not be made shows up here as a failed openssl run.
    m_valid = run(arguments);
}

QString TestAuthority::certificatePath() const
{
    return m_folder + QStringLiteral("/ca.crt");
}

bool TestAuthority::opensslFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

std::optional<TestAuthority::Issued> TestAuthority::issue(const QString &name,
                                                          const QStringList &altNames, bool expired)
{
    if (!m_valid)
        return std::nullopt;
    // Every file for one name shares this base (.crt, .key, .csr, .ext), so issuing the same name
    // twice overwrites the earlier files.
    const QString base = m_folder + QLatin1Char('/') + name;
    Issued issued{base + QStringLiteral(".crt"), base + QStringLiteral(".key")};
    QStringList request = {QStringLiteral("req")};
    request += newKeyArguments(issued.keyPath);
    request += {QStringLiteral("-out"), base + QStringLiteral(".csr"), QStringLiteral("-subj"),
                QStringLiteral("/CN=") + name};
    if (!run(request))
        return std::nullopt;

    QFile extensions(base + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return std::nullopt;
    extensions.write("subjectAltName=" + altNames.join(QLatin1Char(',')).toLatin1() + '\n');
    extensions.close();
    // A negative number of days makes the certificate end before it begins.
    const QStringList sign = {QStringLiteral("x509"),
                              QStringLiteral("-req"),
                              QStringLiteral("-in"),
                              base + QStringLiteral(".csr"),
                              QStringLiteral("-CA"),
                              certificatePath(),
                              QStringLiteral("-CAkey"),
                              m_folder + QStringLiteral("/ca.key"),
                              QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-days"),
                              expired ? QStringLiteral("-1") : QStringLiteral("2"),
                              QStringLiteral("-extfile"),
                              extensions.fileName(),
                              QStringLiteral("-out"),
                              issued.certificatePath};
    if (!run(sign))
        return std::nullopt;
    return issued;
}

bool TestAuthority::run(const QStringList &arguments)
{
    QProcess openssl;
    // Merged channels let readAll() below return openssl's error text along with its normal
    // output.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Waits up to 30 seconds; a timeout, a crash and a nonzero exit code all count as failure, and
    // the message names the subcommand ("req" or "x509").
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.constFirst(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

} // namespace TestSupport
