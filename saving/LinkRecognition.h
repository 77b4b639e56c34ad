#pragma once

#include <QString>
#include <optional>

// Recognising web links in text. All four functions are pure and may be called from any thread.
//
// A text counts as parsed when it is a URL reference in the strict sense (QUrl::StrictMode):
// no blanks, no characters outside the URL syntax, no broken percent escapes, a valid host and
// port. Non-ASCII characters are accepted, as QUrl accepts internationalised addresses.

// True when text, trimmed, parses and its scheme is http or https (a host is not required).
bool isWebLink(const QString &text);

// The first web link in text: the whole trimmed text when it is a web link, else the leftmost
// "http://" or "https://" (lower case) with everything after it up to a blank, <, >, " or '.
std::optional<QString> extractLink(const QString &text);

// link, trimmed, without its fragment and without the query items that only track the visitor
// (utm_*, fbclid, gclid, mc_*, igsh, igshid, si, feature, _t, _r, share_*). Everything else stays
// exactly as written, surviving query items included. A link that does not parse is returned
// trimmed but otherwise unchanged.
QString canonicalLink(const QString &link);

// The platform code of link's host: "tiktok", "instagram", "youtube", "x", "facebook",
// "reddit", "pinterest", "web" for any other host, "other" when link does not parse or has no
// host.
QString platformForLink(const QString &link);
