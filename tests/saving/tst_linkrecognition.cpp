/*
 * Checks four free functions for recognising links in text: isWebLink decides whether the whole
 * text is one http or https link, extractLink finds the first such link inside longer text,
 * canonicalLink strips tracking query items and the fragment, and platformForLink names the site a
 * link belongs to. Each is table-driven, one data row per case, with the row name saying what it
 * covers. The last test runs the chain extract, canonicalise, classify from several threads at
 * once and checks that every thread gets the single-threaded answers.
 */
#include "saving/LinkRecognition.h"
#include "support/TestSupport.h"

#include <QTest>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using OptionalText = std::optional<QString>;

class LinkRecognitionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isWebLink_data();
    void isWebLink();
    void extractLink_data();
    void extractLink();
    void canonicalLink_data();
    void canonicalLink();
    void platformForLink_data();
    void platformForLink();
    void answersAreTheSameFromManyThreads();
};

void LinkRecognitionTest::isWebLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    // Only http and https count, in any letter case, and blanks around the link are ignored.
    QTest::newRow("https") << "https://example.com/a" << true;
    QTest::newRow("http") << "http://example.com" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.COM/A" << true;
    QTest::newRow("blanks and a line break around") << "  https://example.com/a \n" << true;
    // U+00A0 and U+2003 are treated as blanks to trim, not as part of the link.
    QTest::newRow("no-break spaces around") << "\u00a0https://example.com\u2003" << true;
    // No host is required: a scheme followed by a path, or even an empty authority, passes.
    QTest::newRow("scheme and path, no host") << "http:page/one" << true;
    QTest::newRow("scheme and empty authority") << "http://" << true;
    QTest::newRow("IPv6 host and port") << "http://[::1]:8080/x" << true;
    // Sub-delimiter characters such as the apostrophe and round brackets are allowed in the path.
    QTest::newRow("apostrophe and brackets of sub-delims") << "https://example.com/it's(1)" << true;
    // Non-ASCII text, square brackets in path and query, and an internationalised host all pass,
    // following what QUrl accepts.
    QTest::newRow("non-ASCII path, as QUrl accepts")
        << "https://de.wikipedia.org/wiki/Straße" << true;
    QTest::newRow("square brackets in path and query, as QUrl accepts")
        << "https://example.com/a[1]?b[]=2" << true;
    QTest::newRow("internationalised host") << "https://bücher.example/" << true;
    // Other schemes, a missing scheme and a scheme-relative link are rejected.
    QTest::newRow("other scheme") << "ftp://example.com/file" << false;
    QTest::newRow("mailto") << "mailto:someone@example.com" << false;
    QTest::newRow("no scheme") << "example.com/page" << false;
    QTest::newRow("protocol-relative") << "//example.com/page" << false;
    QTest::newRow("scheme-like text with a digit first") << "1http://example.com" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only blanks") << " \t\n " << false;
    // The whole trimmed text must be the link; words around it make it fail.
    QTest::newRow("words around a link") << "see https://example.com now" << false;
    QTest::newRow("blank in the host") << "https://exa mple.com" << false;
    QTest::newRow("tab in the path") << "https://example.com/a\tb" << false;
    // Percent escapes must be complete and hexadecimal.
    QTest::newRow("broken percent escape") << "https://example.com/%zz" << false;
    QTest::newRow("cut-off percent escape") << "https://example.com/a%4" << false;
    QTest::newRow("bar") << "https://example.com/a|b" << false;
    QTest::newRow("braces") << "https://example.com/{id}" << false;
    QTest::newRow("angle brackets") << "https://example.com/<a>" << false;
    QTest::newRow("double quote") << "https://example.com/\"a\"" << false;
    QTest::newRow("backslash") << "https:\\\\example.com" << false;
    QTest::newRow("caret") << "https://example.com/a^b" << false;
    // The port must be a number no higher than 65535, so 99999 fails.
    QTest::newRow("port not a number") << "https://example.com:abc/" << false;
    QTest::newRow("port out of range") << "https://example.com:99999/" << false;
    QTest::newRow("bad IPv6 literal") << "http://[xyz]/" << false;
    // Hosts QUrl refuses, whether percent-encoded, with an empty label or a malformed IPv6
    // literal, make the text fail too.
    QTest::newRow("percent-encoded host, which QUrl refuses")
        << "https://%69nstagram.com/" << false;
    QTest::newRow("empty label in the host") << "https://example..com/" << false;
    // DEL counts as a control character.
    QTest::newRow("control character") << "https://example.com/\x7f" << false;
}

