#include "app/WindowsController.h"
#include "x11/X11.h"
#include "support/AppFixture.h"
#include "support/QuickProbe.h"

#include <QQuickWindow>
#include <QTest>
#include <cstdlib>
#include <memory>

using namespace TestSupport;

namespace {

// The window's _NET_STARTUP_ID, which the window manager reads when the window is mapped.
QByteArray startupIdOf(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, xcb_window_t(window->winId()), internAtom(connection, "_NET_STARTUP_ID"),
        internAtom(connection, "UTF8_STRING"), 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return QByteArray();
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

// On an X11 display (Xvfb): the window a launch brings up carries that launch's token.
class ActivationTokenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowCarriesTheLaunchToken();
};

void ActivationTokenTest::initTestCase()
{
    prepareWindowTests();
    QVERIFY(x11Connection());
}

void ActivationTokenTest::windowCarriesTheLaunchToken()
{
    AppFixture app;
    WindowsController *windows = app.environment->windows();
    app.environment->reopen("launcher-7-host-stowy-0_TIME42");
    QVERIFY(windows->signInWindow() && windows->signInWindow()->isVisible());
    QCOMPARE(startupIdOf(windows->signInWindow()), QByteArray("launcher-7-host-stowy-0_TIME42"));

    // The token serves one window: the next one shown goes without.
    windows->showSettings();
    QCOMPARE(startupIdOf(windows->settingsWindow()), QByteArray());
    app.settle();
}

QTEST_MAIN(ActivationTokenTest)
#include "tst_activationtoken.moc"
