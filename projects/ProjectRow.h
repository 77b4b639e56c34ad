#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>

// One row of the "projects" table as the backend sends it; field names are the wire keys.
struct ProjectRow
{
    QString id;
    QString title;
    std::optional<QString> color;
    std::optional<QString> emoji;
    std::optional<QString> image_url;
    std::optional<QString> parent_id;
    QString owner_id;
    qint64 position = 0;

    friend bool operator==(const ProjectRow &, const ProjectRow &) = default;
};

// The All bubble's fields of the user's "profiles" row.
struct AllBubbleRow
{
    std::optional<QString> all_label;
    std::optional<QString> all_color;
    std::optional<QString> all_emoji;
    std::optional<QString> all_image_url;

    friend bool operator==(const AllBubbleRow &, const AllBubbleRow &) = default;
};

// Decoding of the two replies. A row that lacks a required field, or whose "position" is not an
// integer, makes the whole reply undecodable: the result is empty and errorText says why.
std::optional<QList<ProjectRow>> decodeProjectRows(const QJsonArray &rows, QString *errorText);
std::optional<QList<AllBubbleRow>> decodeAllBubbleRows(const QJsonArray &rows, QString *errorText);
