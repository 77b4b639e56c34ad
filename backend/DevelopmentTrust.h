#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// One more certificate authority for development and tests: a local backend behind a TLS
// proxy carries a certificate from an authority made for it, which the system does not know.
// The variable STOWY_DEVELOPMENT_CA_FILE names a PEM file of such authorities; they are trusted
// besides the system's, with every other check (host name, dates, chain) unchanged. Builds for
// the hosted backend never read the variable.
namespace DevelopmentTrust {

inline constexpr char variableName[] = "STOWY_DEVELOPMENT_CA_FILE";

// Reads the variable, where this build allows it, and adds its authorities to the process's
// default TLS configuration. Call before the first request. A file without certificates is
// told in one log line and changes nothing.
void applyFromEnvironment();

// Adds the authorities in the PEM file at path to the default TLS configuration; false when it
// holds none.
bool trustAuthorityFile(const QString &path);

// The authorities added to the system's, for connections made outside Qt's network stack.
QList<QSslCertificate> addedAuthorities();

} // namespace DevelopmentTrust
