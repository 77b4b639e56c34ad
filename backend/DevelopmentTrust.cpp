/*
 * Adds extra certificate authorities for a local development backend. These come from a PEM file
 * named by an environment variable, and are used only in builds that allow it and only when the
 * backend's host is a loopback one. The authorities go into Qt's default SSL configuration
 * alongside the system ones. They are also kept in a process-wide list, which addedAuthorities()
 * hands out for requests sent outside Qt's stack.
 */
#include "backend/DevelopmentTrust.h"

#include "BuildConfig.h"
#include "common/Log.h"

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace DevelopmentTrust {

namespace {

QList<QSslCertificate> &added()
{
    static QList<QSslCertificate> authorities;
    return authorities;
}

} // namespace

void applyFromEnvironment(const QUrl &baseURL)
{
    // In builds without the flag, the variable is never read.
    if constexpr (!BuildConfig::trustsDevelopmentAuthority)
        return;
    const QString path = qEnvironmentVariable(variableName);
    if (path.isEmpty())
        return;
    // The extra authorities are trusted only for a backend on this computer.
    if (!isLoopbackHost(baseURL)) {
        stowyLog(QStringLiteral("%1 is ignored: the backend is not on this computer")
                     .arg(QLatin1String(variableName)));
        return;
    }
    if (!trustAuthorityFile(path))
        stowyLog(QStringLiteral("%1 names no certificate authority: %2")
                     .arg(QLatin1String(variableName), path));
}

bool isLoopbackHost(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A name that merely starts like an address (127.0.0.1.example.org) is no address.
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool trustAuthorityFile(const QString &path)
{
    // Empty when the file cannot be read or holds no PEM certificate, in which case nothing
    // changes.
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(path, QSsl::Pem);
    if (authorities.isEmpty())
        return false;
    // Authorities set by hand end Qt's loading of the system's on demand: both are set.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    added() += authorities;
    return true;
}

QList<QSslCertificate> addedAuthorities()
{
    // Returns a copy, so callers never touch the stored list.
    return added();
}

} // namespace DevelopmentTrust
