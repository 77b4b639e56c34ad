/*
 * Tests how the app reads the desktop's colour scheme and contrast, using a fake settings portal
 * on the session bus. SettingsPortal exports its object and claims the portal's name on a
 * connection of its own. It answers Read from its values hash, and set emits SettingChanged, so a
 * DesktopAppearance started after publish reads the first scheme and then follows signals. The
 * palette rows call appearancePalette directly with a made-up desktop palette and measure text
 * legibility with the WCAG ratio in contrast. The window test hooks DesktopAppearance into the app
 * with followDesktopAppearance and checks the colours that QML windows and widgets draw with.
 */
#include "app/AppearancePalette.h"
#include "app/DesktopAppearance.h"
#include "app/WindowsController.h"
#include "support/AppFixture.h"
#include "support/QuickProbe.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;
using Scheme = DesktopAppearance::ColorScheme;

namespace {

// The portal's object path, where both Read and the SettingChanged signal live on the settings
// interface.
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
// The only settings group Read answers; the color-scheme and contrast keys belong to it.
const QString appearance = QStringLiteral("org.freedesktop.appearance");

// The desktop portal's settings on the test's session bus, on a connection of its own as in
// its own process. It answers Read as the portal does, the value wrapped in a second variant,
// and a setting it does not hold with the portal's NotFound error.
class SettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // A separately named connection gives the portal a bus name apart from the session connection
    // the app uses, so the app's calls cross the bus as they would to another process.
    SettingsPortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("settings-portal")))
    {
    }
    ~SettingsPortal() override
    {
        // Giving up the well-known name and the named connection lets a later test publish a new
        // portal under the same names.
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("settings-portal"));
    }

    bool publish()
    {
        // The object is exported before the name is claimed, so a client that sees the name can
        // already call Read; false from either step fails the caller's QVERIFY.
        return m_bus.registerObject(portalPath, this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    // Changes a setting of the appearance group and says so, as the desktop's settings do.
    void set(const QString &key, uint value)
    {
        // The value is stored before the signal goes out, so a Read made in answer to the signal
        // already returns the new value.
        values.insert(key, value);
        QDBusMessage changed = QDBusMessage::createSignal(portalPath, settingsInterface,
                                                          QStringLiteral("SettingChanged"));
        // The signal's arguments are group, key and the value wrapped in one variant, unlike
        // Read's double wrapping.
        changed << appearance << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(changed);
    }

    // Maps keys of the appearance group to their numbers; tests fill it before start and change it
    // through set.
    QHash<QString, uint> values;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // Any other group, or a key never inserted, takes the error path; for example, a Read of
        // contrast before set("contrast", ...) fails, and the desktop must then report no high
        // contrast.
        if (group != appearance || !values.contains(key)) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            // Once sendErrorReply has been called, the reply sent is the error, so this empty
            // variant never reaches the caller.
            return {};
        }
        // The inner variant holds the uint and the outer one is the slot's return value, giving
        // the variant-in-variant shape the portal's Read uses.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(key))));
    }

private:
    QDBusConnection m_bus;
};

// WCAG's contrast ratio of two colours, from 1 to 21.
qreal contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each sRGB channel is linearised, then weighted by its share of perceived
    // brightness.
    auto luminance = [](const QColor &colour) {
        auto channel
            = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
            + 0.0722 * channel(colour.blueF());
    };
    // The 0.05 offset keeps the ratio finite for black: black on white gives (1 + 0.05) / (0 +
    // 0.05) = 21, and equal colours give 1.
    const qreal la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    // Dividing the larger by the smaller makes the result independent of argument order.
    return la > lb ? la / lb : lb / la;
}

// A plain palette built from one window colour, standing for the desktop's own; the dark grey has
// lightness 48 and the light one 239, so isDark tells them apart.
QPalette desktopPalette(bool dark)
{
    QPalette palette(dark ? QColor("#303030") : QColor("#efefef"));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    return palette;
}

// The window colour the window's content is drawn with.
QColor windowColour(QQuickWindow *window)
{
    const QObject *palette
        = window->contentItem()->childItems().value(0)->property("palette").value<QObject *>();
    // Without a palette object the result is an invalid QColor, so a QTRY check on it keeps
    // waiting rather than passing.
    return palette ? palette->property("window").value<QColor>() : QColor();
}

