#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// The five deployment values the app reads. Each is resolved once, on first read, and fixed for
// the life of the process. The two backend values may be overridden by Secrets.plist in the
// app's resource folder; template placeholders there are ignored.
namespace Configuration {

QUrl apiBaseURL();
QString publishableKey();
QUrl callbackURL();
QUrl webAppURL();
QUrl webSiteURL();

// What a Secrets.plist holds of the two backend values.
struct Secrets
{
    std::optional<QString> supabaseURL; // "SUPABASE_URL"
    std::optional<QString> publishableKey; // "SUPABASE_ANON_KEY"
    // What could not be read, naming keys but never values; empty when nothing was wrong.
    QString problem;
};

// The values in the bytes of a Secrets.plist (XML or binary); placeholders read as absent.
Secrets readSecrets(const QByteArray &bytes);

// The app's own Secrets.plist, read once; a damaged one is logged once.
const Secrets &shippedSecrets();

// Where Secrets.plist is looked for: <exe dir>/../share/stowy/Secrets.plist.
QString secretsPath();

// The lookup behind secretsValue, on a property-list file in XML or binary form.
std::optional<QString> secretsValueInFile(const QString &path, const QString &key);

// The resolution rules of the two overridable values, given what Secrets.plist holds.
QUrl resolveApiBaseURL(const std::optional<QString> &secretsURL);
QString resolvePublishableKey(const std::optional<QString> &secretsKey);

} // namespace Configuration
