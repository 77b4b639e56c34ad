/*
 * Turns a project's colour text into a QColor: '#' characters are stripped from both ends, exactly
 * six characters must remain, and scanHex reads them as a hexadecimal number; anything else falls
 * back to the palette's highlight colour.
 */
#include "projects/ColorFromHex.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QColor accentColor()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Reads a hexadecimal number the way a text scanner does: leading white space skipped, an
// optional "0x" prefix, then digits up to the first character that is not one.
std::optional<quint32> scanHex(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // The prefix is skipped only when a digit follows it, so "0xzzzz" reads just the "0" and gives
    // 0.
    if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))
        && i + 2 < text.size() && hexDigit(text.at(i + 2)) >= 0)
        i += 2;
    quint32 value = 0;
    bool scanned = false;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        // At most six digits reach here, so the value fits in 24 bits.
        value = value * 16 + quint32(digit);
        scanned = true;
    }
    // Example: "12zz34" stops at the first z with 0x12, giving rgb(0, 0, 18).
    return scanned ? std::optional(value) : std::nullopt;
}

} // namespace

QColor colorFromHex(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('#'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('#'))
        --end;
    const QStringView rest = QStringView(text).mid(begin, end - begin);
    if (rest.size() != 6)
        return accentColor();
    const std::optional<quint32> value = scanHex(rest);
    if (!value)
        return accentColor();
    // Example: 0x3366CC splits into red 51, green 102, blue 204.
    return QColor::fromRgb(int((*value >> 16) & 255), int((*value >> 8) & 255), int(*value & 255));
}