void LinkRecognitionTest::isWebLink()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(::isWebLink(text), expected);
}

void LinkRecognitionTest::extractLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalText>("expected");

    // Builds the expected optional from UTF-8 text; none is the empty optional.
    const auto link = [](const char *text) { return OptionalText(QString::fromUtf8(text)); };
    const OptionalText none;

    // The link comes back without the blanks around it.
    QTest::newRow("one link with blanks and a line break around")
        << " \t https://example.com/a?b=1 \n"
        << link("https://example.com/a?b=1");
    QTest::newRow("words before and after")
        << "look at https://example.com/x please" << link("https://example.com/x");
    // Inside text a link ends at whitespace, line breaks and no-break spaces included, or at <, >,
    // a double quote or an apostrophe.
    QTest::newRow("ends at a line break")
        << "https://example.com/x\nnext line" << link("https://example.com/x");
    QTest::newRow("ends at a no-break space")
        << "see https://example.com/x\u00a0now" << link("https://example.com/x");
    QTest::newRow("ends at less-than")
        << "<https://example.com/x>" << link("https://example.com/x");
    QTest::newRow("ends at greater-than")
        << "a https://example.com/x>b" << link("https://example.com/x");
    QTest::newRow("ends at a double quote")
        << "<a href=\"https://example.com/x\">" << link("https://example.com/x");
    QTest::newRow("ends at an apostrophe")
        << "'https://example.com/x'" << link("https://example.com/x");
    // Trailing punctuation that is none of those stays part of the link, so ")." is kept.
    QTest::newRow("punctuation after it is taken along")
        << "(see https://example.com/x)." << link("https://example.com/x).");
    // The leftmost match wins, whichever scheme it has.
    QTest::newRow("two links give the first")
        << "https://one.example/1 then http://two.example/2" << link("https://one.example/1");
    QTest::newRow("leftmost wins over scheme")
        << "http://one.example https://two.example" << link("http://one.example");
    // A link found inside text is not checked by the isWebLink rules, so the bar stays in.
    QTest::newRow("link in text is not checked further")
        << "go https://example.com/a|b now" << link("https://example.com/a|b");
    // The scheme may start mid-word; the letters before it are dropped.
    QTest::newRow("starts inside a word") << "xhttps://example.com" << link("https://example.com");
    QTest::newRow("upper-case scheme inside text") << "see HTTPS://example.com/x" << none;
    // When the trimmed text as a whole is a web link it is returned, even with an upper-case
    // scheme or no host.
    QTest::newRow("upper-case scheme as the whole text")
        << " HTTPS://example.com/x " << link("HTTPS://example.com/x");
    // A scheme with nothing after it inside text is not a link.
    QTest::newRow("scheme alone inside text") << "see https:// now" << none;
    QTest::newRow("web link without host as the whole text") << "http:page" << link("http:page");
    QTest::newRow("no http or https") << "just some words" << none;
    QTest::newRow("other scheme") << "ftp://example.com/file" << none;
    // A whole link of another scheme is still rejected.
    QTest::newRow("mailto as the whole text") << "mailto:someone@example.com" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("only blanks") << "  \n\t" << none;
}

void LinkRecognitionTest::extractLink()
{
    QFETCH(QString, text);
    QFETCH(OptionalText, expected);
    QCOMPARE(::extractLink(text), expected);
}

