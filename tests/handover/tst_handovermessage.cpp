/*
 * Checks, with QTest and no GUI, the line format of the single-instance channel. Each kind of
 * request, a reply, a progress line and the cancel line is encoded and decoded again. Each must
 * come back equal, as exactly one line ending in a newline. Requests in an older item form, and
 * URLs with a stray "#", must read in the form this code writes. Tables of malformed requests and
 * replies must be refused; for requests, the error must hold a given phrase.
 */
#include "handover/HandoverMessage.h"

#include <QTest>

using namespace Handover;

// Registers Request as a metatype so that QTest::addColumn and QFETCH can carry it through the
// data table.
Q_DECLARE_METATYPE(Handover::Request)

// The messages of the single-instance channel: what one side writes, the other reads the same;
// anything else is refused whole, with why.
class HandoverMessageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsReadAsWritten_data();
    void requestsReadAsWritten();
    void repliesReadAsWritten();
    void progressAndCancelReadAsWritten();
    void olderSaveRequestsRead();
    void urlsReadInTheFormTheyAreWritten();
    void unreadableRequestsAreRefused_data();
    void unreadableRequestsAreRefused();
    void unreadableRepliesAreRefused();
};

void HandoverMessageTest::requestsReadAsWritten_data()
{
    QTest::addColumn<Request>("request");
    // The file name holds a space and a line break, so encoding has to escape the break to keep
    // the message on one line.
    const QUrl picture = QUrl::fromLocalFile(QStringLiteral("/pictures/Beach day\n.png"));
    // The callback carries a percent-escape in its query and a fragment, next to a second text
    // field.
    QTest::newRow("open: a callback and a token") << Request(OpenRequest{
        {QUrl(QStringLiteral("stowy://login-callback?code=a%20b#x"))}, "launcher-1_TIME7"});
    QTest::newRow("open: nothing (reopen)") << Request(OpenRequest{});
    QTest::newRow("save: a file and a link into a project") << Request(SaveRequest{
        {DroppedFile{picture}, DroppedWebURL{QStringLiteral("https://example.com/é?a=1")}},
        QStringLiteral("Trips \"2024\""),
        false,
        false});
    // Links keep their text, which parsing and writing out again would change.
    for (const char *link :
         {"HTTPS://WWW.Example.COM/a%7eb?x=%7E", "https://example.com/a%2fb?c=%3d%26",
          "https://bücher.example/straße?q=ü", "https://example.com:443/?#"})
        QTest::addRow("save: the link %s", link)
            << Request(SaveRequest{{DroppedWebURL{QString::fromUtf8(link)}}, {}, false, false});
    // No items, only the third flag set: unlike the "a save of nothing" row below, this must be
    // read back rather than refused.
    QTest::newRow("save: the clipboard") << Request(SaveRequest{{}, {}, true, false});
    // Whatever fields ofOpenedFiles sets must survive the round trip like the hand-built rows.
    QTest::newRow("save: files the app was opened with, once asked")
        << Request(SaveRequest::ofOpenedFiles({picture}));
}

void HandoverMessageTest::requestsReadAsWritten()
{
    QFETCH(Request, request);
    const QByteArray line
        = std::visit([](const auto &message) { return encode(message); }, request);
    // One line, whatever the texts hold.
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith('\n'));
    QString error;
    const std::optional<Request> read = decodeRequest(line, &error);
    QVERIFY2(read, qPrintable(error));
    QVERIFY(*read == request);
}

void HandoverMessageTest::repliesReadAsWritten()
{
    // One outcome of each result kind; the failure's text holds a line break that must not split
    // the line.
    const SaveReply outcome{
        {{QStringLiteral("/pictures/Beach.png"), ItemOutcome::Result::Saved, {}},
         {QStringLiteral("https://example.com"), ItemOutcome::Result::Waiting, {}},
         {QStringLiteral("notes.txt"), ItemOutcome::Result::Failed,
          QStringLiteral("Only images, videos and links\ncan be saved")}},
        {},
        false};
    // The other shape of a reply: no items, a message with quotes, and the last flag set.
    const SaveReply refusal{{}, QStringLiteral("more than one project is named \"x\""), true};
    for (const SaveReply &reply : {outcome, refusal}) {
        const QByteArray line = encode(reply);
        QCOMPARE(line.count('\n'), 1);
        // Compared as optionals, so a line that is refused fails the comparison instead of being
        // dereferenced.
        QCOMPARE(decodeReply(line), std::optional(reply));
    }
}

// A request with the items as an earlier stowy wrote them (links as it wrote them out again):
// files and links, each as written.
// Progress lines come before the outcome and are no outcome; a cancel is no request.
void HandoverMessageTest::progressAndCancelReadAsWritten()
{
    const SaveProgress progress{12'000'000, 45'000'000};
    const QByteArray line = encode(progress);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    QCOMPARE(decodeProgress(line), std::optional(progress));
    // Each decoder refuses the other's lines: a progress line is no reply, and an encoded empty
    // SaveReply is no progress.
    QVERIFY(!decodeReply(line));
    QVERIFY(!decodeProgress(encode(SaveReply{})));
    QVERIFY(isCancel(encodeCancel()));
    QVERIFY(!isCancel(line));
    // decodeRequest refuses the cancel line too.
    QVERIFY(!decodeRequest(encodeCancel()));
}

