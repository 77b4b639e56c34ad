/*
 * Describes the tables the database API serves and turns them, together with the server's own
 * fixed tables, into the SQL that lays out the database. makeTables builds the four table
 * descriptions once, and dataTables keeps them in a function-local static, so the pointers that
 * findTable and TableSchema::column hand out stay valid for the whole run. schemaStatements puts
 * the server's own tables first and then, for each data table, its CREATE TABLE and an index on
 * its owner column. The check constraints are C++ predicates over a row as it would be stored,
 * built from isWebLinkText and isInOwnerFolder.
 */
#include "devserver/Schema.h"

#include "devserver/Database.h"

#include <QRegularExpression>

namespace DevServer {

namespace {

using enum ColumnType;

// A nullable text column that, when set, passes test.
CheckConstraint nullOr(const QString &name, const QString &column,
                       const std::function<bool(const QString &, const QVariantMap &)> &test)
{
    // The lambda copies column and test, so the constraint outlives the arguments given here. A
    // row with no entry for column also counts as null, because QVariantMap::value answers an
    // invalid QVariant, whose isNull is true. For example, an items row without url passes
    // items_url_is_web_link.
    return {name, [column, test](const QVariantMap &row) {
                const QVariant value = row.value(column);
                return value.isNull() || test(value.toString(), row);
            }};
}

QList<TableSchema> makeTables()
{
    // Used by each table that records its creation time. It is required, but it takes the current
    // time when an insert leaves it out, so callers need not send it.
    const Column createdAt {QStringLiteral("created_at"), Timestamp, true, ColumnDefault::Now};
    // Each entry gives, in order: name, columns, primary key, owner column, owned references and
    // checks. profiles has id as both key and owner, so a user has at most one profile row.
    // projects refers to itself through parent_id, so a parent must be another project of the same
    // caller.
    return {
        {QStringLiteral("projects"),
         {{QStringLiteral("id"), Uuid, true, ColumnDefault::NewUuid},
          {QStringLiteral("title"), Text, true},
          {QStringLiteral("color"), Text},
          {QStringLiteral("emoji"), Text},
          {QStringLiteral("image_url"), Text},
          {QStringLiteral("parent_id"), Uuid},
          {QStringLiteral("owner_id"), Uuid, true},
          {QStringLiteral("position"), Integer, true},
          createdAt},
         {QStringLiteral("id")},
         QStringLiteral("owner_id"),
         {{QStringLiteral("parent_id"), QStringLiteral("projects")}},
         {}},
        {QStringLiteral("profiles"),
         {{QStringLiteral("id"), Uuid, true},
          {QStringLiteral("all_label"), Text},
          {QStringLiteral("all_color"), Text},
          {QStringLiteral("all_emoji"), Text},
          {QStringLiteral("all_image_url"), Text}},
         {QStringLiteral("id")},
         QStringLiteral("id"),
         {},
         {}},
        {QStringLiteral("items"),
         {{QStringLiteral("id"), Uuid, true, ColumnDefault::NewUuid},
          {QStringLiteral("user_id"), Uuid, true},
          {QStringLiteral("kind"), Text, true},
          {QStringLiteral("storage_path"), Text},
          {QStringLiteral("mime_type"), Text},
          {QStringLiteral("title"), Text},
          {QStringLiteral("status"), Text},
          {QStringLiteral("url"), Text},
          {QStringLiteral("canonical_url"), Text},
          {QStringLiteral("platform"), Text},
          {QStringLiteral("text"), Text},
          createdAt},
         {QStringLiteral("id")},
         QStringLiteral("user_id"),
         {},
         // As the migration "item_checks" adds them.
         {nullOr(QStringLiteral("items_url_is_web_link"), QStringLiteral("url"),
                 [](const QString &url, const QVariantMap &) { return isWebLinkText(url); }),
          nullOr(QStringLiteral("items_canonical_url_is_web_link"), QStringLiteral("canonical_url"),
                 [](const QString &url, const QVariantMap &) { return isWebLinkText(url); }),
          nullOr(QStringLiteral("items_storage_path_in_owner_folder"),
                 QStringLiteral("storage_path"),
                 [](const QString &path, const QVariantMap &row) {
                     // user_id is read from the same row, so storage_path passes only inside the
                     // folder of that row's own owner. If user_id is missing, the text is empty
                     // and isInOwnerFolder refuses the path.
                     return isInOwnerFolder(path, row.value(QStringLiteral("user_id")).toString());
                 })}},
        {QStringLiteral("project_items"),
         {{QStringLiteral("project_id"), Uuid, true},
          {QStringLiteral("item_id"), Uuid, true},
          {QStringLiteral("added_by"), Uuid, true},
          createdAt},
         {QStringLiteral("project_id"), QStringLiteral("item_id")},
         QStringLiteral("added_by"),
         {{QStringLiteral("project_id"), QStringLiteral("projects")},
          {QStringLiteral("item_id"), QStringLiteral("items")}},
         {}},
    };
}

// Only Integer becomes INTEGER. Uuid, Text and Timestamp are all stored as TEXT, while typeName
// gives the hosted database's names for error texts.
QString sqlType(ColumnType type)
{
    return type == Integer ? QStringLiteral("INTEGER") : QStringLiteral("TEXT");
}

// The server's own tables: accounts, sign-in secrets (kept as SHA-256 digests), sessions and
// stored objects. Times are milliseconds since 1970.
const QStringList ownTables = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                   "id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL, "
                   "confirmed_at INTEGER, last_sign_in_at INTEGER, email_sent_at INTEGER)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS one_time_codes ("
                   "email TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) "
                   "ON DELETE CASCADE, code_digest TEXT NOT NULL, "
                   "token_hash_digest TEXT NOT NULL UNIQUE, redirect_to TEXT, "
                   "flow_state_id TEXT, created_at INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS flow_states ("
                   "id TEXT PRIMARY KEY, user_id TEXT REFERENCES users(id) ON DELETE CASCADE, "
                   "provider TEXT NOT NULL, code_challenge TEXT NOT NULL, "
                   "code_challenge_method TEXT NOT NULL, redirect_to TEXT NOT NULL, "
                   "auth_code_digest TEXT UNIQUE, created_at INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS sessions ("
                   "id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) "
                   "ON DELETE CASCADE, provider TEXT NOT NULL, created_at INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS refresh_tokens ("
                   "token_digest TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES "
                   "sessions(id) ON DELETE CASCADE, revoked INTEGER NOT NULL DEFAULT 0, "
                   "created_at INTEGER NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS objects ("
                   "id TEXT PRIMARY KEY, bucket TEXT NOT NULL, name TEXT NOT NULL, "
                   "owner TEXT NOT NULL, mime_type TEXT NOT NULL, cache_control TEXT, "
                   "size INTEGER NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
                   "UNIQUE (bucket, name))"),
};

} // namespace

