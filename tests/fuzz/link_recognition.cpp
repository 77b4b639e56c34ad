// Finding a link in a text, stripping its tracking parameters, naming its platform: every drop
// of text and every saved link goes through these.
#include "FuzzInput.h"
#include "saving/LinkRecognition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzInput::bytes(data, size));
    const bool webLink = isWebLink(text);
    const std::optional<QString> link = extractLink(text);
    FuzzInput::require(!webLink || link, "a web link is found in itself");
    if (link) {
        FuzzInput::require(text.contains(*link), "a found link is a part of its text");
        const QString canonical = canonicalLink(*link);
        FuzzInput::require(canonicalLink(canonical) == canonical,
                           "stripping a link twice gives what stripping once gave");
        platformForLink(canonical);
    }
    platformForLink(text);
    return 0;
}
