#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace DevServer {

class RowWriter;
struct Caller;

// The database API's procedures: "save_item" and "save_item_to_project" create a link item for
// the caller, the second also files it into one of the caller's projects.
class Procedures
{
public:
    explicit Procedures(RowWriter &writer);

    bool has(const QString &name) const;
    // Runs name with its named arguments; throws RestError. Answers the new item's id.
    QJsonValue call(const QString &name, const QJsonObject &arguments, const Caller &caller);

    // What a link item is titled: the site's host without "www.".
    static QString linkTitle(const QString &url);

private:
    RowWriter &m_writer;
};

} // namespace DevServer
