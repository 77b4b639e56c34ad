// Start arguments and the stowy:// URLs that any web page can open: the launch request read
// from them, the parameters of a sign-in callback, where they route it, and the text an error
// may show of it.
#include "FuzzInput.h"
#include "app/LaunchRequest.h"
#include "backend/AuthCallback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments{QStringLiteral("stowy")};
    for (const QByteArray &field : FuzzInput::fields(data, size))
        arguments.append(QString::fromUtf8(field));
    const LaunchRequest request = LaunchRequest::take(arguments);
    for (const QUrl &url : request.urls) {
        const QHash<QString, QString> parameters = AuthCallback::parameters(url);
        for (const bool verifierStored : {false, true}) {
            const AuthCallback::Route route = AuthCallback::route(parameters, verifierStored);
            using Kind = AuthCallback::Route::Kind;
            // Only a callback that carries a code, and no error, is exchanged for a session.
            FuzzInput::require(route.kind != Kind::ExchangeCode
                                   || (parameters.value(QStringLiteral("code")) == route.code
                                       && !parameters.contains(QStringLiteral("error"))
                                       && !parameters.contains(QStringLiteral("error_code"))),
                               "only a code without an error is exchanged");
            FuzzInput::require(route.kind != Kind::Failure || !route.description.isEmpty(),
                               "a failure says what failed");
            FuzzInput::require(verifierStored || AuthCallback::dependsOnStoredVerifier(parameters)
                                   || route.kind == AuthCallback::route(parameters, true).kind,
                               "only a bare error code depends on a sign-in under way");
        }
        const QString shown = AuthCallback::displayText(url);
        // Codes and tokens travel in the query and the fragment: the shown text holds neither.
        const QUrl shownUrl(shown);
        FuzzInput::require(!shownUrl.hasQuery() && !shownUrl.hasFragment(),
                           "the display text has no query or fragment");
    }
    for (const QUrl &file : request.itemsToSave)
        FuzzInput::require(file.isLocalFile(), "an item to save is a local file");
    return 0;
}
