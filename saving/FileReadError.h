#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A dropped file that cannot be read for saving: gone, not a regular file, not allowed, or a
// name that is no text. description() names the file and the reason.
class FileReadError : public std::exception
{
public:
    // "Couldn't read "<name>": <reason>."
    FileReadError(const QString &name, const QString &reason);
    // "Couldn't read "<name>" (<the system's text for errorCode>)."
    static FileReadError fromErrno(const QString &name, int errorCode);

    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    explicit FileReadError(QString description);

    QString m_description;
    QByteArray m_what;
};