bool isDark(const QColor &colour)
{
    // HSL lightness runs from 0 to 255, so 128 splits it in halves.
    return colour.lightness() < 128;
}

} // namespace

// The desktop's colour scheme and contrast, read from its settings portal and followed as they
// change, and the palettes the windows take for them.
class DesktopAppearanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsTheSchemeAndFollowsItsChanges();
    void noPreferenceWithoutAPortal();
    void palettes_data();
    void palettes();
    void windowsFollowTheScheme();
};

void DesktopAppearanceTest::initTestCase()
{
    // Every test here needs the session bus, so the whole case is skipped without one.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (scripts/test runs the tests in one)");
    prepareWindowTests();
}

void DesktopAppearanceTest::readsTheSchemeAndFollowsItsChanges()
{
    SettingsPortal portal;
    // The test expects 1 to read as Dark, 2 as Light and 0 as NoPreference, as the set calls below
    // check.
    portal.values.insert(QStringLiteral("color-scheme"), 1);
    QVERIFY(portal.publish());
    DesktopAppearance desktop;
    // Started after publish, so its first Read reaches the portal; QTRY allows for the answer
    // arriving after start returns.
    desktop.start();
    // The portal holds no contrast setting here: the desktop asks for none.
    QTRY_COMPARE(desktop.colorScheme(), Scheme::Dark);
    QVERIFY(!desktop.highContrast());

    // Each set goes out as SettingChanged, so these steps check that changes are followed, not
    // just read once at start.
    portal.set(QStringLiteral("contrast"), 1);
    QTRY_VERIFY(desktop.highContrast());
    portal.set(QStringLiteral("color-scheme"), 2);
    QTRY_COMPARE(desktop.colorScheme(), Scheme::Light);
    portal.set(QStringLiteral("color-scheme"), 0);
    QTRY_COMPARE(desktop.colorScheme(), Scheme::NoPreference);
    portal.set(QStringLiteral("contrast"), 0);
    QTRY_VERIFY(!desktop.highContrast());
}

void DesktopAppearanceTest::noPreferenceWithoutAPortal()
{
    // No portal is published here, so reads find no service; after 300 ms the defaults must still
    // stand.
    DesktopAppearance desktop;
    QSignalSpy changed(&desktop, &DesktopAppearance::changed);
    desktop.start();
    QTest::qWait(300);
    QCOMPARE(desktop.colorScheme(), Scheme::NoPreference);
    QVERIFY(!desktop.highContrast());
}

void DesktopAppearanceTest::palettes_data()
{
    QTest::addColumn<bool>("desktopDark");
    QTest::addColumn<Scheme>("scheme");
    QTest::addColumn<bool>("highContrast");
    // "desktop" for the desktop's own palette, else whether the palette is dark.
    QTest::addColumn<QString>("expected");

    // A scheme matching the desktop's keeps the desktop's palette and a differing one supplies its
    // own; high contrast always supplies one, following the desktop's darkness when no scheme is
    // asked for.
    QTest::newRow("light desktop, no preference")
        << false << Scheme::NoPreference << false << "desktop";
    QTest::newRow("light desktop, light asked") << false << Scheme::Light << false << "desktop";
    QTest::newRow("light desktop, dark asked") << false << Scheme::Dark << false << "dark";
    QTest::newRow("dark desktop, dark asked") << true << Scheme::Dark << false << "desktop";
    QTest::newRow("dark desktop, light asked") << true << Scheme::Light << false << "light";
    QTest::newRow("high contrast, light") << true << Scheme::Light << true << "light";
    QTest::newRow("high contrast, dark") << false << Scheme::Dark << true << "dark";
    QTest::newRow("high contrast, dark desktop's")
        << true << Scheme::NoPreference << true << "dark";
    QTest::newRow("high contrast, light desktop's")
        << false << Scheme::NoPreference << true << "light";
}

