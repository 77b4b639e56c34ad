/*
 * Splits a callback URL's fragment and query into one name-to-value table, then decides from which
 * names are present whether the URL reports a failure, carries a code to exchange, or is no
 * browser sign-in callback. The caller passes the table from parameters() to
 * dependsOnStoredVerifier(), reads the stored verifier only when that says so, and hands the
 * answer to route(). No state is kept between calls.
 */
#include "backend/AuthCallback.h"

#include <QStringList>

namespace AuthCallback {

namespace {

QString decoded(QStringView encoded)
{
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

void apply(QHash<QString, QString> &parameters, const QString &query)
{
    if (query.isEmpty())
        return;
    for (QStringView item : QStringView(query).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        // An item without "=", such as "code" in "?code&x=1", deletes any "code" taken from the
        // fragment.
        if (equals < 0) {
            parameters.remove(decoded(item));
            continue;
        }
        parameters.insert(decoded(item.left(equals)), decoded(item.mid(equals + 1)));
    }
}

} // namespace

QHash<QString, QString> parameters(const QUrl &url)
{
    QHash<QString, QString> result;
    apply(result, url.fragment(QUrl::FullyEncoded));
    apply(result, url.query(QUrl::FullyEncoded));
    return result;
}

bool dependsOnStoredVerifier(const QHash<QString, QString> &parameters)
{
    return !parameters.contains(QStringLiteral("code"))
        && !parameters.contains(QStringLiteral("error"))
        && !parameters.contains(QStringLiteral("error_description"))
        && parameters.contains(QStringLiteral("error_code"));
}

Route route(const QHash<QString, QString> &parameters, bool verifierStored)
{
    const auto has
        = [&parameters](const char *name) { return parameters.contains(QLatin1String(name)); };
    // A bare error_code counts only with a stored verifier: "?error_code=x" with none stored
    // yields NotPkceCallback.
    const bool isCodeExchange = has("code") || has("error_description") || has("error")
        || (has("error_code") && verifierStored);
    if (!isCodeExchange)
        return {};
    // Any error name outranks a code, so "?code=a&error=b" is a Failure.
    if (has("error") || has("error_description") || has("error_code")) {
        Route failure;
        failure.kind = Route::Kind::Failure;
        // An empty description would show the user a blank error.
        failure.description
            = parameters.value(QStringLiteral("error_description")).replace(u'+', u' ');
        if (failure.description.isEmpty())
            failure.description
                = QStringLiteral("Error in URL with unspecified error_description.");
        // The default applies only when error_code is absent; a present but empty value stays
        // empty.
        failure.errorCode
            = parameters.value(QStringLiteral("error_code"), QStringLiteral("unspecified_code"));
        return failure;
    }
    Route exchange;
    exchange.kind = has("code") ? Route::Kind::ExchangeCode : Route::Kind::NoCode;
    exchange.code = parameters.value(QStringLiteral("code"));
    return exchange;
}

QString displayText(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace AuthCallback
