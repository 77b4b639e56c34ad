#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <exception>

// The two ways a browser sign-in can end without a callback URL. description() is the text the
// sign-in window shows.
class WebAuthError : public std::exception
{
public:
    enum class Code {
        cannotStart, // the browser could not be opened
        cancelled, // the user gave up waiting for the browser
    };

    explicit WebAuthError(Code code);

    Code code() const { return m_code; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const WebAuthError &a, const WebAuthError &b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
    QByteArray m_what;
};

inline size_t qHash(const WebAuthError &error, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(error.code()), seed);
}
