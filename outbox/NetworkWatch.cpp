/*
 * Loads a Qt network-information backend that can report reachability, and re-emits each change to
 * Online as cameOnline().
 */
#include "outbox/NetworkWatch.h"

#include <QNetworkInformation>

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{
    // Without such a backend m_watching stays false and nothing is connected.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    m_watching = true;
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Changes to any other reachability state are ignored.
                if (reachability == QNetworkInformation::Reachability::Online)
                    Q_EMIT cameOnline();
            });
}
