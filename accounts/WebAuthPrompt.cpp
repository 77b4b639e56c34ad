#include "accounts/WebAuthPrompt.h"

#include "common/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {

const QUrl promptView(QStringLiteral("qrc:/qt/qml/Stowy/WebAuthPrompt.qml"));

} // namespace

WebAuthPrompt::WebAuthPrompt(QObject *parent)
    : QObject(parent)
{
}

// The window belongs to the engine's objects; it goes before the engine does.
WebAuthPrompt::~WebAuthPrompt()
{
    delete m_window;
}

bool WebAuthPrompt::show()
{
    if (!m_window && !create())
        return false;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    return true;
}

void WebAuthPrompt::hide()
{
    if (m_window)
        m_window->hide();
}

bool WebAuthPrompt::create()
{
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(), promptView);
    QObject *created = component.createWithInitialProperties(
        {{QStringLiteral("prompt"), QVariant::fromValue(this)}});
    auto *window = qobject_cast<QQuickWindow *>(created);
    if (!window) {
        delete created;
        stowyLog(QStringLiteral("cannot show the browser sign-in window: ")
                 + component.errorString().trimmed());
        return false;
    }
    m_window = window;
    return true;
}

void WebAuthPrompt::setOpenFailed(bool failed)
{
    m_openFailed = failed;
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
