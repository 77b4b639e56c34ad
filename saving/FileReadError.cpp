/*
 * Builds FileReadError's translated message and keeps a UTF-8 copy for what(). Both public forms
 * pass through the private constructor, so description() and what() hold the same text.
 */
#include "saving/FileReadError.h"

#include <QCoreApplication>

FileReadError::FileReadError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

FileReadError::FileReadError(const QString &name, const QString &reason)
    : FileReadError(
        QCoreApplication::translate("FileReadError", "Couldn't read \"%1\": %2.").arg(name, reason))
{
}

FileReadError FileReadError::fromErrno(const QString &name, int errorCode)
{
    return FileReadError(QCoreApplication::translate("FileReadError", "Couldn't read \"%1\" (%2).")
                             .arg(name, qt_error_string(errorCode)));
}