// The match is exact and case-sensitive. The answer points into columns and is nullptr for an
// unknown column, which callers must check.
const Column *TableSchema::column(QStringView columnName) const
{
    for (const Column &candidate : columns) {
        if (candidate.name == columnName)
            return &candidate;
    }
    return nullptr;
}

// Only column types, NOT NULL and the primary key reach the SQL. Defaults, owned references and
// checks are left to the C++ side. For project_items this gives a two-column PRIMARY KEY over
// project_id and item_id.
QString TableSchema::createStatement() const
{
    QStringList parts;
    for (const Column &each : columns) {
        parts.append(quoteIdentifier(each.name) + QLatin1Char(' ') + sqlType(each.type)
                     + (each.required ? QStringLiteral(" NOT NULL") : QString()));
    }
    QStringList key;
    for (const QString &name : primaryKey)
        key.append(quoteIdentifier(name));
    parts.append(QStringLiteral("PRIMARY KEY (") + key.join(QStringLiteral(", ")) + u')');
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(name)
        + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
}

// Built on the first call. C++ runs the initialisation of a function-local static once, even when
// threads race.
const QList<TableSchema> &dataTables()
{
    static const QList<TableSchema> tables = makeTables();
    return tables;
}

// Exact, case-sensitive match on the table name; nullptr when no table has that name.
const TableSchema *findTable(QStringView name)
{
    for (const TableSchema &table : dataTables()) {
        if (table.name == name)
            return &table;
    }
    return nullptr;
}

// Every statement uses IF NOT EXISTS, so running the list against an existing file leaves what is
// there untouched. Each index is named after its table plus "_owner", e.g. projects_owner on
// owner_id. For profiles the index covers id, which is also the key.
QStringList schemaStatements()
{
    QStringList statements = ownTables;
    for (const TableSchema &table : dataTables()) {
        statements.append(table.createStatement());
        statements.append(QStringLiteral("CREATE INDEX IF NOT EXISTS ")
                          + quoteIdentifier(table.name + QStringLiteral("_owner"))
                          + QStringLiteral(" ON ") + quoteIdentifier(table.name) + u'('
                          + quoteIdentifier(table.ownerColumn) + u')');
    }
    return statements;
}

bool isWebLinkText(const QString &text)
{
    // The same expression as the database's check, which matches case-insensitively.
    static const QRegularExpression link(QStringLiteral("^https?://[^/?#\\s]+([/?#]|$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    return link.match(text).hasMatch();
}

// With userId "u1", "u1/a.png" passes: its first segment is "u1" and its size 8 exceeds 3. "u1/"
// fails on size, so a name is needed after the slash. "u1/../u2/x" fails on the ".." segment, but
// "u1/a..b" passes. An empty userId refuses every path.
bool isInOwnerFolder(const QString &path, const QString &userId)
{
    static const QRegularExpression parentSegment(QStringLiteral("(^|/)\\.\\.(/|$)"));
    return !userId.isEmpty() && path.section(u'/', 0, 0) == userId
        && path.size() > userId.size() + 1 && !parentSegment.match(path).hasMatch();
}

// The return after the switch serves Text and also any value outside the four enumerators.
QString typeName(ColumnType type)
{
    switch (type) {
    case Uuid:
        return QStringLiteral("uuid");
    case Integer:
        return QStringLiteral("bigint");
    case Timestamp:
        return QStringLiteral("timestamp with time zone");
    case Text:
        break;
    }
    return QStringLiteral("text");
}

} // namespace DevServer
