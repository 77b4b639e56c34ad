#pragma once

#include <QObject>

// Tells when the network comes back, where Qt has a way to watch it on this desktop (its
// NetworkManager backend on most Linux desktops). Without one it never tells, and retries go by
// their backoff alone.
class NetworkWatch : public QObject
{
    Q_OBJECT

public:
    explicit NetworkWatch(QObject *parent = nullptr);

    bool isWatching() const { return m_watching; }

Q_SIGNALS:
    // The network went from down (or unknown) to up.
    void cameOnline();

private:
    bool m_watching = false;
};
