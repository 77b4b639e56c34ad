#include "saving/StowyError.h"

StowyError::StowyError(Code code)
    : m_code(code)
    , m_what(description().toUtf8())
{
}

QString StowyError::description() const
{
    switch (m_code) {
    case Code::notSignedIn:
        return QStringLiteral("Sign in to stowy first.");
    case Code::invalidURL:
        return QStringLiteral("That doesn't look like a valid link.");
    case Code::unsupported:
        return QStringLiteral("Only images, videos and links are supported.");
    case Code::tooLarge:
        return QStringLiteral("File is too large (max 50 MB).");
    }
    Q_UNREACHABLE();
}
