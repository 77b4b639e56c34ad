/*
 * Fills the database with a demo account, a small nested project tree and a profile, all inside
 * one transaction. The rows go through RowWriter, so they pass the same checks as API inserts. The
 * demo user's id serves as the caller, which makes that user the owner of the rows and lets
 * parent_id name that user's earlier projects. When the account already exists nothing is written,
 * so every start can call this.
 */
#include "devserver/Seed.h"

#include "devserver/AuthService.h"
#include "devserver/Database.h"
#include "devserver/Gateway.h"
#include "devserver/RowWriter.h"
#include "devserver/Schema.h"
#include "devserver/Secrets.h"
#include "devserver/Users.h"

namespace DevServer {

namespace {

// key names a project only within this list, so that parentKey can refer to it. It is never
// stored.
struct SeedProject
{
    const char *key;
    const char *parentKey; // nullptr at the top level
    const char *title;
    const char *color; // nullptr for none
    const char *emoji; // nullptr for none
    int position;
};

// Created in this order, which is not the order of their positions.
const SeedProject projects[] = {
    {"work", nullptr, "Work", "#0A84FF", "\U0001F4BC", 2},
    {"slides", "work", "Slides", "#FF9F0A", nullptr, 1},
    {"research", "work", "Research", "#30D158", "\U0001F52C", 0},
    {"papers", "research", "Papers", "#64D2FF", nullptr, 0},
    {"home", nullptr, "Home", "#FF375F", nullptr, 1},
    {"recipes", "home", "Recipes", nullptr, "\U0001F35D", 0},
    {"reading", nullptr, "Reading list", "#BF5AF2", "\U0001F4DA", 0},
};

QJsonValue optionalText(const char *text)
{
    // A null pointer becomes JSON null, which the nullable color and emoji columns accept.
    return text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(QJsonValue::Null);
}

} // namespace

bool seedDemoData(Database &database, const Clock &clock, Users &users)
{
    const QString email = QString::fromLatin1(AuthService::demoEmail);
    // An existing demo account means seeding already ran, and false tells the caller nothing was
    // added.
    if (users.byEmail(email))
        return false;

    Database::Transaction transaction(database);
    const User demo = users.create(email);
    RowWriter writer(database, clock);
    const Caller owner {Caller::Kind::User, demo.id, {}, {}};

    // Maps seed keys to their new UUIDs. A parentKey must name an entry earlier in projects, as
    // every entry's does; otherwise ids.value would answer an empty string.
    QHash<QString, QString> ids;
    for (const SeedProject &project : projects) {
        const QString id = Secrets::newUuid();
        ids.insert(QString::fromLatin1(project.key), id);
        // The id is set here, rather than left to the column's NewUuid default, so that children
        // inserted later can name it as parent_id.
        writer.insert(*findTable(u"projects"),
                      QJsonObject {{QStringLiteral("id"), id},
                                   {QStringLiteral("title"), QString::fromUtf8(project.title)},
                                   {QStringLiteral("color"), optionalText(project.color)},
                                   {QStringLiteral("emoji"), optionalText(project.emoji)},
                                   {QStringLiteral("parent_id"),
                                    project.parentKey ? QJsonValue(
                                        ids.value(QString::fromLatin1(project.parentKey)))
                                                      : QJsonValue(QJsonValue::Null)},
                                   {QStringLiteral("owner_id"), demo.id},
                                   {QStringLiteral("position"), project.position}},
                      owner);
    }
    // profiles uses the user's id as both key and owner column, so this is the demo user's single
    // profile row.
    writer.insert(*findTable(u"profiles"),
                  QJsonObject {{QStringLiteral("id"), demo.id},
                               {QStringLiteral("all_label"), QStringLiteral("Everything")},
                               {QStringLiteral("all_color"), QStringLiteral("#FFD60A")},
                               {QStringLiteral("all_emoji"), QStringLiteral("\u2728")}},
                  owner);
    transaction.commit();
    return true;
}

} // namespace DevServer
