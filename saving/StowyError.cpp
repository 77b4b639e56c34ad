/*
 * Maps each StowyError code to the user's text, translated, and keeps that text's UTF-8 bytes so
 * that what() can return a pointer that lives as long as the error.
 */
#include "saving/StowyError.h"

#include <QCoreApplication>

// description() reads m_code, so m_what can only be built from it because m_code is declared, and
// thus initialised, before m_what.
StowyError::StowyError(Code code)
    : m_code(code)
    , m_what(description().toUtf8())
{
}

QString StowyError::description() const
{
    switch (m_code) {
    case Code::notSignedIn:
        return QCoreApplication::translate("StowyError", "Sign in to stowy first.");
    case Code::invalidURL:
        return QCoreApplication::translate("StowyError", "That doesn't look like a valid link.");
    case Code::unsupported:
        return QCoreApplication::translate("StowyError",
                                           "Only images, videos and links are supported.");
    case Code::tooLarge:
        return QCoreApplication::translate("StowyError", "File is too large (max 50 MB).");
    }
    // Every code returns above; only a value outside the enum reaches this.
    Q_UNREACHABLE();
}
