#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace TestSupport {

// A certificate authority made afresh with openssl in a folder of the test's: its certificate
// (certificatePath(), PEM) is what a test tells the app to trust; it issues server certificates
// for chosen names, valid or already expired. Keys are P-256, which openssl makes at once.
//
//   TestAuthority authority(dir.filePath("ca"));
//   auto site = authority.issue("site", {"IP:127.0.0.1"});
class TestAuthority
{
public:
    struct Issued
    {
        QString certificatePath;
        QString keyPath;
    };

    // Makes the authority's key and certificate in folder (created if missing).
    explicit TestAuthority(QString folder,
                           const QString &commonName = QStringLiteral("stowy test CA"));

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    QString certificatePath() const;

    // A server certificate named name in the folder, for the subject alternative names given
    // ("IP:127.0.0.1", "DNS:localhost"). Expired: it ended a day before it began, yesterday.
    std::optional<Issued> issue(const QString &name, const QStringList &altNames,
                                bool expired = false);

    // Whether openssl can be run at all.
    static bool opensslFound();

private:
    bool run(const QStringList &arguments);

    QString m_folder;
    bool m_valid = false;
    QString m_error;
};

} // namespace TestSupport
