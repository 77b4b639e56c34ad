#pragma once

#include <QString>

// The extension (lower case, without the dot) under which a file or image is stored:
// - the last non-empty piece of filename between dots, when it is 1 to 5 characters (grapheme
//   clusters) that are all letters or numbers;
// - else the registry's preferred extension for mimeType;
// - else the last non-empty piece of mimeType between "/", or "bin" when there is none.
QString fileExtension(const QString &filename, const QString &mimeType);
