#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

// What one start of the app is asked for by its command line and its environment.
struct LaunchRequest
{
    // The URLs it was opened with (the desktop entry passes them as arguments).
    QList<QUrl> urls;
    // Files it was opened with ("Open with" in a file manager, or paths on its command line),
    // as absolute file URLs: they are saved once the user says so.
    QList<QUrl> itemsToSave;
    // Started by the autostart entry at login, not by the user.
    bool atLogin = false;
    // The desktop's token for bringing this start's window to the front.
    QByteArray activationToken;

    // Reads arguments (the program's name first) and takes the activation token out of the
    // environment. Call before the QGuiApplication is made.
    static LaunchRequest take(const QStringList &arguments);
};

// Arguments for QGuiApplication that choose the Qt platform. The notch needs X11 window
// placement (Wayland lets no client place its windows), so the app runs through XWayland
// wherever an X display is reachable: also when the session asks Qt for Wayland in
// QT_QPA_PLATFORM, as sway's and Hyprland's do. Other platforms the user names (offscreen, vnc)
// stand. An argument rather than QT_QPA_PLATFORM, which every program the app starts (the
// browser, xdg-open) would inherit.
QStringList platformArguments();

// The choice itself: qtPlatform is QT_QPA_PLATFORM (empty when unset), hasDisplay whether DISPLAY
// is set, displayReachable whether an X server answers there, onWayland whether WAYLAND_DISPLAY
// is set. An X display that does not answer is left to Qt unless Wayland can take its place.
QStringList platformArgumentsFor(const QByteArray &qtPlatform, bool hasDisplay,
                                 bool displayReachable, bool onWayland);

// Whether the notch can be shown on the Qt platform named platformName: not on Wayland itself,
// where the app runs only when no XWayland exists.
bool notchAvailableOn(const QString &platformName);
