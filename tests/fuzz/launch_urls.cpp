// Start arguments and the stowy:// URLs that any web page can open: the launch request read
// from them, the parameters of a sign-in callback and the text an error may show of it.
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
        AuthCallback::parameters(url);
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
