#pragma once

#include <QJsonObject>
#include <QString>

// The records the save client writes to the backend. Field names are the wire keys; toJson()
// gives one JSON object with every field present as text.

// One row of "items" for an uploaded file or image.
struct ItemInsert
{
    QString id;
    QString user_id;
    QString kind; // "image" or "video"
    QString storage_path; // the object's path inside the bucket
    QString mime_type;
    QString title;
    QString status;

    QJsonObject toJson() const;
};

// One row of "project_items": an item filed into a project.
struct ProjectItemInsert
{
    QString project_id;
    QString item_id;
    QString added_by;

    QJsonObject toJson() const;
};

// The arguments of the procedure "save_item".
struct SaveItemParams
{
    QString p_url;
    QString p_canonical_url;
    QString p_platform;
    QString p_text;

    QJsonObject toJson() const;
};

// The arguments of the procedure "save_item_to_project".
struct SaveItemToProjectParams
{
    QString p_url;
    QString p_canonical_url;
    QString p_platform;
    QString p_text;
    QString p_project;

    QJsonObject toJson() const;
};
