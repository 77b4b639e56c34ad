#pragma once

#include "common/StandaloneWindow.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The small window shown while a sign-in goes on in the browser: it tells the user to continue
// there and offers Cancel. It is made on first use and kept, hidden, between sign-ins.
class WebAuthPrompt : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("WebAuthPrompt is made by the web sign-in")
    Q_PROPERTY(bool openFailed READ openFailed NOTIFY openFailedChanged)

public:
    explicit WebAuthPrompt(QObject *parent = nullptr);
    ~WebAuthPrompt() override;

    // Shows the window and brings it to the front; false when it cannot be made.
    bool show();
    void hide();

    // The window, once it has been made.
    QQuickWindow *window() const { return m_window.window(); }

    // The sign-in page the browser was asked to open.
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    // The browser could not be opened: the window says so.
    bool openFailed() const { return m_openFailed; }
    void setOpenFailed(bool failed);

    // The window's Cancel button, and closing the window.
    Q_INVOKABLE void cancel();
    // "Copy link": the page's address to the clipboard, to be pasted into any browser.
    Q_INVOKABLE void copyLink();

Q_SIGNALS:
    void openFailedChanged();
    // Cancel was clicked or the window was closed.
    void cancelRequested();

private:
    StandaloneWindow m_window;
    QUrl m_url;
    bool m_openFailed = false;
};
