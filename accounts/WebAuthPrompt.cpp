/*
 * Backs the browser sign-in window: show() hands this object to the view as its prompt property,
 * copyLink puts the sign-in page's encoded address on the clipboard, and cancel only signals,
 * leaving the listener to end the sign-in.
 */
#include "accounts/WebAuthPrompt.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

const QUrl promptView(QStringLiteral("qrc:/qt/qml/Stowy/WebAuthPrompt.qml"));

} // namespace

WebAuthPrompt::WebAuthPrompt(QObject *parent)
    : QObject(parent)
    , m_window(promptView, QStringLiteral("the browser sign-in window"))
{
}

WebAuthPrompt::~WebAuthPrompt() = default;

bool WebAuthPrompt::show()
{
    return m_window.show({{QStringLiteral("prompt"), QVariant::fromValue(this)}});
}

void WebAuthPrompt::hide()
{
    m_window.hide();
}

void WebAuthPrompt::setOpenFailed(bool failed)
{
    m_openFailed = failed;
    // Notifies even when the value is unchanged.
    Q_EMIT openFailedChanged();
}

void WebAuthPrompt::copyLink()
{
    QGuiApplication::clipboard()->setText(m_url.toString(QUrl::FullyEncoded));
}

void WebAuthPrompt::cancel()
{
    Q_EMIT cancelRequested();
}
