# Most of a source's compile time goes to parsing the Qt, QCoro and standard headers that nearly
# every source includes. Each library and the tests parse theirs once, into a precompiled header
# that each of their sources starts from.
option(STOWY_PRECOMPILE_HEADERS "Parse the common Qt headers once per target" ON)

# Qt Core's and the standard library's, which every part of the project includes.
set(STOWY_CORE_HEADERS
    <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
    <QList> <QObject> <QRegularExpression> <QString> <QStringList> <QUrl>
    <chrono> <functional> <memory> <optional>)
# And those of the app's library: its network, its views, its coroutines.
set(STOWY_APP_HEADERS ${STOWY_CORE_HEADERS}
    <QCoreApplication> <QNetworkAccessManager> <QNetworkReply> <QPointer> <QQuickItem>
    <QQuickWindow> <QTimer> <QCoro/QCoroTask> <QCoro/QCoroNetworkReply>
    <QtQml/qqmlregistration.h>)

# stowy_precompile_headers(<target> <header>...)
function(stowy_precompile_headers target)
    if(STOWY_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()
