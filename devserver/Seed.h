#pragma once

namespace DevServer {

class Clock;
class Database;
class Users;

// Adds the demo account when it is missing: demo@example.com with a small project tree
// (nesting, colours, emoji, positions that differ from the order of creation) and a profile
// whose All bubble has its own label. Answers whether anything was added.
bool seedDemoData(Database &database, const Clock &clock, Users &users);

} // namespace DevServer
