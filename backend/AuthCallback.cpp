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

QString displayText(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace AuthCallback
