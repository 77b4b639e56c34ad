#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace DevServer {

// A sign-in e-mail as it would have been sent.
struct Mail
{
    QString email;
    QString code;
    QString tokenHash;
    QString link;
    QString redirectTo;
    QDateTime sentAt;

    QJsonObject toJson() const;
};

// Stands in for the e-mail service: keeps the latest e-mail per address in memory for
// GET /dev/mail and prints each one to the console.
class Mailbox
{
public:
    explicit Mailbox(bool print);

    void deliver(const Mail &mail);
    std::optional<Mail> latest(const QString &email) const;
    // Every address's latest e-mail, oldest first.
    QList<Mail> all() const;

private:
    bool m_print;
    QHash<QString, Mail> m_latest;
};

} // namespace DevServer
