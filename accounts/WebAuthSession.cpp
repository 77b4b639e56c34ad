#include "accounts/WebAuthSession.h"

#include "accounts/BrowserOpener.h"
#include "accounts/WebAuthPrompt.h"

#include <QCoro/QCoroFuture>

WebAuthSession::WebAuthSession(QObject *parent)
    : WebAuthSession(nullptr, parent)
{
    // The desktop's browser, through an opener whose later failure is seen: the sign-in then
    // goes on waiting, and the prompt says so and offers the page's link.
    auto *browser = new BrowserOpener(this);
    m_openUrl = [browser](const QUrl &url) { return browser->open(url); };
    connect(browser, &BrowserOpener::failed, this, [this](const QUrl &url) {
        if (m_waiting && m_prompt->url() == url)
            m_prompt->setOpenFailed(true);
    });
}

WebAuthSession::WebAuthSession(UrlOpener openUrl, QObject *parent)
    : QObject(parent)
    , m_openUrl(std::move(openUrl))
    , m_prompt(new WebAuthPrompt(this))
{
    connect(m_prompt, &WebAuthPrompt::cancelRequested, this, &WebAuthSession::cancel);
}

// A caller still waiting hears that its sign-in ended.
WebAuthSession::~WebAuthSession()
{
    finish(WebAuthError(WebAuthError::Code::cancelled));
}

QCoro::Task<QUrl> WebAuthSession::start(QUrl url, QString callbackScheme)
{
    finish(WebAuthError(WebAuthError::Code::cancelled));

    m_waiting.emplace(Waiting{std::move(callbackScheme), QPromise<Outcome>()});
    m_waiting->outcome.start();
    const QFuture<Outcome> outcome = m_waiting->outcome.future();
    m_prompt->setUrl(url);
    m_prompt->setOpenFailed(false);
    if (!m_prompt->show() || !m_openUrl(url))
        finish(WebAuthError(WebAuthError::Code::cannotStart));

    // The outcome arrives on a later pass of the event loop. Nothing of this object is touched
    // after the wait: it may be gone by then.
    const Outcome result = co_await outcome;
    if (const auto *error = std::get_if<WebAuthError>(&result))
        throw *error;
    co_return std::get<QUrl>(result);
}

bool WebAuthSession::offerCallback(const QUrl &url)
{
    if (!m_waiting || !url.isValid()
        || url.scheme().compare(m_waiting->callbackScheme, Qt::CaseInsensitive) != 0)
        return false;
    finish(url);
    return true;
}

void WebAuthSession::cancel()
{
    finish(WebAuthError(WebAuthError::Code::cancelled));
}

void WebAuthSession::finish(Outcome outcome)
{
    if (!m_waiting)
        return;
    // Taken out first, so that whatever the delivery sets off finds no sign-in waiting.
    QPromise<Outcome> promise = std::move(m_waiting->outcome);
    m_waiting.reset();
    m_prompt->hide();
    promise.addResult(std::move(outcome));
    promise.finish();
}
