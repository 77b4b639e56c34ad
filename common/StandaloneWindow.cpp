/*
 * Builds a QML window lazily: the first successful show creates an engine and the window, and
 * later shows reuse that window, so initial properties only matter the first time. A failed build
 * logs one line and keeps no window, so the next show tries again with the same engine.
 */
#include "common/StandaloneWindow.h"

#include "common/Log.h"

#include <QQmlComponent>
#include <QQmlEngine>

StandaloneWindow::StandaloneWindow(QUrl view, QString purpose)
    : m_view(std::move(view))
    , m_purpose(std::move(purpose))
{
}

// The window belongs to the engine's objects; it goes before the engine does.
StandaloneWindow::~StandaloneWindow()
{
    delete m_window;
}

bool StandaloneWindow::show(const QVariantMap &initialProperties)
{
    // m_window is a QPointer, so a window destroyed elsewhere reads as null here and is made
    // again.
    if (!m_window && !create(initialProperties))
        return false;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    return true;
}

void StandaloneWindow::hide()
{
    if (m_window)
        m_window->hide();
}

bool StandaloneWindow::create(const QVariantMap &initialProperties)
{
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(), m_view);
    QObject *created = component.createWithInitialProperties(initialProperties);
    auto *window = qobject_cast<QQuickWindow *>(created);
    if (!window) {
        // The root object is not a window, so it is discarded and m_window stays null.
        delete created;
        stowyLog(QStringLiteral("cannot show %1: %2")
                     .arg(m_purpose, component.errorString().trimmed()));
        return false;
    }
    m_window = window;
    return true;
}
