/*
 * Gives each error code its translated window text, which the constructor also keeps as UTF-8 for
 * what().
 */
#include "accounts/WebAuthError.h"

#include <QCoreApplication>

// description() reads m_code, declared before m_what and therefore set first.
WebAuthError::WebAuthError(Code code)
    : m_code(code)
    , m_what(description().toUtf8())
{
}

QString WebAuthError::description() const
{
    switch (m_code) {
    case Code::cannotStart:
        return QCoreApplication::translate("WebAuthError", "Couldn't open the sign-in window.");
    case Code::cancelled:
        return QCoreApplication::translate("WebAuthError", "Sign-in was cancelled.");
    }
    Q_UNREACHABLE();
}
