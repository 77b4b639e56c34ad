/*
 * Turns each save record into the JSON object sent to the backend, one key per field, named
 * exactly as the field.
 */
#include "saving/SaveRecords.h"

QJsonObject ItemInsert::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("user_id"), user_id},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("storage_path"), storage_path},
        {QStringLiteral("mime_type"), mime_type},
        {QStringLiteral("title"), title},
        {QStringLiteral("status"), status},
    };
}

QJsonObject ProjectItemInsert::toJson() const
{
    return QJsonObject{
        {QStringLiteral("project_id"), project_id},
        {QStringLiteral("item_id"), item_id},
        {QStringLiteral("added_by"), added_by},
    };
}

QJsonObject SaveItemParams::toJson() const
{
    return QJsonObject{
        {QStringLiteral("p_url"), p_url},
        {QStringLiteral("p_canonical_url"), p_canonical_url},
        {QStringLiteral("p_platform"), p_platform},
        {QStringLiteral("p_text"), p_text},
    };
}

QJsonObject SaveItemToProjectParams::toJson() const
{
    // Reuses SaveItemParams so both procedures share the four common keys; p_project is then added
    // as a fifth.
    QJsonObject object = SaveItemParams{p_url, p_canonical_url, p_platform, p_text}.toJson();
    object.insert(QStringLiteral("p_project"), p_project);
    return object;
}
