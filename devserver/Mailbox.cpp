#include "devserver/Mailbox.h"

#include "devserver/Console.h"
#include "devserver/Users.h"

#include <algorithm>

namespace DevServer {

QJsonObject Mail::toJson() const
{
    return {{QStringLiteral("email"), email},
            {QStringLiteral("code"), code},
            {QStringLiteral("token_hash"), tokenHash},
            {QStringLiteral("link"), link},
            {QStringLiteral("redirect_to"), redirectTo},
            {QStringLiteral("sent_at"), sentAt.toString(Qt::ISODateWithMs)}};
}

Mailbox::Mailbox(bool print)
    : m_print(print)
{
}

void Mailbox::deliver(const Mail &mail)
{
    m_latest.insert(mail.email, mail);
    if (!m_print)
        return;
    // The one place a sign-in secret is printed: this console is the development e-mail
    // inbox, and reading the code from it is how a developer signs in.
    printLine(QStringLiteral("stowy-devserver: sign-in e-mail to %1\n"
                             "    code: %2\n"
                             "    link: %3")
                  .arg(mail.email, mail.code, mail.link));
}

std::optional<Mail> Mailbox::latest(const QString &email) const
{
    const auto found = m_latest.constFind(Users::normalizedEmail(email));
    if (found == m_latest.cend())
        return std::nullopt;
    return *found;
}

QList<Mail> Mailbox::all() const
{
    QList<Mail> mails = m_latest.values();
    std::stable_sort(mails.begin(), mails.end(),
                     [](const Mail &a, const Mail &b) { return a.sentAt < b.sentAt; });
    return mails;
}

} // namespace DevServer
