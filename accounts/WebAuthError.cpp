#include "accounts/WebAuthError.h"

WebAuthError::WebAuthError(Code code)
    : m_code(code)
    , m_what(description().toUtf8())
{
}

QString WebAuthError::description() const
{
    switch (m_code) {
    case Code::cannotStart:
        return QStringLiteral("Couldn't open the sign-in window.");
    case Code::cancelled:
        return QStringLiteral("Sign-in was cancelled.");
    }
    Q_UNREACHABLE();
}
