/*
 * Decodes backend reply arrays into lists of ProjectRow and AllBubbleRow. Each decoder walks the
 * array in order, rejects any element that is not an object, and fills a row through three field
 * readers. The first reader that fails writes its reason to errorText. One bad row makes the whole
 * decode return std::nullopt, so a caller gets every row or none.
 */
#include "projects/ProjectRow.h"

#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace {

// Absent and null both read as no value; any other type is a decoding error.
bool readOptionalText(const QJsonObject &object, const char *key, std::optional<QString> *out,
                      QString *errorText)
{
    // An absent key comes back as undefined, so a missing key is treated the same as an explicit
    // null.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out->reset();
        return true;
    }
    if (!value.isString()) {
        *errorText = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    *out = value.toString();
    return true;
}

bool readText(const QJsonObject &object, const char *key, QString *out, QString *errorText)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key gets the "missing" message; a null or non-string value gets "is not a text".
    if (!value.isString()) {
        *errorText = value.isUndefined()
            ? QStringLiteral("missing \"%1\"").arg(QLatin1String(key))
            : QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    *out = value.toString();
    return true;
}

// JSON numbers arrive as doubles; only whole numbers within the exactly representable range
// count as 64-bit integers.
bool readInteger(const QJsonObject &object, const char *key, qint64 *out, QString *errorText)
{
    const QJsonValue value = object.value(QLatin1String(key));
    constexpr double limit = 9007199254740992.0; // 2^53
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > limit) {
        *errorText = value.isUndefined()
            ? QStringLiteral("missing \"%1\"").arg(QLatin1String(key))
            : QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key));
        return false;
    }
    *out = qint64(number);
    return true;
}

} // namespace

std::optional<QList<ProjectRow>> decodeProjectRows(const QJsonArray &rows, QString *errorText)
{
    QList<ProjectRow> projects;
    projects.reserve(rows.size());
    for (const QJsonValue &value : rows) {
        if (!value.isObject()) {
            *errorText = QStringLiteral("a row is not an object");
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        ProjectRow row;
        // The || chain stops at the first failing key, so errorText names only that key; fields
        // already written are lost with row.
        if (!readText(object, "id", &row.id, errorText)
            || !readText(object, "title", &row.title, errorText)
            || !readOptionalText(object, "color", &row.color, errorText)
            || !readOptionalText(object, "emoji", &row.emoji, errorText)
            || !readOptionalText(object, "image_url", &row.image_url, errorText)
            || !readOptionalText(object, "parent_id", &row.parent_id, errorText)
            || !readText(object, "owner_id", &row.owner_id, errorText)
            || !readInteger(object, "position", &row.position, errorText))
            return std::nullopt;
        projects.append(std::move(row));
    }
    return projects;
}

std::optional<QList<AllBubbleRow>> decodeAllBubbleRows(const QJsonArray &rows, QString *errorText)
{
    QList<AllBubbleRow> bubbles;
    for (const QJsonValue &value : rows) {
        if (!value.isObject()) {
            *errorText = QStringLiteral("a row is not an object");
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        AllBubbleRow row;
        // All four fields are optional, so only a present value that is neither null nor a string
        // fails here. An empty object yields a row of four empty optionals.
        if (!readOptionalText(object, "all_label", &row.all_label, errorText)
            || !readOptionalText(object, "all_color", &row.all_color, errorText)
            || !readOptionalText(object, "all_emoji", &row.all_emoji, errorText)
            || !readOptionalText(object, "all_image_url", &row.all_image_url, errorText))
            return std::nullopt;
        bubbles.append(std::move(row));
    }
    // An empty rows array gives an empty list, not nullopt.
    return bubbles;
}
