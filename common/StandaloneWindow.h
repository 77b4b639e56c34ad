#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class QQmlEngine;

// A small window of its own, made from a QML view in an engine of its own on first use and then
// kept, hidden, between uses. What it is made with (the object it shows) is given at that first
// use; a view that cannot be made leaves one "stowy: " log line that names the window.
class StandaloneWindow
{
public:
    // purpose names the window in the log line ("the browser sign-in window").
    StandaloneWindow(QUrl view, QString purpose);
    ~StandaloneWindow();
    StandaloneWindow(const StandaloneWindow &) = delete;
    StandaloneWindow &operator=(const StandaloneWindow &) = delete;

    // Shows the window (made with initialProperties, the first time) and brings it to the
    // front; false when it cannot be made.
    bool show(const QVariantMap &initialProperties);
    void hide();

    // The window, once it has been made.
    QQuickWindow *window() const { return m_window; }

private:
    bool create(const QVariantMap &initialProperties);

    const QUrl m_view;
    const QString m_purpose;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};
