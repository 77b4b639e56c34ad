#include "app/LaunchRequest.h"

#include "app/SingleInstance.h"
#include "settings/LoginItem.h"

#include <QFileInfo>

LaunchRequest LaunchRequest::take(const QStringList &arguments)
{
    LaunchRequest request;
    for (const QString &argument : arguments.mid(1)) {
        if (argument == LoginItem::autostartArgument()) {
            request.atLogin = true;
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            request.itemsToSave.append(url);
        else if (url.isValid() && !url.scheme().isEmpty())
            request.urls.append(url);
        else if (const QFileInfo file(argument); file.isFile())
            request.itemsToSave.append(QUrl::fromLocalFile(file.absoluteFilePath()));
    }
    request.activationToken = SingleInstance::takeActivationToken();
    return request;
}

QStringList platformArguments()
{
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return {QStringLiteral("-platform"), QStringLiteral("xcb")};
    return {};
}
