#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

// Reading the URL a sign-in ends at ("stowy://login-callback?code=...").
namespace AuthCallback {

// The URL's parameters: its fragment read as a query, then its query items. A later item
// replaces an earlier one of the same name, so the query wins over the fragment, and an item
// without a value ("name" alone, no "=") removes the name. Values are percent-decoded; "+" is
// kept as it is.
QHash<QString, QString> parameters(const QUrl &url);

// What a callback asks of the sign-in, read from its parameters.
struct Route
{
    enum class Kind {
        NotPkceCallback, // none of a browser sign-in's parameters
        Failure, // the provider or the auth service reports an error
        NoCode, // neither an error nor a code
        ExchangeCode, // a code to exchange for a session
    };
    Kind kind = Kind::NotPkceCallback;
    QString code;
    QString description;
    QString errorCode;
};

// Whether the route depends on a browser sign-in being under way (its verifier stored): a bare
// "error_code" belongs to a sign-in only then.
bool dependsOnStoredVerifier(const QHash<QString, QString> &parameters);
Route route(const QHash<QString, QString> &parameters, bool verifierStored);

// The URL as an error text may show it: without user info, query and fragment, where codes and
// tokens travel.
QString displayText(const QUrl &url);

} // namespace AuthCallback
