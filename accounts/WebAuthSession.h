#pragma once

#include "accounts/WebAuthError.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

class WebAuthPrompt;

// A provider sign-in in the user's default browser. start() opens the provider's page there,
// shows a small window that says to continue in the browser, and ends with the first callback
// URL of the callback scheme that reaches the app while it waits (offerCallback, fed by the
// app's URL hand-over). Each start has exactly one outcome, whatever arrives later.
//
// Only one sign-in waits at a time: a start while another waits ends the older one as
// cancelled, so the callback goes to the newest (its page carries the newest code challenge).
// Main thread only.
class WebAuthSession : public QObject
{
    Q_OBJECT

public:
    // Opens a URL in the user's browser; false when it cannot.
    using UrlOpener = std::function<bool(const QUrl &)>;

    // Opens pages in the desktop's default browser (xdg-open).
    explicit WebAuthSession(QObject *parent = nullptr);
    explicit WebAuthSession(UrlOpener openUrl, QObject *parent = nullptr);
    ~WebAuthSession() override;

    // Opens url in the browser and waits for the callback. Throws WebAuthError: cannotStart when
    // the browser or the window cannot be opened, cancelled when the user cancels (or a newer
    // start takes over, or this object goes away).
    QCoro::Task<QUrl> start(QUrl url, QString callbackScheme);

    // Hands url to the waiting sign-in when its scheme is the callback scheme. True when it was
    // taken: it is then this sign-in's result and must not be handled as a callback elsewhere.
    bool offerCallback(const QUrl &url);

    bool isWaiting() const { return m_waiting.has_value(); }

    // Ends the waiting sign-in as cancelled, as the window's Cancel does.
    void cancel();

    // The window shown while a sign-in waits.
    WebAuthPrompt *prompt() const { return m_prompt; }

private:
    using Outcome = std::variant<QUrl, WebAuthError>;

    struct Waiting
    {
        QString callbackScheme;
        QPromise<Outcome> outcome;
    };

    // Delivers the waiting sign-in's outcome; does nothing when none waits.
    void finish(Outcome outcome);

    UrlOpener m_openUrl;
    WebAuthPrompt *m_prompt = nullptr;
    std::optional<Waiting> m_waiting;
};
