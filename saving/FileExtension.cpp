#include "saving/FileExtension.h"

#include "saving/TypeRegistry.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

constexpr int maxExtensionCharacters = 5;

// The first code point of text from position at.
char32_t codePointAt(QStringView text, qsizetype at)
{
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    return first.unicode();
}

// Whether piece has at most the allowed number of characters and each is a letter or a number.
// A character is a grapheme cluster (so "é" written as e and a combining accent is one letter),
// and it counts as what its first code point is.
bool isShortAlphanumeric(const QString &piece)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
    int count = 0;
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1 && start < piece.size();
         start = end, end = graphemes.toNextBoundary()) {
        if (++count > maxExtensionCharacters || !QChar::isLetterOrNumber(codePointAt(piece, start)))
            return false;
    }
    return count > 0;
}

} // namespace

QString fileExtension(const QString &filename, const QString &mimeType)
{
    if (filename.contains(QLatin1Char('.'))) {
        const QStringList pieces = filename.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty() && isShortAlphanumeric(pieces.last()))
            return pieces.last().toLower();
    }
    if (const std::optional<QString> preferred = TypeRegistry::preferredExtension(mimeType))
        return preferred->toLower();
    const QStringList pieces = mimeType.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("bin") : pieces.last().toLower();
}
