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
    // as absolute file URLs: they are saved.
    QList<QUrl> itemsToSave;
    // Started by the autostart entry at login, not by the user.
    bool atLogin = false;
    // The desktop's token for bringing this start's window to the front.
    QByteArray activationToken;

    // Reads arguments (the program's name first) and takes the activation token out of the
    // environment. Call before the QGuiApplication is made.
    static LaunchRequest take(const QStringList &arguments);
};

// Arguments for QGuiApplication that choose the Qt platform: the notch needs X11 window
// placement, so it runs through XWayland where an X display exists and the user asked for no
// platform. An argument rather than QT_QPA_PLATFORM, which every program the app starts (the
// browser, xdg-open) would inherit.
QStringList platformArguments();
