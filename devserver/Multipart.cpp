/*
 * Parses multipart/form-data bodies. multipartBoundary takes the boundary from a Content-Type, and
 * parseMultipart walks the body from delimiter to delimiter, reading each part's headers through
 * readPartHeaders and taking its data up to the CR LF before the next delimiter. Any structural
 * error makes the whole parse give nullopt, never a partial list.
 */
#include "devserver/Multipart.h"

#include <QRegularExpression>

namespace DevServer {

namespace {

constexpr QByteArrayView crlf = "\r\n";

// A parameter of a header value: name="value" or name=value.
std::optional<QString> headerParameter(const QString &header, const QString &name)
{
    // Matches the name at the start or after a ';', ignoring case; in 'form-data; name="a";
    // filename=b.txt' name gives "a" and filename "b.txt", and "filename" never matches a search
    // for "name".
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*%1=(?:\"([^\"]*)\"|([^;\\s]*))")
                                         .arg(QRegularExpression::escape(name)),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(header);
    if (!match.hasMatch())
        return std::nullopt;
    // For name="" both captures are empty and the quoted one is returned, so an empty quoted value
    // gives an empty string, not nullopt.
    return match.capturedLength(1) > 0 || match.captured(2).isEmpty() ? match.captured(1)
                                                                      : match.captured(2);
}

bool readPartHeaders(QByteArrayView headers, MultipartPart &part)
{
    bool disposition = false;
    // Lines split on LF and trimmed lose their CR; only Content-Disposition and Content-Type are
    // read, other headers are ignored.
    for (const QByteArray &line : headers.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = trimmed.left(colon).trimmed().toLower();
        const QString value = QString::fromUtf8(trimmed.mid(colon + 1).trimmed());
        if (name == "content-disposition") {
            if (!value.startsWith(QLatin1String("form-data"), Qt::CaseInsensitive))
                return false;
            // Some clients leave out an empty name.
            part.name = headerParameter(value, QStringLiteral("name")).value_or(QString());
            part.filename = headerParameter(value, QStringLiteral("filename"));
            disposition = true;
        } else if (name == "content-type") {
            part.contentType = value.toUtf8();
        }
    }
    // A part without Content-Disposition makes the whole body fail.
    return disposition;
}

} // namespace

QByteArray multipartBoundary(const QByteArray &contentType)
{
    const QString text = QString::fromUtf8(contentType);
    if (!text.startsWith(QLatin1String("multipart/form-data"), Qt::CaseInsensitive))
        return {};
    const auto boundary = headerParameter(text, QStringLiteral("boundary"));
    // An empty result stands for no usable boundary, including one over 200 characters.
    if (!boundary || boundary->isEmpty() || boundary->size() > 200)
        return {};
    return boundary->toUtf8();
}

std::optional<QList<MultipartPart>> parseMultipart(QByteArrayView body, QByteArrayView boundary)
{
    const QByteArray delimiter = "--" + boundary.toByteArray();
    const QByteArray nextDelimiter = "\r\n" + delimiter;

    // The first delimiter opens the body or follows a preamble's line end.
    qsizetype position = body.startsWith(delimiter) ? 0 : body.indexOf(nextDelimiter);
    if (position < 0)
        return std::nullopt;
    if (position > 0)
        position += 2;

    QList<MultipartPart> parts;
    for (;;) {
        position += delimiter.size();
        // An immediate closing delimiter gives an empty list.
        if (body.sliced(position).startsWith("--"))
            return parts; // the closing delimiter; an epilogue is ignored
        if (!body.sliced(position).startsWith(crlf))
            return std::nullopt;
        position += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        if (headersEnd < 0)
            return std::nullopt;
        MultipartPart part;
        if (!readPartHeaders(body.sliced(position, headersEnd - position), part))
            return std::nullopt;
        const qsizetype dataStart = headersEnd + 4;
        // The CR LF before the next delimiter is not part of the data.
        const qsizetype dataEnd = body.indexOf(nextDelimiter, dataStart);
        if (dataEnd < 0)
            return std::nullopt;
        part.data = body.sliced(dataStart, dataEnd - dataStart);
        parts.append(part);
        // Skips that CR LF so that the next pass adds the delimiter's length from its first dash.
        position = dataEnd + 2;
    }
}

} // namespace DevServer
