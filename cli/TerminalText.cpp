#include "cli/TerminalText.h"

namespace {

bool isDirectionMark(char32_t c)
{
    return c == 0x061c // Arabic letter mark
        || c == 0x200e || c == 0x200f // left-to-right and right-to-left marks
        || (c >= 0x202a && c <= 0x202e) // embeddings and overrides
        || (c >= 0x2066 && c <= 0x2069); // isolates
}

bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || isDirectionMark(c) || c == 0x2028 || c == 0x2029;
}

QString hex(char32_t c, int digits)
{
    return QString::number(uint(c), 16).rightJustified(digits, u'0');
}

// Every character that needs it is one UTF-16 unit: the characters beyond the first plane, in
// pairs of surrogates, are kept as they are.
template<typename Escape> QString replaced(QStringView text, Escape escape)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (needsEscape(c.unicode()))
            shown += escape(c.unicode());
        else
            shown += c;
    }
    return shown;
}

} // namespace

QString withVisibleControls(QStringView text)
{
    return replaced(text, [](char32_t c) {
        switch (c) {
        case u'\t':
            return QStringLiteral("\\t");
        case u'\n':
            return QStringLiteral("\\n");
        case u'\r':
            return QStringLiteral("\\r");
        default:
            break;
        }
        return c <= 0x7f ? QStringLiteral("\\x") + hex(c, 2) : QStringLiteral("\\u") + hex(c, 4);
    });
}

QString jsonWithVisibleControls(QStringView json)
{
    return replaced(json, [](char32_t c) { return QStringLiteral("\\u") + hex(c, 4); });
}