void LinkRecognitionTest::canonicalLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");

    // When every query item is tracking, the ? goes too.
    QTest::newRow("only tracking items lose the whole query")
        << "https://example.com/p?utm_source=news&fbclid=abc"
        << "https://example.com/p";
    QTest::newRow("tracking item and id keep the id")
        << "https://example.com/p?utm_source=news&id=7"
        << "https://example.com/p?id=7";
    // Item names match tracking names without regard to case.
    QTest::newRow("names in capitals are removed too")
        << "https://example.com/p?UTM_Source=x&FBCLID=y&id=7"
        << "https://example.com/p?id=7";
    // One item for each name or prefix treated as tracking; only v survives.
    QTest::newRow("all eleven patterns")
        << "https://example.com/?utm_medium=a&fbclid=b&gclid=c&mc_eid=d&igsh=e&igshid=f&si=g"
           "&feature=h&_t=i&_r=j&share_source=k&v=1"
        << "https://example.com/?v=1";
    // Prefix patterns match only at the start of a name: mc and sid stay, feature_x stays because
    // feature is matched whole, while mc_cid and share_id go.
    QTest::newRow("anchored patterns keep look-alikes")
        << "https://example.com/?sid=1&feature_x=2&mc=3&share_id=4&mc_cid=5"
        << "https://example.com/?sid=1&feature_x=2&mc=3";
    // Exact names must match whole, so near misses such as fbclids or si2 stay; of the two utm
    // items only the one starting with utm_ goes.
    QTest::newRow("exact names only")
        << "https://example.com/?fbclids=1&xgclid=2&igsh_x=3&si2=4&_tt=5&_r_=6&features=7"
           "&x_utm_a=8&utm_a=9"
        << "https://example.com/?fbclids=1&xgclid=2&igsh_x=3&si2=4&_tt=5&_r_=6&features=7"
           "&x_utm_a=8";
    // Names are compared after percent-decoding, so utm%5Fsource counts as utm_source.
    QTest::newRow("percent-encoded tracking name") << "https://example.com/?utm%5Fsource=x&id=1"
                                                   << "https://example.com/?id=1";
    // Items with no value or an empty one are judged by name alone; id survives without gaining an
    // =.
    QTest::newRow("items without values") << "https://example.com/?fbclid&id&si="
                                          << "https://example.com/?id";
    // Only the first = splits name from value, so next keeps the value a=b.
    QTest::newRow("value holding an equals sign") << "https://example.com/?next=a=b&si=x"
                                                  << "https://example.com/?next=a=b";
    // Kept items stay exactly as written, with no decoding or re-encoding.
    QTest::newRow("surviving items keep their text")
        << "https://example.com/s?q=a%2Fb+c%26d&x=%7e&utm_source=x&y=%E2%82%AC"
        << "https://example.com/s?q=a%2Fb+c%26d&x=%7e&y=%E2%82%AC";
    // When no item is removed the query text is left as it is, empty pieces included.
    QTest::newRow("query losing nothing is kept exactly")
        << "https://example.com/s?b=2&a=%41&&c&q=a%2Fb"
        << "https://example.com/s?b=2&a=%41&&c&q=a%2Fb";
    // A bare ? with nothing after it stays.
    QTest::newRow("empty query is kept") << "https://example.com/?"
                                         << "https://example.com/?";
    // Once an item is removed the empty pieces go with it, and the query, now empty, loses its ?.
    QTest::newRow("empty pieces go with removed items") << "https://example.com/?&utm_source=x&"
                                                        << "https://example.com/";
    // The fragment always goes, even one holding a ?, which is not read as a query.
    QTest::newRow("fragment is removed") << "https://example.com/p#section"
                                         << "https://example.com/p";
    QTest::newRow("query and fragment") << "https://example.com/p?id=1&si=x#top"
                                        << "https://example.com/p?id=1";
    QTest::newRow("question mark inside the fragment") << "https://example.com/p#a?utm_source=x"
                                                       << "https://example.com/p";
    // Scheme, host case, www, port and trailing slashes are not normalised.
    QTest::newRow("without query and fragment unchanged") << "HTTP://WWW.Example.COM:80/Path/Page/"
                                                          << "HTTP://WWW.Example.COM:80/Path/Page/";
    QTest::newRow("scheme, www, port and slash kept") << "HTTPS://www.Example.com:443/a/?si=x"
                                                      << "HTTPS://www.Example.com:443/a/";
    // An empty port stays as written.
    QTest::newRow("empty port kept") << "https://example.com:/a?si=1"
                                     << "https://example.com:/a";
    // The input is trimmed before anything else.
    QTest::newRow("blanks and line break trimmed") << "  https://example.com/p?si=1 \n"
                                                   << "https://example.com/p";
    // A link without a host is cleaned the same way.
    QTest::newRow("no host") << "http:page?utm_source=1&a=2"
                             << "http:page?a=2";
    // Text that does not parse comes back trimmed but otherwise untouched, query and fragment
    // included.
    QTest::newRow("unparsable text comes back trimmed")
        << " https://exa mple.com/?utm_source=x#f \n"
        << "https://exa mple.com/?utm_source=x#f";
    QTest::newRow("broken escape is unparsable") << "https://example.com/%zz?utm_source=x#f"
                                                 << "https://example.com/%zz?utm_source=x#f";
    // Empty text gives empty text.
    QTest::newRow("empty") << ""
                           << "";
}

