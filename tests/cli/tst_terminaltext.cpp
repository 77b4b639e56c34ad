/*
 * Checks withVisibleControls and jsonWithVisibleControls against one table of texts and their
 * escaped forms. Both test functions fill their data from addCases, so each text is checked twice.
 * The first check requires withVisibleControls to give exactly the shown form. The second passes
 * compact JSON from QJsonDocument through jsonWithVisibleControls and requires the result to hold
 * nothing withVisibleControls would still change, yet parse back to the original text.
 */
#include "cli/TerminalText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// What `stowy save` makes of names and reasons before it writes them: controls and direction
// marks as escapes that show what they are, everything else kept.
class TerminalTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void visibleControls_data();
    void visibleControls();
    void jsonEscapesReadBackAsTheCharacters_data();
    void jsonEscapesReadBackAsTheCharacters();
};

namespace {

void addCases()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text, spaces and quotes")
        << QStringLiteral("Beach day \"2\" 'a' \\x1b.png")
        << QStringLiteral("Beach day \"2\" 'a' \\x1b.png");
    // The no-break space and zero-width space stay raw; among format characters only the direction
    // marks and separators below are escaped.
    QTest::newRow("letters and symbols beyond ASCII, emoji included")
        << QStringLiteral("Straße, ü, 日本, שלום, 👨‍👩‍👧, \u00a0\u200b")
        << QStringLiteral("Straße, ü, 日本, שלום, 👨‍👩‍👧, \u00a0\u200b");
    QTest::newRow("tab, newline and carriage return")
        << QStringLiteral("a\tb\nc\rd") << QStringLiteral("a\\tb\\nc\\rd");
    QTest::newRow("an escape sequence that sets the window title")
        << QStringLiteral("x\x1b]0;owned\x07.png") << QStringLiteral("x\\x1b]0;owned\\x07.png");
    // Built with an explicit length of 4, so the leading NUL counts as a character of the text.
    QTest::newRow("NUL, the first and last C0 controls and DEL")
        << QString::fromUtf16(u"\u0000\u0001\u001f\u007f", 4)
        << QStringLiteral("\\x00\\x01\\x1f\\x7f");
    QTest::newRow("C1 controls: the control sequence introducer and its neighbours")
        << QStringLiteral("a\u0080\u0085\u009b2J\u009f")
        << QStringLiteral("a\\u0080\\u0085\\u009b2J\\u009f");
    QTest::newRow("a right-to-left override")
        << QStringLiteral("photo\u202egpj.exe") << QStringLiteral("photo\\u202egpj.exe");
    QTest::newRow("the other direction marks")
        << QStringLiteral("\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069")
        << QStringLiteral("\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067"
                          "\\u2068\\u2069");
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
}

} // namespace

void TerminalTextTest::visibleControls_data()
{
    addCases();
}

void TerminalTextTest::visibleControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withVisibleControls(text), shown);
}

void TerminalTextTest::jsonEscapesReadBackAsTheCharacters_data()
{
    addCases();
}

// The JSON line holds none of the characters raw, and still reads back as the very name.
void TerminalTextTest::jsonEscapesReadBackAsTheCharacters()
{
    QFETCH(QString, text);
    // Compact JSON escapes some controls itself; jsonWithVisibleControls must handle whatever it
    // leaves raw.
    const QByteArray json
        = QJsonDocument(QJsonObject{{QStringLiteral("item"), text}}).toJson(QJsonDocument::Compact);
    const QString written = jsonWithVisibleControls(QString::fromUtf8(json));
    // Applying withVisibleControls again changes nothing, so no control or mark is left raw in the
    // JSON line.
    QCOMPARE(withVisibleControls(written), written);
    QJsonParseError error;
    // The escapes must be valid JSON, so parsing succeeds and the item reads back as the original
    // text.
    const QJsonDocument read = QJsonDocument::fromJson(written.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(read[QStringLiteral("item")].toString(), text);
}

QTEST_MAIN(TerminalTextTest)
#include "tst_terminaltext.moc"