void HandoverMessageTest::olderSaveRequestsRead()
{
    // Items given as bare URL strings: the percent-encoded file URL must become a DroppedFile with
    // the decoded path, and the https link a DroppedWebURL kept as written.
    const std::optional<Request> read = decodeRequest(
        R"({"type":"save","items":["file:///pictures/Beach%20day.png","https://example.com/a~b"]})");
    QVERIFY(read);
    QCOMPARE(std::get<SaveRequest>(*read).items,
             (QList<SaveItem>{
                 DroppedFile{QUrl::fromLocalFile(QStringLiteral("/pictures/Beach day.png"))},
                 DroppedWebURL{QStringLiteral("https://example.com/a~b")}}));
}

// A stray "#" in a fragment reads as the URL the channel would write on, so that forwarding a
// request does not change it.
void HandoverMessageTest::urlsReadInTheFormTheyAreWritten()
{
    const std::optional<Request> read
        = decodeRequest(R"({"type":"open","urls":["stowy://login-callback#a#b"]})");
    QVERIFY(read);
    const OpenRequest open = std::get<OpenRequest>(*read);
    QCOMPARE(open.urls, QList<QUrl>{QUrl(QStringLiteral("stowy://login-callback#a%23b"))});
    QCOMPARE(decodeRequest(encode(open)), read);
}

void HandoverMessageTest::unreadableRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("why");

    // maxMessageSize bytes of text alone, plus the JSON around them, put the message past the
    // limit whatever that limit is.
    QByteArray oversized(R"({"type":"save","items":[")");
    oversized.append(maxMessageSize, 'a');
    oversized.append(R"("]})");
    QTest::newRow("oversized") << oversized << "larger than";
    QTest::newRow("not JSON") << QByteArray("stowy://login-callback?code=1\n") << "not JSON";
    QTest::newRow("not UTF-8") << QByteArray("{\"type\":\"open\",\"urls\":[\"\xff\xfe\"]}")
                               << "not JSON";
    QTest::newRow("an array") << QByteArray(R"(["open"])") << "not a JSON object";
    QTest::newRow("no type") << QByteArray(R"({"urls":[]})") << "no request type";
    // A reply's type inside a request gets the same refusal as a missing type.
    QTest::newRow("a reply sent as a request")
        << QByteArray(R"({"type":"outcome","items":[]})") << "no request type";
    QTest::newRow("a type that is no text") << QByteArray(R"({"type":1})") << "wrong type";
    QTest::newRow("URLs that are no list")
        << QByteArray(R"({"type":"open","urls":"stowy://x"})") << "wrong type";
    QTest::newRow("a URL that is no text")
        << QByteArray(R"({"type":"save","items":[7]})") << "no URL";
    QTest::newRow("a relative URL")
        << QByteArray(R"({"type":"save","items":["Beach.png"]})") << "no URL";
    QTest::newRow("a token with a line break")
        << QByteArray(R"({"type":"open","urls":[],"activation-token":"a\nb"})") << "line break";
    // An empty item list without the clipboard flag is refused, unlike the clipboard row of the
    // round-trip table.
    QTest::newRow("a save of nothing")
        << QByteArray(R"({"type":"save","items":[]})") << "without items";
    QTest::newRow("clipboard that is no yes or no")
        << QByteArray(R"({"type":"save","items":[],"clipboard":"yes"})") << "wrong type";
    QTest::newRow("ask that is no yes or no")
        << QByteArray(R"({"type":"save","items":["file:///a.png"],"ask":1})") << "wrong type";
    QTest::newRow("a project that is no text")
        << QByteArray(R"({"type":"save","items":["https://a.example"],"project":{}})")
        << "wrong type";
}

void HandoverMessageTest::unreadableRequestsAreRefused()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, why);
    QString error;
    QVERIFY(!decodeRequest(message, &error));
    // Only the phrase must appear; the rest of the error text is not checked.
    QVERIFY2(error.contains(why), qPrintable(error));
}

void HandoverMessageTest::unreadableRepliesAreRefused()
{
    // A request, an unknown result word, an item given as a bare string, and a usage-error given
    // as a string must each fail to decode as a reply.
    for (const char *message : {R"({"type":"save","items":["https://a.example"]})",
                                R"({"type":"outcome","items":[{"item":"a","result":"lost"}]})",
                                R"({"type":"outcome","items":["saved"]})",
                                R"({"type":"outcome","items":[],"usage-error":"yes"})"})
        QVERIFY2(!decodeReply(message), message);
}

// Builds main around a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(HandoverMessageTest)
#include "tst_handovermessage.moc"