void LinkRecognitionTest::canonicalLink()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QCOMPARE(::canonicalLink(link), expected);
}

void LinkRecognitionTest::platformForLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");

    // The result is a platform name for a known host, "web" for any other host and "other" when no
    // host can be read.
    QTest::newRow("tiktok") << "https://www.tiktok.com/@user/video/1"
                            << "tiktok";
    // Main domains match with any subdomain in front.
    QTest::newRow("tiktok short links are subdomains") << "https://vm.tiktok.com/ZMabc/"
                                                       << "tiktok";
    QTest::newRow("instagram") << "https://instagram.com/p/abc"
                               << "instagram";
    QTest::newRow("www instagram") << "https://www.instagram.com/reel/abc"
                                   << "instagram";
    QTest::newRow("WWW in capitals") << "HTTPS://WWW.INSTAGRAM.COM/p/abc"
                                     << "instagram";
    QTest::newRow("youtube") << "https://www.youtube.com/watch?v=1"
                             << "youtube";
    QTest::newRow("youtube subdomain") << "https://music.youtube.com/watch?v=1"
                                       << "youtube";
    QTest::newRow("youtube short link") << "https://youtu.be/abc"
                                        << "youtube";
    QTest::newRow("www in front of a short link") << "https://www.youtu.be/abc"
                                                  << "youtube";
    QTest::newRow("youtube short link subdomain") << "https://m.youtu.be/abc"
                                                  << "web";
    QTest::newRow("x") << "https://x.com/user/status/1"
                       << "x";
    QTest::newRow("www x") << "https://www.x.com/user"
                           << "x";
    QTest::newRow("x subdomain") << "https://mobile.x.com/user"
                                 << "web";
    QTest::newRow("www removed once only") << "https://www.www.x.com/user"
                                           << "web";
    QTest::newRow("twitter") << "https://twitter.com/user"
                             << "x";
    // Host matching ignores case.
    QTest::newRow("twitter subdomain") << "https://Mobile.Twitter.COM/user"
                                       << "x";
    QTest::newRow("facebook") << "https://www.facebook.com/page"
                              << "facebook";
    QTest::newRow("facebook subdomain") << "https://m.facebook.com/page"
                                        << "facebook";
    QTest::newRow("facebook video short link") << "https://fb.watch/abc/"
                                               << "facebook";
    QTest::newRow("facebook short link subdomain") << "https://a.fb.watch/abc/"
                                                   << "web";
    QTest::newRow("reddit") << "https://reddit.com/r/qt"
                            << "reddit";
    QTest::newRow("reddit subdomain") << "https://old.reddit.com/r/qt"
                                      << "reddit";
    QTest::newRow("reddit short link") << "https://redd.it/abc"
                                       << "reddit";
    QTest::newRow("reddit short link subdomain") << "https://i.redd.it/abc.jpg"
                                                 << "web";
    QTest::newRow("pinterest") << "https://www.pinterest.com/pin/1"
                               << "pinterest";
    QTest::newRow("pinterest subdomain") << "https://uk.pinterest.com/pin/1"
                                         << "pinterest";
    QTest::newRow("pinterest short link") << "https://pin.it/abc"
                                          << "pinterest";
    QTest::newRow("pinterest short link subdomain") << "https://x.pin.it/abc"
                                                    << "web";
    // Only the host is compared: user info, port, scheme, path and query play no part.
    QTest::newRow("user and port do not matter") << "https://me@www.reddit.com:443/r/qt"
                                                 << "reddit";
    QTest::newRow("scheme does not matter") << "ftp://instagram.com/file"
                                            << "instagram";
    // A scheme-relative link still has a host to compare.
    QTest::newRow("no scheme, but a host") << "//www.reddit.com/r/qt"
                                           << "reddit";
    QTest::newRow("path and query do not matter")
        << "https://example.com/tiktok.com?u=https://x.com"
        << "web";
    // Domains match whole labels: a host that merely ends in the same letters, or has more labels
    // after the domain, is web.
    QTest::newRow("name ending in a platform domain") << "https://notx.com/a"
                                                      << "web";
    QTest::newRow("platform domain inside another") << "https://tiktok.com.example.org/a"
                                                    << "web";
    // Full-width letters in the host are mapped to their ASCII forms before matching.
    QTest::newRow("full-width host is normalised as browsers do")
        << "https://ｉｎｓｔａｇｒａｍ.com/p/abc"
        << "instagram";
    QTest::newRow("other site") << "https://example.com/a"
                                << "web";
    // An IP address is a host, but no platform's, so it gives web.
    QTest::newRow("IP address") << "http://192.0.2.1/a"
                                << "web";
    // No host, an empty authority or a host-less scheme such as mailto gives other, even when the
    // text mentions a platform.
    QTest::newRow("scheme without host") << "http:page"
                                         << "other";
    QTest::newRow("empty authority") << "http:///page"
                                     << "other";
    QTest::newRow("mailto has no host") << "mailto:someone@tiktok.com"
                                        << "other";
    // Unparsable text gives other, including a platform link with a broken percent escape.
    QTest::newRow("unparsable") << "https://exa mple.com/a"
                                << "other";
    QTest::newRow("unparsable platform link") << "https://www.instagram.com/%zz"
                                              << "other";
    // Unlike canonicalLink, this function does not trim, so blanks around make the text
    // unparsable.
    QTest::newRow("blanks around are not trimmed here") << " https://x.com "
                                                        << "other";
    QTest::newRow("empty") << ""
                           << "other";
}

