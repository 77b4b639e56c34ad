#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The save client's own failures. description() is the short text a user may see.
class StowyError : public std::exception
{
public:
    enum class Code {
        notSignedIn, // a file or image was to be saved without a session
        invalidURL, // the text of a link holds no web link
        unsupported, // neither an image, a video nor a link
        tooLarge, // more bytes than the upload limit
    };

    explicit StowyError(Code code);

    Code code() const { return m_code; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const StowyError &a, const StowyError &b)
    {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
    QByteArray m_what;
};
