#pragma once

#include <QString>
#include <optional>

// One drop target of the expanded notch: the All zone ("all", no project) or a pinned project.
struct DropZone
{
    QString id;
    QString title;
    std::optional<QString> colorHex;
    std::optional<QString> emoji;
    std::optional<QString> imageUrl;
    std::optional<QString> projectId;

    friend bool operator==(const DropZone &, const DropZone &) = default;
};