void DesktopAppearanceTest::palettes()
{
    QFETCH(bool, desktopDark);
    QFETCH(Scheme, scheme);
    QFETCH(bool, highContrast);
    QFETCH(QString, expected);

    const QPalette palette = appearancePalette(desktopPalette(desktopDark), scheme, highContrast);
    if (expected == QLatin1String("desktop")) {
        // An empty resolve mask means no role was set, so the desktop's own palette shows through
        // unchanged.
        QCOMPARE(palette.resolveMask(), QPalette::ResolveMask(0));
        return;
    }
    QCOMPARE(isDark(palette.color(QPalette::Window)), expected == QLatin1String("dark"));
    // Text on every surface reads well; in high contrast it meets the stricter mark.
    const qreal least = highContrast ? 7 : 4.5;
    // Each text role is checked against the surface it is drawn on; links are read on the window
    // background.
    for (auto [text, surface] : {std::pair{QPalette::WindowText, QPalette::Window},
                                 std::pair{QPalette::Text, QPalette::Base},
                                 std::pair{QPalette::ButtonText, QPalette::Button},
                                 std::pair{QPalette::HighlightedText, QPalette::Highlight},
                                 std::pair{QPalette::Link, QPalette::Window}}) {
        const qreal ratio = contrast(palette.color(text), palette.color(surface));
        QVERIFY2(
            ratio >= least,
            qPrintable(QStringLiteral("%1 on %2: %3").arg(int(text)).arg(int(surface)).arg(ratio)));
    }
    // Disabled text may read less strongly: at least 3, or 4.5 in high contrast.
    QVERIFY(contrast(palette.color(QPalette::Disabled, QPalette::WindowText),
                     palette.color(QPalette::Window))
            >= (highContrast ? 4.5 : 3));
}

void DesktopAppearanceTest::windowsFollowTheScheme()
{
    // The desktop's own window colour before any scheme applies; it must be light so that a switch
    // to dark can be seen.
    const QColor desktopWindow = QGuiApplication::palette().color(QPalette::Window);
    QVERIFY(!isDark(desktopWindow));
    SettingsPortal portal;
    portal.values.insert(QStringLiteral("color-scheme"), 1);
    QVERIFY(portal.publish());
    AppFixture app;
    DesktopAppearance desktop;
    // Hooked up before start, so the first scheme reported already reaches the app's palettes.
    followDesktopAppearance(&desktop);
    desktop.start();
    QTRY_COMPARE(desktop.colorScheme(), Scheme::Dark);

    // The tray menu, a widget, takes the same palette.
    QMenu menu;
    // A widget created after the scheme is known must already carry the dark window colour.
    QVERIFY(isDark(menu.palette().color(QPalette::Window)));

    WindowsController *windows = app.environment->windows();
    windows->showSignIn();
    windows->showSettings();
    for (QQuickWindow *window : {windows->signInWindow(), windows->settingsWindow()}) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(isDark(windowColour(window)));
    }
    // A failure's text (an empty address sent) reads on every palette the window takes.
    QQuickWindow *signIn = windows->signInWindow();
    QVERIFY(showAndActivate(signIn));
    pressReturn(findItem(signIn, QStringLiteral("emailField")));
    QQuickItem *error = findItem(signIn, QStringLiteral("errorText"));
    QTRY_VERIFY(isShown(error));
    // Evaluated again after each switch: the error colour must keep a ratio of 4.5 against
    // whatever window colour is current.
    auto errorReads = [&] {
        return contrast(error->property("color").value<QColor>(), windowColour(signIn)) >= 4.5;
    };
    QVERIFY(errorReads());

    // Switched to high contrast while open, and back to the desktop's own palette.
    portal.set(QStringLiteral("contrast"), 1);
    // High contrast on the dark scheme gives a pure black window.
    QTRY_COMPARE(windowColour(windows->settingsWindow()), QColor(Qt::black));
    QTRY_VERIFY(errorReads());
    portal.set(QStringLiteral("color-scheme"), 2);
    // The light scheme with high contrast still on gives a pure white window.
    QTRY_COMPARE(windowColour(signIn), QColor(Qt::white));
    QTRY_VERIFY(errorReads());
    portal.set(QStringLiteral("contrast"), 0);
    // With both cleared, QML windows, widgets and the application palette must all return to the
    // desktop's own window colour.
    portal.set(QStringLiteral("color-scheme"), 0);
    QTRY_COMPARE(windowColour(windows->settingsWindow()), desktopWindow);
    QTRY_VERIFY(errorReads());
    QCOMPARE(menu.palette().color(QPalette::Window), desktopWindow);
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), desktopWindow);
    windows->signInWindow()->close();
    windows->settingsWindow()->close();
    app.settle();
}

QTEST_MAIN(DesktopAppearanceTest)
#include "tst_desktopappearance.moc"
