#pragma once

#include <QObject>
#include <QUrl>

// Opens pages in the user's default browser through xdg-open and watches how it ends: where no
// browser is found xdg-open exits with an error, which QDesktopServices does not pass on.
class BrowserOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts opening url; false when xdg-open cannot be started at all.
    bool open(const QUrl &url);

Q_SIGNALS:
    // Opening url failed after it had started: xdg-open ended with an error.
    void failed(const QUrl &url);
};