void LinkRecognitionTest::platformForLink()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QCOMPARE(::platformForLink(link), expected);
}

// The save client runs on the main thread, but the functions promise to work from any thread:
// many threads asking at once get the same answers as one thread alone.
void LinkRecognitionTest::answersAreTheSameFromManyThreads()
{
    // The texts cover different paths: a link inside words with tracking items and a fragment, an
    // upper-case whole-text link, unparsable text and a host-less link.
    const QStringList texts = {
        QStringLiteral("see https://www.instagram.com/p/x?igsh=1&id=2#f now"),
        QStringLiteral("HTTPS://youtu.be/abc?si=xyz&t=10"),
        QStringLiteral("https://exa mple.com/?utm_source=x"),
        QStringLiteral("http:page?fbclid=1"),
    };
    struct Answers
    {
        bool isWebLink;
        OptionalText link;
        QString canonical;
        QString platform;
        bool operator==(const Answers &) const = default;
    };
    // Feeds canonicalLink the extracted link, or the text itself when none is found, and
    // classifies the canonical form.
    const auto answer = [](const QString &text) {
        const QString canonical = ::canonicalLink(::extractLink(text).value_or(text));
        return Answers{::isWebLink(text), ::extractLink(text), canonical,
                       ::platformForLink(canonical)};
    };
    // Answers computed once on this thread are the reference every worker compares against.
    std::vector<Answers> expected;
    for (const QString &text : texts)
        expected.push_back(answer(text));

    // Atomic because all four worker threads may increment it at the same time.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each of the four threads repeats all four texts 500 times, 2000 comparisons per thread.
        threads.emplace_back([&] {
            for (int round = 0; round < 500; ++round) {
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    if (!(answer(texts[i]) == expected[size_t(i)]))
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
    // The threads only show agreement with the reference, so these pin the reference itself: the
    // first text loses its igsh item and fragment, and the second, a short link, classifies as
    // youtube.
    QCOMPARE(expected[0].canonical, QStringLiteral("https://www.instagram.com/p/x?id=2"));
    QCOMPARE(expected[1].platform, QStringLiteral("youtube"));
}

QTEST_GUILESS_MAIN(LinkRecognitionTest)
#include "tst_linkrecognition.moc"
