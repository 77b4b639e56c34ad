#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// One more certificate authority for development and tests: a local backend behind a TLS
// proxy carries a certificate from an authority made for it, which the system does not know.
// The variable STOWY_DEVELOPMENT_CA_FILE names a PEM file of such authorities; they are trusted
// besides the system's, with every other check (host name, dates, chain) unchanged. Builds for
// the hosted backend never read the variable, and no build honours it for a backend that is not
// on this computer: an authority named there would otherwise vouch for any host on the network.
namespace DevelopmentTrust {

inline constexpr char variableName[] = "STOWY_DEVELOPMENT_CA_FILE";

// Reads the variable, where this build allows it and baseURL's host is a loopback address, and
// adds its authorities to the process's default TLS configuration. Call before the first
// request. A variable set for another host, or a file without certificates, is told in one log
// line and changes nothing.
void applyFromEnvironment(const QUrl &baseURL);

// Whether url's host is this computer: localhost, 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QUrl &url);

// Adds the authorities in the PEM file at path to the default TLS configuration; false when it
// holds none.
bool trustAuthorityFile(const QString &path);

// The authorities added to the system's, for connections made outside Qt's network stack.
QList<QSslCertificate> addedAuthorities();

} // namespace DevelopmentTrust
